#ifndef N_VISNODE_H
#define N_VISNODE_H
// nVisNode ("nvisnode"): the base of everything the scene graph draws or
// visits.
//
// Each frame a loop hands the scene root to the scene graph
// (nSceneGraph2::Attach); the graph calls Attach on the root, which adds
// what the node contributes (itself as something to compute, a shader, a
// light, ...) and, for 3-D nodes, goes on to the children.  At EndScene the
// graph sets each node's model-view on the graphics server and calls the
// node's Compute, where it draws.
//
// Subclasses override Attach to decide what they add (call
// nVisNode::Attach to be computed) and Compute to draw.  Attach and Compute
// run on the main thread.

#include "kernel/nroot.h"

class nSceneGraph2;

class nVisNode : public nRoot {
public:
    nVisNode() = default;
    ~nVisNode() override;

    // Add this node to the scene being built: the base asks the graph to
    // compute it (AttachVisualNode) and returns true.  A false result means
    // nothing was attached.
    virtual bool Attach(nSceneGraph2* sg);
    // Draw, with the node's model-view set on the graphics server
    // (sg->GetTransform()).  The base does nothing.
    virtual void Compute(nSceneGraph2* sg);
    // A frame loop starts (Created) or ends (Destroyed) rendering with this
    // tree; the base passes the notice on to every child that is a visual
    // node.
    virtual void RenderContextCreated(int renderContext);
    virtual void RenderContextDestroyed(int renderContext);

    // Attach every child that is a visual node, in order.
    void AttachChildren(nSceneGraph2* sg);

    // True when o is a visual node (any subclass).
    static bool IsVisNode(const nRoot* o);

    static nKernelServer* kernelServer;
};

bool n_visnode_init(nClass* cl, nKernelServer* ks);
void* n_visnode_new();

#endif
