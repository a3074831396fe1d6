#ifndef EW_CLIENT_H
#define EW_CLIENT_H
// ewClient ("ewclient", superclass "nroot", at "/sys/ew/client"): pairs
// this Echowalk instance with its partner (teacher with student) through
// the hub server, then exchanges positions of registered nodes and voice
// with the partner over UDP and script commands over TCP.
//
// States: 0 idle, 1 connecting, 2 logging in, 3 requesting ids, 4 tracing,
// 5 waiting for the partner, 6 paired.
//
// update() runs on every 10 ms input tick (through the link's tick);
// renderRemoteObjects() on every frame (main thread).  The first of a pair
// becomes the teacher, the second the student: the client tells the
// application ("/sys/ew/app") which avatars to make (initAvatars) and when
// the partner joins and leaves.
//
// Used by the link (ewlink.h): runTclCmdOnPartner, isPaired,
// registerLocalObject, getLocalObjectId, processRegistrationRequest,
// deleteRemoteObject, getRemoteObjectPath, update, renderRemoteObjects.
//
// Script commands: login, setusername S, setpassword S, gettype, geterror,
// regremoteobj ID PATH.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hxnetwork/hxnremoteobject.h"
#include "hxnetwork/hxnsocket.h"
#include "kernel/nautoref.h"
#include "kernel/nroot.h"

class ewApp;
class hxHawkVoiceServer;
class nScriptServer;

class ewClient : public nRoot {
public:
    enum State {
        Idle = 0,
        Connecting = 1,
        LoggingIn = 2,
        RequestingIds = 3,
        Tracing = 4,
        WaitingForPartner = 5,
        Paired = 6,
    };

    ewClient();
    ~ewClient() override;

    virtual void update();
    virtual void renderRemoteObjects();
    virtual void initRole();
    virtual void resetConnection();
    virtual void setUserName(std::string name);
    virtual std::string getUserName();
    virtual void setPassword(std::string password);
    virtual void handleServerHubMessage(std::string line);
    virtual void pollServerHubSock();
    virtual void pollPeerSock();
    virtual void login();
    virtual void requestLogin();
    virtual void disconnect();
    virtual void requestIds();
    virtual std::string getError();
    virtual void connectToServerHub();
    virtual void connectToPartner();
    // Sends the command to the partner; false when the send failed.
    virtual bool runTclCmdOnPartner(std::string command);
    // State 6.
    virtual bool isPaired();
    virtual int registerLocalObject(std::string path);
    virtual void processRegistrationRequest(int id, std::string path);
    virtual void deleteRemoteObject(int id);
    // The id of a local object, or -1.
    virtual int getLocalObjectId(std::string path);
    // The path bound to a partner's id, or "".
    virtual std::string getRemoteObjectPath(int id);
    virtual void sendPositions();
    virtual void sendVoice();
    virtual void foundPartner();
    virtual void partnerLeft();
    virtual void doKeepalive();

    int getState() const { return state.load(); }

    static nKernelServer* kernelServer;

protected:
    nAutoRef<ewApp> refApp;
    nAutoRef<hxHawkVoiceServer> refVoice;
    nAutoRef<nScriptServer> refScript;

    std::string userName;
    std::string password;
    std::string error;
    std::atomic<int> state{Idle};
    int ownId = 0;
    int teacher = 0;
    int infoCount = 0;
    std::atomic<bool> loginRequested{false};
    int positionCounter = 0;
    int keepaliveCounter = 0;
    int loginCountdown = -1;
    bool traced = false;
    hxnSocket hubSocket;
    hxnSocket peerSocket;
    std::string hubAddress;
    // Guarded by remoteMutex (tick, frame and script commands).
    std::map<int, std::unique_ptr<hxnRemoteObject>> remoteObjects;
    std::mutex remoteMutex;
    // Guarded by localMutex.
    std::vector<std::string> localObjects;
    std::mutex localMutex;
};

#endif
