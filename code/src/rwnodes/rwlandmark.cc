// rwLandmark: a found landmark is recorded and its script line runs.

#include "rwnodes/rwlandmark.h"

#include <atomic>

#include "kernel/nkernelserver.h"
#include "rwnodes/rwlandmarkinformation.h"
#include "script/nscriptserver.h"

nKernelServer* rwLandmark::kernelServer = nullptr;

namespace {

std::atomic<hxClock*> landmarkClock{nullptr};

int64_t now() {
    hxClock* c = landmarkClock.load();
    return (c ? c : hxClock::system())->now().seconds;
}

}  // namespace

void rwLandmark::setClock(hxClock* clock) { landmarkClock.store(clock); }

void rwLandmark::proxTrigger(bool entered) {
    if (!entered) return;
    // The main program makes the records before every world; without them
    // (a world run on its own, with no user) the landmark is not counted.
    rwLandmarkInformation* info = rwLandmarkInformation::findInstance();
    if (!info) return;

    int64_t t = now();
    if (info->isFound(landmarkName)) {
        if (repeatDelay == -1) return;
        if (!(t > lastTriggerTime + repeatDelay)) return;
    }
    info->setFound(landmarkName);
    lastTriggerTime = t;

    if (hasCallback && !callback.empty()) {
        std::string result;
        refScript->Run(callback, result);
    }
}

// ---- script commands ----

namespace {

void setrepeatdelay(void* o, nCmd* cmd) { n_self<rwLandmark>(o)->setRepeatDelay(cmd->In()->GetI()); }
void getrepeatdelay(void* o, nCmd* cmd) { cmd->Out()->SetI(n_self<rwLandmark>(o)->getRepeatDelay()); }
void setlandmarkname(void* o, nCmd* cmd) { n_self<rwLandmark>(o)->setName(cmd->In()->GetS()); }
void getlandmarkname(void* o, nCmd* cmd) { cmd->Out()->SetS(n_self<rwLandmark>(o)->getLandmarkName()); }

}  // namespace

bool n_rwlandmark_init(nClass* cl, nKernelServer* ks) {
    rwLandmark::kernelServer = ks;
    ks->AddClass("hxproximity", cl);
    cl->BeginCmds();
    cl->AddCmd("v_setrepeatdelay_i", N_FOURCC('S', 'T', 'D', 'L'), setrepeatdelay);
    cl->AddCmd("i_getrepeatdelay_v", N_FOURCC('G', 'T', 'D', 'L'), getrepeatdelay);
    cl->AddCmd("v_setlandmarkname_s", N_FOURCC('S', 'L', 'M', 'N'), setlandmarkname);
    cl->AddCmd("s_getlandmarkname_v", N_FOURCC('G', 'L', 'M', 'N'), getlandmarkname);
    cl->EndCmds();
    return true;
}

void* n_rwlandmark_new() { return n_new_object<rwLandmark>(); }
