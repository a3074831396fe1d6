#ifndef RWN_NETWORK_H
#define RWN_NETWORK_H
// rwNetwork ("rwnetwork" at "/sys/network"): Rollway's multi-user session,
// a UDP client of the simulation server.
//
// It announces itself (start), places the own chair where no other user
// stands (on the first bundle the server answers with), sends the own
// pose and voice every tenth 10 ms tick, reads at most 26 of the server's
// bundles per tick, moves the other users' chairs (guests, rwnGuest),
// pushes the own chair and a guest apart when they overlap and tells the
// caller which side of the chair was hit.  Login, joining, the users list
// and chat run over the server's control connection in the net:: Tcl
// procedures (home/scripts/net.tcl), which drive this object with its
// script commands:
//
//   start, stop                           the session in a world
//   addguest ID NAME TYPE COLOUR GENDER CENTER, removeguest ID
//   setsimaddress HOST:PORT, setid ID     the server's UDP address, own id
//   settoken TOKEN                        the session's proof from the login
//   adduserinfo A B                       a line "A  -  B" for the users list
//   getguestname ID, getguestattr ID      "Unknown guest", "unknown ..."
//   toggleghost                           this user's echo as a guest (id 100)
//   settalkdistance FEET                  who hears the own voice (25)
//
// The avatar (rwAvatar) calls tick in its 10 ms tick and render_frame in
// its frame; the chat reads guest names and colours.  Once the chair has
// been placed the procedure "net::join" runs (queued for the main thread).
//
// Announcing: start sends "bind ID TOKEN" (the token the login answered
// with; the server takes this client's UDP address only from it), then a
// hello (a pose packet at 0, 0 with heading 0, 0).  Until the server
// answers, both go again every AnnounceInterval ticks: a datagram lost on
// the way costs half a second, not the session.  Without a token only the
// hello goes.  The token is never traced.
//
// Engine variables: "/sys/var/net_id" (sender of the packet being read),
// "/sys/var/net_pc" (receive attempts of the last tick, at most 26),
// "/sys/var/net_col" (the last tick's collision code: 0 none, 1 side,
// 2 front, 3 rear).
//
// Threads: tick runs on the timer thread; render_frame and the script
// commands on the main thread.  One mutex covers the session (socket,
// flags, guest map); scene work (loading and deleting guests' nodes, which
// runs scripts) is done outside it.  Guests leave in two steps: the frame
// deletes a released guest's node, the next tick erases the guest.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "kernel/nautoref.h"
#include "kernel/nroot.h"
#include "math/matrix.h"
#include "rwnguest.h"
#include "rwnsocket.h"

class nEnv;
class rwnSimPacketBundle;

class rwNetwork : public nRoot {
public:
    static const int GhostId = rwnGuest::GhostId;
    // Receive attempts per tick.
    static const int MaxPolls = 26;
    // Ticks between pose sends.
    static const int SendInterval = 10;
    // Unchanged pose checks after which a still chair stops sending.
    static const int StallLimit = 10;
    // Placement: users nearer than this to a candidate point move it.
    static constexpr float PlacementClearance = 7.0f;
    // Ticks between announcements while the server has not answered.
    static const int AnnounceInterval = 50;

    rwNetwork();
    ~rwNetwork() override;

    void start();
    void stop();
    void addGuest(int id, const char* name, const char* type, const char* color, const char* gender, float center);
    void removeGuest(int id);
    bool setSimAddress(const char* address);
    void setID(int id);
    int getID() const { return ownId.load(); }
    // The session's proof for its UDP address; "" for none.  What is no
    // session token (hxnIsSessionToken) is refused (false, no token).
    bool setToken(const char* token);
    void addUserInfo(const char* a, const char* b);
    std::string getGuestName(int id);
    std::string getGuestAttr(int id);
    std::string getGuestType(int id);
    std::string getGuestColor(int id);
    std::string getGuestGender(int id);
    void toggleGhost();
    void setTalkDist(float feet) { talkDistance.store(feet); }
    float getTalkDist() const { return talkDistance.load(); }
    void test_trig() {}
    void registerUserListCallback(std::function<void(const char*)> callback);

    // One network step of the 10 ms tick (timer thread): may move body;
    // the collision code.
    int tick(matrix44& body, float center);
    // The guests' part of a frame (main thread).
    void render_frame();

    // The session's socket (the main program sets its address).
    rwnSocket socket;

    // ---- inspection and test hooks ----
    bool isStarted() const { return started.load(); }
    bool isPlacementPending() const { return placementPending.load(); }
    bool isGhostShown() const { return ghostShown.load(); }
    int getPollCount() const { return pollCount; }
    int getStallCount() const { return stallCount; }
    std::vector<int> getGuestIds();
    // The guest's matrix, its distance, its talk state; false when there is
    // no such guest.
    bool getGuestState(int id, matrix44& matrix, float& distance, bool& inTalkRange);
    // The placement's random draws (0..32767) come from this generator.
    void setRandomSeed(uint32_t seed);

    static nKernelServer* kernelServer;

private:
    typedef std::map<int, std::shared_ptr<rwnGuest>> GuestMap;

    bool placeAvatarInUnoccupiedSpace(matrix44& body);
    // The bind (with a token) and the hello.
    void announce();
    void pollSocket();
    void handleBundle(const rwnSimPacketBundle& bundle);
    void sendPacket(const vector3& position, const vector3& direction);
    bool isStalled(const vector3& position, const vector3& direction);
    float drawOffset();
    void makeVariables();
    void setVariable(nAutoRef<nEnv>& var, int value);
    std::shared_ptr<rwnGuest> findGuest(int id);
    // Deletes a guest's node and its voice buffer at once (main thread).
    void dropGuestNow(const std::shared_ptr<rwnGuest>& guest);

    nAutoRef<nRoot> refVoice;
    nAutoRef<nRoot> refScript;
    nAutoRef<nEnv> refNetId, refNetPc, refNetCol;

    // Guards the socket, the guest map, the counters and the last pose.
    std::recursive_mutex sessionMutex;
    GuestMap guests;
    std::atomic<bool> started{false};
    std::atomic<bool> placementPending{true};
    int sendCounter = 0;
    int announceCounter = 0;
    std::string token;
    int pollCount = 0;
    int stallCount = 0;
    std::atomic<uint8_t> ownId{0};
    std::atomic<bool> ghostShown{false};
    std::atomic<float> talkDistance{25.0f};
    vector3 lastPosition;
    vector3 lastDirection;
    std::mt19937 random;
    std::mutex callbackMutex;
    std::function<void(const char*)> userListCallback;
    std::mutex attrMutex;
    std::string attrText;
};

#endif
