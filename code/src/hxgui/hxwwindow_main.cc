/*
 * Draws a coloured, optionally textured rectangle as one quad of four vertices and six indices.
 * Setters only store values, and Compute writes the vertices anew at each draw, so a new size or
 * colour needs no change mark; only the texture has one. Graphics objects are made inside Compute,
 * once the server is known to exist, and the index buffer, shader and texture are given back in
 * the destructor. The two helper functions make the shader and index buffer for other quad-drawing
 * code as well.
 */
#include "hxgui/hxwwindow.h"

#include "file/nfileserver2.h"
#include "gfx/ngfxserver.h"
#include "gfx/nindexbuffer.h"
#include "gfx/npixelshader.h"
#include "gfx/nvertexbuffer.h"
#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"

nKernelServer* hxwWindow::kernelServer = nullptr;

namespace {
nClass* windowClass = nullptr;
}

// Fills the caller's desc and hands its address to the shader; the window keeps desc as a member
// beside the shader. The source and line arguments name the caller in the n_barf report. The
// caller owns the reference returned.
nPixelShader* hxgui_new_quad_shader(nGfxServer* gfx, nPixelShaderDesc& desc, const char* source, int line) {
    desc = nPixelShaderDesc::Overlay();
    nPixelShader* ps = gfx->NewPixelShader(nullptr);
    if (!ps) n_barf("ps", source, line);
    ps->SetShaderDesc(&desc);
    return ps;
}

// Asks for the buffer by a fixed name. One that already holds six indices is returned as it is, so
// it is filled only once. Each caller releases its own reference; the result may be null.
nIndexBuffer* hxgui_new_quad_indices(nGfxServer* gfx) {
    nIndexBuffer* ib = gfx->NewIndexBuffer("hxgui_quad_indices");
    if (!ib) return nullptr;
    if (ib->GetNumIndices() == 6) return ib;
    // Two triangles that share the diagonal from corner 0 to corner 2. They rely on the corner
    // order in Compute: top left, top right, bottom right, bottom left.
    static const uint32_t idx[6] = {0, 1, 2, 2, 3, 0};
    ib->Begin(N_IBTYPE_WRITEONLY, N_PTYPE_TRIANGLE_LIST, 6);
    for (int i = 0; i < 6; ++i) ib->Index(i, idx[i]);
    ib->End();
    return ib;
}

hxwWindow::hxwWindow() : _ref_gfx("/sys/servers/gfx") {}

hxwWindow::~hxwWindow() {
    if (ibuf) ibuf->Release();
    ibuf = nullptr;
    if (shader) shader->Release();
    shader = nullptr;
    texArray.Clear();
}

void hxwWindow::setColor(float r, float g, float b, float a) {
    color[0] = r;
    color[1] = g;
    color[2] = b;
    color[3] = a;
}

void hxwWindow::getColor(float* r, float* g, float* b, float* a) const {
    if (r) *r = color[0];
    if (g) *g = color[1];
    if (b) *b = color[2];
    if (a) *a = color[3];
}

void hxwWindow::setSize(float w, float h) {
    size[0] = w;
    size[1] = h;
}

void hxwWindow::getSize(float* w, float* h) {
    if (w) *w = size[0];
    if (h) *h = size[1];
}

// Null counts as an empty name. A name of 511 characters is taken and one of 512 is refused; a
// refusal keeps the old name and triggers no reload. The log line shows only the first 64
// characters.
void hxwWindow::setTexture(const char* name) {
    std::string n = name ? name : "";
    if (n.size() > kMaxTextureName) {
        n_printf("hxwWindow::setTexture() - texture name longer than %d characters, not taken: %.64s...\n",
                 (int)kMaxTextureName, n.c_str());
        return;
    }
    textureName = n;
    textureDirty = true;
}

bool hxwWindow::SaveCmds(nPersistServer* ps) { return hxWidget::SaveCmds(ps); }

// Runs once, while the vertex buffer is not yet valid; an index buffer already present at this
// point means the set-up order is broken.
void hxwWindow::init_vbuffer() {
    if (ibuf) n_barf("_ref_ibuf.isvalid() == false", "hxwwindow_main", 99);
    nGfxServer* gfx = _ref_gfx.get();
    _dyn_vb.Initialize(gfx, N_VT_COORD | N_VT_RGBA | N_VT_UV0, 4);
    if (_dyn_vb.GetNumVertices() < 4) n_barf("_dyn_vb.GetNumVertices() >= 4", "hxwwindow_main", 107);
    ibuf = hxgui_new_quad_indices(gfx);
}

