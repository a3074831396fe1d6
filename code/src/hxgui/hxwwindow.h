#ifndef HX_WWINDOW_H
#define HX_WWINDOW_H
// hxwWindow ("hxwwindow"): a rectangle filled with one colour (with alpha)
// and, optionally, a texture stretched over it.  Panels, button faces and
// shadows, menu backgrounds, slider tracks and handles and the mouse
// cursor are windows.
//
// The rectangle's top-left corner is the widget's origin; it extends
// width to the right and height downwards.  Default: 0.5 x 0.5,
// half-transparent green (0, 0.7, 0, 0.5).  The window draws itself as one
// quad while the GUI server draws (Compute); its vertex buffer, index
// buffer and shader are made on the first draw, its texture is loaded at
// the first draw after setTexture and whenever it went missing.
//
// Main thread only.

#include <string>

#include "gfx/ndynvertexbuffer.h"
#include "gfx/npixelshader.h"
#include "gfx/ntexturearray.h"
#include "hxgui/hxwidget.h"
#include "kernel/nautoref.h"

class nGfxServer;
class nIndexBuffer;
class nPixelShader;

class hxwWindow : public hxWidget {
public:
    // Longest texture name taken; longer names are refused.
    static const size_t kMaxTextureName = 511;

    hxwWindow();
    ~hxwWindow() override;

    virtual void setColor(float r, float g, float b, float a);
    virtual void setSize(float w, float h);
    // File name with path assigns ("gui:pointer.png"); loaded at the next
    // draw.  A name longer than kMaxTextureName is refused with a log line.
    virtual void setTexture(const char* name);

    void Compute(nSceneGraph2* sg) override;
    void getSize(float* w, float* h) override;
    bool SaveCmds(nPersistServer* ps) override;

    void getColor(float* r, float* g, float* b, float* a) const;
    const std::string& getTextureName() const { return textureName; }
    // The drawn quad (tools and tests): the vertex buffer of the last draw.
    nVertexBuffer* getVertexBuffer() const { return _dyn_vb.GetVertexBuffer(); }
    nTextureArray& getTextureArray() { return texArray; }
    nPixelShader* getShader() const { return shader; }

    static nKernelServer* kernelServer;

private:
    void init_vbuffer();
    void init_texture();
    void init_shader();

    nAutoRef<nGfxServer> _ref_gfx;
    nPixelShader* shader = nullptr;
    nIndexBuffer* ibuf = nullptr;
    nDynVertexBuffer _dyn_vb;
    nPixelShaderDesc shaderDesc;
    nTextureArray texArray;
    float color[4] = {0.0f, 0.7f, 0.0f, 0.5f};
    float size[2] = {0.5f, 0.5f};
    std::string textureName;
    bool textureDirty = false;
};

bool n_hxwwindow_init(nClass* cl, nKernelServer* ks);
void n_hxwwindow_fini();
void* n_hxwwindow_new();

// The quad shader of windows and glyphs: one texture stage, unlit, vertex
// colour times the texel, alpha blended, no depth test.
nPixelShader* hxgui_new_quad_shader(nGfxServer* gfx, nPixelShaderDesc& desc, const char* source, int line);
// The index buffer of one quad (0 1 2, 2 3 0).
nIndexBuffer* hxgui_new_quad_indices(nGfxServer* gfx);

#endif
