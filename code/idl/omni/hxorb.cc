/*
 * Puts an ORB into the engine's name tree so that scripts can start and poll it, and gives
 * path-based access to the matrices of 3D nodes. Each script command goes through a small handler
 * that casts the object and calls an hxOrb method. The nOrb member answers for start and
 * readiness, while the outcome of a name service attempt is kept apart in lastError. The scene
 * methods look the node up again on each call and hold no node pointer.
 */
#include "hxorb.h"

#include "kernel/nkernelserver.h"
#include "math/matrix.h"
#include "scene/n3dnode.h"

hxOrb::hxOrb() = default;

hxOrb::~hxOrb() { orb.shutdown(true); }

CosNaming::NamingContextExt_ptr hxOrb::getRootNamingContext() {
    // The _var releases the first reference on return; _narrow yields a new one that the caller
    // must release, as connectToNameService does through its own _var.
    CosNaming::NamingContext_var root = orb.getRootNamingContext();
    return CosNaming::NamingContextExt::_narrow(root);
}

std::string hxOrb::getStatus() const {
    // A failed name service attempt sits in lastError and does not change this status.
    if (!orb.getStartError().empty()) return "error";
    return orb.isInitialized() ? "initialized" : "starting";
}

std::string hxOrb::getError() const { return lastError.empty() ? orb.getStartError() : lastError; }

bool hxOrb::connectToNameService() {
    try {
        CosNaming::NamingContextExt_var root = getRootNamingContext();
        if (CORBA::is_nil(root)) {
            lastError = "BAD_PARAM_NotANamingContext";
            return false;
        }
        lastError.clear();
        return true;
    } catch (const CORBA::TRANSIENT&) {
        // TRANSIENT derives from Exception, so its handler has to come first to give this failure
        // its own name.
        lastError = "TRANSIENT_ConnectFailed";
    } catch (const CORBA::Exception& e) {
        lastError = e._name();
    }
    return false;
}

namespace {

hxOrb* self(void* o) { return n_self<hxOrb>(o); }
// The result of runOrb is dropped, so a script learns of a failed start by polling getstatus.
void c_runorb(void* o, nCmd*) { self(o)->runOrb(); }
void c_getstatus(void* o, nCmd* c) { c->Out()->SetS(self(o)->getStatus()); }
void c_getinitialized(void* o, nCmd* c) { c->Out()->SetS(self(o)->isInitialized() ? "true" : "false"); }
void c_geterror(void* o, nCmd* c) { c->Out()->SetS(self(o)->getError()); }
void c_connecttonameservice(void* o, nCmd*) { self(o)->connectToNameService(); }

bool n_hxorb_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_runorb_v", N_FOURCC('R', 'U', 'N', 'O'), c_runorb);
    cl->AddCmd("s_getstatus_v", N_FOURCC('G', 'S', 'T', 'A'), c_getstatus);
    cl->AddCmd("s_getinitialized_v", N_FOURCC('G', 'I', 'N', 'I'), c_getinitialized);
    cl->AddCmd("s_geterror_v", N_FOURCC('G', 'E', 'R', 'R'), c_geterror);
    cl->AddCmd("v_connecttonameservice_v", N_FOURCC('C', 'N', 'N', 'S'), c_connecttonameservice);
    cl->EndCmds();
    return true;
}

void* n_hxorb_new() { return n_new_object<hxOrb>(); }

n3DNode* node(nKernelServer* kernel, const std::string& path) {
    nRoot* o = kernel ? kernel->Lookup(path.c_str()) : nullptr;
    // The class test guards the static_cast: an object of another class counts as no node.
    return (o && o->IsA("n3dnode")) ? static_cast<n3DNode*>(o) : nullptr;
}

}  // namespace

void hxOrbRegister(nKernelServer* kernel) { kernel->AddModule("hxorb", n_hxorb_init, nullptr, n_hxorb_new); }

bool ewKernelScene::makeNode(const std::string& path) {
    if (node(kernel, path)) return true;
    return kernel && kernel->NewNoFail("n3dnode", path.c_str()) != nullptr;
}

bool ewKernelScene::getMatrix(const std::string& path, float m[16]) {
    n3DNode* n = node(kernel, path);
    if (!n) return false;
    matrix44 mat = n->GetM();
    // Row by row: m[7] is row 1, column 3. setMatrix uses the same order, so a matrix survives the
    // round trip.
    for (int i = 0; i < 16; ++i) m[i] = mat.m[i / 4][i % 4];
    return true;
}

bool ewKernelScene::setMatrix(const std::string& path, const float m[16]) {
    n3DNode* n = node(kernel, path);
    if (!n) return false;
    matrix44 mat;
    for (int i = 0; i < 16; ++i) mat.m[i / 4][i % 4] = m[i];
    n->M(mat);
    return true;
}

bool ewKernelScene::setX(const std::string& path, float x) {
    n3DNode* n = node(kernel, path);
    if (!n) return false;
    n->Tx(x);
    return true;
}
