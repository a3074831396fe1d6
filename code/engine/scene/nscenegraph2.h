#ifndef N_SCENEGRAPH2_H
#define N_SCENEGRAPH2_H
// nSceneGraph2 ("nscenegraph2" at "/sys/servers/sgraph2"): turns node trees
// into drawing, once per frame on the main thread.
//
//   if (sg->BeginScene(view)) {      // view: the inverse of the viewer
//       sg->Attach(sceneRoot, 0);    // the root's Attach, recursively
//       sg->EndScene(true);          // draw it all
//   }
//
// While nodes attach, the graph keeps a stack of contexts: each active 3-D
// node opens one whose model-view is the node's matrix times the enclosing
// model-view (the first enclosing one is the view given to BeginScene).
// Visual nodes, shaders, texture arrays and lights attached inside a context
// belong to it.  EndScene(true) hands the lights to the graphics server and
// computes every context in order of render priority (lower first, equal
// ones in attach order): it sets the context's model-view as the server's
// model-view (matrix mode 1) and calls Compute on its visual nodes (the
// 3-D node itself first).  A node computing reads its shader, textures and
// model-view from the graph.
//
// Objects released from BeginScene to EndScene are deleted only at the
// next safe point, so nodes attached to a scene stay valid until it is
// drawn.  Children are walked step by step under the kernel's tree lock,
// which is not held while a node attaches or computes.

#include <vector>

#include "kernel/nautoref.h"
#include "kernel/nroot.h"
#include "math/matrix.h"

class n3DNode;
class nGfxServer;
class nLightNode;
class nPixelShader;
class nShaderNode;
class nTexArrayNode;
class nTextureArray;
class nVisNode;

class nSceneGraph2 : public nRoot {
public:
    nSceneGraph2();
    ~nSceneGraph2() override;

    // Start a scene seen through the view matrix.  False when no graphics
    // server exists at "/sys/servers/gfx".  A scene still open is dropped.
    virtual bool BeginScene(const matrix44& view);
    // Attach a node tree; renderContext is kept for the nodes to read.
    virtual void Attach(nVisNode* node, int renderContext);
    // Draw the scene (render true) or drop it, and close it.
    virtual void EndScene(bool render);
    bool InScene() const { return inScene; }

    // One whole frame for loops written in script ("renderframe ROOT
    // CAMERA"): the graphics server's Trigger (false: the window was
    // closed, and the result is false), BeginScene (false: the frame is
    // skipped), the viewer from the camera node (its matrix times its 3-D
    // ancestors' below ROOT; without a camera the identity moved to
    // (0, 5, 5)), the tree under ROOT, the console's Render, EndScene.
    bool RenderFrame(const char* rootPath, const char* cameraPath);

    // ---- for nodes while they attach ----
    // Open and close a 3-D node's context.
    void BeginNode(n3DNode* node);
    void EndNode();
    // The node is computed with the current context.
    void AttachVisualNode(nVisNode* node);
    // The context's shader and textures (the last attached wins; an
    // alternative shader of an enclosing node overrides the shader).
    void AttachShader(nShaderNode* shader);
    void AttachTexArray(nTexArrayNode* texArray);
    // A light placed by the current model-view.
    void AttachLight(nLightNode* light);
    // Guard for nodes that attach other trees (links): false when too deep
    // (a cycle); pair every true result with LeaveLink.
    bool EnterLink();
    void LeaveLink();
    int GetRenderContext() const { return renderContext; }

    // ---- while attaching and while computing ----
    // The current model-view: of the open context while attaching, of the
    // node being computed while computing.
    const matrix44& GetTransform() const;
    // The view matrix of the scene.
    const matrix44& GetView() const { return view; }

    // ---- for nodes while they compute ----
    // The context's pixel shader (a default lit white one when the context
    // has no shader node) and texture array (null when none).
    nPixelShader* GetPixelShader();
    nTextureArray* GetTextureArray();
    n3DNode* GetCurrentNode() const;
    nGfxServer* GetGfxServer();

    // Counts of the last drawn scene.
    int GetNumContexts() const { return lastContexts; }
    int GetNumComputed() const { return lastComputed; }

    static nKernelServer* kernelServer;

private:
    struct Context {
        n3DNode* node = nullptr;
        matrix44 modelView;
        int renderPri = 0;
        nShaderNode* shader = nullptr;
        nShaderNode* altShader = nullptr;
        nTexArrayNode* texArray = nullptr;
        std::vector<nVisNode*> visuals;
    };
    Context& current();
    // A context for this frame: one of the earlier frames' contexts (its
    // lists keep their room) or a new one.
    Context& newContext();
    nShaderNode* activeAltShader() const;

    nAutoRef<nGfxServer> refGfx;
    bool inScene = false;
    bool deferring = false;
    int renderContext = 0;
    matrix44 view;
    // The frame's contexts are the first numContexts; the rest wait to be
    // used again.
    std::vector<Context> contexts;
    size_t numContexts = 0;
    std::vector<size_t> order;  // drawing order (indices), kept between frames
    std::vector<size_t> stack;  // open contexts (indices)
    std::vector<std::pair<nShaderNode*, bool>> altStack;  // (shader, recursive) per open context
    std::vector<std::pair<nLightNode*, matrix44>> lights;
    int linkDepth = 0;
    const Context* computing = nullptr;
    nPixelShader* defaultShader = nullptr;
    int lastContexts = 0;
    int lastComputed = 0;
};

bool n_scenegraph2_init(nClass* cl, nKernelServer* ks);
void* n_scenegraph2_new();

#endif
