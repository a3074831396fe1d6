#ifndef N_TEXARRAYNODE_H
#define N_TEXARRAYNODE_H
// nTexArrayNode ("ntexarraynode"): the textures of the 3-D node it sits
// under.  Script commands: "settexture STAGE FILE" and "settexturealpha
// STAGE FILE ALPHAFILE" (assigns expanded, relative names taken from the
// working directory at the time; loaded at once through the graphics server
// at "/sys/servers/gfx", a failure is a warning and false; an empty FILE
// empties the stage), "gettexture STAGE",
// "setgenmipmaps b" (default true: mip maps for textures loaded after it).

#include <string>

#include "gfx/ntexturearray.h"
#include "scene/nvisnode.h"

class nTexArrayNode : public nVisNode {
public:
    nTexArrayNode() = default;

    bool Attach(nSceneGraph2* sg) override;
    bool SaveCmds(nPersistServer* ps) override;

    bool SetTexture(int stage, const char* file, const char* alphaFile);
    std::string GetTexture(int stage) const;
    nTextureArray& GetTextureArray() { return texArray; }
    void SetGenMipMaps(bool b) { mipMaps = b; }

    static nKernelServer* kernelServer;

private:
    nTextureArray texArray;
    std::string files[4];
    std::string alphaFiles[4];
    bool mipMaps = true;
};

bool n_texarraynode_init(nClass* cl, nKernelServer* ks);
void* n_texarraynode_new();

#endif
