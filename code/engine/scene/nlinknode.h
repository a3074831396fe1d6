#ifndef N_LINKNODE_H
#define N_LINKNODE_H
// nLinkNode ("nlinknode"): stands for another node ("settarget PATH"): when
// it attaches, the target attaches in its place (in the link's context), so
// one shader, texture set or model can serve many places.  A missing target
// attaches nothing; links that lead in a circle stop after 32 steps.

#include <string>

#include "scene/nvisnode.h"

class nLinkNode : public nVisNode {
public:
    nLinkNode() = default;

    bool Attach(nSceneGraph2* sg) override;
    bool SaveCmds(nPersistServer* ps) override;

    void SetTarget(const char* path) { target = path ? path : ""; }
    const std::string& GetTarget() const { return target; }
    // The target object, or null when nothing is there.
    nRoot* GetTargetObject() const;

    static nKernelServer* kernelServer;

private:
    std::string target;
};

bool n_linknode_init(nClass* cl, nKernelServer* ks);
void* n_linknode_new();

#endif
