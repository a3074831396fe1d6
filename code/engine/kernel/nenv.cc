/*
 * Stores one typed value behind a mutex and exposes it to scripts through set and get commands. A
 * setter replaces type and value together, while a getter converts what is held to the type asked
 * for. The command handlers move arguments between the nCmd and these methods. SaveCmds emits the
 * setter that matches the held type, found by the same codes that n_env_init registers.
 */
#include "kernel/nenv.h"

#include <cstdlib>

#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"

// Shared by all nEnv objects and null until n_env_init runs.
nKernelServer* nEnv::kernelServer = nullptr;

nArg::Type nEnv::GetType() {
    std::lock_guard<std::mutex> l(mutex);
    return value.GetType();
}

void nEnv::SetI(int v) {
    std::lock_guard<std::mutex> l(mutex);
    value.SetI(v);
}

void nEnv::SetF(float v) {
    std::lock_guard<std::mutex> l(mutex);
    value.SetF(v);
}

void nEnv::SetB(bool v) {
    std::lock_guard<std::mutex> l(mutex);
    value.SetB(v);
}

void nEnv::SetS(const char* v) {
    std::lock_guard<std::mutex> l(mutex);
    value.SetS(v);
}

// Reads convert between the numeric types so a script may set "1" with
// seti and read it with getf.
int nEnv::GetI() {
    std::lock_guard<std::mutex> l(mutex);
    switch (value.GetType()) {
        case nArg::Int: return value.GetI();
        // The cast drops the fraction towards zero: 2.9 reads as 2 and -2.9 as -2.
        case nArg::Float: return (int)value.GetF();
        case nArg::Bool: return value.GetB() ? 1 : 0;
        // atoi reads leading digits and gives 0 when there are none: "12abc" is 12, "abc" is 0.
        case nArg::String: return atoi(value.GetS());
        default: return 0;
    }
}

float nEnv::GetF() {
    std::lock_guard<std::mutex> l(mutex);
    switch (value.GetType()) {
        case nArg::Int: return (float)value.GetI();
        case nArg::Float: return value.GetF();
        case nArg::Bool: return value.GetB() ? 1.0f : 0.0f;
        case nArg::String: return strtof(value.GetS(), nullptr);
        default: return 0.0f;
    }
}

bool nEnv::GetB() {
    std::lock_guard<std::mutex> l(mutex);
    switch (value.GetType()) {
        case nArg::Int: return value.GetI() != 0;
        case nArg::Float: return value.GetF() != 0.0f;
        case nArg::Bool: return value.GetB();
        // Only these exact spellings count as true, so "True" and "2" read as false, although the
        // int 2 reads as true.
        case nArg::String: return value.GetStr() == "true" || value.GetStr() == "1";
        default: return false;
    }
}

// Returned by value, so the caller's text stays intact when another thread sets the variable after
// the lock is released.
std::string nEnv::GetS() {
    std::lock_guard<std::mutex> l(mutex);
    if (value.GetType() == nArg::Void) return std::string();
    return value.ToString();
}

namespace {
// Each handler takes its single argument with one In() or Out() call, matching the one type letter
// in its prototype.
void n_seti(void* o, nCmd* c) { n_self<nEnv>(o)->SetI(c->In()->GetI()); }
void n_geti(void* o, nCmd* c) { c->Out()->SetI(n_self<nEnv>(o)->GetI()); }
void n_setf(void* o, nCmd* c) { n_self<nEnv>(o)->SetF(c->In()->GetF()); }
void n_getf(void* o, nCmd* c) { c->Out()->SetF(n_self<nEnv>(o)->GetF()); }
void n_setb(void* o, nCmd* c) { n_self<nEnv>(o)->SetB(c->In()->GetB()); }
void n_getb(void* o, nCmd* c) { c->Out()->SetB(n_self<nEnv>(o)->GetB()); }
void n_sets(void* o, nCmd* c) { n_self<nEnv>(o)->SetS(c->In()->GetS()); }
void n_gets(void* o, nCmd* c) { c->Out()->SetS(n_self<nEnv>(o)->GetS()); }
void n_gettype(void* o, nCmd* c) {
    switch (n_self<nEnv>(o)->GetType()) {
        case nArg::Int: c->Out()->SetS("int"); break;
        case nArg::Float: c->Out()->SetS("float"); break;
        case nArg::Bool: c->Out()->SetS("bool"); break;
        case nArg::String: c->Out()->SetS("string"); break;
        default: c->Out()->SetS("void"); break;
    }
}
}  // namespace

bool nEnv::SaveCmds(nPersistServer* ps) {
    // GetType and the getters below each take the mutex themselves. It is not recursive, so this
    // method must not hold it while calling them.
    nArg::Type t = GetType();
    nCmd* cmd = nullptr;
    switch (t) {
        // The value goes into the input of the setter command, so running the saved command
        // restores the type as well as the value. A float 0.5, for example, is saved through setf.
        case nArg::Int: cmd = ps->GetCmd(this, N_FOURCC('S', 'E', 'T', 'I')); if (cmd) cmd->In()->SetI(GetI()); break;
        case nArg::Float: cmd = ps->GetCmd(this, N_FOURCC('S', 'E', 'T', 'F')); if (cmd) cmd->In()->SetF(GetF()); break;
        case nArg::Bool: cmd = ps->GetCmd(this, N_FOURCC('S', 'E', 'T', 'B')); if (cmd) cmd->In()->SetB(GetB()); break;
        case nArg::String: cmd = ps->GetCmd(this, N_FOURCC('S', 'E', 'T', 'S')); if (cmd) cmd->In()->SetS(GetS()); break;
        default: break;
    }
    // A variable that was never set is Void and has no setter, so nothing is written for it; the
    // same happens when GetCmd finds no command.
    if (cmd) ps->PutCmd(cmd);
    return true;
}

bool n_env_init(nClass* cl, nKernelServer* ks) {
    nEnv::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    // These codes must stay in step with the ones SaveCmds looks up, and each must be unique
    // within the class, or AddCmd raises an error.
    cl->AddCmd("v_seti_i", N_FOURCC('S', 'E', 'T', 'I'), n_seti);
    cl->AddCmd("i_geti_v", N_FOURCC('G', 'E', 'T', 'I'), n_geti);
    cl->AddCmd("v_setf_f", N_FOURCC('S', 'E', 'T', 'F'), n_setf);
    cl->AddCmd("f_getf_v", N_FOURCC('G', 'E', 'T', 'F'), n_getf);
    cl->AddCmd("v_setb_b", N_FOURCC('S', 'E', 'T', 'B'), n_setb);
    cl->AddCmd("b_getb_v", N_FOURCC('G', 'E', 'T', 'B'), n_getb);
    cl->AddCmd("v_sets_s", N_FOURCC('S', 'E', 'T', 'S'), n_sets);
    cl->AddCmd("s_gets_v", N_FOURCC('G', 'E', 'T', 'S'), n_gets);
    cl->AddCmd("s_gettype_v", N_FOURCC('G', 'T', 'Y', 'P'), n_gettype);
    cl->EndCmds();
    return true;
}

void* n_env_new() { return n_new_object<nEnv>(); }
