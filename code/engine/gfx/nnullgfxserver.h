#ifndef N_NULLGFXSERVER_H
#define N_NULLGFXSERVER_H
// nNullGfxServer ("nnullgfxserver"): a graphics server without a window.
// Every call does its bookkeeping (matrices, states, display size, frame
// count) and is recorded (see nGfxServer's call log); nothing is drawn.
// Trigger reports no events and stays true until RequestQuit or the script
// command "quit".  Screenshot writes a picture of the clear colour in the
// display mode's size.

#include "gfx/ngfxserver.h"

class nNullGfxServer : public nGfxServer {
public:
    nNullGfxServer();
    const char* GetBackendName() const override { return "null"; }

    static nKernelServer* kernelServer;
};

bool n_nullgfxserver_init(nClass* cl, nKernelServer* ks);
void* n_nullgfxserver_new();

#endif
