#ifndef N_GFXSERVER_H
#define N_GFXSERVER_H
// nGfxServer: the graphics server at "/sys/servers/gfx".
//
// Backends: "nglserver" (SDL 1.2 window with an OpenGL context; the same
// class is also registered as "nd3d8server", the name older launchers use)
// and "nnullgfxserver" (no window; records every call for tests).  With the
// environment variable HX_GFX=null an "nglserver" draws nothing either and
// behaves exactly like the null server (it says so in the log), so any
// program runs headless.  The script class "ngfxserver" itself cannot be
// made.
//
// A frame loop does, once per frame on the main thread:
//   if (!gfx->Trigger()) stop;          // window events -> input server
//   if (gfx->BeginScene()) {            // false: skip this frame
//       gfx->SetMatrix(N_MXM_VIEWER, camera);
//       ... scene graph, immediate lines ...
//       gfx->EndScene();                // shows the frame
//   }
//
// Threads: everything here belongs to the main thread except what is marked
// "any thread" (the cursor requests, GetDisplayDesc and the call log).
//
// Recorded calls (GetCalls; on for the null server and a headless GL
// server, off otherwise): one line per call, numbers in the C locale:
//   "SetDisplayMode <text>", "OpenDisplay", "CloseDisplay", "SetTitle <t>",
//   "Trigger", "BeginScene", "EndScene", "SetClearColor r g b a",
//   "SetMatrix <mode>", "PushMatrix <mode>", "PopMatrix <mode>",
//   "SetViewVolume minx maxx miny maxy near far", "SetState <state> <value>",
//   "SetPointSize <size>", "Begin <prim>", "End <vertices>",
//   "DrawIndexed <prim> <vertices> <indices>", "ClearLights",
//   "AddLight <type>", "SetCursorPos x y", "ShowCursor", "HideCursor",
//   "Screenshot <file>".
// Immediate-mode primitives are also kept whole (GetPrims) with their
// vertices, colours, model-view and render states.

#include <atomic>
#include <mutex>
#include <set>
#include <map>
#include <string>
#include <vector>

#include "gfx/ngfxtypes.h"
#include "gfx/nlight.h"
#include "kernel/nroot.h"
#include "math/matrix.h"
#include "math/vector.h"

class nGfxResource;
class nIndexBuffer;
class nPixelShader;
class nTexture;
class nTextureArray;
class nVertexBuffer;

// A parsed display mode text:
//   "dev(0)-type(full)-w(1024)-h(768)-bpp(32)-zbuf(32)"
// Words are joined by "-"; each is key(value).  Keys: dev (device number),
// type ("full" for full screen, "win" for a window), w, h (pixels,
// 1..16384), bpp (colour bits: 16, 24 or 32), zbuf (depth bits: 0, 16, 24
// or 32).  Missing keys keep their defaults (a 640 x 480 window, 32 bits,
// 24-bit depth).
struct nDisplayMode {
    int dev = 0;
    bool fullScreen = false;
    int width = 640;
    int height = 480;
    int bpp = 32;
    int zbuf = 24;
    // Parse; false (with a reason) for unknown keys, bad numbers or
    // malformed words, and the mode is then unchanged.
    bool Parse(const std::string& text, std::string& error);
    std::string ToString() const;
};

// One immediate-mode vertex as drawn.
struct nGfxVertex {
    vector3 coord;
    vector3 norm;
    vector4 color;
    vector2 uv;
};

// One immediate-mode primitive (Begin ... End) as drawn.
struct nGfxPrim {
    int type = N_PTYPE_LINE_LIST;
    std::vector<nGfxVertex> vertices;
    matrix44 modelView;
    matrix44 projection;
    bool lighting = true;
    bool texturing = true;
    float pointSize = 1.0f;
};

class nGfxServer : public nRoot {
public:
    nGfxServer();
    ~nGfxServer() override;

    // Name of the backend ("null", "gl").
    virtual const char* GetBackendName() const = 0;

