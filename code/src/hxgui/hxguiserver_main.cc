/*
 * Keeps a tree of widgets, collects input for it and, once per frame, turns that input into focus
 * changes, cursor moves and drawing. Input ticks only queue events or record a request under a
 * mutex; render empties those stores on the main thread in a fixed order. Focus travels through
 * pendingFocus and pendingUnfocus to handleFocusChangeRequest, the pointer through cursorPos to
 * handleWidgetResolution. Widget callbacks may release widgets, so render and dispatch call
 * purgeDetached after the steps that run them. n_hxguiserver_init must come first, since it sets
 * the kernelServer pointer the methods use.
 */
#include "hxgui/hxguiserver.h"

#include <algorithm>
#include <string>

#include "gfx/ngfxserver.h"
#include "hxgui/hxwwindow.h"
#include "hxmisc/utils.h"
#include "input/ninputevent.h"
#include "input/ninputserver.h"
#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "scene/nscenegraph2.h"

nKernelServer* hxGUIServer::kernelServer = nullptr;

namespace {

// Kept from init so that n_hxguiserver_fini can unregister the same class.
nClass* guiClass = nullptr;

const char* const kWidgetRoot = "/usr/share/gui";
const char* const kCursorNode = "/usr/share/gui/cursor";
const char* const kCursorWidget = "/usr/share/gui/cursor/cursornode";
const int kJoystick = N_INPUT_JOYSTICK_BASE;

}  // namespace

// The references are given by path, so the cursor that Initialize creates later is found through
// them without being assigned here.
hxGUIServer::hxGUIServer()
    : _ref_gfx("/sys/servers/gfx"),
      _ref_sgraph("/sys/servers/sgraph2"),
      _ref_root(kWidgetRoot),
      _ref_input("/sys/servers/input"),
      _ref_cursorwidget(kCursorWidget),
      _ref_cursor(kCursorNode) {
    _ref_gfx.setowner("/sys/servers/gui");
    _ref_sgraph.setowner("/sys/servers/gui");
    _ref_input.setowner("/sys/servers/gui");
    _ref_cursorwidget.setowner("/sys/servers/gui");
}

// Events still queued belong to the server and are deleted here; spareEvents needs no such loop,
// as render puts it back empty.
hxGUIServer::~hxGUIServer() {
    n_printf("GUI server shutting down\n");
    std::lock_guard<std::mutex> lock(queueMutex);
    for (nInputEvent* e : eventQueue) delete e;
    eventQueue.clear();
}

void hxGUIServer::Initialize() {
    nKernelServer* ks = kernelServer;
    // The lookup makes a repeated call harmless: an existing cursor is kept as it is.
    if (!ks || ks->Lookup(kCursorWidget)) return;
    n_printf("Creating GUI cursor: %s\n", pathate(ks, "%s", "gui:pointer.png"));
    nRoot* node = ks->NewNoFail("n3dnode", kCursorNode);
    // Made directly and not through createWidgetNode, so the cursor is not entered in
    // topLevelWidgets: the layering loop passes it by, and the search for the widget under the
    // cursor does not find the cursor itself.
    nRoot* win = ks->NewNoFail("hxwwindow", kCursorWidget);
    if (!node || !node->IsA("n3dnode") || !win || !win->IsA("hxwwindow")) {
        n_printf("hxGUIServer: could not create the GUI cursor at %s\n", kCursorWidget);
        return;
    }
    hxwWindow* w = static_cast<hxwWindow*>(win);
    w->setTexture("gui:pointer.png");
    w->setSize(0.12f, 0.12f);
    w->setColor(1.0f, 1.0f, 1.0f, 1.0f);
    w->setOverlay(true);
    n3DNode* n = static_cast<n3DNode*>(node);
    // Holds until the first render, which then sets the priority each frame to one above the
    // number the layering ended with.
    n->SetRenderPri(10000);
    // Hidden until showCursor.
    n->SetActive(false);
}

// ---------------------------------------------------------------------------
// Widgets

