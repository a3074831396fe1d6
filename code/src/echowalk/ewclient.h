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
// Script commands: login, setusername S, setpassword S, sethubaddress
// HOST:PORT, gettype, geterror, regremoteobj ID PATH.
//
// The hub's lines are read whole, also when one arrives over several
// receives (ewhubprotocol.h); each tick reads all that waits (at most
// MaxReceivesPerTick receives), so a busy partner never makes the hub
// hold lines for this client.
//
// The hub's login acknowledgement carries a token ("ack login TOKEN"),
// the session's proof: the trace datagram is "tracer ID TOKEN" (the hub
// takes the client's UDP address only from it), sent every 10 ticks until
// the hub acknowledges it and again with every keepalive.  The token is
// never traced; a hub that sends none gets the plain "tracer ID".  A refused login ("nack login REASON") ends
// the attempt at once with REASON as the error text; so does a connection
// that fails or drops ("ConnectFailed", "ConnectionLost").  A hub that is
// lost after the login (its connection ends, a keepalive cannot be sent)
// is "ConnectionLost" too, and the application is told (hubLost: both
// roles say so on screen).  A user name or
// password that is empty or holds a blank or a control character is not
// sent ("InvalidUserName", "InvalidPassword").
//
// The partner's commands ("cmd tcl ...") are checked against the commands
// an instance sends (ewhubprotocol.h) and queued; the frame runs them on
// the main thread with their words as literal arguments, and only on an
// object of the class the command belongs to.  A command is taken only by
// the role it is sent to (the role the hub gave this side), and only for
// the partner's own objects: the ids it bound and the nodes of its avatar
// here.  Anything else is dropped.
//
// The partner's objects here (remote objects) are of two kinds: nodes of
// its avatar, bound by path (regremoteobj; at most MaxPartnerNodes), and
// sound objects made here for it (loadsndobj; at most
// MaxPartnerSoundObjects).  More are refused with a log line; a sound
// object is deleted, started and stopped only by its own partner.
//
// Threads: update() and what it calls run on the timer thread;
// renderRemoteObjects(), the script commands and the link's calls on the
// main thread.  The remote objects are guarded by remoteMutex, the local
// objects by localMutex, the queued commands by commandMutex and the texts
// (user name, password, error, hub address) by textMutex.  When the
// partner leaves, both object lists are emptied: the partner's nodes go at
// the next frame, and the next partner's ids start afresh.
//
// Voice: with a voice server ("/sys/servers/hawkvoice", codec "gsm") the
// captured speech goes to the partner in voice packets every tick while
// paired; the partner's packets are its sender 0, played by the ambient
// sound node "/usr/share/scene/partnervoice" (made at the first frame
// paired).

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "echowalk/ewhubprotocol.h"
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
    void setHubAddress(std::string address);
    std::string getHubAddress();
    // The hub's teacher answer (0 until known) and whether both answers
    // came: the role is then "student" for a nonzero answer.
    int getTeacher() const { return teacher.load(); }
    bool isRoleKnown() const { return state.load() >= Tracing; }
    int getOwnId() const { return ownId.load(); }
    // Commands of the partner waiting for the next frame.
    size_t getNumQueuedCommands();

    // The partner's objects (see above).
    enum class RemoteKind { Node, SoundObject };
    // Binds the partner's id to the node at path, as an object of that
    // kind; false (and a log line) when the id is bound already or the
    // partner has its most objects of that kind.
    bool bindRemoteObject(int id, const std::string& path, RemoteKind kind);
    // Whether bindRemoteObject would take the id now.
    bool canBindRemoteObject(int id, RemoteKind kind);
    // Whether the partner's id is bound, as an object of that kind.
    bool isRemoteObject(int id, RemoteKind kind);
    // Whether one of the partner's ids is bound to path.
    bool isRemoteObjectPath(const std::string& path);
    // The partner's objects of a kind now.
    int getNumRemoteObjects(RemoteKind kind);

    // Most partner's commands kept for the next frame; more are dropped.
    static const size_t MaxQueuedCommands = 256;
    // The most objects a partner has here, of each kind.
    static constexpr int MaxPartnerSoundObjects = 64;
    static constexpr int MaxPartnerNodes = 8;
    // The most receives of one tick.
    static constexpr int MaxReceivesPerTick = 64;

    static nKernelServer* kernelServer;

protected:
    nAutoRef<ewApp> refApp;
    nAutoRef<hxHawkVoiceServer> refVoice;
    nAutoRef<nScriptServer> refScript;

    void setError(const std::string& text);
    // Runs the partner's queued commands (main thread).
    void runPartnerCommands();
    bool runPartnerCommand(const ewMirroredCommand& command);
    // The hub went after the login: the error, the application told.
    void lostHub();
    // Whether the partner may bind id to an object of that kind now, and
    // how many of that kind it has (remoteMutex held).
    bool roomForRemoteLocked(int id, RemoteKind kind, int* count);
    bool hubConnected();
    void makeVoiceNode();
    // "tracer ID" with the session's token.
    std::string traceDatagram() const;
    bool voiceNodeMade = false;

    std::mutex textMutex;
    std::string userName;
    std::string password;
    std::string error;
    std::atomic<int> state{Idle};
    std::atomic<int> ownId{0};
    std::atomic<int> teacher{0};
    int infoCount = 0;
    std::atomic<bool> loginRequested{false};
    int positionCounter = 0;
    int keepaliveCounter = 0;
    int loginCountdown = -1;
    bool traced = false;
    // The session's proof from the login's acknowledgement (timer thread).
    std::string token;
    ewHubTrace hubTrace;
    hxnSocket hubSocket;
    hxnSocket peerSocket;
    std::string hubAddress;
    ewLineBuffer hubLines;
    // Guarded by remoteMutex (tick, frame and script commands); released
    // objects wait in the list until the frame deletes their nodes.  An
    // object is dropped when its node goes, not while the node is still to
    // be made (a registration may come before the partner's node exists).
    struct Remote {
        std::unique_ptr<hxnRemoteObject> object;
        bool seen = false;
        RemoteKind kind = RemoteKind::Node;
    };
    std::map<int, Remote> remoteObjects;
    std::vector<std::unique_ptr<hxnRemoteObject>> releasedObjects;
    std::mutex remoteMutex;
    std::deque<ewMirroredCommand> commands;
    std::mutex commandMutex;
    // Guarded by localMutex.
    std::vector<std::string> localObjects;
    std::mutex localMutex;
};

#endif
