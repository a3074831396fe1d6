#ifndef N_SHADERNODE_H
#define N_SHADERNODE_H
// nShaderNode ("nshadernode"): material and render settings for the 3-D
// node it sits under (see nPixelShaderDesc for what each setting does).
//
// Script commands:
//   setlightenable b, setdiffuse r g b a, setambient r g b a,
//   setemissive r g b a, setspecular r g b a, setshininess f,
//   setconst0 r g b a (the constant colour added to the result),
//   setalphaenable b, setalphablend SRC DEST (zero one srccolor
//   invsrccolor srcalpha invsrcalpha destalpha invdestalpha destcolor
//   invdestcolor), setalphatest b ref, setzwriteenable b, setzenable b,
//   setzfunc F (never less equal lessequal greater notequal greaterequal
//   always), setcullmode M (none back front), setfillmode M (solid
//   wireframe point), setnumstages n, setcolorop STAGE OP (mul add replace
//   decal), setaddress STAGE A (wrap clamp), and a get... for the colours
//   and flags.

#include "gfx/npixelshader.h"
#include "scene/nvisnode.h"

class nGfxServer;

class nShaderNode : public nVisNode {
public:
    nShaderNode() = default;
    ~nShaderNode() override;

    bool Attach(nSceneGraph2* sg) override;
    bool SaveCmds(nPersistServer* ps) override;

    nPixelShaderDesc& Desc() { return desc; }
    const nPixelShaderDesc& GetDesc() const { return desc; }
    void SetDesc(const nPixelShaderDesc& d) {
        desc = d;
        changed = true;
    }
    // Constant colour (added to the result); marks the shader changed.
    void SetConstColor(const vector4& c) {
        desc.constColor = c;
        changed = true;
    }
    // After editing Desc() directly.
    void SetChanged() { changed = true; }
    // The server resource with the current settings (made on first use).
    nPixelShader* GetPixelShader(nGfxServer* gfx);

    static nKernelServer* kernelServer;

private:
    nPixelShaderDesc desc;
    nPixelShader* shader = nullptr;
    bool changed = true;
};

bool n_shadernode_init(nClass* cl, nKernelServer* ks);
void* n_shadernode_new();

// Names of blend factors, compare functions, cull and fill modes and
// colour operations as the script commands take them; -1 when unknown.
int n_blend_by_name(const char* s);
const char* n_blend_name(int v);
int n_cmp_by_name(const char* s);
const char* n_cmp_name(int v);
int n_cull_by_name(const char* s);
const char* n_cull_name(int v);
int n_fill_by_name(const char* s);
const char* n_fill_name(int v);
int n_colorop_by_name(const char* s);
const char* n_colorop_name(int v);

#endif
