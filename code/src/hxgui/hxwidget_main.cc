/*
 * Keeps the widget tree and answers from it where a widget is, whether it is drawn and which one
 * lies under a point. Upward walks resolve the parent by path, so a vanished parent reads as none;
 * downward walks use the plain pointers in children, which setParentWidget and the destructor keep
 * correct. World positions come from a cached matrix that Attach marks stale and getPos rebuilds
 * on demand. Focus and the need for a cursor are passed on to the GUI server, whose focus widget
 * in turn decides what shouldRender lets through.
 */
#include "hxgui/hxwidget.h"

#include <string>
#include <vector>

#include "hxgui/hxguiserver.h"
#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"
#include "scene/n3dnode.h"
#include "scene/nscenegraph2.h"

nKernelServer* hxWidget::kernelServer = nullptr;

void hxObserver::onChanged(hxWidget*) {}
void hxObserver::onMouseOver(hxWidget*) {}
void hxObserver::onMouseOut(hxWidget*) {}
void hxObserver::onAction(hxWidget*) {}

namespace {

nClass* widgetClass = nullptr;
std::atomic<uint64_t> nextSerial{1};

}  // namespace

bool hxgui_in_name_tree(nRoot* o) {
    nKernelServer* ks = nKernelServer::ks;
    if (!ks || !o) return false;
    // The lock is held for the whole walk, so the chain is read under the kernel's mutex. It is
    // recursive: a caller already holding it can call this.
    std::lock_guard<std::recursive_mutex> lock(ks->GetMutex());
    nRoot* root = ks->GetRoot();
    for (nRoot* x = o; x; x = x->GetParent()) {
        if (x == root) return true;
    }
    return false;
}

// The atomic increment gives each widget its own serial even if threads create them at the same
// time.
hxWidget::hxWidget() : _ref_gui("/sys/servers/gui"), serial(nextSerial.fetch_add(1)) {}

hxWidget::~hxWidget() {
    // Unlinking from the parent comes first, so its list never keeps a pointer to a destroyed
    // widget.
    if (linkedParent) linkedParent->removeChild(this);
    linkedParent = nullptr;
    if (hxGUIServer* g = gui()) {
        // A shown widget that needed the cursor gives its share back.
        if (visible.load() && showsCursor) g->widgetNeedsCursorHidden();
        g->removeWidget(this, true);
    }
    // The children are not deleted here. Clearing their back pointer keeps their own destructors
    // from calling removeChild on a parent that is gone.
    for (hxWidget* c : children) c->linkedParent = nullptr;
    children.clear();
}

bool hxWidget::Release() {
    // A count of 1 means this call drops the last reference. The node is noted now, while
    // GetParent still leads to it, and only if it hangs in the name tree.
    if (GetRefCount() == 1) {
        n3DNode* n = get3DNode();
        leftNode = (n && hxgui_in_name_tree(n)) ? n : nullptr;
    }
    return nVisNode::Release();
}

n3DNode* hxWidget::getOwnNode() {
    n3DNode* n = get3DNode();
    if (n) return n;
    if (leftNode && !leftNode->IsReleased() && hxgui_in_name_tree(leftNode)) return leftNode;
    return nullptr;
}

hxGUIServer* hxWidget::gui() { return hxgui_ref_as(_ref_gui, "hxguisrv"); }

n3DNode* hxWidget::get3DNode() {
    nRoot* p = GetParent();
    if (!p || !p->IsA("n3dnode")) return nullptr;
    return static_cast<n3DNode*>(p);
}

// ---------------------------------------------------------------------------
// Virtual operations

bool hxWidget::handleInput(nInputEvent*) { return false; }

// Only the node's translation changes; the cached world matrix is not marked stale. If it was
// current, getPos keeps giving the old position until Attach marks it.
void hxWidget::setPos(float x, float y) {
    if (n3DNode* n = get3DNode()) {
        n->Tx(x);
        n->Ty(y);
    }
}

