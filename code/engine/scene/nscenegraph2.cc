/*
 * Gathers a node tree into contexts and then draws them in priority order. While nodes attach they
 * call back into the graph: BeginNode and EndNode push and pop context indices on the stack, and
 * the attach calls for visuals, shaders and texture arrays write into the context on top. EndScene
 * sorts the contexts, hands over the lights and runs Compute, with computing pointing at the
 * context being drawn, so the getters answer from it rather than from the stack. RenderFrame wraps
 * this in a whole frame for scripts, and the command functions at the end expose it.
 */
#include "scene/nscenegraph2.h"

#include <algorithm>
#include <numeric>

#include "gfx/nconserver.h"
#include "gfx/ngfxserver.h"
#include "gfx/npixelshader.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "scene/nlightnode.h"
#include "scene/nshadernode.h"
#include "scene/ntexarraynode.h"
#include "scene/nvisnode.h"

nKernelServer* nSceneGraph2::kernelServer = nullptr;

namespace {
// Nested links allowed at once: the 32nd EnterLink still succeeds, the 33rd returns false.
const int kMaxLinkDepth = 32;
}

nSceneGraph2::nSceneGraph2() : refGfx("/sys/servers/gfx") {}

nSceneGraph2::~nSceneGraph2() {
    // Dropping an open scene here also ends the deferred release that BeginScene started in the
    // kernel.
    if (inScene) EndScene(false);
    if (defaultShader) defaultShader->Release();
    defaultShader = nullptr;
}

bool nSceneGraph2::BeginScene(const matrix44& v) {
    if (inScene) EndScene(false);
    // Tested before anything is opened, so a false result leaves no deferral to end.
    if (!refGfx.getOrNull()) return false;
    nKernelServer* ks = nKernelServer::ks;
    if (ks) {
        ks->BeginDeferRelease();
        // Remembered so that EndScene ends the deferral only if this scene began one.
        deferring = true;
    }
    inScene = true;
    view = v;
    stack.clear();
    altStack.clear();
    lights.clear();
    linkDepth = 0;
    computing = nullptr;
    numContexts = 0;
    // The base context: nodes attached outside any 3-D node.
    newContext().modelView = v;
    // Index 0 stays on the stack until EndScene, so current() has a context even outside every 3-D
    // node. altStack gets a matching entry because both stacks are popped together.
    stack.push_back(0);
    altStack.emplace_back(nullptr, false);
    return true;
}

void nSceneGraph2::Attach(nVisNode* node, int rc) {
    if (!inScene || !node) return;
    renderContext = rc;
    node->Attach(this);
}

void nSceneGraph2::EndScene(bool render) {
    if (!inScene) return;
    nGfxServer* gfx = refGfx.getOrNull();
    int computed = 0;
    if (render && gfx) {
        gfx->ClearLights();
        for (auto& l : lights) {
            if (l.first) gfx->AddLight(l.first->GetLight(), l.second);
        }
        // Indices are sorted, not the contexts themselves. Priorities 5, 0, 5 at indices 0, 1, 2
        // give the order 1, 0, 2: the stable sort keeps equal ones in attach order.
        order.resize(numContexts);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [this](size_t a, size_t b) { return contexts[a].renderPri < contexts[b].renderPri; });
        for (size_t i : order) {
            const Context& ctx = contexts[i];
            if (ctx.visuals.empty()) continue;
            gfx->SetMatrix(N_MXM_MODELVIEW, ctx.modelView);
            // This points into the contexts vector, so no context may be added while nodes
            // compute.
            computing = &ctx;
            for (nVisNode* v : ctx.visuals) {
                v->Compute(this);
                ++computed;
            }
        }
        computing = nullptr;
    }
    lastContexts = (int)numContexts;
    lastComputed = computed;
    // Only the count is reset. The contexts stay in the vector, and newContext reuses their
    // storage.
    numContexts = 0;
    stack.clear();
    altStack.clear();
    lights.clear();
    inScene = false;
    // Comes last, since the contexts and lights hold plain pointers to nodes that must outlive the
    // drawing above.
    if (deferring) {
        deferring = false;
        if (nKernelServer::ks) nKernelServer::ks->EndDeferRelease();
    }
}

