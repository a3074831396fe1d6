// The rwnodes package: Rollway's scene nodes and the in-world chat.  The classes are listed in
// rwnodesclasses.h.

#include "kernel/nkernelserver.h"
#include "rwnodes/rwchat.h"
#include "rwnodes/rwlandmark.h"
#include "rwnodes/rwlandmarkrecords.h"

extern "C" void n_addmodules(nKernelServer* ks) {
#define RWNODES_CLASS(name, init, create) ks->AddModule(#name, init, nullptr, create);
#include "rwnodes/rwnodesclasses.h"
#undef RWNODES_CLASS
}

extern "C" void n_remmodules(nKernelServer*) {}