void hxWidget::move(float dx, float dy) {
    if (n3DNode* n = get3DNode()) {
        vector3 t = n->GetT();
        n->Tx(t.x + dx);
        n->Ty(t.y + dy);
    }
}

void hxWidget::placeUnderCursor() {
    hxGUIServer* g = gui();
    if (!g) return;
    vector2 c = g->getCursorPos();
    setPos(c.x, c.y);
}

bool hxWidget::getCursorIsOverMe() {
    hxGUIServer* g = gui();
    return g && g->getCurrentResolvedWidget() == this;
}

void hxWidget::getSize(float* w, float* h) {
    if (w) *w = 0.0f;
    if (h) *h = 0.0f;
}

void hxWidget::getPos(float* x, float* y) {
    if (matrixDirty) updateMatrix();
    vector3 p = worldMatrix.pos_component();
    if (x) *x = p.x;
    if (y) *y = p.y;
}

// A child counts when its own class or something below it takes input, its flag is set and its
// parent chain is shown. One such child is enough.
bool hxWidget::takesInput(bool recurse) {
    if (!recurse) return false;
    for (hxWidget* c : children) {
        if (!c->takesInput(true) || !c->visible.load()) continue;
        hxWidget* p = c->getParentWidget();
        if (!p || p->isVisible()) return true;
    }
    return false;
}

void hxWidget::onFocus() { hasFocus = true; }
void hxWidget::onUnfocus() { hasFocus = false; }
void hxWidget::setShowsCursor(bool b) { showsCursor = b; }
// The set ignores a second attach of the same observer, so each is told once per notification. The
// pointers are not owned.
void hxWidget::attachObserver(hxObserver* o) {
    if (o) observers.insert(o);
}
void hxWidget::detachObserver(hxObserver* o) { observers.erase(o); }

void hxWidget::notify(EventType type) {
    if (observers.empty()) return;
    int t = (int)type;
    if (t < 0 || t > 3) {
        std::string msg = "Unhandled GUI Event Type: " + std::to_string(t) + "\n";
        n_error_at("hxwidget_main", 86, msg.c_str());
    }
    // An observer may attach or detach observers while we walk: walk a
    // copy and skip those that left meanwhile.
    std::vector<hxObserver*> copy(observers.begin(), observers.end());
    for (hxObserver* o : copy) {
        // The membership test compares addresses only, so an observer that was detached and
        // destroyed by an earlier one is skipped without being touched. One attached during the
        // walk is not in the copy and first hears the next notification.
        if (!observers.count(o)) continue;
        switch (t) {
            case CHANGED: o->onChanged(this); break;
            case MOUSE_OVER: o->onMouseOver(this); break;
            case MOUSE_OUT: o->onMouseOut(this); break;
            case ACTION: o->onAction(this); break;
        }
    }
}

bool hxWidget::SaveCmds(nPersistServer* ps) {
    if (!nVisNode::SaveCmds(ps)) return false;
    // The command ids must match those registered in n_hxwidget_init, since saved state is
    // expressed as these script commands. SHOW and HIDE take no argument: the choice of command
    // carries the flag.
    if (nCmd* cmd = ps->GetCmd(this, visible.load() ? N_FOURCC('S', 'H', 'O', 'W') : N_FOURCC('H', 'I', 'D', 'E')))
        ps->PutCmd(cmd);
    if (nCmd* cmd = ps->GetCmd(this, N_FOURCC('S', 'E', 'X', 'C'))) {
        cmd->In()->SetB(exclusive);
        ps->PutCmd(cmd);
    }
    if (nCmd* cmd = ps->GetCmd(this, N_FOURCC('S', 'M', 'D', 'L'))) {
        cmd->In()->SetB(modal);
        ps->PutCmd(cmd);
    }
    return true;
}