nSceneGraph2::Context& nSceneGraph2::current() {
    if (stack.empty()) {
        // Not in a scene: keep a scratch base context.
        if (numContexts == 0) newContext();
        return contexts[0];
    }
    return contexts[stack.back()];
}

// The returned reference holds only until the next call, as emplace_back may move all contexts.
// That is why the stack stores indices.
nSceneGraph2::Context& nSceneGraph2::newContext() {
    if (numContexts == contexts.size()) contexts.emplace_back();
    Context& c = contexts[numContexts++];
    // The list is moved out before the reset and moved back after it, so the other fields return
    // to their defaults while the list keeps its allocation.
    std::vector<nVisNode*> room = std::move(c.visuals);
    room.clear();
    c = Context();
    c.visuals = std::move(room);
    return c;
}

void nSceneGraph2::BeginNode(n3DNode* node) {
    if (!inScene || !node) return;
    // The enclosing model-view is read before the new context is made (that
    // may move the contexts).
    const matrix44 modelView = node->GetM() * current().modelView;
    // newContext takes the slot at numContexts, so this is the index of the context made next.
    const size_t index = numContexts;
    Context& c = newContext();
    c.node = node;
    c.modelView = modelView;
    c.renderPri = node->GetRenderPri();
    c.visuals.push_back(node);
    // Alternative shaders: the node's own, or one an enclosing node hands
    // down to its whole subtree.
    nShaderNode* own = nullptr;
    std::string alt = node->GetAltShader();
    if (!alt.empty() && nKernelServer::ks) {
        nRoot* o = nKernelServer::ks->Lookup(alt.c_str());
        if (o && o->IsA("nshadernode")) own = static_cast<nShaderNode*>(o);
    }
    nShaderNode* inherited = nullptr;
    // Searches from the innermost enclosing node outwards and passes over entries that are not
    // recursive. With a recursive A outside and a non-recursive B inside it, B's node draws with
    // B, but a child of that node without its own shader gets A.
    for (auto it = altStack.rbegin(); it != altStack.rend(); ++it) {
        if (it->first && it->second) {
            inherited = it->first;
            break;
        }
    }
    c.altShader = own ? own : inherited;
    stack.push_back(index);
    // Pushed even when own is null, to keep altStack as deep as stack.
    altStack.emplace_back(own, own && node->GetAltShaderRecursive());
}

void nSceneGraph2::EndNode() {
    // The base context is never popped, so a surplus EndNode has no effect.
    if (stack.size() <= 1) return;
    stack.pop_back();
    altStack.pop_back();
}

void nSceneGraph2::AttachVisualNode(nVisNode* node) {
    if (!inScene || !node) return;
    current().visuals.push_back(node);
}

void nSceneGraph2::AttachShader(nShaderNode* s) {
    if (!inScene) return;
    current().shader = s;
}

void nSceneGraph2::AttachTexArray(nTexArrayNode* t) {
    if (!inScene) return;
    current().texArray = t;
}

void nSceneGraph2::AttachLight(nLightNode* l) {
    if (!inScene || !l) return;
    // The model-view is stored by value, so the light keeps its place after the context closes.
    lights.emplace_back(l, current().modelView);
}

bool nSceneGraph2::EnterLink() {
    // A refused entry does not raise the depth, so calling LeaveLink after it would unbalance the
    // count.
    if (linkDepth >= kMaxLinkDepth) return false;
    ++linkDepth;
    return true;
}

void nSceneGraph2::LeaveLink() {
    if (linkDepth > 0) --linkDepth;
}

const matrix44& nSceneGraph2::GetTransform() const {
    if (computing) return computing->modelView;
    if (!stack.empty()) return contexts[stack.back()].modelView;
    return view;
}

n3DNode* nSceneGraph2::GetCurrentNode() const {
    if (computing) return computing->node;
    if (!stack.empty()) return contexts[stack.back()].node;
    return nullptr;
}

nPixelShader* nSceneGraph2::GetPixelShader() {
    nGfxServer* gfx = refGfx.getOrNull();
    if (!gfx) return nullptr;
    const Context* ctx = computing;
    if (!ctx && !stack.empty()) ctx = &contexts[stack.back()];
    // An alternative shader goes before the attached one, whatever order they arrived in.
    nShaderNode* s = ctx ? (ctx->altShader ? ctx->altShader : ctx->shader) : nullptr;
    if (s) {
        nPixelShader* ps = s->GetPixelShader(gfx);
        if (ps) return ps;
    }
    // The default shader belongs to the server that made it, so it is replaced when the graphics
    // server has changed.
    if (defaultShader && defaultShader->GetGfxServer() != gfx) {
        defaultShader->Release();
        defaultShader = nullptr;
    }
    if (!defaultShader) defaultShader = gfx->NewPixelShader(nullptr);
    return defaultShader;
}

