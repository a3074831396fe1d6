#ifndef HX_INPUTHANDLER_H
#define HX_INPUTHANDLER_H
// hxInputHandler ("hxinputhandler"): the base of every application's input
// handler, made at "/sys/handlers/input".  The render handler drives it
// from both of its threads:
//
//   handleInput()  timer thread, every 10 ms tick (the render handler's
//                  in-tick flag is set): the input server's Trigger(0.0)
//                  collects the tick's events and buttons, then
//                  FlushEvents() throws the events away.  Subclasses read
//                  the events (getInputServer()) before they are flushed.
//   trigger()      main thread, every loop iteration, also while the loop
//                  is paused: the input server's RunScripts() runs the
//                  script lines that mappings produced.
//
// The input server at "/sys/servers/input" is required: using the handler
// without one ends the program with the null-reference report.  The two
// threads reach the input server without a lock of ours (it locks its own
// queues); two ticks never overlap.

#include "kernel/nautoref.h"
#include "kernel/nroot.h"

class nInputServer;

class hxInputHandler : public nRoot {
public:
    hxInputHandler();
    ~hxInputHandler() override;

    void Initialize() override;

    // Timer thread: collect and (here) discard the tick's input.
    virtual void handleInput();
    // Main thread: run the input scripts.
    virtual void trigger();
    // The input server (required).
    virtual nInputServer* getInputServer();

    static nKernelServer* kernelServer;

protected:
    nAutoRef<nInputServer> refInputServer;
};

bool n_hxinputhandler_init(nClass* cl, nKernelServer* ks);
void* n_hxinputhandler_new();

#endif