void hxwWindow::init_shader() { shader = hxgui_new_quad_shader(_ref_gfx.get(), shaderDesc, "hxwwindow_main", 88); }

void hxwWindow::init_texture() {
    if (textureName.empty()) return;
    std::string path = textureName;
    // Only the local copy is resolved, so getTextureName still returns the name as it was given,
    // with its assign.
    if (kernelServer && kernelServer->GetFileServer()) path = kernelServer->GetFileServer()->ManglePath(path);
    if (!texArray.SetTexture(_ref_gfx.get(), 0, path.c_str(), nullptr, false, false, nullptr)) {
        n_printf("hxwWindow::init_texture()  --  SetTexture() failed.\n");
    }
}

// The base class runs first, even when the window itself is not drawn. The init functions fetch
// the server with get(), so they have to stay behind the null check made here.
void hxwWindow::Compute(nSceneGraph2* sg) {
    hxWidget::Compute(sg);
    if (!shouldRender()) return;
    nGfxServer* gfx = _ref_gfx.getOrNull();
    if (!gfx) return;
    if (!_dyn_vb.IsValid()) init_vbuffer();
    if (!shader) init_shader();
    // An empty slot asks for a load at every draw. Without a name init_texture returns at once; a
    // name that fails to load is tried, and logged, again each time.
    if (!texArray.GetTexture(0)) textureDirty = true;
    if (textureDirty) {
        textureDirty = false;
        init_texture();
    }
    nVertexBuffer* vb = _dyn_vb.Begin(ibuf, shader, &texArray);
    if (!vb) return;
    // Packed here and not in setColor because the format comes from the graphics server, which a
    // window may not have yet when its colour is set.
    uint32_t rgba = n_pack_color(gfx->GetColorFormat(), color[0], color[1], color[2], color[3]);
    const float w = size[0], h = size[1];
    // y grows upwards, so the height goes in as negative, while the texture's v runs from 0 at the
    // top edge to 1 at the bottom.
    const float xy[4][2] = {{0.0f, 0.0f}, {w, 0.0f}, {w, -h}, {0.0f, -h}};
    const float uv[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    for (int i = 0; i < 4; ++i) {
        vb->Coord(i, vector3(xy[i][0], xy[i][1], 0.0f));
        vb->Color(i, rgba);
        vb->Uv(i, 0, vector2(uv[i][0], uv[i][1]));
    }
    _dyn_vb.End(4, 6);
}

namespace {

hxwWindow* self(void* o) { return n_self<hxwWindow>(o); }

void c_setsize(void* o, nCmd* c) {
    float w = c->In()->GetF();
    float h = c->In()->GetF();
    self(o)->setSize(w, h);
}
void c_setcolor(void* o, nCmd* c) {
    // Declarators in one declaration are evaluated from left to right, so the four reads keep the
    // order r, g, b, a.
    float r = c->In()->GetF(), g = c->In()->GetF(), b = c->In()->GetF(), a = c->In()->GetF();
    self(o)->setColor(r, g, b, a);
}
void c_settexture(void* o, nCmd* c) { self(o)->setTexture(c->In()->GetS()); }

}  // namespace

bool n_hxwwindow_init(nClass* cl, nKernelServer* ks) {
    hxwWindow::kernelServer = ks;
    windowClass = cl;
    ks->AddClass("hxwidget", cl);
    cl->BeginCmds();
    cl->AddCmd("v_setsize_ff", N_FOURCC('S', 'S', 'I', 'Z'), c_setsize);
    cl->AddCmd("v_setcolor_ffff", N_FOURCC('S', 'C', 'L', 'R'), c_setcolor);
    cl->AddCmd("v_settexture_s", N_FOURCC('S', 'T', 'X', 'R'), c_settexture);
    cl->EndCmds();
    return true;
}

void n_hxwwindow_fini() {
    // Both pointers are null until n_hxwwindow_init has run, and then there is no class to remove.
    if (hxwWindow::kernelServer && windowClass) hxwWindow::kernelServer->RemClass(windowClass);
}

void* n_hxwwindow_new() { return n_new_object<hxwWindow>(); }
