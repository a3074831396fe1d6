#ifndef N_SOUNDNODE_H
#define N_SOUNDNODE_H
// nSoundNode ("nsoundnode"): a sound placed in the scene.
//
// The node plays a WAV file or, when its file name ends in ".dyn", a
// dynamic stream (nStream) whose samples come from the object that its
// source path names.  It sounds at its place in the scene: every frame the
// scene pass that reaches it hands its world position to the audio server
// ("/sys/servers/audio"), which places, mixes and fades it at the end of the
// frame.  The node has no transform of its own: it sounds where its parent
// 3-D node is (worlds put it under an "n3dnode" such as "sndpos").  A
// started node that the pass does not reach (it or a parent is switched
// off) pauses and goes on where it was when it is reached again.
//
//   SetFile(name)          WAV file (assigns expanded) or "<name>.dyn"
//   SetSource(path)        the object that feeds a ".dyn" stream
//   SetLooping, SetVolume (0..1), SetAmbient (no position, no distance
//   attenuation), SetPriority (higher keeps a voice when voices run out),
//   SetDoppler, SetMinMaxDist (full volume up to min, inverse distance
//   fall-off up to max, constant beyond), SetVelocityChannel (a channel of
//   "/sys/servers/channel" with the source's velocity for the Doppler
//   effect; without one the velocity comes from the node's movement)
//   Start                  play from the start (again, when already playing)
//   Stop                   stop at once
//   FadeOut(t, v, stop)    move the volume linearly to v over t seconds of
//                          the audio server's frame time; then stop if asked
//
// A looping node plays without Start: from the moment it is set looping (or
// gets a file while looping) it sounds whenever the scene pass reaches it,
// until Stop or a fade that stops holds it; Start or a new file releases the
// hold.  So worlds switch looping sounds on and off with the active flag of
// the node or of a parent (vehicles, voices, scrapes, sound objects).  A
// node that does not loop plays once per Start.
//
// The stream of a ".dyn" file is an object of the class that the source
// object names through its script command "getstreamclass" (prototype
// "s_getstreamclass_v"), or else the audio server's dynamic stream class
// (default "hxdynstream").  When no such class exists, or the source names
// nothing, the node plays silence.
//
// Threads: SetFile and SetSource belong to the main thread; Start, Stop,
// FadeOut, SetVolume and the other settings may be called from any thread
// (the collision tick starts crash sounds from the timer thread) and take
// effect at the end of the next frame.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kernel/nautoref.h"
#include "scene/nvisnode.h"

struct nSoundData;
class nStream;
class nAudioServer;

class nSoundNode : public nVisNode {
public:
    nSoundNode();
    ~nSoundNode() override;

    // False (with a logged warning and GetError) when a WAV file cannot be
    // loaded; the node then plays silence.
    bool SetFile(const char* name);
    std::string GetFile();
    void SetSource(const char* path);
    std::string GetSource();
    void SetLooping(bool b);
    bool GetLooping();
    void SetVolume(float v);
    float GetVolume();
    void SetAmbient(bool b);
    bool GetAmbient();
    void SetPriority(int p);
    int GetPriority();
    void SetDoppler(bool b);
    bool GetDoppler();
    void SetMinMaxDist(float minDist, float maxDist);
    void GetMinMaxDist(float& minDist, float& maxDist);
    void SetVelocityChannel(const char* name);
    std::string GetVelocityChannel();

    void Start();
    void Stop();
    void FadeOut(float time, float volume, bool stop);
    // True from Start until Stop, the end of a fade that stops, or the end
    // of a sound that does not loop.
    bool IsPlaying();
    bool IsFading();

    // Active flag: a node switched off is not reached by the scene pass.
    void SetActive(bool b) { active.store(b); }
    bool GetActive() const { return active.load(); }

    // The last error (empty when the file loaded).
    std::string GetError();
    // The stream of a ".dyn" file, or null (main thread).
    nStream* GetStream();

    bool SaveCmds(nPersistServer* ps) override;
    // Scene pass: an active node hands its place to the audio server.
    bool Attach(nSceneGraph2* sg) override;

    // ---- engine side (the audio server) ----
    struct State {
        bool playing = false;
        uint32_t startCount = 0;
        uint32_t fileGeneration = 0;
        float volume = 1.0f;
        bool looping = false;
        bool ambient = false;
        bool doppler = false;
        int priority = 0;
        float minDist = 1.0f;
        float maxDist = 10000.0f;
        std::string velocityChannel;
        std::string fileKey;                        // expanded path
        std::shared_ptr<const nSoundData> data;     // WAV samples, or null
        bool dynamic = false;                       // ".dyn" file
        nStream* stream = nullptr;                  // its stream, or null
    };
    // Evaluate the fade at frame time t and return what the node asks for
    // (main thread).  Makes the stream of a ".dyn" file on first need.
    State Sample(double t);
    // A sound that does not loop reached its end (only if not restarted
    // since startCount).
    void Finished(uint32_t startCount);
    uint64_t GetId() const { return id; }

    static nKernelServer* kernelServer;

private:
    void makeStream();
    void dropStream();
    void loopOn();
    nAudioServer* findServer();

    const uint64_t id;
    nAutoRef<nAudioServer> refAudio;
    std::mutex mutex;
    std::atomic<bool> active{true};
    std::string file;
    std::string fileKey;
    std::string source;
    std::string error;
    std::shared_ptr<const nSoundData> data;
    bool dynamic = false;
    nStream* stream = nullptr;
    bool streamTried = false;
    uint32_t fileGeneration = 0;

    bool looping = false;
    float volume = 1.0f;
    bool ambient = false;
    int priority = 0;
    bool doppler = false;
    float minDist = 1.0f;
    float maxDist = 10000.0f;
    std::string velocityChannel;

    bool playing = false;
    // Stopped on purpose (Stop, a fade that stops, a sound that ended or had
    // nothing to play): a looping node then waits for Start or a new file.
    bool held = false;
    uint32_t startCount = 0;
    // Fade: requested by FadeOut, started by the first frame that sees it.
    bool fading = false;
    bool fadeStarted = false;
    double fadeStart = 0.0;
    float fadeTime = 0.0f;
    float fadeFrom = 1.0f;
    float fadeTo = 0.0f;
    bool fadeStop = false;
};

bool n_soundnode_init(nClass* cl, nKernelServer* ks);
void* n_soundnode_new();

#endif
