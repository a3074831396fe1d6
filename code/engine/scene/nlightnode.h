#ifndef N_LIGHTNODE_H
#define N_LIGHTNODE_H
// nLightNode ("nlightnode"): a light placed by the 3-D node it sits under
// (a point or spot light at the node's origin, a directional or spot light
// shining along the node's -z axis).  Script commands: "settype point |
// directional | spot", "setcolor r g b a" (diffuse), "setambient r g b a",
// "setspecular r g b a", "setattenuation c l q", "setspot cutoff exponent",
// and their getters.

#include "gfx/nlight.h"
#include "scene/nvisnode.h"

class nLightNode : public nVisNode {
public:
    nLightNode() = default;

    bool Attach(nSceneGraph2* sg) override;
    bool SaveCmds(nPersistServer* ps) override;

    nLight& GetLight() { return light; }

    static nKernelServer* kernelServer;

private:
    nLight light;
};

bool n_lightnode_init(nClass* cl, nKernelServer* ks);
void* n_lightnode_new();

#endif