hxWidget* hxGUIServer::createWidgetNode(hxWidget* parent, std::string name, std::string className) {
    nKernelServer* ks = kernelServer;
    std::string nodePath;
    if (parent && parent->GetParent()) {
        // A widget is the object "widget" under its scene node, so the new node goes beside it.
        // With the parent at /usr/share/gui/menu/widget and the name "ok", the node is
        // /usr/share/gui/menu/ok and the object /usr/share/gui/menu/ok/widget, which
        // getWidget("menu/ok") finds.
        nodePath = parent->GetParent()->GetFullName() + "/" + name;
    } else {
        nodePath = std::string(kWidgetRoot) + "/" + name;
        // A parent without a scene node of its own is ignored, and the widget then counts as
        // top-level below.
        parent = nullptr;
    }
    if (ks->Lookup(nodePath.c_str())) {
        std::string msg = "Unable to create widget node because node already exists at: " + nodePath;
        n_error_at("hxguiserver_main", 584, msg.c_str());
    }
    // Class names come from scripts: only widget classes make widgets.
    nClass* cl = ks->FindClass(className.c_str());
    // Tested before the node is made, so that a refused class leaves no empty node to block the
    // name for a later attempt.
    if (!cl || !cl->IsA("hxwidget")) {
        n_printf("hxGUIServer::createWidgetNode - \"%s\" is not a widget class, nothing created at %s\n",
                 className.c_str(), nodePath.c_str());
        return nullptr;
    }
    ks->New("n3dnode", nodePath.c_str());
    std::string objPath = nodePath + "/widget";
    nRoot* o = ks->NewNoFail(className.c_str(), objPath.c_str());
    if (!o) {
        std::string msg = "Kernel server returned null pointer in widget create: " + objPath;
        n_error_at("hxguiserver_main", 595, msg.c_str());
    }
    hxWidget* w = static_cast<hxWidget*>(o);
    w->setParentWidget(parent);
    // The end of the list is the front of the screen: a new top-level widget starts above the
    // others.
    if (!parent) topLevelWidgets.push_back(w);
    return w;
}

hxWidget* hxGUIServer::getWidget(std::string name) {
    std::string path = std::string(kWidgetRoot) + "/" + name + "/widget";
    nRoot* o = kernelServer->Lookup(path.c_str());
    // Whatever else may stand at that path is treated as absent, which is what makes the cast
    // below valid.
    if (!o || !o->IsA("hxwidget")) return nullptr;
    return static_cast<hxWidget*>(o);
}

void hxGUIServer::removeWidget(hxWidget* widget, bool release) {
    if (!widget) return;
    topLevelWidgets.remove(widget);
    {
        std::lock_guard<std::mutex> lock(focusMutex);
        // Tested with contains and not by equality, so the pointers are also dropped when they
        // lead to a widget inside the one being removed.
        if (widget->contains(focusedWidget)) focusedWidget = nullptr;
        if (widget->contains(pendingFocus)) pendingFocus = nullptr;
        if (widget->contains(resolvedWidget)) resolvedWidget = nullptr;
        for (auto it = focusButtons.begin(); it != focusButtons.end();) {
            if (it->second == widget) it = focusButtons.erase(it);
            else ++it;
        }
    }
    if (release) {
        // The node may already be on its way out (the widget goes because
        // its node goes): it is released once only.
        n3DNode* node = widget->getOwnNode();
        if (node && !node->IsReleased()) node->Release();
    }
}

// ---------------------------------------------------------------------------
// Cursor

void hxGUIServer::showCursor() {
    if (!kernelServer->IsMainThread()) {
        // applyPostedOps calls showCursor again on the main thread, where this branch is not
        // taken, so the operation is not posted a second time.
        post({OP_SHOW_CURSOR, {}, 0});
        return;
    }
    if (hxWidget* w = _ref_cursorwidget.getOrNull()) w->show();
}

void hxGUIServer::hideCursor() {
    if (!kernelServer->IsMainThread()) {
        post({OP_HIDE_CURSOR, {}, 0});
        return;
    }
    if (hxWidget* w = _ref_cursorwidget.getOrNull()) w->hide();
}

bool hxGUIServer::isCursorVisible() { return _ref_cursorwidget.get()->isVisible(); }

