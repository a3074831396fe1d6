/*
 * Moves each tick's input events from the input server to the GUI server. handleInput triggers the
 * input server, lets the GUI server look at its focus buttons, then takes the events out of the
 * list one by one and hands them over. The rest registers the class with the kernel.
 */
#include "hxgui/hxguiinput.h"

#include "hxgui/hxguiserver.h"
#include "input/ninputevent.h"
#include "input/ninputserver.h"
#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"

nKernelServer* hxGuiInputHandler::kernelServer = nullptr;

hxGuiInputHandler::hxGuiInputHandler() : refGui("/sys/servers/gui") {}

void hxGuiInputHandler::handleInput() {
    nInputServer* input = getInputServer();
    input->Trigger(0.0);
    hxGUIServer* gui = nullptr;
    nRoot* o = refGui.getOrNull();
    if (o && o->IsA("hxguisrv")) gui = static_cast<hxGUIServer*>(o);
    if (gui) gui->checkFocusRequest();
    nInputEvent* e = input->FirstEvent();
    while (e) {
        // Fetched first: once e is unlinked and handed over or deleted, it can no longer lead to
        // its successor.
        nInputEvent* next = input->NextEvent(e);
        input->UnlinkEvent(e);
        if (!gui || !gui->handleInput(e)) delete e;
        e = next;
    }
    input->FlushEvents();
}

namespace {
bool init(nClass* cl, nKernelServer* ks) {
    hxGuiInputHandler::kernelServer = ks;
    ks->AddClass("hxinputhandler", cl);
    cl->BeginCmds();
    cl->EndCmds();
    return true;
}
void* create() { return n_new_object<hxGuiInputHandler>(); }
}  // namespace

extern "C" void n_addmodules(nKernelServer* ks) { ks->AddModule("hxguiinputhandler", init, nullptr, create); }

extern "C" void n_remmodules(nKernelServer*) {}
