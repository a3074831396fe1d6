// Script interface of ewclient.

#include "echowalk/ewclient.h"
#include "echowalk/ewpkg.h"
#include "kernel/nkernelserver.h"

namespace {
// Connects script commands to an ewClient: the handlers get the object as a void pointer, cast it
// back through self() and pass arguments and results through the nCmd. n_ewclient_init() has to
// run before a client is used, because it stores the kernel server the client looks up nodes with.
ewClient* self(void* o) { return n_self<ewClient>(o); }
// Only raises a request; the connection itself starts in the next update().
void c_login(void* o, nCmd*) { self(o)->requestLogin(); }
void c_setusername(void* o, nCmd* c) { self(o)->setUserName(c->In()->GetStr()); }
void c_setpassword(void* o, nCmd* c) { self(o)->setPassword(c->In()->GetStr()); }
void c_sethubaddress(void* o, nCmd* c) { self(o)->setHubAddress(c->In()->GetStr()); }
void c_gettype(void*, nCmd* c) { c->Out()->SetS("NYI"); }
void c_geterror(void* o, nCmd* c) { c->Out()->SetS(self(o)->getError()); }
void c_regremoteobj(void* o, nCmd* c) {
    // In() hands out the arguments one after another, so the id is read before the path, as the
    // signature v_regremoteobj_is has them.
    int id = c->In()->GetI();
    std::string path = c->In()->GetStr();
    self(o)->processRegistrationRequest(id, path);
}
}  // namespace

bool n_ewclient_init(nClass* cl, nKernelServer* ks) {
    ewClient::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_login_v", N_FOURCC('L', 'G', 'I', 'N'), c_login);
    cl->AddCmd("v_setusername_s", N_FOURCC('S', 'T', 'U', 'N'), c_setusername);
    cl->AddCmd("v_setpassword_s", N_FOURCC('S', 'T', 'P', 'W'), c_setpassword);
    cl->AddCmd("v_sethubaddress_s", N_FOURCC('S', 'H', 'U', 'B'), c_sethubaddress);
    cl->AddCmd("s_gettype_v", N_FOURCC('G', 'T', 'Y', 'P'), c_gettype);
    cl->AddCmd("s_geterror_v", N_FOURCC('G', 'E', 'R', 'R'), c_geterror);
    cl->AddCmd("v_regremoteobj_is", N_FOURCC('R', 'R', 'O', 'B'), c_regremoteobj);
    cl->EndCmds();
    return true;
}

void n_ewclient_fini() {}

void* n_ewclient_new() { return n_new_object<ewClient>(); }
