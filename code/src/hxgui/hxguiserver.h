#ifndef HX_GUISERVER_H
#define HX_GUISERVER_H
// hxGUIServer ("hxguisrv" at "/sys/servers/gui"): the in-world GUI.
//
// It creates widgets by class name under the widget root "/usr/share/gui"
// and finds them again by name, keeps the top-level widgets in drawing
// order (back first), owns the mouse cursor (the window widget
// "/usr/share/gui/cursor/cursornode"), holds the focus, and once per frame
// (render) dispatches the input events collected since the last frame and
// draws the widget tree over the scene.
//
// Frame loops call render() once per frame on the main thread, after the
// 3-D scene.  Input ticks hand every input event to handleInput (any
// thread; the server owns the event from then on) and call
// checkFocusRequest.
//
// Threads:
//   - any thread: handleInput, focus, getCurrentFocusWidget, isGrabInput,
//     registerFocusButton, unregisterFocusButton, checkFocusRequest,
//     getWidget, isCursorVisible;
//   - toggleFocusAndVisibility, showCursor and hideCursor called off the
//     main thread are posted and carried out at the start of the next
//     render (toggleFocusAndVisibility then returns true: "posted");
//   - everything else belongs to the main thread.  Widgets are called only
//     on the main thread, inside render or from scripts.
// Widgets that a callback or observer releases while render dispatches
// stay alive until the next safe point; the server stops routing to them
// at once.
//
// Focus model: a focus request (focus, a focus button, a click) is applied
// by the next render.  The focused widget and its parents receive the
// input; while a modal widget has the focus (and is shown), focus requests
// outside the top-level widget under the cursor are refused.  While the
// focused widget's top-level tree takes keyboard input the GUI grabs the
// keyboard (the input server's keyboard mappings are set aside).

#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hxcore/hxloopparts.h"
#include "hxgui/hxwidget.h"
#include "kernel/nautoref.h"
#include "kernel/nroot.h"
#include "math/vector.h"

class nGfxServer;
class nInputEvent;
class nInputServer;
class nSceneGraph2;
class n3DNode;

class hxGUIServer : public nRoot, public hxLoopGui {
public:
    hxGUIServer();
    ~hxGUIServer() override;

    // Creates the cursor when it is missing.
    void Initialize() override;

    // ---- input and focus ----------------------------------------------
    // Any thread: queue the event for the next render; the server owns it
    // from now on.  True (false only for a null event).
    virtual bool handleInput(nInputEvent* event);
    // Any thread: while the named input button is down (checkFocusRequest)
    // the widget is asked into focus.  One widget per name.
    virtual void registerFocusButton(hxWidget* widget, std::string button);
    virtual void unregisterFocusButton(std::string button);
    // Input tick: the first registered button (by name) that is down
    // requests the focus for its widget.
    virtual void checkFocusRequest();
    // On screen: hide it (dropping the focus when it has it); false.
    // Otherwise: request the focus and show it; true.
    virtual bool toggleFocusAndVisibility(hxWidget* widget);
    virtual hxWidget* getCurrentFocusWidget();
    // Forget the widget (top-level list, focus, request, resolution, its
    // focus buttons) and, with release, release its scene node.
    virtual void removeWidget(hxWidget* widget, bool release);
    // Drop the focus in the next frame when the widget contains the
    // focused widget; releases a keyboard grab the widget's tree holds.
    virtual void unfocus(hxWidget* widget);
    // Any thread: focus request for the next frame (the last one wins).
    virtual void focus(hxWidget* widget);
    virtual void setGrabInput(bool grab);
    virtual bool isGrabInput();

    // ---- cursor -------------------------------------------------------
    virtual void showCursor();
    virtual void hideCursor();
    virtual bool isCursorVisible();
    // The joystick axes are zeroed by the next frame.
    virtual void resetJoystick();
    virtual vector2 getCursorPos();
    virtual bool getCursorIsOverWidget();
    virtual hxWidget* getCurrentResolvedWidget();
    // True while a pointer move is dispatched and after a frame's joystick
    // step that moved the cursor.
    virtual bool getCursorHasMoved();

