#ifndef HX_WSLIDER_H
#define HX_WSLIDER_H
// hxwSlider ("hxwslider"): a number set by dragging a handle along a track
// with mouse button 0.  Horizontal when wider than high, else vertical
// (the value then grows upwards).  Value = minimum + (maximum - minimum) x
// fraction; default 0..10 at 5, shown and reported as an integer.
//
// A child label whose scene node is named "value" shows the value.  After
// every change the next draw runs the callback (a script command prefix
// written by the world's author) with the value and two flags: whether a
// press landed on the slider and whether a drag ended since the last run,
// e.g. "volume 7 true false".
//
// Main thread only.

#include <string>

#include "hxgui/hxobserver.h"
#include "hxgui/hxwidget.h"
#include "kernel/nautoref.h"

class hxwWindow;
class nScriptServer;

class hxwSlider : public hxWidget, public hxObserver {
public:
    hxwSlider();
    ~hxwSlider() override;

    void Initialize() override;
    bool SaveCmds(nPersistServer* ps) override;
    void Compute(nSceneGraph2* sg) override;
    bool handleInput(nInputEvent* event) override;
    void getSize(float* w, float* h) override;
    bool takesInput(bool recurse) override;
    void onMouseOver(hxWidget* w) override;
    void onMouseOut(hxWidget* w) override;

    void setSize(float w, float h);
    void setColor(float r, float g, float b);
    void setRange(float minimum, float maximum);
    // A range of no width holds its minimum.
    void setValue(float value);
    float getValue() const;
    void nudge(float delta) { setValue(getValue() + delta); }
    void setIntMode(bool b) {
        intMode = b;
        layoutNeeded = true;
    }
    void setCallback(std::string cb) { callback = cb; }

    // Inspection (tools and tests).
    float getFraction() const { return fraction; }
    bool isVertical() const { return vertical; }
    bool isDragging() const { return dragging; }
    hxwWindow* getTrack();
    hxwWindow* getHandle();

    static nKernelServer* kernelServer;

private:
    void handleToCursor();
    void update();

    nAutoRef<nScriptServer> refScript;
    nAutoRef<hxwWindow> refHandle;
    nAutoRef<hxwWindow> refTrack;
    float width = 0.5f;
    float height = 0.2f;
    float fraction = 0.5f;
    float minimum = 0.0f;
    float maximum = 10.0f;
    bool dragging = false;
    bool vertical = false;
    bool cursorOver = false;
    bool intMode = true;
    bool layoutNeeded = true;
    bool pressedFlag = false;
    bool releasedFlag = false;
    std::string callback;
};

bool n_hxwslider_init(nClass* cl, nKernelServer* ks);
void n_hxwslider_fini();
void* n_hxwslider_new();

#endif
