#ifndef N_MESHNODE_H
#define N_MESHNODE_H
// nMeshNode ("nmeshnode"): a triangle mesh from a Wavefront OBJ file (see
// nobjfile.h), drawn with the shader and textures of the 3-D node it sits
// under.
//
// "setfilename FILE" expands assigns, makes a relative name absolute
// against the working directory of that moment and loads the file at once;
// a missing or malformed file is a warning and false, and the node then
// draws nothing.  "getfilename" gives the name as set; GetAbsFilename the
// absolute one (the collision system loads its shapes from it).

#include <string>

#include "scene/nobjfile.h"
#include "scene/nvisnode.h"

class nIndexBuffer;
class nVertexBuffer;
class nGfxServer;

class nMeshNode : public nVisNode {
public:
    nMeshNode() = default;
    ~nMeshNode() override;

    void Compute(nSceneGraph2* sg) override;
    bool SaveCmds(nPersistServer* ps) override;

    bool SetFilename(const char* name);
    const std::string& GetFilename() const { return fileName; }
    const std::string& GetAbsFilename() const { return absName; }
    const nObjMesh& GetMesh() const { return mesh; }
    bool IsLoaded() const { return !mesh.indices.empty(); }

    static nKernelServer* kernelServer;

private:
    void releaseBuffers();
    bool makeBuffers(nGfxServer* gfx);
    std::string fileName;
    std::string absName;
    nObjMesh mesh;
    nVertexBuffer* vbuf = nullptr;
    nIndexBuffer* ibuf = nullptr;
    nGfxServer* bufGfx = nullptr;
};

bool n_meshnode_init(nClass* cl, nKernelServer* ks);
void* n_meshnode_new();

#endif
