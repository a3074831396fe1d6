#ifndef EW_PKG_H
#define EW_PKG_H
// The class functions of the echowalk package (one init, fini and new
// function per script class of ewclasses.h), for the package entry and for
// tests that register the classes in a kernel of their own.

class nClass;
class nKernelServer;

#define EW_CLASS(name, init, fini, create) \
    bool init(nClass* cl, nKernelServer* ks); \
    void fini(); \
    void* create();
#include "echowalk/ewclasses.h"
#undef EW_CLASS

#endif
