#ifndef HX_GUIINPUT_H
#define HX_GUIINPUT_H
// hxGuiInputHandler ("hxguiinputhandler"): an input handler for worlds
// whose only input is the in-world GUI (demos, menus before a world).
// Made at "/sys/handlers/input", driven by the render handler:
//
//   handleInput()  timer thread, every tick: the input server's Trigger,
//                  the GUI server's checkFocusRequest, then every event of
//                  the tick handed to the GUI server's handleInput (events
//                  it does not take are deleted), then FlushEvents.
//   trigger()      main thread: the input scripts (the base's).
//
// Without a GUI server at "/sys/servers/gui" it behaves like the base.

#include "hxcore/hxinputhandler.h"

class hxGuiInputHandler : public hxInputHandler {
public:
    hxGuiInputHandler();

    void handleInput() override;

    static nKernelServer* kernelServer;

private:
    nAutoRef<nRoot> refGui;
};

#endif