    // ---- widgets ------------------------------------------------------
    // Creates the scene node parent-node/name (or "/usr/share/gui/" + name)
    // and the widget object "widget" under it.  A name already taken
    // aborts the process.  A class that is not a widget class is refused
    // with a log line and null.
    virtual hxWidget* createWidgetNode(hxWidget* parent, std::string name, std::string className);
    // "/usr/share/gui/" + name + "/widget" (name may be "a/b"); null when
    // absent.
    virtual hxWidget* getWidget(std::string name);

    // ---- the frame ----------------------------------------------------
    // Main thread, once per frame after the scene: posted operations, the
    // focus request, layering, the queued events, the joystick cursor,
    // the widget under the cursor, drawing.  (The render handler finds it
    // through hxLoopGui.)
    void render() override;

    void setFocusedAndVisible(hxWidget* widget, bool b);
    void unfocusAndHideCurrent();
    void setJoyMouseScale(float s) { joyMouseScale = s; }
    float getJoyMouseScale() const { return joyMouseScale; }
    void widgetNeedsCursorShown();
    void widgetNeedsCursorHidden();

    // ---- inspection (tools and tests) ---------------------------------
    std::vector<hxWidget*> getTopLevelWidgets() const;
    int getCursorNeedCount() const { return cursorNeedCount; }
    int getNumQueuedEvents();
    int getNumPostedOps();

    static nKernelServer* kernelServer;

private:
    bool handleFocusChangeRequest(hxWidget* widget);
    bool handleWidgetResolution();

    // Operations posted from other threads.
    enum OpKind { OP_TOGGLE, OP_SHOW_CURSOR, OP_HIDE_CURSOR };
    struct PostedOp {
        OpKind kind;
        std::string path;       // the widget object (OP_TOGGLE)
        uint64_t serial = 0;    // and its serial, so that a newcomer at that path is left alone
    };
    void post(const PostedOp& op);
    void applyPostedOps();
    // Drop every pointer to a widget that has left the name tree (released
    // while a dispatch ran).
    void purgeDetached();
    void dispatch(nInputEvent* event);
    void drawWidgets();

    nAutoRef<nGfxServer> _ref_gfx;
    nAutoRef<nSceneGraph2> _ref_sgraph;
    nAutoRef<nRoot> _ref_root;
    nAutoRef<nInputServer> _ref_input;
    std::vector<nInputEvent*> eventQueue;
    // Room for the next frame's events: the queue and this trade their
    // storage every frame, so that neither is allocated again.
    std::vector<nInputEvent*> spareEvents;
    std::mutex queueMutex;
    std::map<std::string, hxWidget*> focusButtons;
    std::list<hxWidget*> topLevelWidgets;
    hxWidget* focusedWidget = nullptr;
    hxWidget* pendingFocus = nullptr;
    hxWidget* resolvedWidget = nullptr;
    bool pendingUnfocus = false;
    std::mutex focusMutex;
    bool cursorHasMoved = true;
    // The cursor moved since the last resolution.
    bool resolutionStale = true;
    bool resetJoystickPending = false;
    int cursorNeedCount = 0;
    bool grabInput = false;
    std::mutex grabMutex;
    nAutoRef<hxWidget> _ref_cursorwidget;
    nAutoRef<n3DNode> _ref_cursor;
    vector2 cursorPos;
    float joyMouseScale = 0.05f;
    // Last value of the joystick's half-axes, by axis number: 0 left,
    // 1 right, 2 up, 3 down.
    float joyAxes[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    std::mutex opsMutex;
    std::vector<PostedOp> postedOps;
};

bool n_hxguiserver_init(nClass* cl, nKernelServer* ks);
void n_hxguiserver_fini();
void* n_hxguiserver_new();

#endif
