// A test package in the several-classes form (n_addmodules).

#include <string>

#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"

// Holds one field for each argument type the setters and getters below exchange with scripts. Only
// i and s are written by SaveCmds, so f, b and o fall back to their defaults when an object is
// rebuilt from saved text.
class nTestBase : public nRoot {
public:
    int i = 0;
    float f = 0.0f;
    bool b = false;
    std::string s;
    // A plain pointer that seto overwrites without taking a reference here; null is a legal value
    // and scripts read it back as "null".
    nRoot* o = nullptr;
    // Shared by both classes, since destroying an nTestDerived also runs this destructor. It is
    // never reset, so compare differences, not absolute values.
    static int destroyed;
    ~nTestBase() override { ++destroyed; }
    // Each step fetches a command by its id, fills the input arguments and hands it to the persist
    // server. The ids must match those registered in base_init.
    bool SaveCmds(nPersistServer* ps) override {
        nCmd* c = ps->GetCmd(this, N_FOURCC('S', 'E', 'T', 'I'));
        c->In()->SetI(i);
        ps->PutCmd(c);
        c = ps->GetCmd(this, N_FOURCC('S', 'E', 'T', 'S'));
        c->In()->SetS(s);
        ps->PutCmd(c);
        return true;
    }
};
int nTestBase::destroyed = 0;

class nTestDerived : public nTestBase {};

extern "C" int ntestpkg_destroyed() { return nTestBase::destroyed; }

namespace {
void seti(void* o, nCmd* c) { n_self<nTestBase>(o)->i = c->In()->GetI(); }
void geti(void* o, nCmd* c) { c->Out()->SetI(n_self<nTestBase>(o)->i); }
void setf(void* o, nCmd* c) { n_self<nTestBase>(o)->f = c->In()->GetF(); }
void getf(void* o, nCmd* c) { c->Out()->SetF(n_self<nTestBase>(o)->f); }
void setb(void* o, nCmd* c) { n_self<nTestBase>(o)->b = c->In()->GetB(); }
void getb(void* o, nCmd* c) { c->Out()->SetB(n_self<nTestBase>(o)->b); }
void sets(void* o, nCmd* c) { n_self<nTestBase>(o)->s = c->In()->GetS(); }
void gets(void* o, nCmd* c) { c->Out()->SetS(n_self<nTestBase>(o)->s); }
void seto(void* o, nCmd* c) { n_self<nTestBase>(o)->o = c->In()->GetO(); }
void geto(void* o, nCmd* c) { c->Out()->SetO(n_self<nTestBase>(o)->o); }
// Writes three results in the order of the "fff" prototype: with f at 1.5 a script gets 1.5 3 4.5.
void getpos(void* o, nCmd* c) {
    nTestBase* t = n_self<nTestBase>(o);
    c->Out()->SetF(t->f);
    c->Out()->SetF(t->f * 2.0f);
    c->Out()->SetF(t->f * 3.0f);
}
// Successive Get calls walk through the arguments, so their order and types must follow "ifbs" in
// the prototype.
void setall(void* o, nCmd* c) {
    nTestBase* t = n_self<nTestBase>(o);
    t->i = c->In()->GetI();
    t->f = c->In()->GetF();
    t->b = c->In()->GetB();
    t->s = c->In()->GetS();
}
void suicide(void* o, nCmd*) {
    nTestBase* t = n_self<nTestBase>(o);
    t->Release();
    // The object must still be usable until the dispatch returns.
    t->i = 42;
}
void sum(void* o, nCmd* c) {
    (void)o;
    int a = c->In()->GetI();
    int b = c->In()->GetI();
    c->Out()->SetI(a + b);
}

// In a prototype the letters before the name are results and those after it are arguments, with v
// for none. Change a handler's Get and Set calls together with its string.
bool base_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_seti_i", N_FOURCC('S', 'E', 'T', 'I'), seti);
    cl->AddCmd("i_geti_v", N_FOURCC('G', 'E', 'T', 'I'), geti);
    cl->AddCmd("v_setf_f", N_FOURCC('S', 'E', 'T', 'F'), setf);
    cl->AddCmd("f_getf_v", N_FOURCC('G', 'E', 'T', 'F'), getf);
    cl->AddCmd("v_setb_b", N_FOURCC('S', 'E', 'T', 'B'), setb);
    cl->AddCmd("b_getb_v", N_FOURCC('G', 'E', 'T', 'B'), getb);
    cl->AddCmd("v_sets_s", N_FOURCC('S', 'E', 'T', 'S'), sets);
    cl->AddCmd("s_gets_v", N_FOURCC('G', 'E', 'T', 'S'), gets);
    cl->AddCmd("v_seto_o", N_FOURCC('S', 'E', 'T', 'O'), seto);
    cl->AddCmd("o_geto_v", N_FOURCC('G', 'E', 'T', 'O'), geto);
    cl->AddCmd("fff_getpos_v", N_FOURCC('G', 'P', 'O', 'S'), getpos);
    cl->AddCmd("v_setall_ifbs", N_FOURCC('S', 'A', 'L', 'L'), setall);
    cl->AddCmd("v_suicide_v", N_FOURCC('S', 'U', 'I', 'C'), suicide);
    cl->EndCmds();
    return true;
}
void* base_new() { return n_new_object<nTestBase>(); }

// Naming ntestbase as the parent lets derived objects answer the inherited commands; only sum is
// added here.
bool derived_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("ntestbase", cl);
    cl->BeginCmds();
    cl->AddCmd("i_sum_ii", N_FOURCC('S', 'U', 'M', '_'), sum);
    cl->EndCmds();
    return true;
}
void* derived_new() { return n_new_object<nTestDerived>(); }
}  // namespace

extern "C" void n_addmodules(nKernelServer* ks) {
    ks->AddModule("ntestbase", base_init, nullptr, base_new);
    ks->AddModule("ntestderived", derived_init, nullptr, derived_new);
}

extern "C" void n_remmodules(nKernelServer*) {}
