#ifndef N_GLSERVER_H
#define N_GLSERVER_H
// nGLServer ("nglserver", also registered as "nd3d8server"): the graphics
// server on an SDL 1.2 window with an OpenGL context (fixed function).
//
// OpenDisplay opens the window in the display mode's size (full screen
// when the mode says so, unless HX_WINDOWED=1 is set).  It draws nothing
// and behaves as the null server (logging why) when HX_GFX=null is set or
// no X display is named by DISPLAY; IsHeadless() tells.
//
// Trigger turns window events into input events (see ninputserver.h):
// keys (type 1 down, 2 up, with the engine key code; a character event,
// type 3, for printable characters, backspace 8 and return 13), pointer
// moves (type 4, pixels and 0..1 from the top left), mouse buttons (6
// down, 7 up: 0 left, 1 right, 2 middle, 3 wheel up, 4 wheel down), the
// first joystick's axes as half-axes (type 5) and buttons.  Losing the
// window's input focus calls the input server's LoseFocus.  Closing the
// window makes Trigger false.
//
// EndScene hands the frame to the GL and returns; the frame is shown (the
// buffers swapped) at the next Trigger or BeginScene, so that the drawing
// (which a software renderer does on threads of its own) goes on while a
// main loop sleeps after the frame.  Screenshot reads the last finished
// frame whether or not it is shown yet.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "gfx/nnullgfxserver.h"
#include "kernel/nautoref.h"

struct SDL_Surface;
typedef struct _SDL_Joystick SDL_Joystick;

class nPixelShader;

class nGLServer : public nNullGfxServer {
public:
    nGLServer();
    ~nGLServer() override;
    const char* GetBackendName() const override { return headless ? "null" : "gl"; }

    bool OpenDisplay() override;
    void CloseDisplay() override;
    void SetTitle(const char* title) override;
    bool Trigger() override;
    bool BeginScene() override;
    void EndScene() override;
    void End() override;
    void DrawIndexed(nVertexBuffer* vb, int numVertices, nIndexBuffer* ib, int firstIndex, int numIndices,
                     nPixelShader* ps, nTextureArray* ta) override;
    void ClearLights() override;
    int AddLight(const nLight& light, const matrix44& modelView) override;
    bool Screenshot(const char* fileName) override;

    // True when no GL context exists (HX_GFX=null, no display, or not open).
    bool IsHeadless() const { return headless || !live; }

    static nKernelServer* kernelServer;

protected:
    void onResourceGone(nGfxResource* r) override;

private:
    void pumpEvents();
    // Show the frame that EndScene finished, if it is not shown yet.
    void present();
    void loadMatrices();
    void applyMaterial(const nPixelShader* ps, const struct nPixelShaderDesc& d, bool hasColors);
    void applyTextures(const struct nPixelShaderDesc& d, nTextureArray* ta, nVertexBuffer* vb, const char* arrayBase);
    uint32_t maxIndexOf(nIndexBuffer* ib);
    unsigned bufferObject(nGfxResource* r, unsigned target, const void* data, size_t bytes);
    bool flatIsExact(const struct nPixelShaderDesc& d, nVertexBuffer* vb, nIndexBuffer* ib, int first, int count);
    unsigned bindTexture(nTexture* t, int stage, int address);
    void disableTextures();
    void releaseBackend();

    // The input server that window events go to (looked up again only when
    // the object tree changes).
    nAutoRef<nRoot> refInput;
    bool headless = false;
    bool live = false;          // a GL context exists
    bool hasFocus = true;
    SDL_Surface* screen = nullptr;
    SDL_Joystick* joystick = nullptr;
    bool videoInit = false;
    bool directionalOnly = true;  // every light of the frame is directional
    bool flatShading = false;     // the GL's shade model is GL_FLAT
    bool presentPending = false;  // a finished frame waits to be shown
    // The shader whose material state the GL holds (see applyMaterial).
    bool materialValid = false;
    const nPixelShader* materialShader = nullptr;
    uint64_t materialVersion = 0;
    bool materialColors = false;
    unsigned texturedStages = 0;  // bit s: stage s textured
    // What the backend keeps of a vertex or index buffer (main thread).
    struct BufferCopy {
        unsigned name = 0;          // GL buffer object, 0: none yet
        uint64_t uploaded = 0;      // the version it holds
        uint64_t seen = 0;          // the version drawn last
        uint64_t factsVersion = 0;  // index buffers: the version maxIndex is of
        uint32_t maxIndex = 0;
        // Vertex buffers: whether the three corners of every triangle of
        // the range of indices drawn last have the same colour and the
        // same normal.
        uint64_t flatVersion = 0;
        const nIndexBuffer* flatIndices = nullptr;
        uint64_t flatIndicesVersion = 0;
        int flatFirst = -1, flatCount = 0;
        bool flatColors = false, flatNormals = false;
    };
    std::unordered_map<const nGfxResource*, BufferCopy> buffers;
    int ignoreWarpX = -1, ignoreWarpY = -1;
};

bool n_glserver_init(nClass* cl, nKernelServer* ks);
bool n_d3d8server_init(nClass* cl, nKernelServer* ks);
void* n_glserver_new();

#endif
