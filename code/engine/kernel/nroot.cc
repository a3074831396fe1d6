/*
 * Implements the base object of the name tree: reference counting, names and paths, sibling links,
 * and the script commands that expose them. Each parent holds head and tail of a doubly linked
 * child list, and the linking methods keep both ends and the neighbours' pointers in step. A
 * script call enters through Dispatch, which runs the handler stored in the command's prototype;
 * the handlers below turn their void pointer back into an nRoot and call the public methods.
 * n_root_init must run before handlers that lock, because it sets the shared kernelServer pointer
 * whose mutex they take.
 */
#include "kernel/nroot.h"

#include <cstring>
#include <vector>

#include "kernel/nclass.h"
#include "kernel/ncmd.h"
#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"

// Null until n_root_init stores the kernel; Release and SaveAs test for that.
nKernelServer* nRoot::kernelServer = nullptr;

nRoot::nRoot() = default;

// Gives back the class reference, if instanceClass was set. Child objects and tree links are not
// handled here.
nRoot::~nRoot() {
    if (instanceClass) instanceClass->RemRef();
}

void nRoot::Initialize() {}

// Returns false without running anything when the command, its prototype or its handler is
// missing. The void pointer must be made from an nRoot pointer, since n_self casts back through
// nRoot.
bool nRoot::Dispatch(nCmd* cmd) {
    if (!cmd || !cmd->GetProto() || !cmd->GetProto()->GetHandler()) return false;
    cmd->Rewind();
    cmd->GetProto()->GetHandler()(static_cast<void*>(this), cmd);
    // Rewound a second time so the caller reads the results from the start, as the handler did
    // with the arguments.
    cmd->Rewind();
    return true;
}

// The base has no state to write, so this reports success with no commands.
bool nRoot::SaveCmds(nPersistServer*) { return true; }

// With a count of 2 the first call leaves 1 and returns false; the second reaches 0, hands the
// object on and returns true. Neither branch may be followed by member access, as the object can
// be gone by then.
bool nRoot::Release() {
    int left = --refCount;
    if (left > 0) return false;
    if (kernelServer) {
        kernelServer->ReleaseObject(this);
    } else {
        delete this;
    }
    return true;
}

void nRoot::SetName(const char* n) { name = n ? n : ""; }

// Collects the path from this object upward, then joins it in reverse. For "servers" under "sys"
// under the root, chain is servers, sys and the result "/sys/servers". The root is left out
// because it has no parent, so it adds no empty component.
std::string nRoot::GetFullName() const {
    if (!parent) return "/";
    std::vector<const nRoot*> chain;
    for (const nRoot* o = this; o && o->parent; o = o->parent) chain.push_back(o);
    std::string full;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        full += "/";
        full += (*it)->name;
    }
    return full;
}

bool nRoot::GetFullName(char* buf, int size) const {
    std::string full = GetFullName();
    // The terminating zero counts: "/sys" needs a size of 5. On failure buf is not written.
    if (!buf || size <= 0 || full.size() + 1 > (size_t)size) return false;
    memcpy(buf, full.c_str(), full.size() + 1);
    return true;
}

bool nRoot::IsA(const nClass* cl) const { return instanceClass && instanceClass->IsA(cl); }
bool nRoot::IsA(const char* className) const { return instanceClass && instanceClass->IsA(className); }
// Exact match only; unlike IsA, a subclass does not count. Without a class the answer is false.
bool nRoot::IsInstanceOf(const nClass* cl) const { return instanceClass && instanceClass == cl; }
bool nRoot::IsInstanceOf(const char* className) const {
    return instanceClass && className && strcmp(instanceClass->GetName(), className) == 0;
}

// Looks at direct children only and compares whole names, so a path with slashes is not followed.
// The first match in list order wins.
nRoot* nRoot::Find(const char* childName) const {
    if (!childName) return nullptr;
    for (nRoot* c = head; c; c = c->succ) {
        if (c->name == childName) return c;
    }
    return nullptr;
}