bool hxWidget::Attach(nSceneGraph2* sg) {
    if (!sg) n_barf("sg", "hxwidget_main", 50);
    float x, y;
    // A stale matrix is refreshed first and then marked stale again, so the next getPos after this
    // recomputes it and sees moves made in between. The coordinates themselves are not used.
    getPos(&x, &y);
    matrixDirty = true;
    return nVisNode::Attach(sg);
}

// ---------------------------------------------------------------------------
// Visibility

void hxWidget::show() {
    if (n3DNode* n = get3DNode()) n->SetActive(true);
    // Only a change from hidden to shown reports to the GUI server, so calling show twice asks for
    // the cursor once. hide has the matching test.
    if (!visible.load()) {
        visible.store(true);
        if (showsCursor) {
            if (hxGUIServer* g = gui()) g->widgetNeedsCursorShown();
        }
    }
}

void hxWidget::hide() {
    // The focus is given up while the widget still counts as visible, and also when it was hidden
    // already.
    if (hxGUIServer* g = gui()) g->unfocus(this);
    if (n3DNode* n = get3DNode()) n->SetActive(false);
    if (visible.load()) {
        visible.store(false);
        if (showsCursor) {
            if (hxGUIServer* g = gui()) g->widgetNeedsCursorHidden();
        }
    }
}

void hxWidget::toggleVisibility() {
    // This asks about the whole chain, not the widget's own flag: below a hidden parent it takes
    // the show branch, even if the flag is set.
    if (isVisible()) hide();
    else show();
}

void hxWidget::showAll() {
    show();
    // Walking a copy keeps the loop valid if showing a child changes the list.
    std::vector<hxWidget*> copy(children.begin(), children.end());
    for (hxWidget* c : copy) c->showAll();
}

void hxWidget::hideAll() {
    hide();
    std::vector<hxWidget*> copy(children.begin(), children.end());
    for (hxWidget* c : copy) c->hideAll();
}

bool hxWidget::isVisible() {
    for (hxWidget* w = this; w; w = w->getParentWidget()) {
        if (!w->visible.load()) return false;
    }
    return true;
}

bool hxWidget::isExclusive() {
    for (hxWidget* w = this; w; w = w->getParentWidget()) {
        if (w->exclusive) return true;
    }
    return false;
}

bool hxWidget::isModal() {
    for (hxWidget* w = this; w; w = w->getParentWidget()) {
        if (w->modal) return true;
    }
    return false;
}

void hxWidget::setFocused(bool b) {
    hxGUIServer* g = gui();
    if (!g) return;
    if (b) g->focus(this);
    else g->unfocus(this);
}

void hxWidget::setOverlay(bool b) {
    overlay = b;
    if (b) {
        if (n3DNode* n = get3DNode()) n->SetRenderPri(10000);
    }
}

// ---------------------------------------------------------------------------
// The widget tree

hxWidget* hxWidget::getParentWidget() {
    // An empty path marks a top-level widget. The class test guards the cast, since the path could
    // name an object of another kind.
    if (parentPath.empty()) return nullptr;
    nRoot* o = parentRef.getOrNull();
    if (!o || !o->IsA(widgetClass)) return nullptr;
    return static_cast<hxWidget*>(o);
}

void hxWidget::setParentWidget(hxWidget* parent) {
    // A null parent or the widget itself is ignored and the old link stays.
    if (!parent || parent == this) return;
    // Leaving the old parent first keeps the widget in at most one child list. Being appended to
    // the new one makes it the front-most child.
    if (linkedParent) linkedParent->removeChild(this);
    parentPath = parent->GetFullName();
    parentRef.set(parentPath);
    parent->addChild(this);
    matrixDirty = true;
}

void hxWidget::addChild(hxWidget* w) {
    children.push_back(w);
    w->linkedParent = this;
}

void hxWidget::removeChild(hxWidget* w) {
    children.remove(w);
    if (w->linkedParent == this) w->linkedParent = nullptr;
}

