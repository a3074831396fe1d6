// The curbwalk package: the street-crossing trainer's render handler, input
// handler, street scenario, vehicle and data server, with their script
// commands.

#include "curbwalk/cwapp.h"
#include "curbwalk/cwdataserver.h"
#include "curbwalk/cwinputhandler.h"
#include "curbwalk/cwrenderhandler.h"
#include "curbwalk/cwvehicle.h"
#include "kernel/nkernelserver.h"

namespace {

// ---- cwrenderhandler -------------------------------------------------------

bool n_cwrenderhandler_init(nClass* cl, nKernelServer* ks) {
    // Each init function in this file does the same two things: it stores the kernel in its
    // class's static pointer and attaches the class under its C++ base by that base's script name.
    cwRenderHandler::kernelServer = ks;
    ks->AddClass("hxrenderhandler", cl);
    // An empty pair: the class adds no commands of its own to those of hxrenderhandler.
    cl->BeginCmds();
    cl->EndCmds();
    return true;
}
// The new object leaves as a void pointer, so the type is lost here. The command handlers below
// get theirs back through n_self, which has to name the class that was made.
void* n_cwrenderhandler_new() { return n_new_object<cwRenderHandler>(); }

// ---- cwinputhandler --------------------------------------------------------

void c_setcamfree(void* o, nCmd* c) { n_self<cwInputHandler>(o)->setCameraFree(c->In()->GetB()); }
void c_setcamheight(void* o, nCmd* c) { n_self<cwInputHandler>(o)->setCameraHeight(c->In()->GetF()); }

bool n_cwinputhandler_init(nClass* cl, nKernelServer* ks) {
    cwInputHandler::kernelServer = ks;
    ks->AddClass("hxinputhandler", cl);
    cl->BeginCmds();
    // The command string carries its signature: result type, name, argument type, with v for
    // nothing. Scripts use the middle part alone, as "/app.setnumlanes 2" does for
    // v_setnumlanes_i. The last letter must agree with what the handler reads, here b with GetB.
    cl->AddCmd("v_setcamfree_b", N_FOURCC('S', 'C', 'A', 'F'), c_setcamfree);
    cl->AddCmd("v_setcamheight_f", N_FOURCC('S', 'C', 'H', 'T'), c_setcamheight);
    cl->EndCmds();
    return true;
}
void* n_cwinputhandler_new() { return n_new_object<cwInputHandler>(); }

// ---- cwapp -----------------------------------------------------------------

// A refused setting is the command's error.
void c_setnumlanes(void* o, nCmd* c) {
    // The refusal text is read straight after the failed call and becomes the result of the
    // script's command. For "/app.setnumlanes 0" the run fails with the full sentence that the
    // application also logs.
    cwApp* a = n_self<cwApp>(o);
    if (!a->setNumLanes(c->In()->GetI())) c->SetError(a->getRefusal());
}
// The argument is an amount for one lane, while the application reports the product with the
// lanes: 3 on a two-lane road reads back as 6.
void c_settrafficamount(void* o, nCmd* c) {
    cwApp* a = n_self<cwApp>(o);
    if (!a->setTrafficAmount(c->In()->GetF())) c->SetError(a->getRefusal());
}
// The value arrives as a float, so a script's 1e300 is already infinity here and is refused as
// such.
void c_settrafficspeed(void* o, nCmd* c) {
    cwApp* a = n_self<cwApp>(o);
    if (!a->setTrafficSpeed(c->In()->GetF())) c->SetError(a->getRefusal());
}
// Beyond the three settings: the same traffic every run (demos and tests),
// and the amount taken (lanes x A).
void c_setseed(void* o, nCmd* c) { n_self<cwApp>(o)->setSeed((uint32_t)c->In()->GetI()); }
// The answer is the total over the lanes and not the figure last set: after 0.5 on two lanes it is
// 1.
void c_gettrafficamount(void* o, nCmd* c) { c->Out()->SetF(n_self<cwApp>(o)->getTrafficAmount()); }

bool n_cwapp_init(nClass* cl, nKernelServer* ks) {
    cwApp::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_setnumlanes_i", N_FOURCC('S', 'N', 'L', 'N'), c_setnumlanes);
    cl->AddCmd("v_settrafficamount_f", N_FOURCC('S', 'T', 'A', 'M'), c_settrafficamount);
    cl->AddCmd("v_settrafficspeed_f", N_FOURCC('S', 'T', 'S', 'P'), c_settrafficspeed);
    // The signed argument is cast to uint32_t in the handler, so a negative seed wraps: -1 becomes
    // 4294967295.
    cl->AddCmd("v_setseed_i", N_FOURCC('S', 'S', 'E', 'D'), c_setseed);
    cl->AddCmd("f_gettrafficamount_v", N_FOURCC('G', 'T', 'A', 'M'), c_gettrafficamount);
    cl->EndCmds();
    return true;
}
void* n_cwapp_new() { return n_new_object<cwApp>(); }

// ---- cwvehicle -------------------------------------------------------------

bool n_cwvehicle_init(nClass* cl, nKernelServer* ks) {
    // The vehicle's clock goes through this pointer and reads time 0 while it is null, which would
    // leave the vehicle standing.
    cwVehicle::kernelServer = ks;
    ks->AddClass("n3dnode", cl);
    cl->BeginCmds();
    cl->EndCmds();
    return true;
}
void* n_cwvehicle_new() { return n_new_object<cwVehicle>(); }

// ---- cwdataserver ----------------------------------------------------------

// The waypoint record for a teacher's script: a walk toward a target starts
// and ends.
void c_wayptstart(void* o, nCmd* c) { n_self<cwDataServer>(o)->waypt_start(c->In()->GetF()); }
// The two floats differ in meaning: the start takes the distance to the target in feet, the end
// takes the feet walked since the last counted footstep.
void c_wayptend(void* o, nCmd* c) { n_self<cwDataServer>(o)->waypt_end(c->In()->GetF()); }

bool n_cwdataserver_init(nClass* cl, nKernelServer* ks) {
    cwDataServer::kernelServer = ks;
    ks->AddClass("hxdata", cl);
    cl->BeginCmds();
    cl->AddCmd("v_wayptstart_f", N_FOURCC('W', 'P', 'S', 'T'), c_wayptstart);
    cl->AddCmd("v_wayptend_f", N_FOURCC('W', 'P', 'E', 'N'), c_wayptend);
    cl->EndCmds();
    return true;
}
void* n_cwdataserver_new() { return n_new_object<cwDataServer>(); }

}  // namespace

// The strings are the class names the rest of the program relies on: kernel->New makes objects by
// them, and checks such as IsA("cwapp") in the render handler compare with them. C linkage keeps
// the function's name unmangled.
extern "C" void n_addmodules(nKernelServer* ks) {
    ks->AddModule("cwrenderhandler", n_cwrenderhandler_init, nullptr, n_cwrenderhandler_new);
    ks->AddModule("cwinputhandler", n_cwinputhandler_init, nullptr, n_cwinputhandler_new);
    ks->AddModule("cwapp", n_cwapp_init, nullptr, n_cwapp_new);
    ks->AddModule("cwvehicle", n_cwvehicle_init, nullptr, n_cwvehicle_new);
    ks->AddModule("cwdataserver", n_cwdataserver_init, nullptr, n_cwdataserver_new);
}

// Empty: nothing registered by n_addmodules is taken back here.
extern "C" void n_remmodules(nKernelServer*) {}