    // ---- display ------------------------------------------------------
    // Set the display mode text (see nDisplayMode); used by the next
    // OpenDisplay.  False for a malformed text (warning; mode unchanged).
    virtual bool SetDisplayMode(const char* mode);
    std::string GetDisplayMode() const;
    const nDisplayMode& GetDisplayModeDesc() const { return mode; }
    // Open the window (a no-op when it is open).  False when it cannot be
    // opened; the reason is in the log.
    virtual bool OpenDisplay();
    // Close the window (a no-op when it is closed).  Resources stay valid
    // and are uploaded again after the next OpenDisplay.
    virtual void CloseDisplay();
    bool IsDisplayOpen() const { return displayOpen.load(); }
    // Window title (also before the window opens).
    virtual void SetTitle(const char* title);
    std::string GetTitle() const;
    // Any thread: the window's position and size in pixels (x, y are 0;
    // w, h the open window's size, else the display mode's).
    void GetDisplayDesc(int& x, int& y, int& w, int& h) const;
    // Pump window events into the input server at "/sys/servers/input"
    // (when one exists) and carry out cursor requests.  False once the
    // window was closed by the user (or RequestQuit was called), until the
    // next OpenDisplay.
    virtual bool Trigger();
    // Any thread: ask the next Trigger to report the end (as a window close
    // does).
    void RequestQuit() { quitRequested = true; }
    bool IsQuitRequested() const { return quitRequested.load(); }
    // Start a frame: clears colour and depth.  False (skip the frame) while
    // no display is open or a frame is already begun.
    virtual bool BeginScene();
    // Finish the frame and show it.
    virtual void EndScene();
    bool InScene() const { return inScene; }
    // Frames finished since the server was made.
    int GetFrameCount() const { return frameCount; }
    virtual void SetClearColor(float r, float g, float b, float a);
    vector4 GetClearColor() const { return clearColor; }
    // Colour format for packed vertex colours (n_pack_color): 0 here.
    virtual int GetColorFormat() const { return 0; }

    // ---- matrices -----------------------------------------------------
    // mode: nMatrixMode.  Setting the viewer (0) sets the view (3) to its
    // affine inverse and the other way round; the projection (2) is set by
    // SetViewVolume or directly.  Unknown modes are ignored with a warning.
    virtual void SetMatrix(int mode, const matrix44& m);
    const matrix44& GetMatrix(int mode) const;
    void GetMatrix(int mode, matrix44& out) const { out = GetMatrix(mode); }
    // Save and restore one mode's matrix (PopMatrix on an empty stack warns
    // and changes nothing).
    virtual void PushMatrix(int mode);
    virtual void PopMatrix(int mode);
    // Perspective view volume (camera space, -z forward): the window on the
    // near plane from minx..maxx, miny..maxy, and the near and far
    // distances.  Sets the projection.  Default: -0.1, 0.1, -0.075, 0.075,
    // 0.1, 9000.  Degenerate volumes (equal bounds, near <= 0, far <= near)
    // are refused with a warning.
    virtual void SetViewVolume(float minx, float maxx, float miny, float maxy, float nearp, float farp);
    void GetViewVolume(float& minx, float& maxx, float& miny, float& maxy, float& nearp, float& farp) const;

    // ---- render states and immediate drawing --------------------------
    // state: nRenderState (SetState(2, 0) draws following lines unlit,
    // SetState(14, 0) untextured).
    virtual void SetState(int state, int value);
    int GetState(int state) const;
    virtual void SetPointSize(float size);
    float GetPointSize() const { return pointSize; }
    virtual void SetLineWidth(float width);
    float GetLineWidth() const { return lineWidth; }
    // Texture for immediate drawing (null: none).  Not owned.
    void SetTexture(nTexture* tex) { immTexture = tex; }
    // Immediate mode: Begin(primitive type), then per vertex the current
    // colour (Rgba), normal (Norm), texture coordinate (Uv) and Coord,
    // which emits the vertex; End draws with the current model-view,
    // projection and render states.  Begin inside Begin ends the first.
    virtual void Begin(int primType);
    void Coord(float x, float y, float z);
    void Coord(const vector3& v) { Coord(v.x, v.y, v.z); }
    void Norm(float x, float y, float z) { curNorm.set(x, y, z); }
    void Rgba(float r, float g, float b, float a) { curColor.set(r, g, b, a); }
    void Rgba(const vector4& c) { curColor = c; }
    void Uv(float u, float v) { curUv.set(u, v); }
    virtual void End();

    // ---- resources (main thread) ---------------------------------------
    // A texture; with a name the texture is shared (the same name gives the
    // same object with one more reference).  The caller releases it.
    nTexture* NewTexture(const char* name);
    nTexture* FindTexture(const char* name);
    // A vertex buffer of the type (nVertexComponent flags) and size; null
    // for a bad type or size.
    nVertexBuffer* NewVertexBuffer(const char* name, int vertexType, int numVertices);
    nIndexBuffer* NewIndexBuffer(const char* name);
    // A pixel shader with the default description.
    nPixelShader* NewPixelShader(const char* name);
    int GetNumResources() const { return (int)resources.size(); }

