#include "hxcore/hxtracker.h"

#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"
#include "tracker/nisd.h"

nKernelServer* hxTracker::kernelServer = nullptr;

namespace {

const char* const kSource = "hxtracker_main";

// Degrees to radians as the tracker code always did it: in single
// precision, through 1/180.
float radians(float deg) { return deg * 3.1415927f * 0.0055555557f; }

}  // namespace

hxTracker::hxTracker() {
    handle = nIsd::OpenTracker(nullptr, 0, 0, 0);
    if (handle < 1) {
        const std::string why = nIsd::GetLastError();
        if (!why.empty()) n_printf("hxTracker: %s\n", why.c_str());
        n_warn_at(kSource, __LINE__, "Unable to find head tracker device");
    } else {
        n_printf("Found head tracker, device handle %i\n", handle);
        ResetTrackerAngles();
    }
}

hxTracker::~hxTracker() { nIsd::CloseTracker(0); }

bool hxTracker::SaveCmds(nPersistServer* ps) {
    if (!nRoot::SaveCmds(ps)) return false;
    if (nCmd* cmd = ps->GetCmd(this, N_FOURCC('R', 'S', 'E', 'T'))) ps->PutCmd(cmd);
    return true;
}

bool hxTracker::IsAvailable() { return ready(); }

void hxTracker::ResetTrackerAngles() {
    if (!ready() || nIsd::ResetHeading(handle, 0) == 0) {
        n_warn_at(kSource, __LINE__, "Error resetting head tracker angles");
    }
}

bool hxTracker::read(float& yaw, float& pitch, float& roll) {
    if (!ready()) return false;
    nIsdTrackerData data{};
    if (nIsd::GetData(handle, &data) == 0) return false;
    yaw = data.station[0].orientation[0];
    pitch = data.station[0].orientation[1];
    roll = data.station[0].orientation[2];
    return true;
}

vector3 hxTracker::GetAngles() {
    float yaw, pitch, roll;
    if (!read(yaw, pitch, roll)) {
        n_warn_at(kSource, __LINE__, "Unable to read head tracker data");
        return vector3(0.0f, 0.0f, 0.0f);
    }
    const float s = flip.load() ? -1.0f : 1.0f;
    return vector3(s * pitch, -yaw, -s * roll);
}

bool hxTracker::FillCameraMatrix(matrix44& m) {
    float yaw, pitch, roll;
    if (!read(yaw, pitch, roll)) {
        n_warn_at(kSource, __LINE__, "Unable to read head tracker data");
        return false;
    }
    const float s = flip.load() ? -1.0f : 1.0f;
    m.ident();
    m.rotate_x(radians(s * pitch));
    m.rotate_y(radians(-yaw));
    m.rotate_z(radians(-s * 0.2f * roll));
    m.m[3][1] += 2.8f;
    m.m[3][2] -= 0.7f;
    return true;
}

void hxTracker::PrintStats() {
    nIsdCommInfo info{};
    if (!ready() || nIsd::GetCommInfo(handle, &info) == 0) {
        n_warn_at(kSource, __LINE__, "Unable to read head tracker statistics");
        return;
    }
    n_printf("Tracker stats: %3.1fKbps %d Rec/s\n", info.kBitsPerSec, info.recordsPerSec);
}

bool hxTracker::ToggleEnabled() {
    bool now = !enabled.load();
    enabled.store(now);
    return now;
}

void hxTracker::FlipXZ() { flip.store(!flip.load()); }

// ---- script commands ----

namespace {

void c_reset(void* o, nCmd*) { n_self<hxTracker>(o)->ResetTrackerAngles(); }
void c_flipxz(void* o, nCmd*) { n_self<hxTracker>(o)->FlipXZ(); }
void c_printstats(void* o, nCmd*) { n_self<hxTracker>(o)->PrintStats(); }
void c_toggle(void* o, nCmd* c) { c->Out()->SetB(n_self<hxTracker>(o)->ToggleEnabled()); }

}  // namespace

bool n_hxtracker_init(nClass* cl, nKernelServer* ks) {
    hxTracker::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_reset_v", N_FOURCC('R', 'S', 'E', 'T'), c_reset);
    cl->AddCmd("v_flipxz_v", N_FOURCC('F', 'L', 'I', 'P'), c_flipxz);
    cl->AddCmd("v_printstats_v", N_FOURCC('P', 'R', 'N', 'T'), c_printstats);
    cl->AddCmd("b_toggle_v", N_FOURCC('T', 'G', 'G', 'L'), c_toggle);
    cl->EndCmds();
    return true;
}

void* n_hxtracker_new() { return n_new_object<hxTracker>(); }
