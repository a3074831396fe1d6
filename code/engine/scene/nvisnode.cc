/*
 * Supplies the default behaviour of visual nodes. Attach registers the node itself with the scene
 * graph, while AttachChildren and the two render context notices walk the direct children and skip
 * those that are not visual nodes. Deeper levels are reached through the virtual call made on each
 * child.
 */
#include "scene/nvisnode.h"

#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"
#include "scene/nscenegraph2.h"

nKernelServer* nVisNode::kernelServer = nullptr;

namespace {
// Set by n_visnode_init; until then IsVisNode falls back to comparing by class name.
nClass* visNodeClass = nullptr;

// Children are walked one step at a time under the kernel's tree lock (a
// timer-thread release may unlink a node while the main thread walks); the
// lock is not held while a child runs.
nRoot* firstChild(const nRoot* o) {
    nKernelServer* ks = nKernelServer::ks;
    // With no kernel server there is no tree lock to take, so the link is read directly.
    if (!ks) return o->GetHead();
    std::lock_guard<std::recursive_mutex> lock(ks->GetMutex());
    return o->GetHead();
}

nRoot* nextChild(const nRoot* c) {
    nKernelServer* ks = nKernelServer::ks;
    if (!ks) return c->GetSucc();
    std::lock_guard<std::recursive_mutex> lock(ks->GetMutex());
    return c->GetSucc();
}
}  // namespace

nVisNode::~nVisNode() = default;

bool nVisNode::Attach(nSceneGraph2* sg) {
    if (!sg) return false;
    sg->AttachVisualNode(this);
    return true;
}

void nVisNode::Compute(nSceneGraph2*) {}

void nVisNode::RenderContextCreated(int rc) {
    // The next sibling is read only after the child's call returns, so a child linked in behind it
    // during that call is visited too.
    for (nRoot* c = firstChild(this); c; c = nextChild(c)) {
        if (IsVisNode(c)) static_cast<nVisNode*>(c)->RenderContextCreated(rc);
    }
}

void nVisNode::RenderContextDestroyed(int rc) {
    for (nRoot* c = firstChild(this); c; c = nextChild(c)) {
        if (IsVisNode(c)) static_cast<nVisNode*>(c)->RenderContextDestroyed(rc);
    }
}

void nVisNode::AttachChildren(nSceneGraph2* sg) {
    for (nRoot* c = firstChild(this); c; c = nextChild(c)) {
        // The result is ignored: a child that attaches nothing does not stop its siblings.
        if (IsVisNode(c)) static_cast<nVisNode*>(c)->Attach(sg);
    }
}

// The cast to nVisNode in the walks relies on this test. A null object or one without a class
// counts as not visual.
bool nVisNode::IsVisNode(const nRoot* o) {
    if (!o) return false;
    nClass* cl = o->GetClass();
    if (!cl) return false;
    if (!visNodeClass) return cl->IsA("nvisnode");
    return cl->IsA(visNodeClass);
}

namespace {
void c_rendercontextcreated(void* o, nCmd* c) { n_self<nVisNode>(o)->RenderContextCreated(c->In()->GetI()); }
void c_rendercontextdestroyed(void* o, nCmd* c) { n_self<nVisNode>(o)->RenderContextDestroyed(c->In()->GetI()); }
}  // namespace

bool n_visnode_init(nClass* cl, nKernelServer* ks) {
    nVisNode::kernelServer = ks;
    visNodeClass = cl;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_rendercontextcreated_i", N_FOURCC('R', 'C', 'C', 'R'), c_rendercontextcreated);
    cl->AddCmd("v_rendercontextdestroyed_i", N_FOURCC('R', 'C', 'D', 'S'), c_rendercontextdestroyed);
    cl->EndCmds();
    return true;
}

void* n_visnode_new() { return n_new_object<nVisNode>(); }