    // Draw numIndices indices from firstIndex of the index buffer (its
    // primitive type), addressing the first numVertices vertices, with the
    // shader (null: the default description) and textures (may be null),
    // using the current model-view and projection.
    virtual void DrawIndexed(nVertexBuffer* vb, int numVertices, nIndexBuffer* ib, int firstIndex, int numIndices,
                             nPixelShader* ps, nTextureArray* ta);

    // ---- lights -------------------------------------------------------
    virtual void ClearLights();
    // Add a light placed by a model-view matrix; its index, or -1 when
    // N_MAXNUM_LIGHTS are in use.
    virtual int AddLight(const nLight& light, const matrix44& modelView);
    int GetNumLights() const { return (int)lights.size(); }
    const nLight& GetLight(int i) const { return lights[(size_t)i].first; }
    const matrix44& GetLightModelView(int i) const { return lights[(size_t)i].second; }
    // Light that reaches everything (default 0.2 grey).
    virtual void SetAmbientLight(const vector4& c) { ambientLight = c; }
    vector4 GetAmbientLight() const { return ambientLight; }

    // ---- cursor (any thread; carried out by the next Trigger) ----------
    void SetCursorPos(int x, int y);
    void GetCursorPos(int& x, int& y) const;
    void ShowCursor();
    void HideCursor();
    bool IsCursorShown() const { return cursorShown.load(); }

    // ---- screenshots --------------------------------------------------
    // Write the last finished frame (or, inside a frame, what is drawn so
    // far) as a 24-bit BMP (assigns expanded; replaced atomically).  False
    // when nothing can be read or the file cannot be written.  The null
    // server writes a picture of the clear colour.
    virtual bool Screenshot(const char* fileName);

    // ---- call log (any thread) ----------------------------------------
    void SetRecording(bool on);
    bool GetRecording() const { return recording.load(); }
    std::vector<std::string> GetCalls() const;
    // Calls that begin with prefix.
    int CountCalls(const std::string& prefix) const;
    std::vector<nGfxPrim> GetPrims() const;
    void ClearCalls();

    static nKernelServer* kernelServer;

    // Internal: called by a resource's destructor and last Release.
    void ResourceGone(nGfxResource* r);
    void ResourceUnnamed(nGfxResource* r);

protected:
    void record(const std::string& line);
    void recordf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Backend hooks.
    virtual void onResourceGone(nGfxResource*) {}
    // Drop backend copies of every resource (display closed).
    void unloadAllResources();
    // The primitive being built between Begin and End.
    nGfxPrim curPrim;
    bool inBegin = false;
    // Window size actually opened.
    std::atomic<int> winWidth{0};
    std::atomic<int> winHeight{0};
    std::atomic<bool> displayOpen{false};
    std::atomic<bool> quitRequested{false};
    bool inScene = false;
    int frameCount = 0;
    nDisplayMode mode;
    std::string title = "velq";
    vector4 clearColor{0.0f, 0.0f, 0.0f, 1.0f};
    vector4 ambientLight{0.2f, 0.2f, 0.2f, 1.0f};
    float pointSize = 1.0f;
    float lineWidth = 1.0f;
    int states[N_RS_NUM];
    nTexture* immTexture = nullptr;
    std::vector<std::pair<nLight, matrix44>> lights;

    // Cursor requests.
    mutable std::mutex cursorMutex;
    int cursorX = 0, cursorY = 0;
    bool warpPending = false;
    std::atomic<bool> cursorShown{true};
    std::atomic<bool> cursorChangePending{false};

private:
    template <class T> T* newResource(const char* className, const char* kind, const char* name);
    matrix44 matrices[N_MXM_NUM];
    std::vector<matrix44> stacks[N_MXM_NUM];
    float vvol[6] = {-0.1f, 0.1f, -0.075f, 0.075f, 0.1f, 9000.0f};
    vector4 curColor{1.0f, 1.0f, 1.0f, 1.0f};
    vector3 curNorm{0.0f, 0.0f, 1.0f};
    vector2 curUv;
    std::set<nGfxResource*> resources;
    std::map<std::string, nGfxResource*> named;  // kind + "|" + name
    int rsrcCounter = 0;

    std::atomic<bool> recording{false};
    mutable std::mutex logMutex;
    std::vector<std::string> calls;
    std::vector<nGfxPrim> prims;
    size_t droppedCalls = 0;
};

bool n_gfxserver_init(nClass* cl, nKernelServer* ks);

#endif
