/*
 * Keeps a single fraction from 0 to 1 and derives both the value and the handle position from it.
 * Input and setters change only state and set layoutNeeded; the next Compute calls update, which
 * places the child windows, writes the label text and runs the script callback. Several changes
 * between two draws therefore give one callback with the last value. The two flags collect press
 * and drag end until that run. The cursor-over state, kept by the mouse over and out handlers,
 * decides how a press or release is treated.
 */
#include "hxgui/hxwslider.h"

#include <cstdio>

#include "hxgui/hxguiserver.h"
#include "hxgui/hxwlabel.h"
#include "hxgui/hxwwindow.h"
#include "input/ninputevent.h"
#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"
#include "script/nscriptserver.h"

nKernelServer* hxwSlider::kernelServer = nullptr;

namespace {
nClass* sliderClass = nullptr;

// Keeps fraction within 0..1. The first test is written negated because a comparison with NaN is
// false, so NaN ends up as 0 instead of passing through.
float clamp01(float f) {
    if (!(f > 0.0f)) return 0.0f;  // also for NaN
    if (f > 1.0f) return 1.0f;
    return f;
}
}  // namespace

hxwSlider::hxwSlider() : refScript("/sys/servers/script") { attachObserver(this); }

hxwSlider::~hxwSlider() { detachObserver(this); }

hxwWindow* hxwSlider::getTrack() { return hxgui_ref_as(refTrack, "hxwwindow"); }

hxwWindow* hxwSlider::getHandle() { return hxgui_ref_as(refHandle, "hxwwindow"); }

// Builds the track under the slider and the handle under the track, so the handle's position is
// relative to the track and not to the slider. If the GUI server or a child is missing it stops
// early, and the getters' null checks carry the rest.
void hxwSlider::Initialize() {
    hxWidget::Initialize();
    hxGUIServer* g = gui();
    if (!g) return;
    hxWidget* track = g->createWidgetNode(this, "track", "hxwwindow");
    if (!track) return;
    refTrack.set(track->GetFullName());
    static_cast<hxwWindow*>(track)->setColor(0.4f, 0.4f, 0.4f, 1.0f);
    track->show();
    hxWidget* handle = g->createWidgetNode(track, "handle", "hxwwindow");
    if (!handle) return;
    refHandle.set(handle->GetFullName());
    static_cast<hxwWindow*>(handle)->setColor(0.0f, 0.7f, 0.0f, 1.0f);
    handle->show();
    // Comes last because setSize sizes the two windows only when both references are set.
    setSize(0.55f, 0.15f);
}

bool hxwSlider::SaveCmds(nPersistServer* ps) { return hxWidget::SaveCmds(ps); }

// A square counts as vertical, since only w > h is horizontal. The handle takes a tenth of the
// long side and the track the other nine tenths: 0.55 x 0.15 gives a handle of 0.055 x 0.15 and a
// track of 0.495 x 0.015.
void hxwSlider::setSize(float w, float h) {
    vertical = !(w > h);
    width = w;
    height = h;
    hxwWindow* handle = getHandle();
    hxwWindow* track = getTrack();
    if (handle && track) {
        if (!vertical) {
            handle->setSize(0.1f * w, h);
            track->setSize(0.9f * w, 0.1f * h);
        } else {
            handle->setSize(w, 0.1f * h);
            track->setSize(0.1f * w, 0.9f * h);
        }
    }
    layoutNeeded = true;
}

void hxwSlider::getSize(float* w, float* h) {
    if (w) *w = width;
    if (h) *h = height;
}

void hxwSlider::setColor(float r, float g, float b) {
    if (hxwWindow* handle = getHandle()) handle->setColor(r, g, b, 1.0f);
}

// Keeps the fraction, not the value: a slider at 5 in 0..10 stands at 50 after setRange(0, 100).
// Set the range before the value.
void hxwSlider::setRange(float lo, float hi) {
    minimum = lo;
    maximum = hi;
    layoutNeeded = true;
}

