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

#include "gfx/nnullgfxserver.h"
#include "kernel/nautoref.h"

struct SDL_Surface;
typedef struct _SDL_Joystick SDL_Joystick;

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
    void loadMatrices();
    void applyShader(const struct nPixelShaderDesc& d, bool hasColors, nTextureArray* ta, nVertexBuffer* vb);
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
    int ignoreWarpX = -1, ignoreWarpY = -1;
};

bool n_glserver_init(nClass* cl, nKernelServer* ks);
bool n_d3d8server_init(nClass* cl, nKernelServer* ks);
void* n_glserver_new();

#endif
