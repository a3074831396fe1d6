// The echowalk package: Echowalk's render and input handlers, the hub
// client and the partner link, the application with its avatars, the trial
// data server and the sound objects.  The classes are listed in
// ewclasses.h.

#include "echowalk/ewpkg.h"
#include "kernel/nkernelserver.h"

extern "C" void n_addmodules(nKernelServer* ks) {
#define EW_CLASS(name, init, fini, create) ks->AddModule(#name, init, fini, create);
#include "echowalk/ewclasses.h"
#undef EW_CLASS
}

extern "C" void n_remmodules(nKernelServer*) {}
