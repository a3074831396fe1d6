#ifndef N_DYNVERTEXBUFFER_H
#define N_DYNVERTEXBUFFER_H
// nDynVertexBuffer: a vertex buffer refilled and drawn every frame (GUI
// quads, glyphs).  A plain member object, not in the name tree.
//
//   dyn.Initialize(gfx, N_VT_COORD | N_VT_RGBA | N_VT_UV0, 4);   // once
//   nVertexBuffer* vb = dyn.Begin(ibuf, shader, &textures);       // each frame
//   int s = vb->GetStride4();
//   vb->coord_ptr[0 * s + 0] = x; ... vb->color_ptr[1 * s] = rgba; ...
//   dyn.End(4, 6);                     // draws 4 vertices, 6 indices
//
// Drawing uses the current model-view and projection matrices (the scene
// graph sets the model-view before it computes a node).

class nGfxServer;
class nIndexBuffer;
class nPixelShader;
class nTextureArray;
class nVertexBuffer;

class nDynVertexBuffer {
public:
    nDynVertexBuffer() = default;
    ~nDynVertexBuffer();
    nDynVertexBuffer(const nDynVertexBuffer&) = delete;
    nDynVertexBuffer& operator=(const nDynVertexBuffer&) = delete;

    // Make the buffer with room for numVertices vertices of the type
    // (nVertexComponent flags).  False without a server or with a bad type.
    bool Initialize(nGfxServer* gfx, int vertexType, int numVertices = 1024);
    bool IsValid() const { return vbuf != nullptr; }
    int GetNumVertices() const;
    int GetStride4() const;
    int GetVertexType() const;

    // Start filling; the returned buffer's component pointers address
    // vertex 0.  Null when not initialised or when its server is gone.
    nVertexBuffer* Begin(nIndexBuffer* ib, nPixelShader* ps, nTextureArray* ta);
    // Draw the first numVertices vertices with the first numIndices indices
    // of the index buffer given to Begin.
    void End(int numVertices, int numIndices);

    nVertexBuffer* GetVertexBuffer() const { return vbuf; }

private:
    nGfxServer* gfx = nullptr;
    nVertexBuffer* vbuf = nullptr;
    nIndexBuffer* ibuf = nullptr;
    nPixelShader* shader = nullptr;
    nTextureArray* texArray = nullptr;
    bool inBegin = false;
};

#endif
