// Vertex buffers, index buffers, the resource base and texture arrays.

#include <cstring>

#include "file/nfileserver2.h"
#include "gfx/ndynvertexbuffer.h"
#include "gfx/ngfxserver.h"
#include "gfx/nindexbuffer.h"
#include "gfx/npixelshader.h"
#include "gfx/ntexture.h"
#include "gfx/ntexturearray.h"
#include "gfx/nvertexbuffer.h"
#include "kernel/nkernelserver.h"

nKernelServer* nVertexBuffer::kernelServer = nullptr;
nKernelServer* nIndexBuffer::kernelServer = nullptr;
nKernelServer* nPixelShader::kernelServer = nullptr;

// ---------------------------------------------------------------------------
// nGfxResource

bool nGfxResource::Release() {
    // A count of 1 means the call below is the last release. The name has to go first, because the
    // object may be deleted by the time nRoot::Release returns.
    if (GetRefCount() <= 1 && gfx) gfx->ResourceUnnamed(this);
    return nRoot::Release();
}

nGfxResource::~nGfxResource() {
    // gfx is null when the server was destroyed first, and then there is nothing left to tell.
    if (gfx) gfx->ResourceGone(this);
}

// ---------------------------------------------------------------------------
// nVertexBuffer

bool nVertexBuffer::Initialize(int type, int num) {
    // Coordinates are compulsory. A refused call changes nothing, so earlier contents stay usable.
    if (!(type & N_VT_COORD) || num <= 0 || num > (1 << 24)) return false;
    vertexType = type;
    numVertices = num;
    int off = 0;
    int coordOff = -1, normOff = -1, colorOff = -1, uvOff[N_MAXNUM_TEXSTAGES] = {-1, -1, -1, -1};
    // Offsets count 32-bit words and the components of a vertex lie next to each other.
    // Coordinates, colour and one uv layer give offsets 0, 3 and 4 and a stride of 6, so four
    // vertices take 24 words.
    coordOff = off;
    off += 3;
    if (type & N_VT_NORM) { normOff = off; off += 3; }
    if (type & N_VT_RGBA) { colorOff = off; off += 1; }
    for (int i = 0; i < N_MAXNUM_TEXSTAGES; ++i) {
        if (type & (N_VT_UV0 << i)) { uvOff[i] = off; off += 2; }
    }
    stride4 = off;
    data.assign((size_t)stride4 * (size_t)num, 0);
    // The component pointers are taken after the assign because it may move the storage. Pointers
    // a caller kept from before Initialize are stale afterwards.
    uint32_t* base = data.data();
    coord_ptr = reinterpret_cast<float*>(base + coordOff);
    norm_ptr = normOff >= 0 ? reinterpret_cast<float*>(base + normOff) : nullptr;
    color_ptr = colorOff >= 0 ? base + colorOff : nullptr;
    for (int i = 0; i < N_MAXNUM_TEXSTAGES; ++i) uv_ptr[i] = uvOff[i] >= 0 ? reinterpret_cast<float*>(base + uvOff[i]) : nullptr;
    if (color_ptr) {
        // Colours start as opaque white, the same value GetColor gives when the buffer has no
        // colours.
        for (int i = 0; i < num; ++i) color_ptr[(size_t)i * stride4] = 0xFFFFFFFFu;
    }
    box = bbox3();
    touch();
    return true;
}

// Nothing is really locked, but UnlockVertices must follow any writing: it alone refreshes the box
// and the version, which the single-vertex setters leave untouched.
float* nVertexBuffer::LockVertices() { return coord_ptr; }

void nVertexBuffer::UnlockVertices() {
    computeBox();
    touch();
}

void nVertexBuffer::computeBox() {
    box.begin_grow();
    // The box covers the whole buffer, including vertices that were not refilled for the current
    // draw.
    for (int i = 0; i < numVertices; ++i) box.grow(GetCoord(i));
}

void nVertexBuffer::Coord(int i, const vector3& v) {
    if (i < 0 || i >= numVertices) return;
    // The step from one vertex to the next is stride4 words, which works for float pointers
    // because a float has the size of a word here.
    float* p = coord_ptr + (size_t)i * stride4;
    p[0] = v.x; p[1] = v.y; p[2] = v.z;
}

