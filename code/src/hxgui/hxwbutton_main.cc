/*
 * Turns pointer events into script calls and an ACTION notification, and shows the press by
 * sliding the face over its shadow. Initialize builds the three child widgets and stores their
 * paths; later operations look them up through those paths and do nothing, or give an empty
 * answer, when a child is missing. The button observes itself, so its own hover notifications
 * arrive in onMouseOver and onMouseOut, which keep cursorOver up to date. handleInput combines
 * that flag with pressed to decide whether a release counts as a click.
 */
#include "hxgui/hxwbutton.h"

#include "hxgui/hxguiserver.h"
#include "hxgui/hxwlabel.h"
#include "hxgui/hxwmenu.h"
#include "hxgui/hxwwindow.h"
#include "input/ninputevent.h"
#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "script/nscriptserver.h"

nKernelServer* hxwButton::kernelServer = nullptr;

namespace {
nClass* buttonClass = nullptr;
}  // namespace

hxwButton::hxwButton() : refScript("/sys/servers/script") { attachObserver(this); }

hxwButton::~hxwButton() { detachObserver(this); }

hxwWindow* hxwButton::getShadow() { return hxgui_ref_as(refShadow, "hxwwindow"); }
hxwWindow* hxwButton::getFace() { return hxgui_ref_as(refFace, "hxwwindow"); }
hxwLabel* hxwButton::getLabel() { return hxgui_ref_as(refLabel, "hxwlabel"); }

void hxwButton::Initialize() {
    hxWidget::Initialize();
    hxGUIServer* g = gui();
    if (!g) return;
    // Both windows must exist before either path is stored, so a failed creation leaves the
    // references unset and getShadow and getFace return null.
    hxWidget* shadow = g->createWidgetNode(this, "shadow", "hxwwindow");
    hxWidget* face = g->createWidgetNode(this, "window", "hxwwindow");
    if (!shadow || !face) return;
    refShadow.set(shadow->GetFullName());
    refFace.set(face->GetFullName());
    auto* s = static_cast<hxwWindow*>(shadow);
    s->setColor(0.1f, 0.1f, 0.2f, 0.5f);
    s->show();
    if (n3DNode* n = s->get3DNode()) {
        n->Tx(shadowOffset);
        n->Ty(-shadowOffset);
    }
    auto* f = static_cast<hxwWindow*>(face);
    f->setColor(0.0f, 0.7f, 0.0f, 1.0f);
    f->show();
    hxWidget* label = g->createWidgetNode(face, "label", "hxwlabel");
    if (!label) return;
    refLabel.set(label->GetFullName());
    auto* l = static_cast<hxwLabel*>(label);
    l->setSize(textSize);
    l->setText("Button");
    l->setCentered(true);
    l->show();
    // This comes last because setSize returns without effect unless shadow, face and label can all
    // be found.
    setSize(0.35f, 0.15f);
    hasChildren = false;
}

bool hxwButton::SaveCmds(nPersistServer* ps) { return hxWidget::SaveCmds(ps); }

void hxwButton::setSize(float w, float h) {
    hxwWindow* shadow = getShadow();
    hxwWindow* face = getFace();
    hxwLabel* label = getLabel();
    if (!shadow || !face || !label) return;
    shadow->setSize(w, h);
    face->setSize(w, h);
    float lw, lh;
    label->getSize(&lw, &lh);
    // Positions are top-left corners with y up, so centring vertically means going down by half
    // the height difference. With h = 0.15 and lh = 0.05, y is -0.05: the label covers -0.05 to
    // -0.10, around the face's middle at -0.075.
    label->setPos(w * 0.5f, lh * 0.5f - h * 0.5f);
    // The offset scales with the height (0.15 gives 0.015), and placeFace reads it later, so a
    // pressed face still lands exactly on the shadow after a resize.
    shadowOffset = h * 0.1f;
    shadow->setPos(shadowOffset, -shadowOffset);
}

void hxwButton::getSize(float* w, float* h) {
    if (hxwWindow* face = getFace()) {
        face->getSize(w, h);
        return;
    }
    if (w) *w = 0.0f;
    if (h) *h = 0.0f;
}

void hxwButton::setColor(float r, float g, float b) {
    if (hxwWindow* face = getFace()) face->setColor(r, g, b, 1.0f);
}

void hxwButton::setText(const char* text) {
    hxwLabel* label = getLabel();
    if (label) label->setText(text ? text : "");
    // The label is measured after its text is replaced, so the new size fits the new text, with
    // 0.02 added to the width and 0.01 to the height. Turning resizeToText on changes nothing
    // until the next setText.
    if (resizeToText && label) {
        float lw, lh;
        label->getSize(&lw, &lh);
        setSize(lw + 0.02f, lh + 0.01f);
    }
}

std::string hxwButton::getText() {
    hxwLabel* label = getLabel();
    return label ? label->getText() : std::string();
}

// The size is kept even without a label, because Initialize applies textSize to the label it
// creates. The button itself is not refitted here.
void hxwButton::setTextSize(float s) {
    textSize = s;
    if (hxwLabel* label = getLabel()) label->setSize(s);
}