int nRoot::GetNumChildren() const {
    int n = 0;
    for (nRoot* c = head; c; c = c->succ) ++n;
    return n;
}

// Child must not be null, nor this object or one of its ancestors. Remove comes first because it
// needs the old links, and it may change this list's head when the child is already here.
void nRoot::AddHead(nRoot* child) {
    child->Remove();
    child->parent = this;
    child->pred = nullptr;
    child->succ = head;
    // In an empty list the new child is also the tail.
    if (head) head->pred = child; else tail = child;
    head = child;
}

void nRoot::AddTail(nRoot* child) {
    child->Remove();
    child->parent = this;
    child->succ = nullptr;
    child->pred = tail;
    if (tail) tail->succ = child; else head = child;
    tail = child;
}

// Closes the gap between the neighbours; at either end the parent's head or tail moves instead.
// With A, B, C, removing A makes B the head. The parent pointer is cleared last because those
// updates use it. The reference count is unchanged, and an unlinked object is left alone.
void nRoot::Remove() {
    if (!parent) return;
    if (pred) pred->succ = succ; else parent->head = succ;
    if (succ) succ->pred = pred; else parent->tail = pred;
    parent = nullptr;
    pred = succ = nullptr;
}

bool nRoot::SaveAs(const char* fileName) {
    if (!kernelServer || !kernelServer->GetPersistServer()) return false;
    return kernelServer->GetPersistServer()->SaveObject(this, fileName);
}

// ---------------------------------------------------------------------------
// Script commands every object has.

namespace {

void n_getclass(void* o, nCmd* cmd) {
    nRoot* self = n_self<nRoot>(o);
    cmd->Out()->SetS(self->GetClass() ? self->GetClass()->GetName() : "");
}

// Walks from the object's own class to the topmost base, so the most derived name comes first.
void n_getclasses(void* o, nCmd* cmd) {
    nRoot* self = n_self<nRoot>(o);
    std::string list;
    for (nClass* c = self->GetClass(); c; c = c->GetSuperClass()) {
        if (!list.empty()) list += " ";
        list += c->GetName();
    }
    cmd->Out()->SetS(list);
}

void n_isa(void* o, nCmd* cmd) {
    nRoot* self = n_self<nRoot>(o);
    cmd->Out()->SetB(self->IsA(cmd->In()->GetS()));
}

void n_isinstanceof(void* o, nCmd* cmd) {
    nRoot* self = n_self<nRoot>(o);
    cmd->Out()->SetB(self->IsInstanceOf(cmd->In()->GetS()));
}

// Lists the prototype strings of the object's own class first, then those of each superclass.
void n_getcmds(void* o, nCmd* cmd) {
    nRoot* self = n_self<nRoot>(o);
    std::string list;
    for (nClass* c = self->GetClass(); c; c = c->GetSuperClass()) {
        for (auto& p : c->GetCmds()) {
            if (!list.empty()) list += " ";
            list += p->GetProtoDef();
        }
    }
    cmd->Out()->SetS(list);
}

void n_getname(void* o, nCmd* cmd) { cmd->Out()->SetS(n_self<nRoot>(o)->GetName()); }

void n_getfullname(void* o, nCmd* cmd) { cmd->Out()->SetS(n_self<nRoot>(o)->GetFullName()); }

// Refused names leave the object unchanged, and the script gets no result value to tell it so.
void n_setname(void* o, nCmd* cmd) {
    nRoot* self = n_self<nRoot>(o);
    const char* n = cmd->In()->GetS();
    // A name is one path component.
    if (n && *n && !strchr(n, '/') && strcmp(n, ".") != 0 && strcmp(n, "..") != 0) {
        // Held over both Find and SetName, so that no other thread holding this mutex can give a
        // sibling the same name in between.
        std::lock_guard<std::recursive_mutex> lock(nRoot::kernelServer->GetMutex());
        nRoot* p = self->GetParent();
        if (!p || !p->Find(n)) self->SetName(n);
    }
}

void n_getparent(void* o, nCmd* cmd) { cmd->Out()->SetO(n_self<nRoot>(o)->GetParent()); }
void n_gethead(void* o, nCmd* cmd) { cmd->Out()->SetO(n_self<nRoot>(o)->GetHead()); }
void n_gettail(void* o, nCmd* cmd) { cmd->Out()->SetO(n_self<nRoot>(o)->GetTail()); }
void n_getsucc(void* o, nCmd* cmd) { cmd->Out()->SetO(n_self<nRoot>(o)->GetSucc()); }
void n_getpred(void* o, nCmd* cmd) { cmd->Out()->SetO(n_self<nRoot>(o)->GetPred()); }

void n_getchildren(void* o, nCmd* cmd) {
    nRoot* self = n_self<nRoot>(o);
    std::string list;
    // Keeps the sibling chain stable during the walk against threads that take the same mutex.
    std::lock_guard<std::recursive_mutex> lock(nRoot::kernelServer->GetMutex());
    for (nRoot* c = self->GetHead(); c; c = c->GetSucc()) {
        if (!list.empty()) list += " ";
        list += c->GetName();
    }
    cmd->Out()->SetS(list);
}

void n_getrefcount(void* o, nCmd* cmd) { cmd->Out()->SetI(n_self<nRoot>(o)->GetRefCount()); }

void n_saveas(void* o, nCmd* cmd) { cmd->Out()->SetB(n_self<nRoot>(o)->SaveAs(cmd->In()->GetS())); }

}  // namespace

