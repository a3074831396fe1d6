/*
 * Lets one node stand in for another by storing the target's path and passing Attach on to
 * whatever is found there. The path is looked up anew at each call, so the target may be created
 * or replaced after it was set.
 */
#include "scene/nlinknode.h"

#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"
#include "scene/nscenegraph2.h"

nKernelServer* nLinkNode::kernelServer = nullptr;

nRoot* nLinkNode::GetTargetObject() const {
    if (target.empty() || !nKernelServer::ks) return nullptr;
    return nKernelServer::ks->Lookup(target.c_str());
}

bool nLinkNode::Attach(nSceneGraph2* sg) {
    if (!sg) return false;
    nRoot* t = GetTargetObject();
    // IsVisNode must come before the static_cast below, which checks nothing itself. A link
    // straight to itself is refused here without a warning.
    if (!t || t == this || !nVisNode::IsVisNode(t)) return false;
    // Longer circles are stopped by the graph's link count. Each successful EnterLink needs its
    // LeaveLink, whatever the target's Attach returns.
    if (!sg->EnterLink()) {
        std::string msg = "nLinkNode: links from " + GetFullName() + " lead in a circle";
        n_warn_at("nlinknode", __LINE__, msg.c_str());
        return false;
    }
    bool ok = static_cast<nVisNode*>(t)->Attach(sg);
    sg->LeaveLink();
    return ok;
}

bool nLinkNode::SaveCmds(nPersistServer* ps) {
    if (!nVisNode::SaveCmds(ps)) return false;
    if (!target.empty()) {
        if (nCmd* c = ps->GetCmd(this, N_FOURCC('S', 'T', 'G', 'T'))) {
            c->In()->SetS(target);
            ps->PutCmd(c);
        }
    }
    return true;
}

namespace {
void c_settarget(void* o, nCmd* c) { n_self<nLinkNode>(o)->SetTarget(c->In()->GetS()); }
void c_gettarget(void* o, nCmd* c) { c->Out()->SetS(n_self<nLinkNode>(o)->GetTarget()); }
}  // namespace

bool n_linknode_init(nClass* cl, nKernelServer* ks) {
    nLinkNode::kernelServer = ks;
    ks->AddClass("nvisnode", cl);
    cl->BeginCmds();
    cl->AddCmd("v_settarget_s", N_FOURCC('S', 'T', 'G', 'T'), c_settarget);
    cl->AddCmd("s_gettarget_v", N_FOURCC('G', 'T', 'G', 'T'), c_gettarget);
    cl->EndCmds();
    return true;
}

void* n_linknode_new() { return n_new_object<nLinkNode>(); }
