#ifndef N_CONSERVER_H
#define N_CONSERVER_H
// nConServer ("nconserver" at "/sys/servers/console"): the engine console.
// Frame loops call Render() once per frame after the scene and the GUI.
// While it is open ("open", "toggle") it shades the bottom quarter of the
// view; the log itself goes to the terminal and the run log.

#include <atomic>

#include "kernel/nautoref.h"
#include "kernel/nroot.h"

class nGfxServer;

class nConServer : public nRoot {
public:
    nConServer();

    // Per-frame step (main thread).
    void Render();
    void Open() { open = true; }
    void Close() { open = false; }
    void Toggle() { open = !open; }
    bool IsOpen() const { return open.load(); }
    // Frames rendered since the console was made.
    int GetNumFrames() const { return frames; }

    static nKernelServer* kernelServer;

private:
    nAutoRef<nGfxServer> refGfx;
    std::atomic<bool> open{false};
    int frames = 0;
};

bool n_conserver_init(nClass* cl, nKernelServer* ks);
void* n_conserver_new();

#endif