void hxwButton::setCallback(std::string cb) { callback = cb; }
void hxwButton::setResizeToText(bool b) { resizeToText = b; }
// Only the path is kept, so getMenu looks the menu up on each call; a null menu stores an empty
// path.
void hxwButton::setMenu(hxwMenu* menu) { refMenu.set(menu ? menu->GetFullName() : std::string()); }
hxwMenu* hxwButton::getMenu() { return hxgui_ref_as(refMenu, "hxwmenu"); }
void hxwButton::setDefault(bool b) { defaultFlag = b; }
bool hxwButton::isDefault() { return defaultFlag; }
bool hxwButton::takesInput(bool) { return false; }

void hxwButton::placeFace(bool down) {
    if (hxwWindow* face = getFace()) {
        if (down) face->setPos(shadowOffset, -shadowOffset);
        else face->setPos(0.0f, 0.0f);
    }
}

// The suffix carries its own leading blank: "myproc" and " true" run as "myproc true". The
// script's result is dropped.
void hxwButton::runCallback(const char* suffix) {
    if (callback.empty()) return;
    nScriptServer* script = refScript.getOrNull();
    if (!script) return;
    std::string result;
    script->Run(callback + suffix, result);
}

bool hxwButton::handleInput(nInputEvent* e) {
    if (!e || e->GetButton() != 0) return false;
    if (e->GetType() != N_INPUT_BUTTON_DOWN && e->GetType() != N_INPUT_BUTTON_UP) return false;
    // The callback or an observer may release this button (a button that
    // closes its own menu): it stays until the next safe point.
    nDeferReleaseScope defer(kernelServer);
    if (e->GetType() == N_INPUT_BUTTON_DOWN) {
        placeFace(true);
        pressed = true;
        runCallback(" true");
        return true;
    }
    // Released: taken also when no press is pending.
    placeFace(false);
    // The flag is cleared before anything is notified or run, so a second release arriving
    // meanwhile does not report the same press again. Over the button the order is ACTION, then "
    // false"; away from it the focus is given up, then " false" runs, so each press gets its
    // closing call.
    if (pressed) {
        pressed = false;
        if (cursorOver) {
            notify(ACTION);
        } else if (hxGUIServer* g = gui()) {
            g->unfocus(this);
        }
        runCallback(" false");
    }
    return true;
}

void hxwButton::onMouseOver(hxWidget* w) {
    if (w != this) return;
    // When the cursor comes back with the press still pending, the face goes down again.
    placeFace(pressed);
    if (hxwLabel* label = getLabel()) label->setColor(0.4f, 0.4f, 0.5f);
    cursorOver = true;
}

void hxwButton::onMouseOut(hxWidget* w) {
    if (w != this) return;
    // Leaving during a press only raises the face: the focus and pressed stay, so that the release
    // can still be handled here. Without a press the focus is given up at once.
    if (pressed) {
        placeFace(false);
    } else if (hxGUIServer* g = gui()) {
        g->unfocus(this);
    }
    if (hxwLabel* label = getLabel()) label->setColor(hxwLabel::Color::Black);
    cursorOver = false;
}

namespace {

hxwButton* self(void* o) { return n_self<hxwButton>(o); }
void c_setsize(void* o, nCmd* c) {
    float w = c->In()->GetF();
    float h = c->In()->GetF();
    self(o)->setSize(w, h);
}
void c_setcolor(void* o, nCmd* c) {
    // Each declarator is evaluated completely before the next, so the arguments are read in the
    // order r, g, b.
    float r = c->In()->GetF(), g = c->In()->GetF(), b = c->In()->GetF();
    self(o)->setColor(r, g, b);
}
void c_setcallback(void* o, nCmd* c) { self(o)->setCallback(c->In()->GetS()); }
void c_setresizetotext(void* o, nCmd* c) { self(o)->setResizeToText(c->In()->GetB()); }
void c_settext(void* o, nCmd* c) { self(o)->setText(c->In()->GetS()); }

}  // namespace

bool n_hxwbutton_init(nClass* cl, nKernelServer* ks) {
    hxwButton::kernelServer = ks;
    buttonClass = cl;
    ks->AddClass("hxwidget", cl);
    cl->BeginCmds();
    cl->AddCmd("v_setsize_ff", N_FOURCC('S', 'S', 'I', 'Z'), c_setsize);
    cl->AddCmd("v_setcolor_fff", N_FOURCC('S', 'C', 'L', 'R'), c_setcolor);
    cl->AddCmd("v_setcallback_s", N_FOURCC('S', 'M', 'C', 'B'), c_setcallback);
    cl->AddCmd("v_setresizetotext_b", N_FOURCC('S', 'R', 'T', 'S'), c_setresizetotext);
    cl->AddCmd("v_settext_s", N_FOURCC('S', 'T', 'X', 'T'), c_settext);
    cl->EndCmds();
    return true;
}

void n_hxwbutton_fini() {
    if (hxwButton::kernelServer && buttonClass) hxwButton::kernelServer->RemClass(buttonClass);
}

void* n_hxwbutton_new() { return n_new_object<hxwButton>(); }