// Only a flag: render zeroes the axes after the frame's events, so axis values that arrive in that
// same frame are wiped too, and the joystick does not move the cursor in that frame.
void hxGUIServer::resetJoystick() { resetJoystickPending = true; }

vector2 hxGUIServer::getCursorPos() {
    n3DNode* n = _ref_cursor.getOrNull();
    if (!n) return vector2(0.0f, 0.0f);
    vector3 t = n->GetT();
    return vector2(t.x, t.y);
}

bool hxGUIServer::getCursorIsOverWidget() { return resolvedWidget != nullptr; }
hxWidget* hxGUIServer::getCurrentResolvedWidget() { return resolvedWidget; }
bool hxGUIServer::getCursorHasMoved() { return cursorHasMoved; }

void hxGUIServer::widgetNeedsCursorShown() {
    // Counts the widgets that need the cursor, so that one of them leaving does not hide it from
    // the others. With two in need the count is 2; the first widgetNeedsCursorHidden leaves 1 and
    // the cursor stays, the second reaches 0 and hides it.
    ++cursorNeedCount;
    showCursor();
}

void hxGUIServer::widgetNeedsCursorHidden() {
    --cursorNeedCount;
    if (cursorNeedCount < 1) {
        hideCursor();
        // A surplus call would leave -1, and the next widget's request would then only bring the
        // count to 0; back at 0, it counts as 1.
        cursorNeedCount = 0;
    }
}

// ---------------------------------------------------------------------------
// Input

bool hxGUIServer::handleInput(nInputEvent* event) {
    if (!event) return false;
    std::lock_guard<std::mutex> lock(queueMutex);
    // From here the event is deleted in one of three places: by render after its dispatch, by
    // setGrabInput when the keyboard changes hands, or by the destructor.
    eventQueue.push_back(event);
    return true;
}

int hxGUIServer::getNumQueuedEvents() {
    std::lock_guard<std::mutex> lock(queueMutex);
    return (int)eventQueue.size();
}

std::vector<hxWidget*> hxGUIServer::getTopLevelWidgets() const {
    return std::vector<hxWidget*>(topLevelWidgets.begin(), topLevelWidgets.end());
}

// ---------------------------------------------------------------------------
// Posted operations

void hxGUIServer::post(const PostedOp& op) {
    std::lock_guard<std::mutex> lock(opsMutex);
    postedOps.push_back(op);
}

int hxGUIServer::getNumPostedOps() {
    std::lock_guard<std::mutex> lock(opsMutex);
    return (int)postedOps.size();
}

