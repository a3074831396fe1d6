#ifndef N_GFXTYPES_H
#define N_GFXTYPES_H
// Numbers shared by the graphics server, its resources and the scene nodes.
//
// The numeric values are part of the script and code interface: the frame
// loops call SetState(2, 0), SetMatrix(1, view) and Begin(3) by number.

#include <cstdint>

// Matrix modes (nGfxServer::SetMatrix and friends).
//   0 the viewer: the camera's world matrix (a point in camera space times
//     the viewer is in world space);
//   1 the model-view matrix everything is drawn with;
//   2 the projection (set by SetViewVolume, or directly);
//   3 the view: the inverse of the viewer.  Setting one of 0 and 3 sets the
//     other to its affine inverse.
enum nMatrixMode {
    N_MXM_VIEWER = 0,
    N_MXM_MODELVIEW = 1,
    N_MXM_PROJECTION = 2,
    N_MXM_VIEW = 3,
    N_MXM_NUM = 4,
};

// Primitive types (immediate-mode Begin, index buffers).
enum nPrimType {
    N_PTYPE_TRIANGLE_LIST = 0,
    N_PTYPE_TRIANGLE_STRIP = 1,
    N_PTYPE_TRIANGLE_FAN = 2,
    N_PTYPE_LINE_LIST = 3,
    N_PTYPE_LINE_STRIP = 4,
    N_PTYPE_POINT_LIST = 5,
    N_PTYPE_NUM = 6,
};

// Render states (nGfxServer::SetState).  They govern immediate-mode drawing
// (Begin ... End); pixel shaders carry their own settings for meshes and
// vertex buffers.  Defaults in brackets.
enum nRenderState {
    N_RS_ZWRITEENABLE = 0,      // [1] write depth
    N_RS_ZFUNC = 1,             // [N_CMP_LESSEQUAL] depth compare (nCmpFunc)
    N_RS_LIGHTING = 2,          // [1] 0: lines and points draw unlit, in their own colours
    N_RS_CULLMODE = 3,          // [N_CULL_NONE] (nCullMode)
    N_RS_ALPHABLENDENABLE = 4,  // [0]
    N_RS_ALPHASRCBLEND = 5,     // [N_BLEND_SRCALPHA] (nBlend)
    N_RS_ALPHADESTBLEND = 6,    // [N_BLEND_INVSRCALPHA] (nBlend)
    N_RS_FILLMODE = 7,          // [N_FILL_SOLID] (nFillMode)
    N_RS_ZENABLE = 8,           // [1] depth test at all
    N_RS_TEXTUREENABLE = 14,    // [1] 0: immediate mode draws untextured
    N_RS_NUM = 16,
};

enum nCmpFunc {
    N_CMP_NEVER = 0,
    N_CMP_LESS = 1,
    N_CMP_EQUAL = 2,
    N_CMP_LESSEQUAL = 3,
    N_CMP_GREATER = 4,
    N_CMP_NOTEQUAL = 5,
    N_CMP_GREATEREQUAL = 6,
    N_CMP_ALWAYS = 7,
};

enum nBlend {
    N_BLEND_ZERO = 0,
    N_BLEND_ONE = 1,
    N_BLEND_SRCCOLOR = 2,
    N_BLEND_INVSRCCOLOR = 3,
    N_BLEND_SRCALPHA = 4,
    N_BLEND_INVSRCALPHA = 5,
    N_BLEND_DESTALPHA = 6,
    N_BLEND_INVDESTALPHA = 7,
    N_BLEND_DESTCOLOR = 8,
    N_BLEND_INVDESTCOLOR = 9,
};

enum nCullMode {
    N_CULL_NONE = 0,
    N_CULL_BACK = 1,   // drop faces wound clockwise as seen (front faces are counter-clockwise)
    N_CULL_FRONT = 2,
};

enum nFillMode {
    N_FILL_SOLID = 0,
    N_FILL_WIREFRAME = 1,
    N_FILL_POINT = 2,
};

// How a texture stage combines its texel with the colour so far.
enum nColorOp {
    N_COLOROP_MODULATE = 0,  // colour * texel (the default)
    N_COLOROP_ADD = 1,       // colour + texel
    N_COLOROP_REPLACE = 2,   // texel alone
    N_COLOROP_DECAL = 3,     // texel blended over the colour by the texel's alpha
};

enum nTexAddress {
    N_TADDR_WRAP = 0,
    N_TADDR_CLAMP = 1,
};

// Vertex components (bit flags; a vertex type is their sum).  Type 13 is
// coordinates + RGBA colour + one set of texture coordinates.
enum nVertexComponent {
    N_VT_COORD = 1,
    N_VT_NORM = 2,
    N_VT_RGBA = 4,
    N_VT_UV0 = 8,
    N_VT_UV1 = 16,
    N_VT_UV2 = 32,
    N_VT_UV3 = 64,
};

// Index buffer usage (nIndexBuffer::Begin's first argument).
enum nIndexBufferType {
    N_IBTYPE_WRITEONLY = 0,  // filled once, drawn often
    N_IBTYPE_DYNAMIC = 1,
};

// Light types (nLight).
enum nLightType {
    N_LIGHT_POINT = 0,
    N_LIGHT_DIRECTIONAL = 1,
    N_LIGHT_SPOT = 2,
};

// Texture stages in a texture array and in a pixel shader.
const int N_MAXNUM_TEXSTAGES = 4;
// Lights the server uses at once.
const int N_MAXNUM_LIGHTS = 8;

// Pack a colour (components 0..1) into one 32-bit vertex colour for the
// given colour format: format 0 (the default here) is (A<<24)|(B<<16)|(G<<8)|R,
// any other format (A<<24)|(R<<16)|(G<<8)|B.  Components are clamped to 0..1
// and truncated toward zero after scaling by 255.
inline uint32_t n_pack_color(int colorFormat, float r, float g, float b, float a) {
    auto byte = [](float v) -> uint32_t {
        if (!(v > 0.0f)) return 0;
        if (v >= 1.0f) return 255;
        return (uint32_t)(v * 255.0f);
    };
    uint32_t R = byte(r), G = byte(g), B = byte(b), A = byte(a);
    if (colorFormat == 0) return (A << 24) | (B << 16) | (G << 8) | R;
    return (A << 24) | (R << 16) | (G << 8) | B;
}

#endif
