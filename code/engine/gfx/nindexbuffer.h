#ifndef N_INDEXBUFFER_H
#define N_INDEXBUFFER_H
// nIndexBuffer: vertex indices and the primitive type they
// form.
//
//   ib->Begin(N_IBTYPE_WRITEONLY, N_PTYPE_TRIANGLE_LIST, 6);
//   ib->Index(0, 0); ib->Index(1, 1); ...
//   ib->End();

#include <cstdint>
#include <vector>

#include "gfx/ngfxresource.h"
#include "gfx/ngfxtypes.h"

class nIndexBuffer : public nGfxResource {
public:
    nIndexBuffer() = default;

    // Start (re)filling: usage type, primitive type, number of indices (all
    // 0 at first).  False for a count <= 0 or an unknown primitive type.
    bool Begin(int ibType, int primType, int numIndices);
    // Write one index; out-of-range positions are ignored.
    void Index(int i, uint32_t v);
    void End();

    int GetNumIndices() const { return (int)indices.size(); }
    int GetPrimType() const { return primType; }
    int GetType() const { return ibType; }
    const uint32_t* GetIndices() const { return indices.data(); }
    uint32_t GetIndex(int i) const { return (i >= 0 && i < (int)indices.size()) ? indices[(size_t)i] : 0; }

    static nKernelServer* kernelServer;

private:
    int ibType = N_IBTYPE_WRITEONLY;
    int primType = N_PTYPE_TRIANGLE_LIST;
    std::vector<uint32_t> indices;
};

#endif
