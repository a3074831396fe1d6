#ifndef RWN_GUEST_H
#define RWN_GUEST_H
// rwnGuest: another Rollway user as this user sees it.
//
// A wheelchair avatar under "/usr/local/scene/guests/<id>" built by the
// avatar model's "avatar.tcl", with a floating name label in the user's
// colour (labelnode/flip/label), an optional voice source ("voice/sound",
// the stream "VOIP_guest_<id>.dyn" of "/sys/servers/hawkvoice"), a talk
// indicator (labelnode/talk, whose link "texmap" shows matlib/talking_map
// or matlib/inrange_map), motion smoothed from the received poses, and a
// footprint that collides with the own chair.
//
// The avatar type and colour come from another user: a type is used only
// when it is one name (no "/", "\", "..", no leading ".") of a folder
// under "avatars:", else the shipped model "chair" is used (a guest without
// a model would be invisible yet bump the own chair); a colour only when
// it is one of the known colour names (hxwLabel::Color), else it is
// "unknown" and the model keeps its own colour.  Both reach scripts as
// literal arguments.
//
// Threads: load, render_frame, unload and deleteAvatar run on the main
// thread; update, tick, checkForCollision and setTalking on the network
// tick.  The pose has its own lock; flags and the talk timer are atomic;
// name and attributes are set before the guest is shared.

#include <atomic>
#include <string>

#include "hxntext.h"
#include "hxnwaypoint.h"

class nKernelServer;

class rwnGuest {
public:
    // The ghost: this user's own packets as the server echoes them.
    static const int GhostId = 100;
    static const int MaxNameLength = (int)hxnMaxNameLength;
    // The model of a guest whose own type is not installed here: one every
    // installation ships (home/avatars).
    static constexpr const char* FallbackAvatar = "chair";

    rwnGuest();
    rwnGuest(const rwnGuest&) = delete;
    rwnGuest& operator=(const rwnGuest&) = delete;

    void setID(int id) { this->id = id; }
    int getID() const { return id; }
    void setName(const char* name);
    const std::string& getName() const { return name; }
    void setCenter(float c) { center = c; }
    float getCenter() const { return center; }
    float getDistFromAvatar() const { return distance.load(); }
    void setHasVoice(bool b) { hasVoice = b; }
    bool getHasVoice() const { return hasVoice; }
    void setTalkInRange(bool b) { talkInRange.store(b); }
    bool getTalkInRange() const { return talkInRange.load(); }
    void setTalking() { talkTimer.store(0); }
    int getTalkTimer() const { return talkTimer.load(); }
    bool isReadyToDelete() const { return readyToDelete.load(); }
    bool isReleaseRequested() const { return releaseRequested.load(); }

    // Stores type, colour and gender; the ghost's type is always "ghost"
    // (so the id must be set first).  A colour that is not a known name
    // becomes "unknown".
    void setAttributes(const char* type, const char* color, const char* gender);
    const std::string& getAvatarType() const { return type; }
    const std::string& getAvatarColor() const { return color; }
    const std::string& getGender() const { return gender; }
    std::string getAttrString() const;

    // The guest's node path, "/usr/local/scene/guests/<id>".
    std::string getNodePath() const;
    // Builds the guest's scene (inactive until its first pose).
    void load(nKernelServer* kernel);
    void update(const vector3& position, const vector3& heading);
    void tick();
    // Tests the guest's footprint against the own chair (body, with the
    // chair's centre offset); pushes both apart when they overlap.  0 none,
    // 1 side, 2 front, 3 rear: where the guest touched the own chair.
    int checkForCollision(matrix44& body, float center);
    void render_frame(nKernelServer* kernel);
    void unload(nKernelServer* kernel);
    void deleteAvatar(nKernelServer* kernel);

    matrix44 getMatrix() { return pose.getMatrix(); }
    hxnSmoothedPose& getPose() { return pose; }

    // The footprint's radius toward the unit direction d for a chair whose
    // matrix is m, and the side it faces (2 front, 1 side, 3 rear).
    static double footprint(const vector3& d, const matrix44& m, int& side);
    // A colour name hxwLabel knows (Red, ..., Black, in any case).
    static bool isKnownColor(const std::string& name);
    // One name usable as a folder name.
    static bool isOneName(const std::string& name);

private:
    // Changes into avatars:<type> when the type names a model folder.
    bool enterModelFolder(nKernelServer* kernel, const std::string& type);

    hxnSmoothedPose pose;
    int id = -1;
    std::string name = "Anonymous";
    float center = -0.75f;
    std::atomic<float> distance{0.0f};
    std::string type, color, gender;
    std::atomic<bool> releaseRequested{false};
    std::atomic<bool> readyToDelete{false};
    bool hasVoice = false;
    std::atomic<int> talkTimer{100};
    std::atomic<bool> talkInRange{false};
};

#endif