// In each prototype the letter before the name is the result type and the letters after it the
// arguments, with v for none: "b_isa_s" takes a string and returns a bool. They must agree with
// what the handler reads and sets.
bool n_root_init(nClass* cl, nKernelServer* ks) {
    nRoot::kernelServer = ks;
    cl->BeginCmds();
    cl->AddCmd("s_getclass_v", N_FOURCC('G', 'C', 'L', 'S'), n_getclass);
    cl->AddCmd("s_getclasses_v", N_FOURCC('G', 'C', 'L', 'L'), n_getclasses);
    cl->AddCmd("b_isa_s", N_FOURCC('I', 'S', 'A', '_'), n_isa);
    cl->AddCmd("b_isinstanceof_s", N_FOURCC('I', 'S', 'I', 'O'), n_isinstanceof);
    cl->AddCmd("s_getcmds_v", N_FOURCC('G', 'C', 'M', 'D'), n_getcmds);
    cl->AddCmd("s_getname_v", N_FOURCC('G', 'N', 'A', 'M'), n_getname);
    cl->AddCmd("s_getfullname_v", N_FOURCC('G', 'F', 'N', 'M'), n_getfullname);
    cl->AddCmd("v_setname_s", N_FOURCC('S', 'N', 'A', 'M'), n_setname);
    cl->AddCmd("o_getparent_v", N_FOURCC('G', 'P', 'R', 'T'), n_getparent);
    cl->AddCmd("o_gethead_v", N_FOURCC('G', 'H', 'E', 'D'), n_gethead);
    cl->AddCmd("o_gettail_v", N_FOURCC('G', 'T', 'A', 'L'), n_gettail);
    cl->AddCmd("o_getsucc_v", N_FOURCC('G', 'S', 'U', 'C'), n_getsucc);
    cl->AddCmd("o_getpred_v", N_FOURCC('G', 'P', 'R', 'D'), n_getpred);
    cl->AddCmd("s_getchildren_v", N_FOURCC('G', 'C', 'H', 'L'), n_getchildren);
    cl->AddCmd("i_getrefcount_v", N_FOURCC('G', 'R', 'C', 'T'), n_getrefcount);
    cl->AddCmd("b_saveas_s", N_FOURCC('S', 'A', 'V', 'A'), n_saveas);
    cl->EndCmds();
    return true;
}

void* n_root_new() { return n_new_object<nRoot>(); }