void nVertexBuffer::Norm(int i, const vector3& v) {
    if (i < 0 || i >= numVertices || !norm_ptr) return;
    float* p = norm_ptr + (size_t)i * stride4;
    p[0] = v.x; p[1] = v.y; p[2] = v.z;
}

void nVertexBuffer::Color(int i, uint32_t c) {
    if (i < 0 || i >= numVertices || !color_ptr) return;
    color_ptr[(size_t)i * stride4] = c;
}

void nVertexBuffer::Uv(int i, int layer, const vector2& uv) {
    // Writing to a layer the buffer was not made with is ignored, as is any index or layer out of
    // range.
    if (i < 0 || i >= numVertices || layer < 0 || layer >= N_MAXNUM_TEXSTAGES || !uv_ptr[layer]) return;
    float* p = uv_ptr[layer] + (size_t)i * stride4;
    p[0] = uv.x; p[1] = uv.y;
}

vector3 nVertexBuffer::GetCoord(int i) const {
    if (i < 0 || i >= numVertices) return vector3();
    const float* p = coord_ptr + (size_t)i * stride4;
    return vector3(p[0], p[1], p[2]);
}

vector3 nVertexBuffer::GetNorm(int i) const {
    if (i < 0 || i >= numVertices || !norm_ptr) return vector3();
    const float* p = norm_ptr + (size_t)i * stride4;
    return vector3(p[0], p[1], p[2]);
}

uint32_t nVertexBuffer::GetColor(int i) const {
    if (i < 0 || i >= numVertices || !color_ptr) return 0xFFFFFFFFu;
    return color_ptr[(size_t)i * stride4];
}

vector2 nVertexBuffer::GetUv(int i, int layer) const {
    if (i < 0 || i >= numVertices || layer < 0 || layer >= N_MAXNUM_TEXSTAGES || !uv_ptr[layer]) return vector2();
    const float* p = uv_ptr[layer] + (size_t)i * stride4;
    return vector2(p[0], p[1]);
}

// ---------------------------------------------------------------------------
// nIndexBuffer

bool nIndexBuffer::Begin(int type, int prim, int num) {
    if (num <= 0 || num > (1 << 26) || prim < 0 || prim >= N_PTYPE_NUM) return false;
    ibType = type;
    primType = prim;
    // All indices start at 0, so entries never set refer to the first vertex. Index values are not
    // checked against a vertex buffer.
    indices.assign((size_t)num, 0);
    return true;
}

void nIndexBuffer::Index(int i, uint32_t v) {
    if (i < 0 || i >= (int)indices.size()) return;
    indices[(size_t)i] = v;
}

// Index() does not bump the version, so a backend learns of new contents only through this call.
void nIndexBuffer::End() { touch(); }

// ---------------------------------------------------------------------------
// nTextureArray

nTextureArray::~nTextureArray() { Clear(); }

void nTextureArray::Clear(int stage) {
    if (stage < 0 || stage >= N_MAXNUM_TEXSTAGES || !tex[stage]) return;
    nTexture* t = tex[stage];
    // The slot is emptied before the release, so it never points to an object that is being
    // deleted.
    tex[stage] = nullptr;
    t->Release();
}

void nTextureArray::Clear() {
    for (int i = 0; i < N_MAXNUM_TEXSTAGES; ++i) Clear(i);
}

void nTextureArray::SetTexture(int stage, nTexture* t) {
    if (stage < 0 || stage >= N_MAXNUM_TEXSTAGES) return;
    // The new reference is taken before the old one is dropped. Otherwise setting the texture
    // already in the slot could delete it when the slot held the last reference.
    if (t) t->AddRef();
    Clear(stage);
    tex[stage] = t;
}

nTexture* nTextureArray::GetTexture(int stage) const {
    if (stage < 0 || stage >= N_MAXNUM_TEXSTAGES) return nullptr;
    return tex[stage];
}

int nTextureArray::GetNumStages() const {
    int n = 0;
    for (int i = 0; i < N_MAXNUM_TEXSTAGES; ++i)
        if (tex[i]) n = i + 1;
    return n;
}