void hxwSlider::setValue(float value) {
    float range = maximum - minimum;
    // A reversed range works too: with 10..0, the value 3 gives (3 - 10) / -10 = 0.7, and getValue
    // turns that back into 3.
    fraction = range == 0.0f ? 0.0f : clamp01((value - minimum) / range);
    layoutNeeded = true;
}

float hxwSlider::getValue() const { return minimum + (maximum - minimum) * fraction; }

bool hxwSlider::takesInput(bool) { return false; }

// Inverse of the layout in update: the handle's centre travels from 5% to 95% of the length. With
// a width of 0.5 and the cursor 0.25 from the left, (0.25 - 0.025) / 0.45 = 0.5. Positions beyond
// either end are clamped.
void hxwSlider::handleToCursor() {
    hxGUIServer* g = gui();
    if (!g) return;
    vector2 c = g->getCursorPos();
    float px, py;
    getPos(&px, &py);
    float pos, len;
    if (!vertical) {
        pos = c.x - px;
        len = width;
    } else {
        // y grows upwards and the origin is the top edge, so this is the cursor's height above the
        // bottom edge.
        pos = height - (py - c.y);
        len = height;
    }
    if (len > 0.0f) fraction = clamp01((pos - 0.05f * len) / (0.9f * len));
    layoutNeeded = true;
}

bool hxwSlider::handleInput(nInputEvent* e) {
    if (!e) return false;
    if (e->GetType() == N_INPUT_BUTTON_DOWN && e->GetButton() == 0) {
        // Set even when the cursor is elsewhere; only a press over the slider makes the handle
        // jump and counts as pressed.
        dragging = true;
        if (cursorOver) {
            handleToCursor();
            pressedFlag = true;
        }
        return true;
    }
    if (e->GetType() == N_INPUT_BUTTON_UP && e->GetButton() == 0) {
        if (dragging) {
            dragging = false;
            releasedFlag = true;
            // The value may not have changed since the last draw, but the callback must still hear
            // that the drag ended.
            layoutNeeded = true;
            if (cursorOver) {
                notify(ACTION);
            } else if (hxGUIServer* g = gui()) {
                // onMouseOut left the focus alone during the drag, so a release outside has to
                // give it up here.
                g->unfocus(this);
            }
        }
        return true;
    }
    if (dragging) {
        hxGUIServer* g = gui();
        if (g && g->getCursorHasMoved()) handleToCursor();
    }
    return false;
}

void hxwSlider::onMouseOver(hxWidget* w) {
    if (w != this) return;
    cursorOver = true;
}

// During a drag the slider keeps the focus, so the handle goes on following a cursor that has left
// it.
void hxwSlider::onMouseOut(hxWidget* w) {
    if (w != this) return;
    if (!dragging) {
        if (hxGUIServer* g = gui()) g->unfocus(this);
    }
    cursorOver = false;
}

void hxwSlider::Compute(nSceneGraph2* sg) {
    if (layoutNeeded) update();
    hxWidget::Compute(sg);
}

