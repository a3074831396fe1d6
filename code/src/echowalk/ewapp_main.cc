/*
 * Holds the local role, creates the avatars for it and passes frame, input and partner calls on to
 * them. initAvatars settles the role and raises a flag, and the next sceneRender creates the
 * avatars before it delivers anything. Walking requests and partner events wait in two lists under
 * eventMutex, the turn rate in a pair of atomics. trigger empties the walking requests and takes
 * the turn rate, while sceneRender empties the partner events.
 */
#include "echowalk/ewapp.h"

#include "echowalk/ewavstudent.h"
#include "echowalk/ewavteacher.h"
#include "kernel/nkernelserver.h"

nKernelServer* ewApp::kernelServer = nullptr;

ewApp::ewApp() : refTeacher("/sys/ew/avteacher"), refStudent("/sys/ew/avstudent") {}

ewApp::~ewApp() = default;

void ewApp::Initialize() {
    nRoot::Initialize();
    std::string owner = GetFullName();
    refTeacher.setowner(owner.c_str());
    refStudent.setowner(owner.c_str());
}

void ewApp::initAvatars(std::string name) {
    int wanted = name == "student" ? RoleStudent : name == "teacher" ? RoleTeacher : name == "local" ? RoleLocal : 0;
    if (wanted == RoleUnset) {
        n_warn(("Unknown role '" + name + "' (local, teacher or student).").c_str());
        return;
    }
    int unset = RoleUnset;
    // The exchange succeeds only while the role is still unset, so of two threads calling at once
    // just one goes on to raise avatarsPending. An unknown name has returned above and leaves the
    // role open for a later call.
    if (!role.compare_exchange_strong(unset, wanted)) return;
    n_printf("ewApp::initAvatars   %s\n", name.c_str());
    avatarsPending = true;
}

void ewApp::makePendingAvatars() {
    if (avatarsPending.exchange(false)) createAvatars();
}

void ewApp::createAvatars() {
    nKernelServer* ks = nKernelServer::ks;
    if (!ks) return;
    int r = role.load();
    auto make = [ks](const char* cls, const char* path) {
        // An object already at the path is reused rather than created a second time.
        nRoot* o = ks->Lookup(path);
        return o ? o : ks->New(cls, path, "nroot");
    };
    if (r == RoleLocal) {
        auto* teacher = static_cast<ewAvTeacher*>(make("ewavteacher", "/sys/ew/avteacher"));
        auto* student = static_cast<ewAvStudent*>(make("ewavstudent", "/sys/ew/avstudent"));
        // Both avatars are in local mode before either initAvatars runs, so neither can start up
        // while its counterpart still has the flag unset.
        teacher->setLocal(true);
        student->setLocal(true);
        student->initAvatars();
        teacher->initAvatars();
    } else if (r == RoleTeacher) {
        static_cast<ewAvTeacher*>(make("ewavteacher", "/sys/ew/avteacher"))->initAvatars();
    } else if (r == RoleStudent) {
        static_cast<ewAvStudent*>(make("ewavstudent", "/sys/ew/avstudent"))->initAvatars();
    }
}

ewAvatar* ewApp::localAvatar() {
    int r = role.load();
    if (r == RoleLocal || r == RoleStudent) return refStudent.getOrNull();
    if (r == RoleTeacher) return refTeacher.getOrNull();
    return nullptr;
}

void ewApp::trigger() {
    std::vector<int> walks;
    {
        std::lock_guard<std::mutex> l(eventMutex);
        // The swap keeps the lock short and lets the timer thread queue more while the avatar
        // acts. Requests taken in a frame without a local avatar are dropped.
        walks.swap(walkRequests);
    }
    if (ewAvatar* a = localAvatar()) {
        for (int w : walks) {
            if (w == 0) a->stopWalking();
            else a->startWalking(w == 1);
        }
        // Only the latest rate counts, unlike the walking requests, which are replayed one by one.
        // The flag is left standing until there is an avatar to take the rate.
        if (turnRateSet.exchange(false)) a->setTurnRate(turnRate.load());
    }
    if (ewAvTeacher* t = refTeacher.getOrNull()) t->trigger();
    if (ewAvStudent* s = refStudent.getOrNull()) s->trigger();
}

void ewApp::sceneRender(matrix44& view) {
    makePendingAvatars();

    std::vector<PartnerEvent> events;
    {
        std::lock_guard<std::mutex> l(eventMutex);
        events.swap(partnerEvents);
    }
    int r = role.load();
    // In role local both sides live in this process, so there is no partner side and queued events
    // are discarded.
    ewAvatar* partnerSide = r == RoleTeacher ? static_cast<ewAvatar*>(refTeacher.getOrNull())
                            : r == RoleStudent ? static_cast<ewAvatar*>(refStudent.getOrNull())
                                               : nullptr;
    for (PartnerEvent e : events) {
        if (!partnerSide) break;
        if (e == PartnerEvent::Joined) partnerSide->partnerJoined();
        else if (e == PartnerEvent::Left) partnerSide->partnerLeft();
        else partnerSide->hubLost();
    }

    if (ewAvTeacher* t = refTeacher.getOrNull()) t->sceneRender(view);
    if (ewAvStudent* s = refStudent.getOrNull()) s->sceneRender(view);
}

void ewApp::partnerJoined() {
    std::lock_guard<std::mutex> l(eventMutex);
    partnerEvents.push_back(PartnerEvent::Joined);
}

void ewApp::partnerLeft() {
    std::lock_guard<std::mutex> l(eventMutex);
    partnerEvents.push_back(PartnerEvent::Left);
}

void ewApp::hubLost() {
    std::lock_guard<std::mutex> l(eventMutex);
    partnerEvents.push_back(PartnerEvent::HubLost);
}

void ewApp::inputTick() {
    if (ewAvStudent* s = refStudent.getOrNull()) s->inputTick();
}

void ewApp::startWalking(bool forward) {
    std::lock_guard<std::mutex> l(eventMutex);
    walkRequests.push_back(forward ? 1 : 2);
}

void ewApp::stopWalking() {
    std::lock_guard<std::mutex> l(eventMutex);
    walkRequests.push_back(0);
}

void ewApp::setTurnRate(float degreesPerSecond) {
    turnRate = degreesPerSecond;
    // Raised after the rate is stored, so a trigger that sees the flag reads this rate or a newer
    // one.
    turnRateSet = true;
}
