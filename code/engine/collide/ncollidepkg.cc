// The ncollide package: the collide server classes and their script
// commands.

#include <string>
#include <vector>

#include "collide/ncollidecontext.h"
#include "collide/ncollideobject.h"
#include "collide/ncollideserver.h"
#include "collide/ncollideshape.h"
#include "file/nfileserver2.h"
#include "kernel/nkernelserver.h"
#include "math/vector.h"
#include "script/nscriptserver.h"
#include "time/ntimeserver.h"

namespace {

nCollideServer* self(void* o) { return n_self<nCollideServer>(o); }

void warnf(const std::string& msg) { n_warn(msg.c_str()); }

// Looks a context up for the commands below. The warning is given here, so callers only have to
// test for null and return their empty result.
nCollideContext* context(nCollideServer* s, const char* name) {
    nCollideContext* c = s->FindNamedContext(name);
    if (!c) warnf(std::string("nCollideServer: unknown collide context '") + name + "'");
    return c;
}

// Finds an object by context name and object name. Either lookup can fail, each with its own
// warning, and both failures come back as null.
nCollideObject* object(nCollideServer* s, const char* ctx, const char* name) {
    nCollideContext* c = context(s, ctx);
    if (!c) return nullptr;
    nCollideObject* o = c->FindObject(name);
    if (!o) warnf(std::string("nCollideServer: no collide object '") + name + "' in context '" + ctx + "'");
    return o;
}

// The time stamp for every move made by a command. Without a kernel server or a time server it
// stays at 0.0, so objects can still be placed.
double now() {
    nKernelServer* ks = nCollideServer::kernelServer;
    return (ks && ks->GetTimeServer()) ? ks->GetTimeServer()->GetTime() : 0.0;
}

void n_begincollclasses(void* o, nCmd*) { self(o)->BeginCollClasses(); }
void n_addcollclass(void* o, nCmd* c) { self(o)->AddCollClass(c->In()->GetS()); }
void n_endcollclasses(void* o, nCmd*) { self(o)->EndCollClasses(); }
void n_begincolltypes(void* o, nCmd*) { self(o)->BeginCollTypes(); }
void n_addcolltype(void* o, nCmd* c) {
    // Each In() yields the next argument, so the reads must follow the order of the command's
    // signature. They stand in separate statements because C++ does not fix the order in which the
    // arguments of one call are evaluated.
    const char* a = c->In()->GetS();
    const char* b = c->In()->GetS();
    const char* t = c->In()->GetS();
    nCollType type;
    if (!nCollTypeFromString(t, type)) {
        warnf(std::string("nCollideServer: unknown collision type '") + t + "' (ignore, quick, contact or exact)");
        return;
    }
    self(o)->AddCollType(a, b, type);
}
void n_endcolltypes(void* o, nCmd*) { self(o)->EndCollTypes(); }
void n_querycollclass(void* o, nCmd* c) { c->Out()->SetI(self(o)->QueryCollClass(c->In()->GetS())); }
void n_querycolltype(void* o, nCmd* c) {
    const char* a = c->In()->GetS();
    const char* b = c->In()->GetS();
    c->Out()->SetS(nCollTypeToString(self(o)->QueryCollType(a, b)));
}

void n_newcontext(void* o, nCmd* c) { self(o)->NewNamedContext(c->In()->GetS()); }
void n_releasecontext(void* o, nCmd* c) { c->Out()->SetB(self(o)->ReleaseNamedContext(c->In()->GetS())); }

// Makes a named object with a class and a shape. The context, the name and the class are checked
// before a shape is asked for, and the object is made only after the mesh has loaded, so a failure
// leaves no half-built object in the context.
bool addObject(nCollideServer* s, const char* ctxName, const char* name, const char* cls, const char* file) {
    nCollideContext* ctx = context(s, ctxName);
    if (!ctx) return false;
    if (ctx->FindObject(name)) {
        warnf(std::string("nCollideServer: collide object '") + name + "' exists in context '" + ctxName + "'");
        return false;
    }
    nCollClass cl = s->QueryCollClass(cls);
    if (cl == COLLCLASS_NONE) return false;
    // NewShape hands over one reference even when the shape existed before, so each way out below
    // has to release it exactly once.
    nCollideShape* shape = s->NewShape(file);
    nFileServer2* fs = nCollideServer::kernelServer ? nCollideServer::kernelServer->GetFileServer() : nullptr;
    // A mesh that an earlier object loaded under the same name is used again without reading the
    // file. When loading fails and nobody else holds the shape, the release deletes it, and a
    // later call with that name starts afresh.
    if (!shape->IsLoaded() && !shape->Load(fs, file)) {
        s->ReleaseShape(shape);
        return false;
    }
    nCollideObject* obj = ctx->NewObject();
    obj->SetName(name);
    obj->SetCollClass(cl);
    obj->SetShape(shape);
    // For a new mesh the count goes from 1 (NewShape) to 2 (SetShape) and back to 1 here.
    // Releasing before SetShape would delete the shape while it is still needed.
    s->ReleaseShape(shape);  // the object holds its own reference
    obj->Transform(now(), matrix44());
    ctx->AddObject(obj);
    return true;
}

void n_addobject(void* o, nCmd* c) {
    const char* ctxName = c->In()->GetS();
    const char* name = c->In()->GetS();
    const char* cls = c->In()->GetS();
    const char* file = c->In()->GetS();
    c->Out()->SetB(addObject(self(o), ctxName, name, cls, file));
}

void n_releaseobject(void* o, nCmd* c) {
    const char* ctxName = c->In()->GetS();
    const char* name = c->In()->GetS();
    nCollideObject* obj = object(self(o), ctxName, name);
    c->Out()->SetB(obj != nullptr);
    // The object is released through the context it belongs to, which also destroys it, so obj
    // must not be used after this.
    if (obj) obj->GetContext()->ReleaseObject(obj);
}

void n_setposition(void* o, nCmd* c) {
    const char* ctxName = c->In()->GetS();
    const char* name = c->In()->GetS();
    // The initialisers of one declaration run from left to right, so x, y and z take the arguments
    // in that order.
    float x = c->In()->GetF(), y = c->In()->GetF(), z = c->In()->GetF();
    nCollideObject* obj = object(self(o), ctxName, name);
    if (!obj) return;
    // Works on a copy of the matrix in which only the translation changes, so rotation and scale
    // stay. Going through Transform also renews the time stamp.
    matrix44 m = obj->GetTransform();
    m.set_translation(vector3(x, y, z));
    obj->Transform(now(), m);
}

// Rotation in degrees, about x, then y, then z; the position is kept.
void n_setrotation(void* o, nCmd* c) {
    const char* ctxName = c->In()->GetS();
    const char* name = c->In()->GetS();
    float x = c->In()->GetF(), y = c->In()->GetF(), z = c->In()->GetF();
    nCollideObject* obj = object(self(o), ctxName, name);
    if (!obj) return;
    // Starts from a new matrix rather than the object's own, so the angles replace the earlier
    // rotation instead of adding to it. A scale in the old matrix is lost; only its position is
    // carried over.
    matrix44 m;
    m.rotate_x(n_deg2rad(x));
    m.rotate_y(n_deg2rad(y));
    m.rotate_z(n_deg2rad(z));
    m.set_translation(obj->GetTransform().pos_component());
    obj->Transform(now(), m);
}

void n_collide(void* o, nCmd* c) {
    nCollideContext* ctx = context(self(o), c->In()->GetS());
    // An unknown context answers 0, the same as a context without collisions; only the warning
    // tells them apart.
    c->Out()->SetI(ctx ? ctx->Collide() : 0);
}

// Joins object names into one script list. With both set, report i fills words 2i and 2i + 1. A
// null object adds an empty word, so the later pairs keep their places.
std::string names(nCollideReport** r, int n, bool both) {
    std::vector<std::string> words;
    for (int i = 0; i < n; ++i) {
        words.push_back(r[i]->co1 ? r[i]->co1->GetName() : std::string());
        if (both) words.push_back(r[i]->co2 ? r[i]->co2->GetName() : std::string());
    }
    return nScriptServer::MergeWords(words);
}

void n_getcollisions(void* o, nCmd* c) {
    nCollideContext* ctx = context(self(o), c->In()->GetS());
    if (!ctx) {
        c->Out()->SetS("");
        return;
    }
    nCollideReport** r = nullptr;
    int n = ctx->GetAllCollisions(r);
    c->Out()->SetS(names(r, n, true));
}

std::string lineCheck(nCollideServer* s, const char* ctxName, const std::string& cls, const float* v) {
    nCollideContext* ctx = context(s, ctxName);
    if (!ctx) return std::string();
    nCollClass cl = COLLCLASS_NONE;
    if (!cls.empty()) {
        // A class that is named but not declared ends the check with no hits. Passing its
        // COLLCLASS_NONE on would make a misspelt name act like the empty class name.
        cl = s->QueryCollClass(cls.c_str());
        if (cl == COLLCLASS_NONE) return std::string();
    }
    nCollideReport** r = nullptr;
    // v holds the first point in v[0] to v[2] and the second in v[3] to v[5]. A line check leaves
    // co2 null, hence only the first name of each report is listed.
    int n = ctx->LineCheck(line3(vector3(v[0], v[1], v[2]), vector3(v[3], v[4], v[5])), COLLTYPE_EXACT, cl, r);
    return names(r, n, false);
}

void n_linecheck(void* o, nCmd* c) {
    const char* ctxName = c->In()->GetS();
    std::string cls = c->In()->GetS();
    float v[6];
    for (float& f : v) f = c->In()->GetF();
    c->Out()->SetS(lineCheck(self(o), ctxName, cls, v));
}

bool server_init(nClass* cl, nKernelServer* ks) {
    nCollideServer::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    // The letters before the name give the result and those after it the arguments:
    // i_querycollclass_s takes one string and answers an integer, and v stands for none. Each
    // handler has to read and write exactly what its string declares.
    cl->AddCmd("v_begincollclasses_v", N_FOURCC('B', 'C', 'C', 'L'), n_begincollclasses);
    cl->AddCmd("v_addcollclass_s", N_FOURCC('A', 'C', 'C', 'L'), n_addcollclass);
    cl->AddCmd("v_endcollclasses_v", N_FOURCC('E', 'C', 'C', 'L'), n_endcollclasses);
    cl->AddCmd("v_begincolltypes_v", N_FOURCC('B', 'C', 'T', 'Y'), n_begincolltypes);
    cl->AddCmd("v_addcolltype_sss", N_FOURCC('A', 'C', 'T', 'Y'), n_addcolltype);
    cl->AddCmd("v_endcolltypes_v", N_FOURCC('E', 'C', 'T', 'Y'), n_endcolltypes);
    cl->AddCmd("i_querycollclass_s", N_FOURCC('Q', 'C', 'C', 'L'), n_querycollclass);
    cl->AddCmd("s_querycolltype_ss", N_FOURCC('Q', 'C', 'T', 'Y'), n_querycolltype);
    cl->AddCmd("v_newcontext_s", N_FOURCC('N', 'C', 'T', 'X'), n_newcontext);
    cl->AddCmd("b_releasecontext_s", N_FOURCC('R', 'C', 'T', 'X'), n_releasecontext);
    cl->AddCmd("b_addobject_ssss", N_FOURCC('A', 'O', 'B', 'J'), n_addobject);
    cl->AddCmd("b_releaseobject_ss", N_FOURCC('R', 'O', 'B', 'J'), n_releaseobject);
    cl->AddCmd("v_setposition_ssfff", N_FOURCC('S', 'P', 'O', 'S'), n_setposition);
    cl->AddCmd("v_setrotation_ssfff", N_FOURCC('S', 'R', 'O', 'T'), n_setrotation);
    cl->AddCmd("i_collide_s", N_FOURCC('C', 'O', 'L', 'L'), n_collide);
    cl->AddCmd("s_getcollisions_s", N_FOURCC('G', 'C', 'O', 'L'), n_getcollisions);
    cl->AddCmd("s_linecheck_ssffffff", N_FOURCC('L', 'C', 'H', 'K'), n_linecheck);
    cl->EndCmds();
    return true;
}
void* server_new() { return n_new_object<nCollideServer>(); }

bool opcode_init(nClass* cl, nKernelServer* ks) {
    // This static hides the inherited one of the same name. The helpers above read
    // nCollideServer::kernelServer, which server_init sets, not this one.
    nOpcodeServer::kernelServer = ks;
    ks->AddClass("ncollideserver", cl);
    // The block adds no commands of its own. The class is registered with ncollideserver as its
    // parent, and the handlers work on the nCollideServer part of the object.
    cl->BeginCmds();
    cl->EndCmds();
    return true;
}
void* opcode_new() { return n_new_object<nOpcodeServer>(); }

}  // namespace

extern "C" void n_addmodules(nKernelServer* ks) {
    ks->AddModule("ncollideserver", server_init, nullptr, server_new);
    ks->AddModule("nopcodeserver", opcode_init, nullptr, opcode_new);
}

extern "C" void n_remmodules(nKernelServer*) {}
