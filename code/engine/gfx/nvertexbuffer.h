#ifndef N_VERTEXBUFFER_H
#define N_VERTEXBUFFER_H
// nVertexBuffer: interleaved vertices of one vertex type.
//
// The vertex type is a sum of nVertexComponent flags.  Each vertex holds,
// in this order and as present: coordinates (3 floats), normal (3 floats),
// colour (one 32-bit value packed for the server's colour format, see
// n_pack_color), texture coordinates 0..3 (2 floats each).  GetStride4()
// is the distance from one vertex to the next in 4-byte units.
//
//   vb->LockVertices();
//   for (int i = 0; i < n; ++i) {
//       float* c = vb->coord_ptr + i * vb->GetStride4();   // x, y, z
//       ...
//   }
//   vb->UnlockVertices();
//
// The pointers are valid from Initialize on (null for absent components);
// Lock/Unlock mark the contents as changed.

#include <cstdint>
#include <vector>

#include "gfx/ngfxresource.h"
#include "gfx/ngfxtypes.h"
#include "math/bbox.h"
#include "math/vector.h"

class nVertexBuffer : public nGfxResource {
public:
    nVertexBuffer() = default;

    // Allocate room for numVertices vertices of the type (all zero; colours
    // opaque white).  False for a type without coordinates or a count <= 0.
    bool Initialize(int vertexType, int numVertices);

    int GetVertexType() const { return vertexType; }
    int GetNumVertices() const { return numVertices; }
    int GetStride4() const { return stride4; }
    bool HasComponent(int c) const { return (vertexType & c) != 0; }

    float* LockVertices();
    void UnlockVertices();

    // Component pointers at vertex 0 (null when the type lacks them).
    float* coord_ptr = nullptr;
    float* norm_ptr = nullptr;
    uint32_t* color_ptr = nullptr;
    float* uv_ptr[N_MAXNUM_TEXSTAGES] = {nullptr, nullptr, nullptr, nullptr};

    // Per-vertex setters and getters (bounds-checked: out-of-range is ignored).
    void Coord(int i, const vector3& v);
    void Norm(int i, const vector3& v);
    void Color(int i, uint32_t c);
    void Uv(int i, int layer, const vector2& uv);
    vector3 GetCoord(int i) const;
    vector3 GetNorm(int i) const;
    uint32_t GetColor(int i) const;
    vector2 GetUv(int i, int layer) const;

    // Box around the coordinates (recomputed on UnlockVertices).
    const bbox3& GetBBox() const { return box; }

    const uint32_t* GetData() const { return data.data(); }

    static nKernelServer* kernelServer;

private:
    void computeBox();
    int vertexType = 0;
    int numVertices = 0;
    int stride4 = 0;
    std::vector<uint32_t> data;
    bbox3 box;
};

#endif
