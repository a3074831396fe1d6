#ifndef N_3DNODE_H
#define N_3DNODE_H
// n3DNode ("n3dnode"): a scene node with a place: translation, rotation and
// scale relative to its parent, an active flag and a render priority.
//
// The node's matrix is built from its parts as
//   scale, then rotation about z, about x, about y (degrees), then
//   translation
// (row vectors: a point in the node's space times the matrix is in the
// parent's space).  M(matrix) sets the matrix directly instead; after that,
// translations (Tx, Txyz, ...) move that matrix and keep its turn, while a
// rotation or scale command goes back to building from the parts.
//
// Attach (scene graph): an inactive node attaches nothing (neither itself
// nor its children); an active one opens its own context in the graph (its
// model-view is its matrix times the parent's), attaches its children and
// closes it.  Draw order: contexts with a lower render priority first,
// equal priorities in attach order, so higher priorities draw on top.
//
// SetAltShader(path, recursive) draws the node (and with recursive its whole
// subtree) with the shader node at path instead of its own shaders; an empty
// path switches that off.
//
// The camera convention: a frame loop views the scene through the node
// "camera" under the scene root (for example "/usr/share/scene/camera"),
// whose matrix is the viewer: it looks along its -z axis with +y up.
//
// The transform may be changed from the timer thread while the main thread
// draws (it has its own lock).

#include <mutex>
#include <string>

#include "math/matrix.h"
#include "math/vector.h"
#include "scene/nvisnode.h"

class n3DNode : public nVisNode {
public:
    n3DNode() = default;

    bool Attach(nSceneGraph2* sg) override;
    bool SaveCmds(nPersistServer* ps) override;

    void Tx(float x);
    void Ty(float y);
    void Tz(float z);
    void Txyz(float x, float y, float z);
    void Rx(float deg);
    void Ry(float deg);
    void Rz(float deg);
    void Rxyz(float x, float y, float z);
    void Sx(float s);
    void Sy(float s);
    void Sz(float s);
    void Sxyz(float x, float y, float z);
    vector3 GetT();
    vector3 GetR();
    vector3 GetS();

    // Set the matrix directly.
    void M(const matrix44& m);
    // Bring the matrix up to date with the parts.
    void updateMatrix();
    // The node's matrix (brought up to date first).
    matrix44 GetM();
    // Turn the node so that its -z axis points at p (parent space), +y up;
    // sets the matrix directly.
    void LookAt(const vector3& p);
    // True while the matrix was set directly (M, LookAt).
    bool HasExplicitMatrix();

    void SetActive(bool b) { active = b; }
    bool GetActive() const { return active; }
    void SetRenderPri(int p) { renderPri = p; }
    int GetRenderPri() const { return renderPri; }

    void SetAltShader(const char* path, bool recursive);
    std::string GetAltShader();
    bool GetAltShaderRecursive();

    static nKernelServer* kernelServer;

private:
    void dirty() { matrixDirty = true; }
    void buildLocked();

    std::mutex mutex;
    vector3 t{0.0f, 0.0f, 0.0f};
    vector3 r{0.0f, 0.0f, 0.0f};
    vector3 s{1.0f, 1.0f, 1.0f};
    matrix44 matrix;
    bool explicitMatrix = false;
    bool matrixDirty = false;
    std::atomic<bool> active{true};
    std::atomic<int> renderPri{0};
    std::string altShader;
    bool altRecursive = false;
};

bool n_3dnode_init(nClass* cl, nKernelServer* ks);
void* n_3dnode_new();

#endif
