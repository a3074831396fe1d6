/*
 * Runs the GUI in a test process with nothing shown on a display and gives the test both ends of
 * it. Input goes in through helpers that build an event and pass it straight to the GUI server, or
 * through script lines. Output comes back from frame(): rendering reaches the recording graphics
 * server, which turns each draw call into a quad in a mutex-guarded list that frame() then
 * empties. SetUp must run before any helper, since they all work through the pointers it fills, so
 * a derived fixture calls the base SetUp first and the base TearDown last.
 */
#ifndef HXGUI_TEST_H
#define HXGUI_TEST_H
// Shared fixture of the GUI tests: a kernel with the Tcl script server, a
// recording graphics server (the null server that also keeps every quad it
// was asked to draw, in screen units), the scene graph, the input server,
// manual time and the GUI server at "/sys/servers/gui", with the staged
// home's assigns (fonts:, gui:).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "file/nfileserver2.h"
#include "gfx/nindexbuffer.h"
#include "gfx/nnullgfxserver.h"
#include "gfx/npixelshader.h"
#include "gfx/ntexture.h"
#include "gfx/ntexturearray.h"
#include "gfx/nvertexbuffer.h"
#include "hxgui/hxguiserver.h"
#include "hxgui/hxwidget.h"
#include "input/ninputevent.h"
#include "input/nkeys.h"
#include "input/ninputserver.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "scene/nscenegraph2.h"
#include "script/ntclserver.h"
#include "test/ntestsupport.h"
#include "time/ntimeserver.h"

