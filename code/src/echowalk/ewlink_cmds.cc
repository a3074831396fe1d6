// Script interface of ewlink.

#include "echowalk/ewlink.h"
#include "echowalk/ewpkg.h"
#include "kernel/nkernelserver.h"

namespace {
ewLink* self(void* o) { return n_self<ewLink>(o); }
void c_loadsndobj(void* o, nCmd* c) {
    // The arguments are read into locals one by one, since each read takes the next value and C++
    // does not fix the order in which the arguments of a call are evaluated. The id must come
    // before the type.
    int id = c->In()->GetI();
    std::string type = c->In()->GetStr();
    self(o)->loadSndObj(id, type);
}
void c_deletesndobj(void* o, nCmd* c) { self(o)->deleteSndObj(c->In()->GetI()); }
void c_setsndobjplaying(void* o, nCmd* c) {
    int id = c->In()->GetI();
    bool playing = c->In()->GetB();
    self(o)->setSndObjPlaying(id, playing);
}
void c_settarget(void* o, nCmd* c) { self(o)->setTarget(c->In()->GetI()); }
}  // namespace

bool n_ewlink_init(nClass* cl, nKernelServer* ks) {
    ewLink::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    // The letters after the last underscore list the arguments in reading order: i then s. The v
    // means that a refused id or type is not reported to the calling script.
    cl->AddCmd("v_loadsndobj_is", N_FOURCC('L', 'D', 'S', 'O'), c_loadsndobj);
    cl->AddCmd("v_deletesndobj_i", N_FOURCC('D', 'L', 'S', 'O'), c_deletesndobj);
    cl->AddCmd("v_setsndobjplaying_ib", N_FOURCC('S', 'S', 'O', 'P'), c_setsndobjplaying);
    cl->AddCmd("v_settarget_i", N_FOURCC('S', 'T', 'G', 'I'), c_settarget);
    cl->EndCmds();
    return true;
}

void n_ewlink_fini() {}

void* n_ewlink_new() { return n_new_object<ewLink>(); }