void hxwSlider::update() {
    // Cleared before the callback runs: a setter called by the script sets it again and gets its
    // own update at the next draw. A callback that calls setvalue every time thus runs at every
    // draw.
    layoutNeeded = false;
    hxwWindow* track = getTrack();
    hxwWindow* handle = getHandle();
    const float W = width, H = height, f = fraction;
    if (track && handle) {
        if (!vertical) {
            track->setPos(0.05f * W, -0.45f * H);
            // The track starts at 0.05 W, so subtracting it puts the handle's left edge at 0.9 W f
            // from the slider's edge: 0 at f = 0, 0.9 W at f = 1.
            handle->setPos(0.9f * W * f - 0.05f * W, 0.45f * H);
        } else {
            track->setPos(0.45f * W, -0.05f * H);
            // Relative to the slider the handle's top is at 0.9 H (f - 1): 0 at f = 1, and -0.9 H
            // at f = 0, where its bottom meets the slider's.
            handle->setPos(-0.45f * W, 0.9f * H * f - 0.85f * H);
        }
    }
    const float value = getValue();
    char text[64];
    // The cast drops the fraction instead of rounding: 7.9 is shown and reported as 7.
    if (intMode) snprintf(text, sizeof(text), "%i", (int)value);
    else snprintf(text, sizeof(text), "%2.2f", value);
    for (hxWidget* c : getChildren()) {
        if (c->IsA("hxwlabel") && c->GetParent() && std::string(c->GetParent()->GetName()) == "value") {
            static_cast<hxwLabel*>(c)->setText(text);
            break;
        }
    }
    if (!callback.empty()) {
        char num[64];
        if (intMode) snprintf(num, sizeof(num), " %i", (int)value);
        else snprintf(num, sizeof(num), " %f", value);
        std::string line = callback + num + (pressedFlag ? " true" : " false") + (releasedFlag ? " true" : " false");
        // Cleared before the script runs, and also when there is no script server, so a press or
        // drag end is reported at most once. A press on the slider and its release between two
        // draws arrive together as "true true".
        pressedFlag = false;
        releasedFlag = false;
        if (nScriptServer* script = refScript.getOrNull()) {
            // The callback may release the slider.
            nDeferReleaseScope defer(kernelServer);
            std::string result;
            script->Run(line, result);
        }
        return;
    }
    pressedFlag = false;
    releasedFlag = false;
}

namespace {

hxwSlider* self(void* o) { return n_self<hxwSlider>(o); }
// The arguments go into locals first because C++ does not fix the order in which call arguments
// are evaluated, and each GetF takes the next one.
void c_setsize(void* o, nCmd* c) {
    float w = c->In()->GetF();
    float h = c->In()->GetF();
    self(o)->setSize(w, h);
}
void c_setcolor(void* o, nCmd* c) {
    float r = c->In()->GetF(), g = c->In()->GetF(), b = c->In()->GetF();
    self(o)->setColor(r, g, b);
}
void c_setcallback(void* o, nCmd* c) { self(o)->setCallback(c->In()->GetS()); }
void c_setrange(void* o, nCmd* c) {
    float lo = c->In()->GetF();
    float hi = c->In()->GetF();
    self(o)->setRange(lo, hi);
}
void c_setvalue(void* o, nCmd* c) { self(o)->setValue(c->In()->GetF()); }
void c_setintmode(void* o, nCmd* c) { self(o)->setIntMode(c->In()->GetB()); }
void c_nudge(void* o, nCmd* c) { self(o)->nudge(c->In()->GetF()); }

}  // namespace

bool n_hxwslider_init(nClass* cl, nKernelServer* ks) {
    hxwSlider::kernelServer = ks;
    sliderClass = cl;
    ks->AddClass("hxwidget", cl);
    cl->BeginCmds();
    cl->AddCmd("v_setsize_ff", N_FOURCC('S', 'S', 'I', 'Z'), c_setsize);
    cl->AddCmd("v_setcolor_fff", N_FOURCC('S', 'C', 'L', 'R'), c_setcolor);
    cl->AddCmd("v_setcallback_s", N_FOURCC('S', 'M', 'C', 'B'), c_setcallback);
    cl->AddCmd("v_setrange_ff", N_FOURCC('S', 'R', 'N', 'G'), c_setrange);
    cl->AddCmd("v_setvalue_f", N_FOURCC('S', 'V', 'A', 'L'), c_setvalue);
    cl->AddCmd("v_setintmode_b", N_FOURCC('S', 'I', 'N', 'T'), c_setintmode);
    cl->AddCmd("v_nudge_f", N_FOURCC('N', 'U', 'G', 'E'), c_nudge);
    cl->EndCmds();
    return true;
}

void n_hxwslider_fini() {
    if (hxwSlider::kernelServer && sliderClass) hxwSlider::kernelServer->RemClass(sliderClass);
}

void* n_hxwslider_new() { return n_new_object<hxwSlider>(); }