bool nTextureArray::SetTexture(nGfxServer* gfx, int stage, const char* file, const char* alphaFile, bool genMipMaps,
                               bool /*highQuality*/, SDL_Surface* image) {
    // With a valid stage, every failure below leaves the slot empty. The reference from NewTexture
    // passes to the slot, so there is no AddRef here, unlike in the pointer overload.
    if (stage < 0 || stage >= N_MAXNUM_TEXSTAGES) return false;
    if (!gfx) {
        Clear(stage);
        return false;
    }
    if (image) {
        // A surface has no file name to share under, so its texture is unnamed and belongs to this
        // caller alone.
        nTexture* t = gfx->NewTexture(nullptr);
        if (!t || !t->LoadSurface(image)) {
            n_printf("nTextureArray: Could not load SDL surface.\n");
            if (t) t->Release();
            Clear(stage);
            return false;
        }
        t->SetGenMipMaps(genMipMaps);
        Clear(stage);
        tex[stage] = t;
        return true;
    }
    if (!file || !*file) {
        Clear(stage);
        return false;
    }
    std::string key = file;
    if (alphaFile && *alphaFile) key += std::string("|") + alphaFile;
    if (nKernelServer::ks && nKernelServer::ks->GetFileServer()) {
        // The expanded path is the key, so "gui:a.png" and its full path share one texture. The
        // alpha file is part of the key, because the same colour file with another alpha file is a
        // different texture.
        key = nKernelServer::ks->GetFileServer()->ManglePath(std::string(file));
        if (alphaFile && *alphaFile) key += "|" + nKernelServer::ks->GetFileServer()->ManglePath(std::string(alphaFile));
    }
    nTexture* t = gfx->NewTexture(key.c_str());
    if (!t) {
        Clear(stage);
        return false;
    }
    // A shared texture that is already loaded is used as it is, and this caller's genMipMaps has
    // no effect on it.
    if (!t->IsLoaded()) {
        t->SetGenMipMaps(genMipMaps);
        if (!t->Load(file, alphaFile)) {
            n_printf("nTextureArray: could not load texture: %s\n", t->GetError().c_str());
            t->Release();
            Clear(stage);
            return false;
        }
    }
    // The old texture goes only after the new one is held, so asking again for the same file does
    // not unload it in between.
    Clear(stage);
    tex[stage] = t;
    return true;
}

// ---------------------------------------------------------------------------
// nDynVertexBuffer

nDynVertexBuffer::~nDynVertexBuffer() {
    // Only the vertex buffer is owned. The index buffer, shader and texture array are borrowed and
    // must not be released here.
    if (vbuf) vbuf->Release();
    vbuf = nullptr;
}

bool nDynVertexBuffer::Initialize(nGfxServer* g, int vertexType, int numVertices) {
    if (!g) return false;
    // The new buffer is made before the old one is released, so a failed call leaves the old one
    // in use.
    nVertexBuffer* vb = g->NewVertexBuffer(nullptr, vertexType, numVertices);
    if (!vb) return false;
    if (vbuf) vbuf->Release();
    vbuf = vb;
    gfx = g;
    return true;
}

int nDynVertexBuffer::GetNumVertices() const { return vbuf ? vbuf->GetNumVertices() : 0; }
int nDynVertexBuffer::GetStride4() const { return vbuf ? vbuf->GetStride4() : 0; }
int nDynVertexBuffer::GetVertexType() const { return vbuf ? vbuf->GetVertexType() : 0; }

nVertexBuffer* nDynVertexBuffer::Begin(nIndexBuffer* ib, nPixelShader* ps, nTextureArray* ta) {
    if (!vbuf || !vbuf->GetGfxServer()) return nullptr;
    // These pointers are kept without a reference, so the caller must keep the objects alive until
    // End.
    ibuf = ib;
    shader = ps;
    texArray = ta;
    inBegin = true;
    vbuf->LockVertices();
    return vbuf;
}

void nDynVertexBuffer::End(int numVertices, int numIndices) {
    if (!inBegin || !vbuf) return;
    inBegin = false;
    // Unlocking comes before drawing so that the backend sees the new version and refreshes its
    // copy.
    vbuf->UnlockVertices();
    nGfxServer* g = vbuf->GetGfxServer();
    if (!g || !ibuf) return;
    // Counts are cut to what the buffers hold: End(4, 6) with an index buffer of 3 draws 3
    // indices.
    if (numVertices > vbuf->GetNumVertices()) numVertices = vbuf->GetNumVertices();
    if (numIndices > ibuf->GetNumIndices()) numIndices = ibuf->GetNumIndices();
    if (numVertices <= 0 || numIndices <= 0) return;
    g->DrawIndexed(vbuf, numVertices, ibuf, 0, numIndices, shader, texArray);
}