void hxGUIServer::applyPostedOps() {
    std::vector<PostedOp> ops;
    {
        std::lock_guard<std::mutex> lock(opsMutex);
        // Takes the whole list under the lock and carries it out without it, so an operation may
        // post again without blocking on opsMutex; what is posted meanwhile waits for the next
        // render.
        ops.swap(postedOps);
    }
    for (const PostedOp& op : ops) {
        switch (op.kind) {
            case OP_SHOW_CURSOR: showCursor(); break;
            case OP_HIDE_CURSOR: hideCursor(); break;
            case OP_TOGGLE: {
                nRoot* o = kernelServer->Lookup(op.path.c_str());
                if (!o || !o->IsA("hxwidget")) break;
                hxWidget* w = static_cast<hxWidget*>(o);
                // The path alone is not enough: the widget may have been removed and another
                // created there since the post.
                if (w->getSerial() == op.serial) toggleFocusAndVisibility(w);
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The frame

void hxGUIServer::purgeDetached() {
    // Relies on render's deferred release: a widget released in a callback has left the name tree,
    // but its memory is still there to be asked.
    topLevelWidgets.remove_if([](hxWidget* w) { return !hxgui_in_name_tree(w); });
    if (resolvedWidget && !hxgui_in_name_tree(resolvedWidget)) resolvedWidget = nullptr;
    hxWidget* f;
    hxWidget* p;
    {
        // The two pointers are copied under the lock and tested outside it. Another thread may
        // call focus in between, so each is cleared below only if it still holds the widget that
        // was tested.
        std::lock_guard<std::mutex> lock(focusMutex);
        f = focusedWidget;
        p = pendingFocus;
    }
    bool dropF = f && !hxgui_in_name_tree(f);
    bool dropP = p && !hxgui_in_name_tree(p);
    if (dropF || dropP) {
        std::lock_guard<std::mutex> lock(focusMutex);
        if (dropF && focusedWidget == f) focusedWidget = nullptr;
        if (dropP && pendingFocus == p) pendingFocus = nullptr;
    }
}

void hxGUIServer::dispatch(nInputEvent* e) {
    n3DNode* cursor = _ref_cursor.getOrNull();
    if (e->GetType() == N_INPUT_MOUSE_MOVE) {
        float rx, ry;
        e->GetRelPos(rx, ry);
        // Maps relative positions 0 .. 1 to -1 .. 1 with y turned upwards, the range the widgets
        // are drawn in. For example rx = 0.75, ry = 0.25 gives x = 0.5, y = 0.5.
        cursorPos.set(2.0f * rx - 1.0f, -(2.0f * ry - 1.0f));
        if (cursor) {
            cursor->Tx(cursorPos.x);
            cursor->Ty(cursorPos.y);
        }
        cursorHasMoved = true;
        resolutionStale = true;
    } else if (cursor && cursor->GetActive()) {
        if (e->GetDeviceId() == kJoystick && e->GetType() == N_INPUT_AXIS_MOVE) {
            int a = e->GetAxis();
            // Only the latest value is stored; render applies it once per frame, so a stick held
            // still keeps moving the cursor without further events. While the cursor is inactive
            // no values are taken in.
            if (a >= 0 && a <= 3) joyAxes[a] = e->GetAxisValue();
        }
    }
    // With the scale at 0 joystick events end here and reach no widget, buttons included.
    if (e->GetDeviceId() == kJoystick && joyMouseScale == 0.0f) return;

    // A button that comes in the same frame as the move before it is meant
    // for what is under the cursor now: bring the resolution up to date
    // first (MOUSE_OVER and MOUSE_OUT included).
    if ((e->GetType() == N_INPUT_BUTTON_DOWN || e->GetType() == N_INPUT_BUTTON_UP) && resolutionStale) {
        handleWidgetResolution();
        // The MOUSE_OUT and MOUSE_OVER handlers may have released widgets; resolvedWidget must be
        // cleared of them before the click test reads it.
        purgeDetached();
    }

    // Click to focus.
    hxWidget* focused = getCurrentFocusWidget();
    // The focus changes before the event is routed, so the click that selects a widget is also
    // delivered to it, provided handleFocusChangeRequest grants the focus.
    if (resolvedWidget && e->GetType() == N_INPUT_BUTTON_DOWN && e->GetButton() == 0 &&
        (!focused || !focused->isParent(resolvedWidget))) {
        handleFocusChangeRequest(resolvedWidget);
        purgeDetached();
    }

    // Route to the focused widget, then up its parents.  Each widget on the
    // way is held while it handles the event; whatever it releases goes at
    // the next safe point.
    hxWidget* w = getCurrentFocusWidget();
    while (w) {
        w->AddRef();
        bool consumed = w->handleInput(e);
        // The parent is read while w is still held, since w may go with the Release below. An
        // event that is consumed does not climb further.
        hxWidget* next = consumed ? nullptr : w->getParentWidget();
        w->Release();
        w = next;
    }
    purgeDetached();
}

void hxGUIServer::render() {
    // Callbacks and observers may release widgets, even the one handling
    // the event: nothing is deleted before the next safe point.
    nDeferReleaseScope defer(kernelServer);

    // Posted operations come before the focus step, so the focus that a posted toggle requests is
    // applied in this same frame.
    applyPostedOps();
    purgeDetached();

    // 1. Focus request.
    bool take = false;
    hxWidget* request = nullptr;
    {
        std::lock_guard<std::mutex> lock(focusMutex);
        // A request beats a pending unfocus and cancels it, in whichever order the two were made.
        if (pendingFocus) {
            request = pendingFocus;
            take = true;
            pendingFocus = nullptr;
            pendingUnfocus = false;
        } else if (pendingUnfocus) {
            pendingUnfocus = false;
            // request stays null here, which handleFocusChangeRequest takes as an order to drop
            // the focus.
            take = true;
        }
    }
    if (take) {
        handleFocusChangeRequest(request);
        purgeDetached();
    }

    // 2. Layering: later top-level widgets over earlier ones, the cursor
    // over everything.
    int n = 0;
    // The number is passed along the list: each tree starts at the value the one before it
    // returned, so list order becomes drawing order.
    for (hxWidget* w : topLevelWidgets) n = w->doLayering(n);
    if (n3DNode* cursor = _ref_cursor.getOrNull()) cursor->SetRenderPri(n + 1);

    // 3./4. The events of this frame, oldest first.
    // (A local list: a callback may draw a frame of its own.)
    std::vector<nInputEvent*> events;
    // The local list first takes the empty spare storage, then trades it for the queue. The queue
    // is left empty but with its old room, and queueMutex is held only for the swap, not while
    // widgets handle events.
    events.swap(spareEvents);
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        events.swap(eventQueue);
    }
    for (nInputEvent* e : events) {
        dispatch(e);
        delete e;
        // Ends the move after each event, so a button handled after a pointer move does not see
        // getCursorHasMoved as true. The joystick step below runs after this loop, and its true
        // lasts until the next event has been dispatched.
        cursorHasMoved = false;
    }
    events.clear();
    spareEvents.swap(events);

    // 5. Joystick cursor.
    if (resetJoystickPending) {
        for (float& a : joyAxes) a = 0.0f;
        resetJoystickPending = false;
    } else if (joyMouseScale > 0.0f &&
               (joyAxes[0] != 0.0f || joyAxes[1] != 0.0f || joyAxes[2] != 0.0f || joyAxes[3] != 0.0f)) {
        // Opposite half-axes are subtracted, then scaled. With x = 0.2, right at 1, left at 0 and
        // the scale 0.05, x becomes 0.25 and one frame later 0.3, until the clamp stops it at 1.
        // The step is per frame, not per second, so the speed follows the frame rate.
        float x = cursorPos.x + (joyAxes[1] - joyAxes[0]) * joyMouseScale;
        float y = cursorPos.y + (joyAxes[2] - joyAxes[3]) * joyMouseScale;
        x = std::clamp(x, -1.0f, 1.0f);
        y = std::clamp(y, -1.0f, 1.0f);
        cursorPos.set(x, y);
        if (n3DNode* cursor = _ref_cursor.getOrNull()) {
            cursor->Tx(x);
            cursor->Ty(y);
        }
        cursorHasMoved = true;
        resolutionStale = true;
    }

    // 6. The widget under the cursor.
    handleWidgetResolution();
    purgeDetached();

    // 7. Drawing.
    drawWidgets();
}

void hxGUIServer::drawWidgets() {
    nGfxServer* gfx = _ref_gfx.get();
    nSceneGraph2* sg = _ref_sgraph.get();
    nRoot* root = _ref_root.getOrNull();
    if (!root || !nVisNode::IsVisNode(root)) return;
    matrix44 identity;
    // With an identity projection the widgets are drawn in the same -1 .. 1 coordinates as
    // cursorPos. The push and the pop give the scene's own projection back afterwards.
    gfx->PushMatrix(N_MXM_PROJECTION);
    gfx->SetMatrix(N_MXM_PROJECTION, identity);
    if (sg->BeginScene(identity)) {
        sg->Attach(static_cast<nVisNode*>(root), 0);
        sg->EndScene(true);
    }
    gfx->PopMatrix(N_MXM_PROJECTION);
}

// ---------------------------------------------------------------------------
// Focus

void hxGUIServer::focus(hxWidget* widget) {
    std::lock_guard<std::mutex> lock(focusMutex);
    // Only recorded; render applies it. A null widget withdraws a waiting request but does not
    // drop the present focus, which takes pendingUnfocus.
    pendingFocus = widget;
}

hxWidget* hxGUIServer::getCurrentFocusWidget() {
    std::lock_guard<std::mutex> lock(focusMutex);
    return focusedWidget;
}

void hxGUIServer::unfocus(hxWidget* widget) {
    if (!widget || !widget->contains(getCurrentFocusWidget())) return;
    {
        std::lock_guard<std::mutex> lock(focusMutex);
        // focusedWidget itself stays set until the next render carries this out, while the
        // keyboard grab is given back at once below.
        pendingUnfocus = true;
    }
    if (widget->takesInput(true) && isGrabInput()) setGrabInput(false);
    widget->onUnfocus();
}

bool hxGUIServer::handleFocusChangeRequest(hxWidget* widget) {
    hxWidget* current = getCurrentFocusWidget();
    if (!widget) {
        if (current) {
            // Called without focusMutex: the callback may use focus or getCurrentFocusWidget,
            // which lock it, and a std::mutex must not be locked twice by one thread. For the same
            // reason focusedWidget is compared again afterwards.
            current->onUnfocus();
            std::lock_guard<std::mutex> lock(focusMutex);
            if (focusedWidget == current) focusedWidget = nullptr;
        }
        return true;
    }
    if (!widget->isFocusable()) return false;
    if (widget == current) return false;

    // The modal rule holds only while the modal widget is on screen: a
    // hidden one that kept the focus must not lock every later click out.
    bool refused = false;
    if (current && current->isModal() && current->isVisible()) {
        hxWidget* t = resolvedWidget ? resolvedWidget->getTopLevelWidget() : nullptr;
        // The top-level widget under the cursor must contain both the modal widget and the
        // requested one. With the cursor over empty space t is null, so a focus button is refused
        // as well.
        if (!t || !t->contains(current) || !t->contains(widget)) refused = true;
    }
    if (!refused) {
        if (current) current->onUnfocus();
        {
            std::lock_guard<std::mutex> lock(focusMutex);
            focusedWidget = widget;
        }
        widget->onFocus();
        widget->show();
    }

    // Raise the focused widget's containers and bring its top-level widget
    // to the front.
    hxWidget* f = getCurrentFocusWidget();
    // Reached after a refusal too: the modal widget that kept the focus then has its own tree
    // raised. The focus is read anew because onFocus may have moved it or released the widget.
    if (!f || !hxgui_in_name_tree(f)) return !refused;
    hxWidget* t = f;
    for (hxWidget* p = f->getParentWidget(); p; p = p->getParentWidget()) {
        p->show();
        t = p;
    }
    // Removing before appending moves the entry, so the widget stays in the list once and ends up
    // last, in front of the others.
    topLevelWidgets.remove(t);
    topLevelWidgets.push_back(t);
    if (t->takesInput(true) && !isGrabInput()) setGrabInput(true);
    return !refused;
}

void hxGUIServer::setGrabInput(bool grab) {
    {
        std::lock_guard<std::mutex> lock(grabMutex);
        // An unchanged state returns early, which keeps SaveMapping and RestoreMapping in pairs:
        // asking for the grab twice saves the mapping once.
        if (grabInput == grab) return;
        grabInput = grab;
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        // Drops input gathered before the change. The events render is working through are in its
        // local list by then, so they are not deleted twice.
        for (nInputEvent* e : eventQueue) delete e;
        eventQueue.clear();
    }
    nInputServer* input = _ref_input.get();
    input->FlushEvents();
    input->LoseFocus();
    if (grab) input->SaveMapping();
    else input->RestoreMapping();
}

bool hxGUIServer::isGrabInput() {
    std::lock_guard<std::mutex> lock(grabMutex);
    return grabInput;
}

void hxGUIServer::registerFocusButton(hxWidget* widget, std::string button) {
    std::lock_guard<std::mutex> lock(focusMutex);
    // A name registered again passes to the new widget; the earlier one is no longer asked into
    // focus by it.
    focusButtons[button] = widget;
}

void hxGUIServer::unregisterFocusButton(std::string button) {
    std::lock_guard<std::mutex> lock(focusMutex);
    focusButtons.erase(button);
}

void hxGUIServer::checkFocusRequest() {
    nInputServer* input = _ref_input.get();
    std::lock_guard<std::mutex> lock(focusMutex);
    for (auto& kv : focusButtons) {
        if (input->GetButton(kv.first.c_str())) {
            // Set directly, because focus would lock the mutex already held here. A button held
            // down repeats the request each tick, which does no harm: a widget that has the focus
            // is turned away early in handleFocusChangeRequest.
            pendingFocus = kv.second;
            break;
        }
    }
}

bool hxGUIServer::toggleFocusAndVisibility(hxWidget* widget) {
    if (!widget) return false;
    if (!kernelServer->IsMainThread()) {
        std::string path;
        {
            // The kernel's mutex is held while the full name is put together from the tree, which
            // the main thread may be using.
            std::lock_guard<std::recursive_mutex> lock(kernelServer->GetMutex());
            path = widget->GetFullName();
        }
        // The path and serial are posted in place of the pointer, since the widget may be gone
        // when the next render looks for it.
        post({OP_TOGGLE, path, widget->getSerial()});
        return true;
    }
    if (widget->shouldRender()) {
        if (widget == getCurrentFocusWidget()) unfocusAndHideCurrent();
        widget->hide();
        return false;
    }
    // The widget is shown at once, but the focus waits for the next render and may still be
    // refused there by a modal widget.
    focus(widget);
    widget->show();
    return true;
}

void hxGUIServer::setFocusedAndVisible(hxWidget* widget, bool b) {
    if (!widget) return;
    if (b) {
        focus(widget);
        widget->show();
    } else {
        unfocus(widget);
        widget->hide();
    }
}

void hxGUIServer::unfocusAndHideCurrent() {
    hxWidget* f = getCurrentFocusWidget();
    if (!f) return;
    {
        std::lock_guard<std::mutex> lock(focusMutex);
        // The widget is hidden now and loses the focus in the next render, unless a focus request
        // comes in before that and takes precedence.
        pendingUnfocus = true;
    }
    f->hide();
}

bool hxGUIServer::handleWidgetResolution() {
    resolutionStale = false;
    float x = cursorPos.x, y = cursorPos.y;
    hxWidget* found = nullptr;
    // Walked from the end, as the last widget is drawn on top: where two overlap, the front one
    // gets the cursor.
    for (auto it = topLevelWidgets.rbegin(); it != topLevelWidgets.rend(); ++it) {
        if (!(*it)->shouldRender()) continue;
        found = (*it)->resolveWidget(x, y);
        if (found) break;
    }
    if (found == resolvedWidget) return true;
    hxWidget* o = resolvedWidget;
    while (o) {
        // Stops at the first widget that the old and new ones share. Moving from button A to
        // button B in window W, A gets MOUSE_OUT and the climb ends with o = W; B then gets
        // MOUSE_OVER and the second loop stops at W, which hears nothing.
        if (found && found->isParent(o)) break;
        o->notify(hxWidget::MOUSE_OUT);
        // The handler may have released o; once out of the name tree its parents are no longer
        // followed.
        o = hxgui_in_name_tree(o) ? o->getParentWidget() : nullptr;
    }
    // Changed between the two loops: MOUSE_OUT handlers still see the old widget as resolved,
    // MOUSE_OVER handlers the new one.
    resolvedWidget = found;
    for (hxWidget* n = found; n && n != o;) {
        n->notify(hxWidget::MOUSE_OVER);
        n = hxgui_in_name_tree(n) ? n->getParentWidget() : nullptr;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Script commands

namespace {

hxGUIServer* self(void* o) { return n_self<hxGUIServer>(o); }

void c_createwidget(void* o, nCmd* c) {
    std::string parentName = c->In()->GetS();
    std::string name = c->In()->GetS();
    std::string cls = c->In()->GetS();
    hxWidget* parent = nullptr;
    // The literal string "null" asks for a top-level widget. A parent that cannot be found leads
    // to the same result, with a log line.
    if (parentName != "null") {
        std::string path = std::string(kWidgetRoot) + "/" + parentName + "/widget";
        nRoot* p = hxGUIServer::kernelServer->Lookup(path.c_str());
        if (p && p->IsA("hxwidget")) {
            parent = static_cast<hxWidget*>(p);
        } else {
            n_printf("Unable to find desired parent node (%s), widget will be created without parent\n", path.c_str());
        }
    }
    c->Out()->SetO(self(o)->createWidgetNode(parent, name, cls));
}

void c_togglefocus(void* o, nCmd* c) {
    const char* name = c->In()->GetS();
    hxWidget* w = self(o)->getWidget(name);
    if (!w) {
        n_printf("Unable to find widget: %s\n", name);
        c->Out()->SetB(false);
        return;
    }
    c->Out()->SetB(self(o)->toggleFocusAndVisibility(w));
}

void c_unfocuscurrent(void* o, nCmd*) { self(o)->unfocusAndHideCurrent(); }
void c_getwidget(void* o, nCmd* c) { c->Out()->SetO(self(o)->getWidget(c->In()->GetS())); }
void c_removewidget(void* o, nCmd* c) {
    if (hxWidget* w = self(o)->getWidget(c->In()->GetS())) self(o)->removeWidget(w, true);
}
void c_setjoymousescale(void* o, nCmd* c) { self(o)->setJoyMouseScale(c->In()->GetF()); }
void c_registerfocusbutton(void* o, nCmd* c) {
    std::string name = c->In()->GetS();
    std::string button = c->In()->GetS();
    if (hxWidget* w = self(o)->getWidget(name)) self(o)->registerFocusButton(w, button);
}
void c_showcursor(void* o, nCmd*) { self(o)->showCursor(); }
void c_hidecursor(void* o, nCmd*) { self(o)->hideCursor(); }
void c_setgrabinput(void* o, nCmd* c) { self(o)->setGrabInput(c->In()->GetB()); }
void c_getcurrentfocuswidget(void* o, nCmd* c) { c->Out()->SetO(self(o)->getCurrentFocusWidget()); }

}  // namespace

bool n_hxguiserver_init(nClass* cl, nKernelServer* ks) {
    hxGUIServer::kernelServer = ks;
    guiClass = cl;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    // The letters around a name give the result and the arguments: o_createwidget_sss takes three
    // strings and returns an object. They have to agree with the In() and Out() calls of the
    // function registered beside them.
    cl->AddCmd("o_createwidget_sss", N_FOURCC('C', 'R', 'T', 'W'), c_createwidget);
    cl->AddCmd("b_togglefocus_s", N_FOURCC('T', 'O', 'G', 'F'), c_togglefocus);
    cl->AddCmd("v_unfocuscurrent_v", N_FOURCC('U', 'N', 'F', 'C'), c_unfocuscurrent);
    cl->AddCmd("o_getwidget_s", N_FOURCC('G', 'E', 'T', 'W'), c_getwidget);
    cl->AddCmd("v_removewidget_s", N_FOURCC('R', 'E', 'M', 'W'), c_removewidget);
    cl->AddCmd("v_setjoymousescale_f", N_FOURCC('S', 'J', 'M', 'S'), c_setjoymousescale);
    cl->AddCmd("v_registerfocusbutton_ss", N_FOURCC('R', 'G', 'F', 'B'), c_registerfocusbutton);
    cl->AddCmd("v_showcursor_v", N_FOURCC('S', 'H', 'C', 'R'), c_showcursor);
    cl->AddCmd("v_hidecursor_v", N_FOURCC('H', 'C', 'U', 'R'), c_hidecursor);
    cl->AddCmd("v_setgrabinput_b", N_FOURCC('S', 'G', 'I', 'N'), c_setgrabinput);
    cl->AddCmd("o_getcurrentfocuswidget_v", N_FOURCC('G', 'C', 'F', 'W'), c_getcurrentfocuswidget);
    cl->EndCmds();
    return true;
}

void n_hxguiserver_fini() {
    // Both pointers are set by init, so without a preceding init this does nothing.
    if (hxGUIServer::kernelServer && guiClass) hxGUIServer::kernelServer->RemClass(guiClass);
}

void* n_hxguiserver_new() { return n_new_object<hxGUIServer>(); }
