// The pitchvane package: the Doppler lesson's render handler, input
// handler, lesson model and graph widget, with their script commands.

#include "kernel/nkernelserver.h"
#include "pitchvane/pvapp.h"
#include "pitchvane/pvinputhandler.h"
#include "pitchvane/pvrenderhandler.h"
#include "pitchvane/pvwgraph.h"

namespace {

// ---- pvrenderhandler -------------------------------------------------------

void c_savegraph(void* o, nCmd* c) { n_self<pvRenderHandler>(o)->saveGraph(c->In()->GetS()); }

// Sets the class up for scripts in three steps: the static server pointer, which postRender needs
// to reach the file server; the base class by its script name, which has to match the C++ base;
// and the command table between BeginCmds and EndCmds. The other init functions here do the same.
bool n_pvrenderhandler_init(nClass* cl, nKernelServer* ks) {
    pvRenderHandler::kernelServer = ks;
    ks->AddClass("hxrenderhandler", cl);
    cl->BeginCmds();
    // In a signature the letter before the name is the result and those after it are the
    // arguments: v for none, s a string, f a float, b a bool. The handler has to read and write
    // just those, as c_savegraph reads one string.
    cl->AddCmd("v_savegraph_s", N_FOURCC('S', 'A', 'V', 'G'), c_savegraph);
    cl->EndCmds();
    return true;
}
void* n_pvrenderhandler_new() { return n_new_object<pvRenderHandler>(); }

// ---- pvinputhandler --------------------------------------------------------

void c_resetcam(void* o, nCmd*) { n_self<pvInputHandler>(o)->resetCamera(); }
void c_setcamlock(void* o, nCmd* c) { n_self<pvInputHandler>(o)->setCamLock(c->In()->GetB()); }
// An out-of-range distance is refused inside the class with a printed line; the script gets no
// result to test.
void c_setdistance(void* o, nCmd* c) { n_self<pvInputHandler>(o)->setDistance(c->In()->GetF()); }
void c_seturl(void* o, nCmd* c) { n_self<pvInputHandler>(o)->setUrl(c->In()->GetS()); }
void c_geturl(void* o, nCmd* c) { c->Out()->SetS(n_self<pvInputHandler>(o)->getUrl()); }

bool n_pvinputhandler_init(nClass* cl, nKernelServer* ks) {
    pvInputHandler::kernelServer = ks;
    ks->AddClass("hxinputhandler", cl);
    cl->BeginCmds();
    cl->AddCmd("v_resetcam_v", N_FOURCC('R', 'C', 'A', 'M'), c_resetcam);
    cl->AddCmd("v_setcamlock_b", N_FOURCC('S', 'C', 'L', 'K'), c_setcamlock);
    cl->AddCmd("v_setdistance_f", N_FOURCC('S', 'D', 'S', 'T'), c_setdistance);
    cl->AddCmd("v_seturl_s", N_FOURCC('S', 'U', 'R', 'L'), c_seturl);
    cl->AddCmd("s_geturl_v", N_FOURCC('G', 'U', 'R', 'L'), c_geturl);
    cl->EndCmds();
    return true;
}
void* n_pvinputhandler_new() { return n_new_object<pvInputHandler>(); }

// ---- pvapp -----------------------------------------------------------------

void c_toggletrial(void* o, nCmd*) { n_self<pvApp>(o)->toggleTrial(); }
// The speed kept can differ from the one given, as it is held to 95% of 340 m/s: 400 becomes 323.
// getvehiclespeed tells a script what was kept.
void c_setvehiclespeed(void* o, nCmd* c) { n_self<pvApp>(o)->setVehicleSpeed(c->In()->GetF()); }
void c_setcameratracksvehicle(void* o, nCmd* c) { n_self<pvApp>(o)->setCameraTracksVehicle(c->In()->GetB()); }
void c_setfrequency(void* o, nCmd* c) { n_self<pvApp>(o)->setFrequency(c->In()->GetF()); }
void c_getvehiclespeed(void* o, nCmd* c) { c->Out()->SetF(n_self<pvApp>(o)->getVehicleSpeed()); }
void c_getfrequency(void* o, nCmd* c) { c->Out()->SetF(n_self<pvApp>(o)->getFrequency()); }
void c_istrialrunning(void* o, nCmd* c) { c->Out()->SetB(n_self<pvApp>(o)->isTrialRunning()); }

bool n_pvapp_init(nClass* cl, nKernelServer* ks) {
    pvApp::kernelServer = ks;
    // The base is plain nroot, so the render handler finds this object by its path and tests the
    // class name before it casts.
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_toggletrial_v", N_FOURCC('T', 'T', 'R', 'L'), c_toggletrial);
    cl->AddCmd("v_setvehiclespeed_f", N_FOURCC('S', 'V', 'S', 'P'), c_setvehiclespeed);
    cl->AddCmd("v_setcameratracksvehicle_b", N_FOURCC('S', 'C', 'T', 'V'), c_setcameratracksvehicle);
    cl->AddCmd("v_setfrequency_f", N_FOURCC('S', 'F', 'R', 'Q'), c_setfrequency);
    cl->AddCmd("f_getvehiclespeed_v", N_FOURCC('G', 'V', 'S', 'P'), c_getvehiclespeed);
    cl->AddCmd("f_getfrequency_v", N_FOURCC('G', 'F', 'R', 'Q'), c_getfrequency);
    cl->AddCmd("b_istrialrunning_v", N_FOURCC('I', 'T', 'R', 'L'), c_istrialrunning);
    cl->EndCmds();
    return true;
}
void* n_pvapp_new() { return n_new_object<pvApp>(); }

}  // namespace

// extern "C" keeps the symbol's plain name, free of C++ mangling. The module names are also the
// class names that IsA tests: pvRenderHandler::app looks for "pvapp", so the two must change
// together.
extern "C" void n_addmodules(nKernelServer* ks) {
    ks->AddModule("pvrenderhandler", n_pvrenderhandler_init, nullptr, n_pvrenderhandler_new);
    ks->AddModule("pvinputhandler", n_pvinputhandler_init, nullptr, n_pvinputhandler_new);
    ks->AddModule("pvapp", n_pvapp_init, nullptr, n_pvapp_new);
    // The graph's two functions are defined in pvwgraph.cc with external linkage; the other three
    // pairs sit in the unnamed namespace above.
    ks->AddModule("pvwgraph", n_pvwgraph_init, nullptr, n_pvwgraph_new);
}

extern "C" void n_remmodules(nKernelServer*) {}