hxWidget* hxWidget::getTopLevelWidget() {
    hxWidget* w = this;
    // A chain longer than any real tree means a cycle: stop there.
    for (int guard = 0; guard < 4096; ++guard) {
        hxWidget* p = w->getParentWidget();
        if (!p) break;
        w = p;
    }
    return w;
}

bool hxWidget::isParent(hxWidget* w) {
    if (!w) return false;
    for (hxWidget* p = getParentWidget(); p; p = p->getParentWidget()) {
        if (p == w) return true;
    }
    return false;
}

// Searches down through the child pointers, while isParent climbs by path.
bool hxWidget::contains(hxWidget* w) {
    if (!w) return false;
    if (w == this) return true;
    for (hxWidget* c : children) {
        if (c->contains(w)) return true;
    }
    return false;
}

bool hxWidget::contains(float x, float y) {
    if (!shouldRender()) return false;
    float px, py, w, h;
    getPos(&px, &py);
    getSize(&w, &h);
    // The height is subtracted because y points up. At (0.2, 0.5) with size 0.35 x 0.15 the area
    // is 0.2 < x < 0.55 and 0.35 < y < 0.5. Points on the edge are outside, and a widget without
    // area contains none.
    return px < x && x < px + w && py - h < y && y < py;
}

hxWidget* hxWidget::resolveWidget(float x, float y) {
    if (!shouldRender() || !contains(x, y)) return nullptr;
    // Walked backwards because the last child is the front-most. Children are tried only once the
    // point is inside this widget, so a part of a child sticking out of its parent is not hit.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (hxWidget* r = (*it)->resolveWidget(x, y)) return r;
    }
    return this;
}

// With n = 0, a widget with two children, the first having one of its own, gets 1, the first child
// 2, the grandchild 3 and the second child 4; the result is 4. A caller passes that on to the next
// tree so that it lies in front.
int hxWidget::doLayering(int n) {
    if (n3DNode* node = get3DNode()) node->SetRenderPri(n + 1);
    int m = n + 1;
    for (hxWidget* c : children) m = c->doLayering(m);
    return m;
}

// Climbs from the widget to its top-level ancestor, and the first rule that decides ends the walk.
// For a label next to a focused button in a plain window, the label's step decides nothing; the
// window contains the focus, so the label is drawn. If the focus is exclusive, the label's own
// step already returns false.
bool hxWidget::shouldRender() {
    hxGUIServer* g = nullptr;
    for (hxWidget* w = this; w;) {
        if (!w->visible.load()) return false;
        hxWidget* p = w->getParentWidget();
        // Checks the rest of the chain at once, so an early true further down cannot pass over a
        // hidden ancestor.
        if (p && !p->isVisible()) return false;
        if (!g) g = gui();
        if (!g) {
            n_printf("********bad***********\n");
            return false;
        }
        // Tested before the focus rules, so they cannot hide an overlay widget, nor a descendant
        // whose own steps let the walk get this far.
        if (w->overlay) return true;
        // W's own flags here: its ancestors get their turn further up.
        hxWidget* f = g->getCurrentFocusWidget();
        if (f) {
            if (w->contains(f)) return true;
            if (w->isParent(f)) return true;
            if (w->exclusive || w->modal) return false;
            if (f->isExclusive()) return false;
        } else if (w->exclusive || w->modal) {
            return false;
        }
        if (!p) return true;
        w = p;
    }
    return true;
}

void hxWidget::getExtents(float* left, float* top, float* right, float* bottom) {
    float x, y, w, h;
    getPos(&x, &y);
    getSize(&w, &h);
    if (left) *left = x;
    if (top) *top = y;
    if (right) *right = x + w;
    if (bottom) *bottom = y - h;
}

void hxWidget::updateMatrix() {
    matrix44 parentM;
    if (hxWidget* p = getParentWidget()) {
        // A stale parent is rebuilt first, recursively up the tree; otherwise the child would be
        // placed relative to where the parent was earlier.
        if (p->matrixDirty) p->updateMatrix();
        parentM = p->worldMatrix;
    }
    matrix44 nodeM;
    if (n3DNode* n = get3DNode()) nodeM = n->GetM();
    worldMatrix = nodeM * parentM;
    matrixDirty = false;
}

