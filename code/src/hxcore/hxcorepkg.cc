// The hxcore package: the frame loop of the applications (render handler,
// input handler base, proximity nodes, head tracker, collision manager and
// picking).  The classes are listed in hxcoreclasses.h.

#include "hxcore/hxcollisionmgr.h"
#include "hxcore/hxinputhandler.h"
#include "hxcore/hxpickserver.h"
#include "hxcore/hxproximity.h"
#include "hxcore/hxrenderhandler.h"
#include "hxcore/hxtracker.h"
#include "kernel/nkernelserver.h"

extern "C" void n_addmodules(nKernelServer* ks) {
#define HXCORE_CLASS(name, init, create) ks->AddModule(#name, init, nullptr, create);
#include "hxcore/hxcoreclasses.h"
#undef HXCORE_CLASS
}

extern "C" void n_remmodules(nKernelServer*) {}
