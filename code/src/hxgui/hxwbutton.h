#ifndef HX_WBUTTON_H
#define HX_WBUTTON_H
// hxwButton ("hxwbutton"): a push button: a half-transparent shadow, a
// coloured face and a centred text label (child widgets "shadow",
// "window" and "window/label").
//
// Mouse button 0 pressed on the button runs the script callback with
// " true" appended, released runs it with " false"; a release while the
// cursor is still over the button notifies ACTION.  The callback is a
// script command prefix written by the world's author (for example
// "myproc"), run as a line.  Default size 0.35 x 0.15, face green, text
// "Button" in black, 0.05 high.
//
// Main thread only.

#include <string>

#include "hxgui/hxobserver.h"
#include "hxgui/hxwidget.h"
#include "kernel/nautoref.h"

class hxwLabel;
class hxwMenu;
class hxwWindow;
class nScriptServer;

class hxwButton : public hxWidget, public hxObserver {
public:
    hxwButton();
    ~hxwButton() override;

    virtual void setCallback(std::string cb);
    virtual void setResizeToText(bool b);
    virtual void setMenu(hxwMenu* menu);
    virtual hxwMenu* getMenu();
    virtual void setDefault(bool b);
    virtual bool isDefault();

    // Builds the shadow, face and label.
    void Initialize() override;
    bool SaveCmds(nPersistServer* ps) override;
    bool handleInput(nInputEvent* event) override;
    void getSize(float* w, float* h) override;
    bool takesInput(bool recurse) override;
    void onMouseOver(hxWidget* w) override;
    void onMouseOut(hxWidget* w) override;

    void setSize(float w, float h);
    void setColor(float r, float g, float b);
    void setText(const char* text);
    std::string getText();
    void setTextSize(float s);
    float getTextSize() const { return textSize; }
    void setHasChildren(bool b) { hasChildren = b; }
    bool getHasChildren() const { return hasChildren; }
    const std::string& getCallback() const { return callback; }
    bool isPressed() const { return pressed; }
    bool isCursorOver() const { return cursorOver; }
    float getShadowOffset() const { return shadowOffset; }

    hxwWindow* getShadow();
    hxwWindow* getFace();
    hxwLabel* getLabel();

    static nKernelServer* kernelServer;

private:
    void runCallback(const char* suffix);
    void placeFace(bool down);

    nAutoRef<nScriptServer> refScript;
    // The children and the owner menu, by path.
    nAutoRef<hxwWindow> refShadow;
    nAutoRef<hxwWindow> refFace;
    nAutoRef<hxwLabel> refLabel;
    nAutoRef<hxwMenu> refMenu;
    bool defaultFlag = false;
    bool pressed = false;
    bool cursorOver = false;
    bool hasChildren = false;
    bool resizeToText = false;
    float shadowOffset = 0.015f;
    float textSize = 0.05f;
    std::string callback;
};

bool n_hxwbutton_init(nClass* cl, nKernelServer* ks);
void n_hxwbutton_fini();
void* n_hxwbutton_new();

#endif
