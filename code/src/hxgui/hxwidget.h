#ifndef HX_WIDGET_H
#define HX_WIDGET_H
// hxWidget ("hxwidget"): the base of every widget of the in-world GUI.
//
// A widget is a visual node named "widget" directly under its own scene
// node (an n3dnode) that carries its position, its active flag and its
// render priority.  Widgets are made through the GUI server
// ("/sys/servers/gui", hxGUIServer::createWidgetNode), which places a
// top-level widget N at "/usr/share/gui/N/widget" and a child widget C of
// it at "/usr/share/gui/N/C/widget".
//
// Screen units: -1 (left, bottom) .. 1 (right, top), y up.  A widget's area
// is the rectangle whose top-left corner is its position, extending its
// width to the right and its height downwards.  getPos gives the world
// position, recomputed at most once per frame (after the widget was
// attached for drawing).
//
// A widget is created hidden.  It is drawn and hit while it and all its
// ancestors are shown and no exclusive or modal widget on its chain lies
// outside the focus (shouldRender).  Observers hear CHANGED, MOUSE_OVER,
// MOUSE_OUT and ACTION.
//
// Threads: main thread, except isVisible, which the input tick may call.

#include <atomic>
#include <cstdint>
#include <list>
#include <set>
#include <string>

#include "hxgui/hxobserver.h"
#include "kernel/nautoref.h"
#include "math/matrix.h"
#include "scene/nvisnode.h"

class hxGUIServer;
class n3DNode;
class nInputEvent;
class nSceneGraph2;

class hxWidget : public nVisNode {
public:
    // An int underneath, so that a number outside the four (from a script
    // or a subclass) is a value notify can report, not undefined behaviour.
    enum EventType : int {
        CHANGED = 0,
        MOUSE_OVER = 1,
        MOUSE_OUT = 2,
        ACTION = 3,
    };

    hxWidget();
    ~hxWidget() override;

    // Offered an input event by the GUI server (the focused widget first,
    // then up its parent chain); true when consumed.  The base takes none.
    virtual bool handleInput(nInputEvent* event);
    // The scene node's translation, relative to the parent widget.
    virtual void setPos(float x, float y);
    virtual void move(float dx, float dy);
    // Put the widget's origin where the GUI cursor is.
    virtual void placeUnderCursor();
    // The GUI server resolved this widget under the cursor.
    virtual bool getCursorIsOverMe();
    // Width and height in screen units (the base has no area).
    virtual void getSize(float* w, float* h);
    // World position of the top-left corner.
    virtual void getPos(float* x, float* y);
    // With recurse: whether this tree takes keyboard input (a shown child
    // that does); without: false.  Keyboard widgets say true.
    virtual bool takesInput(bool recurse);
    virtual void onFocus();
    virtual void onUnfocus();
    // Showing this widget needs the GUI cursor (from the next show/hide).
    virtual void setShowsCursor(bool b);
    virtual void attachObserver(hxObserver* o);
    virtual void detachObserver(hxObserver* o);
    // Tell every observer, in ascending address order.  A type outside
    // 0..3 is fatal.
    virtual void notify(EventType type);

    bool SaveCmds(nPersistServer* ps) override;
    // Reads the position (getPos), marks it for recomputation and adds the
    // widget to the scene.
    bool Attach(nSceneGraph2* sg) override;

    void show();
    void hide();
    void toggleVisibility();
    void showAll();
    void hideAll();
    // This widget's flag and every ancestor's are set.
    bool isVisible();
    void setExclusive(bool b) { exclusive = b; }
    bool isExclusive();
    void setModal(bool b) { modal = b; }
    bool isModal();
    void setFocusable(bool b) { focusable = b; }
    bool isFocusable() const { return focusable; }
    bool getHasFocus() const { return hasFocus; }
    // Ask the GUI server to focus (true) or unfocus (false) this widget.
    void setFocused(bool b);
    // Drawn regardless of exclusive and modal widgets, on top.
    void setOverlay(bool b);
    bool isOverlay() const { return overlay; }
    bool getShowsCursor() const { return showsCursor; }
    // Own shown flag (not the chain's).
    bool getVisibleFlag() const { return visible.load(); }

    // The parent widget, found by path (null when there is none or it is
    // gone).
    hxWidget* getParentWidget();
    void setParentWidget(hxWidget* parent);
    const std::string& getParentPath() const { return parentPath; }
    hxWidget* getTopLevelWidget();
    // w is a proper ancestor of this widget.
    bool isParent(hxWidget* w);
    // w is this widget or a descendant.
    bool contains(hxWidget* w);
    // The point lies strictly inside the drawn area.
    bool contains(float x, float y);
    // The deepest, front-most drawn widget under the point, or null.
    hxWidget* resolveWidget(float x, float y);
    // Render priorities n+1, n+2, ... depth-first; returns the last one.
    int doLayering(int n);
    bool shouldRender();
    void getExtents(float* left, float* top, float* right, float* bottom);
    // The scene node (null when the widget is not under an n3dnode).
    n3DNode* get3DNode();
    // Children, back (first) to front (last).
    const std::list<hxWidget*>& getChildren() const { return children; }
    // A number no other widget of this process has had.
    uint64_t getSerial() const { return serial; }
    // The scene node to release with the widget: the parent object, or,
    // once the widget has left the tree on its own, the scene node it left
    // (null when that node is on its way out as well).
    n3DNode* getOwnNode();

    // Remembers the scene node when the last reference goes, so that the
    // destructor can take the node (and the widget's children) with it.
    bool Release() override;

    static nKernelServer* kernelServer;

protected:
    hxGUIServer* gui();

    nAutoRef<hxGUIServer> _ref_gui;
    std::set<hxObserver*> observers;
    std::list<hxWidget*> children;
    std::string parentPath;
    bool exclusive = false;
    bool modal = false;
    bool focusable = true;
    std::atomic<bool> visible{false};
    bool hasFocus = false;
    bool overlay = false;
    bool showsCursor = false;
    bool matrixDirty = true;
    matrix44 worldMatrix;

private:
    void addChild(hxWidget* w);
    void removeChild(hxWidget* w);
    void updateMatrix();

    nAutoRef<hxWidget> parentRef;
    // The parent as a pointer, only for unlinking: a parent that goes
    // first clears it in its children.
    hxWidget* linkedParent = nullptr;
    n3DNode* leftNode = nullptr;
    uint64_t serial;
};

// True when o hangs in the name tree (its chain of parents reaches the
// root); false for null and for an object that has left it.  Any thread.
bool hxgui_in_name_tree(nRoot* o);

// The object a reference names when it is of class cls, else null.
template <class T>
T* hxgui_ref_as(nAutoRef<T>& ref, const char* cls) {
    nRoot* o = ref.getOrNull();
    return (o && o->IsA(cls)) ? static_cast<T*>(o) : nullptr;
}

bool n_hxwidget_init(nClass* cl, nKernelServer* ks);
void n_hxwidget_fini();
void* n_hxwidget_new();

#endif
