#ifndef EW_APP_H
#define EW_APP_H
// ewApp ("ewapp", superclass "nroot", at "/sys/ew/app"): Echowalk's
// application object.  It learns the local role (from the hub client, or
// a script: initavatars local|teacher|student; only the first call counts),
// makes the matching avatars at the next frame (makePendingAvatars, which
// the render handler calls before the frame runs the partner's commands:
// a command sent as soon as the partner saw this side join finds them)
// and forwards the frame, tick and input calls to them:
//   role "local"    a teacher at "/sys/ew/avteacher" and a student at
//                   "/sys/ew/avstudent" in this process, both in local mode;
//   role "teacher"  the teacher only;
//   role "student"  the student only.
// The partner's arrival and departure and the loss of the hub (from the
// client's tick) are queued and reach the avatar at the next frame, in the
// order they happened.
// trigger and sceneRender go to the teacher, then the student; walking and
// turning to the local avatar (the student in roles local and student, the
// teacher in role teacher); inputTick to the student.
//
// Threads: initAvatars, partnerJoined, partnerLeft, startWalking,
// stopWalking, setTurnRate and inputTick may come from the timer thread.
// Apart from inputTick (the head tracker) they are queued and reach the
// avatars at the next frame: the avatars are made, walked and told on the
// main thread.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/nautoref.h"
#include "kernel/nroot.h"
#include "math/matrix.h"

class ewAvatar;
class ewAvStudent;
class ewAvTeacher;

class ewApp : public nRoot {
public:
    enum Role { RoleUnset = 0, RoleLocal = 1, RoleTeacher = 2, RoleStudent = 3 };

    ewApp();
    ~ewApp() override;

    void Initialize() override;

    virtual void initAvatars(std::string role);
    virtual void trigger();
    virtual void sceneRender(matrix44& view);
    virtual void partnerJoined();
    virtual void partnerLeft();
    virtual void hubLost();
    virtual void inputTick();
    virtual void startWalking(bool forward);
    virtual void setTurnRate(float degreesPerSecond);
    virtual void stopWalking();

    int getRole() const { return role.load(); }
    // Main thread: the avatars of a role learnt since the last frame.
    void makePendingAvatars();

    static nKernelServer* kernelServer;

protected:
    // The avatar that walks here (null when none).
    ewAvatar* localAvatar();
    void createAvatars();

    nAutoRef<ewAvTeacher> refTeacher;
    nAutoRef<ewAvStudent> refStudent;
    std::atomic<int> role{RoleUnset};
    std::atomic<bool> avatarsPending{false};
    // Partner events waiting for the next frame.
    enum class PartnerEvent { Joined, Left, HubLost };
    std::mutex eventMutex;
    std::vector<PartnerEvent> partnerEvents;
    // Walking requests of the input ticks, for the next frame: the avatars
    // are changed on the main thread only.  1 forward, 2 backward, 0 stop.
    std::vector<int> walkRequests;
    std::atomic<float> turnRate{0.0f};
    std::atomic<bool> turnRateSet{false};
};

#endif