// ---------------------------------------------------------------------------
// Script commands

namespace {

hxWidget* self(void* o) { return n_self<hxWidget>(o); }

void c_show(void* o, nCmd*) { self(o)->show(); }
void c_hide(void* o, nCmd*) { self(o)->hide(); }
void c_togglevis(void* o, nCmd*) { self(o)->toggleVisibility(); }
void c_isvis(void* o, nCmd* c) { c->Out()->SetB(self(o)->isVisible()); }
void c_showall(void* o, nCmd*) { self(o)->showAll(); }
void c_hideall(void* o, nCmd*) { self(o)->hideAll(); }
void c_setexclusive(void* o, nCmd* c) { self(o)->setExclusive(c->In()->GetB()); }
void c_setmodal(void* o, nCmd* c) { self(o)->setModal(c->In()->GetB()); }
void c_center(void* o, nCmd*) {
    float w, h;
    self(o)->getSize(&w, &h);
    // Puts the middle of the rectangle on the parent's origin: a size of 0.35 x 0.15 gives the
    // corner (-0.175, 0.075). For a top-level widget whose origin is the screen's, that is the
    // screen centre.
    self(o)->setPos(-0.5f * w, 0.5f * h);
}
void c_setfocusable(void* o, nCmd* c) { self(o)->setFocusable(c->In()->GetB()); }
void c_setfocused(void* o, nCmd* c) { self(o)->setFocused(c->In()->GetB()); }
void c_setshowscursor(void* o, nCmd* c) { self(o)->setShowsCursor(c->In()->GetB()); }

}  // namespace

bool n_hxwidget_init(nClass* cl, nKernelServer* ks) {
    hxWidget::kernelServer = ks;
    // getParentWidget tests against this class pointer, so it has to be set before any parent is
    // looked up.
    widgetClass = cl;
    ks->AddClass("nvisnode", cl);
    cl->BeginCmds();
    cl->AddCmd("v_show_v", N_FOURCC('S', 'H', 'O', 'W'), c_show);
    cl->AddCmd("v_hide_v", N_FOURCC('H', 'I', 'D', 'E'), c_hide);
    cl->AddCmd("v_togglevis_v", N_FOURCC('T', 'V', 'I', 'S'), c_togglevis);
    cl->AddCmd("b_isvis_v", N_FOURCC('I', 'S', 'V', 'S'), c_isvis);
    cl->AddCmd("v_showall_v", N_FOURCC('S', 'A', 'L', 'L'), c_showall);
    cl->AddCmd("v_hideall_v", N_FOURCC('H', 'A', 'L', 'L'), c_hideall);
    cl->AddCmd("v_setexclusive_b", N_FOURCC('S', 'E', 'X', 'C'), c_setexclusive);
    cl->AddCmd("v_setmodal_b", N_FOURCC('S', 'M', 'D', 'L'), c_setmodal);
    cl->AddCmd("v_center_v", N_FOURCC('C', 'N', 'T', 'R'), c_center);
    cl->AddCmd("v_setfocusable_b", N_FOURCC('S', 'F', 'B', 'L'), c_setfocusable);
    cl->AddCmd("v_setfocused_b", N_FOURCC('S', 'F', 'C', 'D'), c_setfocused);
    cl->AddCmd("v_setshowscursor_b", N_FOURCC('S', 'S', 'C', 'U'), c_setshowscursor);
    cl->EndCmds();
    return true;
}

void n_hxwidget_fini() {
    // The test lets this run without effect when init was never called.
    if (hxWidget::kernelServer && widgetClass) hxWidget::kernelServer->RemClass(widgetClass);
}

void* n_hxwidget_new() { return n_new_object<hxWidget>(); }