namespace guitest {

// One drawn quad: its corners in screen units (after the model-view), the
// packed colour and texture coordinates of each corner, its texture.
struct Quad {
    float x[4], y[4];
    uint32_t color[4];
    float u[4], v[4];
    // Borrowed, and null if the draw had no texture. A freed texture's address can be reused, so
    // compare names when checking textures across frames.
    nTexture* texture = nullptr;
    nPixelShaderDesc desc;
    // Taking the extremes of all four corners makes the edges independent of vertex order. Y grows
    // upwards: a label 0.1 high placed at y 0.3 has top 0.3 and bottom 0.2.
    float left() const { return std::min(std::min(x[0], x[1]), std::min(x[2], x[3])); }
    float right() const { return std::max(std::max(x[0], x[1]), std::max(x[2], x[3])); }
    float bottom() const { return std::min(std::min(y[0], y[1]), std::min(y[2], y[3])); }
    float top() const { return std::max(std::max(y[0], y[1]), std::max(y[2], y[3])); }
};

class RecordingGfx : public nNullGfxServer {
public:
    // One call gives one quad, made from the first four vertices; the index range is not looked
    // at. A batch of eight vertices would still be recorded as a single quad.
    void DrawIndexed(nVertexBuffer* vb, int numVertices, nIndexBuffer* ib, int firstIndex, int numIndices,
                     nPixelShader* ps, nTextureArray* ta) override {
        nNullGfxServer::DrawIndexed(vb, numVertices, ib, firstIndex, numIndices, ps, ta);
        if (!vb || numVertices < 4) return;
        Quad q;
        // The corners are transformed now because the model-view matrix may be different by the
        // next draw.
        const matrix44& mv = GetMatrix(N_MXM_MODELVIEW);
        for (int i = 0; i < 4; ++i) {
            vector3 p = mv.transform_coord(vb->GetCoord(i));
            q.x[i] = p.x;
            q.y[i] = p.y;
            q.color[i] = vb->GetColor(i);
            vector2 t = vb->GetUv(i, 0);
            q.u[i] = t.x;
            q.v[i] = t.y;
        }
        q.texture = ta ? ta->GetTexture(0) : nullptr;
        if (ps) q.desc = ps->GetShaderDesc();
        std::lock_guard<std::mutex> l(quadMutex);
        quads.push_back(q);
    }
    int GetColorFormat() const override { return colorFormat; }
    // Swapping hands each quad out once and leaves the list empty for the next frame.
    std::vector<Quad> takeQuads() {
        std::lock_guard<std::mutex> l(quadMutex);
        std::vector<Quad> q;
        q.swap(quads);
        return q;
    }
    int colorFormat = 0;

private:
    std::mutex quadMutex;
    std::vector<Quad> quads;
};

inline bool recordinggfx_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nnullgfxserver", cl);
    cl->BeginCmds();
    cl->EndCmds();
    return true;
}
inline void* recordinggfx_new() { return n_new_object<RecordingGfx>(); }

}  // namespace guitest

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel = new nKernelServer;
        const char* home = getenv("HX_HOME");
        ASSERT_TRUE(home && *home) << "HX_HOME must name the staged home";
        kernel->GetFileServer()->SetHomeAssigns(home);
        script = static_cast<nTclServer*>(kernel->New("ntclserver", "/sys/servers/script", "nroot"));
        script->SetFailOnError(false);
        // The class must be registered before the next line can create an object of it by name.
        kernel->AddModule("hxtestgfx", guitest::recordinggfx_init, nullptr, guitest::recordinggfx_new);
        gfx = static_cast<guitest::RecordingGfx*>(kernel->New("hxtestgfx", "/sys/servers/gfx", "nroot"));
        gfx->OpenDisplay();
        sg = static_cast<nSceneGraph2*>(kernel->New("nscenegraph2", "/sys/servers/sgraph2", "nroot"));
        input = static_cast<nInputServer*>(kernel->New("ninputserver", "/sys/servers/input", "nroot"));
        // Time stands at zero until a test sets it, so results don't depend on how fast the
        // machine is.
        kernel->GetTimeServer()->SetManual(true);
        kernel->GetTimeServer()->SetTime(0.0);
        gui = static_cast<hxGUIServer*>(kernel->New("hxguisrv", "/sys/servers/gui", "nroot"));
    }
    void TearDown() override {
        // The capture ends before the kernel goes, so shutdown messages are not part of it.
        logCapture.reset();
        delete kernel;
        kernel = nullptr;
    }

    // One frame: the GUI's render inside a graphics frame, then the safe
    // point.  Returns the quads drawn.
    std::vector<guitest::Quad> frame() {
        // Drops whatever was drawn since the last frame, so the result holds this frame's quads
        // only.
        gfx->takeQuads();
        bool began = gfx->BeginScene();
        gui->render();
        if (began) gfx->EndScene();
        script->Trigger();
        return gfx->takeQuads();
    }

    // The cast is unchecked: T must match the class named by cls. With a null parent, a widget
    // named "l" is reached by scripts as /usr/share/gui/l/widget.
    template <class T = hxWidget>
    T* make(hxWidget* parent, const std::string& name, const std::string& cls) {
        return static_cast<T*>(gui->createWidgetNode(parent, name, cls));
    }

    std::string run(const std::string& line) {
        // For several commands separated by semicolons this receives the last one's result. A
        // failing line marks the test failed but does not stop it.
        std::string r;
        EXPECT_TRUE(script->Run(line, r)) << line << " -> " << r;
        return r;
    }

    // Events as the input tick hands them over.
    void mouseMove(float rx, float ry) {
        // Mouse positions run from 0 to 1 with y downwards, which is why pointAt() flips y: (-1,
        // 1) becomes (0, 0), the top left, and (0.5, -0.5) becomes (0.75, 0.75).
        nInputEvent* e = new nInputEvent;
        e->SetType(N_INPUT_MOUSE_MOVE);
        e->SetDeviceId(N_INPUT_MOUSE_BASE);
        e->SetRelPos(rx, ry);
        gui->handleInput(e);
    }
    // Move the cursor to screen position (x, y) in -1..1.
    void pointAt(float x, float y) { mouseMove((x + 1.0f) * 0.5f, (1.0f - y) * 0.5f); }
    void button(int type, int b = 0, int device = N_INPUT_MOUSE_BASE) {
        nInputEvent* e = new nInputEvent;
        e->SetType(type);
        e->SetDeviceId(device);
        e->SetButton(b);
        gui->handleInput(e);
    }
    void press(int b = 0) { button(N_INPUT_BUTTON_DOWN, b); }
    void release(int b = 0) { button(N_INPUT_BUTTON_UP, b); }
    // Sends the key-down alone; no key-up or character event follows, so a test wanting a
    // character calls chr() as well.
    void key(int code) {
        nInputEvent* e = new nInputEvent;
        e->SetType(N_INPUT_KEY_DOWN);
        e->SetDeviceId(N_INPUT_KEYBOARD_BASE);
        e->SetKey(code);
        gui->handleInput(e);
    }
    void chr(int c) {
        nInputEvent* e = new nInputEvent;
        e->SetType(N_INPUT_KEY_CHAR);
        e->SetDeviceId(N_INPUT_KEYBOARD_BASE);
        e->SetChar(c);
        gui->handleInput(e);
    }
    void axis(int a, float value) {
        nInputEvent* e = new nInputEvent;
        e->SetType(N_INPUT_AXIS_MOVE);
        e->SetDeviceId(N_INPUT_JOYSTICK_BASE);
        e->SetAxis(a);
        e->SetAxisValue(value);
        gui->handleInput(e);
    }

    // The log from now on.
    void captureLog() { logCapture.emplace(); }
    void clearLog() {
        if (logCapture) logCapture->clear();
    }
    // Also false when captureLog() was never called, so a check that something was not logged
    // means nothing without it.
    bool logged(const std::string& text) { return logCapture && logCapture->contains(text); }
    // How often text was logged.
    int countLogged(const std::string& text) {
        // An empty text would match at every position without moving the search on, and the loop
        // would not end.
        if (!logCapture || text.empty()) return 0;
        std::string all = logCapture->text();
        int n = 0;
        // Matches don't overlap: "aa" is counted twice in "aaaa", at 0 and 2.
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
        return n;
    }

    nKernelServer* kernel = nullptr;
    nTclServer* script = nullptr;
    guitest::RecordingGfx* gfx = nullptr;
    nSceneGraph2* sg = nullptr;
    nInputServer* input = nullptr;
    hxGUIServer* gui = nullptr;
    std::optional<ntest::LogCapture> logCapture;
};

// An observer that writes down what it heard.
class RecordingObserver : public hxObserver {
public:
    void onChanged(hxWidget* w) override { add("changed", w); }
    void onMouseOver(hxWidget* w) override { add("over", w); }
    void onMouseOut(hxWidget* w) override { add("out", w); }
    void onAction(hxWidget* w) override { add("action", w); }
    void add(const char* what, hxWidget* w) {
        // Records the parent's name because the widget's own node is called "widget" under a node
        // with the given name; label "l" gives "action l". A null or parentless widget gives "?".
        std::string name = w && w->GetParent() ? w->GetParent()->GetName() : "?";
        events.push_back(std::string(what) + " " + name);
    }
    std::vector<std::string> events;
};

#endif