nTextureArray* nSceneGraph2::GetTextureArray() {
    const Context* ctx = computing;
    if (!ctx && !stack.empty()) ctx = &contexts[stack.back()];
    if (!ctx || !ctx->texArray) return nullptr;
    return &ctx->texArray->GetTextureArray();
}

// ---------------------------------------------------------------------------
// One whole frame for scripts.

namespace {

// Viewer of a camera node: its matrix times its 3-D ancestors' up to (not
// including) the scene root.
matrix44 cameraViewer(nRoot* cam, nRoot* root) {
    matrix44 m;
    // Multiplies from the camera outwards: a camera C under a node P gives C * P. The walk ends at
    // the first ancestor that is not a 3-D node, even below the root.
    for (nRoot* o = cam; o && o != root; o = o->GetParent()) {
        if (!o->IsA("n3dnode")) break;
        m = m * static_cast<n3DNode*>(o)->GetM();
    }
    return m;
}

}  // namespace

bool nSceneGraph2::RenderFrame(const char* rootPath, const char* cameraPath) {
    nKernelServer* ks = nKernelServer::ks;
    nGfxServer* gfx = GetGfxServer();
    nSceneGraph2* sg = this;
    if (!ks || !gfx) return false;
    if (!gfx->Trigger()) return false;
    // A skipped frame still returns true, so a script loop goes on. False means no kernel, no
    // graphics server or a false Trigger.
    if (!gfx->BeginScene()) return true;
    nRoot* root = rootPath ? ks->Lookup(rootPath) : nullptr;
    nRoot* cam = (cameraPath && *cameraPath) ? ks->Lookup(cameraPath) : nullptr;
    matrix44 viewer;
    if (cam && cam->IsA("n3dnode")) {
        viewer = cameraViewer(cam, root);
    } else {
        viewer.translate(vector3(0.0f, 5.0f, 5.0f));
    }
    gfx->SetMatrix(N_MXM_VIEWER, viewer);
    matrix44 view = viewer;
    view.invert_simple();
    // With a missing or non-visual root nothing is attached, but the console and the closing
    // EndScene still run.
    if (root && nVisNode::IsVisNode(root) && sg->BeginScene(view)) {
        sg->Attach(static_cast<nVisNode*>(root), 0);
        sg->EndScene(true);
    }
    nRoot* con = ks->Lookup("/sys/servers/console");
    if (con && con->IsA("nconserver")) static_cast<nConServer*>(con)->Render();
    gfx->EndScene();
    return true;
}

namespace {
void c_renderframe(void* o, nCmd* c) {
    std::string root = c->In()->GetS();
    std::string cam = c->In()->GetS();
    c->Out()->SetB(n_self<nSceneGraph2>(o)->RenderFrame(root.c_str(), cam.c_str()));
}
void c_getnumcontexts(void* o, nCmd* c) { c->Out()->SetI(n_self<nSceneGraph2>(o)->GetNumContexts()); }
void c_getnumcomputed(void* o, nCmd* c) { c->Out()->SetI(n_self<nSceneGraph2>(o)->GetNumComputed()); }
}  // namespace

bool n_scenegraph2_init(nClass* cl, nKernelServer* ks) {
    nSceneGraph2::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("b_renderframe_ss", N_FOURCC('R', 'F', 'R', 'M'), c_renderframe);
    cl->AddCmd("i_getnumcontexts_v", N_FOURCC('G', 'N', 'C', 'X'), c_getnumcontexts);
    cl->AddCmd("i_getnumcomputed_v", N_FOURCC('G', 'N', 'C', 'P'), c_getnumcomputed);
    cl->EndCmds();
    return true;
}

void* n_scenegraph2_new() { return n_new_object<nSceneGraph2>(); }

nGfxServer* nSceneGraph2::GetGfxServer() { return refGfx.getOrNull(); }
