// Script interface of srrenderhandler, and the showroom package's entry.

#include "kernel/nkernelserver.h"
#include "showroom/srrenderhandler.h"

namespace {

nClass* srClass = nullptr;

void c_setscene(void* o, nCmd* c) { n_self<srRenderHandler>(o)->setScene(c->In()->GetStr()); }

bool n_srrenderhandler_init(nClass* cl, nKernelServer* ks) {
    // Kept because n_srrenderhandler_fini() is handed no kernel server; it needs this pointer and
    // srClass to remove the class again.
    srRenderHandler::kernelServer = ks;
    srClass = cl;
    ks->AddClass("hxrenderhandler", cl);
    cl->BeginCmds();
    // The prototype reads result, name, arguments: v for no result and s for one string, which
    // c_setscene takes with its single GetStr().
    cl->AddCmd("v_setscene_s", N_FOURCC('S', 'S', 'C', 'N'), c_setscene);
    cl->EndCmds();
    return true;
}

void n_srrenderhandler_fini() {
    if (srRenderHandler::kernelServer && srClass) srRenderHandler::kernelServer->RemClass(srClass);
    srClass = nullptr;
}

void* n_srrenderhandler_new() { return n_new_object<srRenderHandler>(); }

}  // namespace

extern "C" void n_addmodules(nKernelServer* ks) {
    ks->AddModule("srrenderhandler", n_srrenderhandler_init, n_srrenderhandler_fini, n_srrenderhandler_new);
}

extern "C" void n_remmodules(nKernelServer*) {}
