#ifndef N_CHANNELSERVER_H
#define N_CHANNELSERVER_H
// nChannelServer ("nchannelserver" at "/sys/servers/channel"): named
// animation channels.  GenChannel gives a handle (the same name always gives
// the same handle, starting at 1); values are one float or three floats.
// Channels are written by main loops and read by nodes and the sound
// thread, so every access takes the server's mutex.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/nroot.h"

class nChannelServer : public nRoot {
public:
    int GenChannel(const char* name);
    std::string GetChannelName(int handle);
    void SetChannel1f(int handle, float v);
    float GetChannel1f(int handle);
    void SetChannel3f(int handle, float x, float y, float z);
    void GetChannel3f(int handle, float& x, float& y, float& z);
    int GetNumChannels();

    static nKernelServer* kernelServer;

private:
    struct Channel {
        std::string name;
        float v[3] = {0.0f, 0.0f, 0.0f};
    };
    std::mutex mutex;
    std::vector<Channel> channels;  // handle h is channels[h - 1]
    std::map<std::string, int> byName;
};

bool n_channelserver_init(nClass* cl, nKernelServer* ks);
void* n_channelserver_new();

#endif
