#ifndef N_PIXELSHADER_H
#define N_PIXELSHADER_H
// nPixelShaderDesc: how a mesh or vertex buffer is coloured, lit, textured,
// blended and depth-tested.  nPixelShader is the server
// resource that carries one; scene shader nodes and the GUI's quads own one.
//
// Colour of a drawn vertex (fixed function):
//   lit (lightEnable):  emissive + constColor + sum over lights of
//                       (ambient * diffuse * light ambient + diffuse * light diffuse * N.L
//                        + specular * light specular * ...)
//                       with the vertex colour in place of diffuse when the
//                       vertex buffer has colours;
//   unlit:              the vertex colour, or diffuse + constColor when the
//                       vertex buffer has no colours.
// Then each texture stage s < numStages that has a texture in the texture
// array combines its texel by colorOp[s] (modulate by default), and the
// result is blended into the frame when alphaEnable is on.
//
// constColor is added, so (0, -0.3, -0.3, 0) tints red.

#include "gfx/ngfxresource.h"
#include "gfx/ngfxtypes.h"
#include "math/vector.h"

struct nPixelShaderDesc {
    bool lightEnable = true;
    vector4 diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    // How strongly the diffuse colour answers ambient light, per component
    // (1: fully).
    vector4 ambient{1.0f, 1.0f, 1.0f, 1.0f};
    vector4 emissive{0.0f, 0.0f, 0.0f, 0.0f};
    vector4 specular{0.0f, 0.0f, 0.0f, 0.0f};
    float shininess = 0.0f;  // 0..128
    vector4 constColor{0.0f, 0.0f, 0.0f, 0.0f};

    bool alphaEnable = false;
    int srcBlend = N_BLEND_SRCALPHA;
    int destBlend = N_BLEND_INVSRCALPHA;
    bool alphaTestEnable = false;
    float alphaRef = 0.5f;  // texels with alpha <= alphaRef are dropped

    bool zEnable = true;
    bool zWriteEnable = true;
    int zFunc = N_CMP_LESSEQUAL;
    int cullMode = N_CULL_NONE;
    int fillMode = N_FILL_SOLID;

    int numStages = 1;
    int colorOp[N_MAXNUM_TEXSTAGES] = {N_COLOROP_MODULATE, N_COLOROP_MODULATE, N_COLOROP_MODULATE, N_COLOROP_MODULATE};
    int address[N_MAXNUM_TEXSTAGES] = {N_TADDR_WRAP, N_TADDR_WRAP, N_TADDR_WRAP, N_TADDR_WRAP};

    // The description of the in-world GUI's quads: one texture stage,
    // unlit, vertex colour times the texel of stage 0 (the colour alone
    // while the stage is empty), alpha blended, no depth test or write, no
    // culling, clamped texture coordinates.
    static nPixelShaderDesc Overlay() {
        nPixelShaderDesc d;
        d.lightEnable = false;
        d.alphaEnable = true;
        d.srcBlend = N_BLEND_SRCALPHA;
        d.destBlend = N_BLEND_INVSRCALPHA;
        d.zEnable = false;
        d.zWriteEnable = false;
        d.zFunc = N_CMP_ALWAYS;
        d.cullMode = N_CULL_NONE;
        d.numStages = 1;
        d.address[0] = N_TADDR_CLAMP;
        return d;
    }
};

class nPixelShader : public nGfxResource {
public:
    nPixelShader() = default;
    // Copy the description (a null pointer restores the defaults).
    void SetShaderDesc(const nPixelShaderDesc* desc) {
        this->desc = desc ? *desc : nPixelShaderDesc();
        touch();
    }
    const nPixelShaderDesc& GetShaderDesc() const { return desc; }

    static nKernelServer* kernelServer;

private:
    nPixelShaderDesc desc;
};

#endif
