// Package rwnetwork: the class "rwnetwork" (rwNetwork) and its script
// commands.

#include "kernel/nkernelserver.h"
#include "rwnetwork.h"

namespace {

rwNetwork* self(void* o) { return n_self<rwNetwork>(o); }

void c_start(void* o, nCmd*) { self(o)->start(); }
void c_stop(void* o, nCmd*) { self(o)->stop(); }
// The arguments are read into locals one statement at a time, in the order of the prototype
// "issssf". Reading them inside the addGuest call would leave their order to the compiler, since
// C++ does not fix the order in which arguments are evaluated.
void c_addguest(void* o, nCmd* c) {
    int id = c->In()->GetI();
    std::string name = c->In()->GetStr();
    std::string type = c->In()->GetStr();
    std::string color = c->In()->GetStr();
    std::string gender = c->In()->GetStr();
    float center = c->In()->GetF();
    self(o)->addGuest(id, name.c_str(), type.c_str(), color.c_str(), gender.c_str(), center);
}
void c_removeguest(void* o, nCmd* c) { self(o)->removeGuest(c->In()->GetI()); }
// The bool from setSimAddress is dropped, as the prototype has no result; a script does not learn
// from this command that an address was refused. The same holds for settoken.
void c_setsimaddress(void* o, nCmd* c) { self(o)->setSimAddress(c->In()->GetS()); }
void c_setid(void* o, nCmd* c) { self(o)->setID(c->In()->GetI()); }
void c_getid(void* o, nCmd* c) { c->Out()->SetI(self(o)->getID()); }
void c_settoken(void* o, nCmd* c) { self(o)->setToken(c->In()->GetS()); }
void c_adduserinfo(void* o, nCmd* c) {
    std::string a = c->In()->GetStr();
    std::string b = c->In()->GetStr();
    self(o)->addUserInfo(a.c_str(), b.c_str());
}
void c_getguestname(void* o, nCmd* c) { c->Out()->SetS(self(o)->getGuestName(c->In()->GetI())); }
void c_getguestattr(void* o, nCmd* c) { c->Out()->SetS(self(o)->getGuestAttr(c->In()->GetI())); }
void c_toggleghost(void* o, nCmd*) { self(o)->toggleGhost(); }
void c_settalkdistance(void* o, nCmd* c) { self(o)->setTalkDist(c->In()->GetF()); }
void c_testtrig(void* o, nCmd*) { self(o)->test_trig(); }

}  // namespace

// Run by the kernel when it loads the package. In each prototype the letters before the name are
// the results and those after it the arguments, with v for none, and they must match what the
// handler reads and sets. The four-character codes identify the commands, so each must stay unique
// within the class.
extern "C" bool n_init(nClass* cl, nKernelServer* ks) {
    rwNetwork::kernelServer = ks;
    // Names the superclass, whose commands the new class inherits.
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_start_v", N_FOURCC('S', 'T', 'R', 'T'), c_start);
    cl->AddCmd("v_stop_v", N_FOURCC('S', 'T', 'O', 'P'), c_stop);
    cl->AddCmd("v_addguest_issssf", N_FOURCC('A', 'D', 'D', 'G'), c_addguest);
    cl->AddCmd("v_removeguest_i", N_FOURCC('R', 'E', 'M', 'G'), c_removeguest);
    cl->AddCmd("v_setsimaddress_s", N_FOURCC('S', 'S', 'A', 'D'), c_setsimaddress);
    cl->AddCmd("v_setid_i", N_FOURCC('S', 'U', 'I', 'D'), c_setid);
    cl->AddCmd("i_getid_v", N_FOURCC('G', 'U', 'I', 'D'), c_getid);
    cl->AddCmd("v_settoken_s", N_FOURCC('S', 'T', 'O', 'K'), c_settoken);
    cl->AddCmd("v_adduserinfo_ss", N_FOURCC('A', 'D', 'U', 'I'), c_adduserinfo);
    cl->AddCmd("s_getguestname_i", N_FOURCC('G', 'E', 'T', 'N'), c_getguestname);
    cl->AddCmd("s_getguestattr_i", N_FOURCC('G', 'E', 'T', 'A'), c_getguestattr);
    cl->AddCmd("v_toggleghost_v", N_FOURCC('T', 'G', 'G', 'H'), c_toggleghost);
    cl->AddCmd("v_settalkdistance_f", N_FOURCC('S', 'T', 'K', 'D'), c_settalkdistance);
    cl->AddCmd("v_testtrig_v", N_FOURCC('T', 'S', 'T', 'T'), c_testtrig);
    cl->EndCmds();
    return true;
}

extern "C" void n_fini() {}

// The kernel gets an untyped pointer here, and self() turns it back into the class in each
// handler.
extern "C" void* n_create() { return n_new_object<rwNetwork>(); }

extern "C" const char* n_version() { return "unknown"; }
