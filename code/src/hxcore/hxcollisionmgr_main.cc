/*
 * Owns the collide contexts and the hierarchies in them, and passes collision reports on to
 * handlers, functions and script procedures. Registrations go through structural, which runs them
 * at once or queues them while trigger is dispatching. A hierarchy under construction calls back
 * into createCollObj, which records the object's owner; dispatch later uses that record to turn
 * the two objects of a report into two hierarchies. Each frame trigger updates the hierarchies,
 * collides the contexts, dispatches their reports and then runs the queue. The callback tables are
 * keyed by context pointer, so removing a context must clear its entries in them.
 */
#include "hxcore/hxcollisionmgr.h"

#include <algorithm>
#include <locale>
#include <sstream>

#include "collide/ncollidecontext.h"
#include "collide/ncollideobject.h"
#include "collide/ncollideserver.h"
#include "collide/ncollideshape.h"
#include "collide/ngfxcollidedrawer.h"
#include "file/nfileserver2.h"
#include "gfx/ngfxserver.h"
#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"
#include "script/nscriptserver.h"

nKernelServer* hxCollisionMgr::kernelServer = nullptr;

namespace {

const char* const kSource = "hxcollisionmgr_main";

// The constructor registers these with the collide server, and addHierarchy accepts a class name
// only if it is listed here. The spelling must stay "hxcollobj" + side + type, since addHierarchy
// composes it that way.
const char* const kClasses[] = {"hxcollobj1exact", "hxcollobj2exact", "hxcollobj1quick", "hxcollobj2quick"};

void warn(int line, const std::string& msg) { n_warn_at(kSource, line, msg.c_str()); }

// A number as a standard output stream writes it by default: "%g" with six
// significant digits, in the C locale.
std::string number(double v) {
    // For example 0.1234567 becomes "0.123457" and 1234567 becomes "1.23457e+06". The classic
    // locale keeps the decimal point a point and adds no digit grouping, whatever the global
    // locale is, so a script can read the word as a number.
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << v;
    return s.str();
}

}  // namespace

// Uses the collide server already in the name tree, or makes one, and then declares to it the
// collision classes and how pairs of them behave.
hxCollisionMgr::hxCollisionMgr()
    : refCollide("/sys/servers/collide"),
      refFile("/sys/servers/file2"),
      refScript("/sys/servers/script"),
      refGfx("/sys/servers/gfx") {
    for (nAutoRefBase* r : {(nAutoRefBase*)&refCollide, (nAutoRefBase*)&refFile, (nAutoRefBase*)&refScript,
                            (nAutoRefBase*)&refGfx})
        r->setowner("hxCollisionMgr");
    nKernelServer* ks = nKernelServer::ks;
    // NewNoFail is reached only when the lookup finds nothing, so a collide server made earlier
    // under that path is kept.
    if (!ks || (!ks->Lookup("/sys/servers/collide") &&
                !ks->NewNoFail("nopcodeserver", "/sys/servers/collide", "nroot"))) {
        n_error_at(kSource, __LINE__, "Tried to create nopcodeserver at /sys/servers/collide and failed");
    }
    nCollideServer* cs = refCollide.get();
    cs->BeginCollClasses();
    for (const char* c : kClasses) cs->AddCollClass(c);
    cs->EndCollClasses();
    cs->BeginCollTypes();
    // Pairs on one side are ignored and pairs across the sides collide, by triangles for exact and
    // by spheres for quick. No entry pairs an exact class with a quick one. The classes are
    // declared first because these entries refer to them by name.
    cs->AddCollType("hxcollobj1exact", "hxcollobj1exact", COLLTYPE_IGNORE);
    cs->AddCollType("hxcollobj2exact", "hxcollobj2exact", COLLTYPE_IGNORE);
    cs->AddCollType("hxcollobj1exact", "hxcollobj2exact", COLLTYPE_EXACT);
    cs->AddCollType("hxcollobj1quick", "hxcollobj1quick", COLLTYPE_IGNORE);
    cs->AddCollType("hxcollobj2quick", "hxcollobj2quick", COLLTYPE_IGNORE);
    cs->AddCollType("hxcollobj1quick", "hxcollobj2quick", COLLTYPE_QUICK);
    cs->EndCollTypes();
}

hxCollisionMgr::~hxCollisionMgr() {
    // The collide server may have gone first, and its contexts with it.
    nCollideServer* cs = refCollide.getOrNull();
    // dropHierarchy erases from hierarchies, which would invalidate the iterator of a loop over
    // that map, so the pointers are copied out first.
    std::vector<hxCollHierarchy*> all;
    for (auto& [h, c] : hierarchies) all.push_back(h);
    for (hxCollHierarchy* h : all) {
        if (cs) {
            dropHierarchy(h);
        } else {
            // Without the server the objects and shapes are not touched; deleting a hierarchy
            // frees just its own names and maps.
            delete h;
        }
    }
    if (cs) {
        // Contexts go after the hierarchies, because dropHierarchy releases each object through
        // its context.
        for (auto& [name, ctx] : contexts) cs->ReleaseContext(ctx);
    }
}

// Saves the context names, their script procedures and the two enable flags as commands that
// rebuild them on loading. Hierarchies, handlers, plain functions and the recursion setting are
// not written, so the application has to set these up again.
bool hxCollisionMgr::SaveCmds(nPersistServer* ps) {
    if (!nRoot::SaveCmds(ps)) return false;
    for (auto& [name, ctx] : contexts) {
        // The context is written before its procedure, so on replay setcallback finds the context
        // and does not warn that it is missing. The four-letter codes must match those in
        // n_hxcollisionmgr_init.
        if (nCmd* cmd = ps->GetCmd(this, N_FOURCC('C', 'C', 'T', 'X'))) {
            cmd->In()->SetS(name.c_str());
            ps->PutCmd(cmd);
        }
        auto s = scripts.find(ctx);
        if (s != scripts.end()) {
            if (nCmd* cmd = ps->GetCmd(this, N_FOURCC('S', 'T', 'C', 'B'))) {
                cmd->In()->SetS(name.c_str());
                cmd->In()->SetS(s->second.c_str());
                ps->PutCmd(cmd);
            }
        }
    }
    if (nCmd* cmd = ps->GetCmd(this, N_FOURCC('S', 'E', 'N', 'B'))) {
        cmd->In()->SetB(enabled);
        ps->PutCmd(cmd);
    }
    if (nCmd* cmd = ps->GetCmd(this, N_FOURCC('S', 'V', 'E', 'N'))) {
        cmd->In()->SetB(visEnabled);
        ps->PutCmd(cmd);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Contexts

void hxCollisionMgr::structural(std::function<void()> op) {
    // A queued op runs after its caller has returned, so the lambdas passed in capture their
    // arguments by value.
    if (dispatching) {
        deferred.push_back(std::move(op));
    } else {
        op();
    }
}

void hxCollisionMgr::createNewContext(std::string name) {
    structural([this, name] {
        // Tested inside the op, not before queueing: two requests for one name in the same
        // dispatch then make one context, as the second finds the first one's.
        if (contexts.count(name)) return;
        contexts[name] = refCollide->NewContext();
    });
}

// Must be called while no dispatch is in progress, as it is from within structural ops. During a
// dispatch createNewContext would only queue the creation, and the second find would miss.
nCollideContext* hxCollisionMgr::resolveContext(const std::string& name, bool warnMissing) {
    auto it = contexts.find(name);
    if (it != contexts.end()) return it->second;
    if (warnMissing) warn(__LINE__, "Unable to find context with name: " + name + " .  This will be created");
    createNewContext(name);
    it = contexts.find(name);
    if (it == contexts.end()) {
        std::string msg = "Unable to create new context: " + name;
        n_error_at(kSource, __LINE__, msg.c_str());
    }
    return it->second;
}

nCollideContext* hxCollisionMgr::getContext(const std::string& name) const {
    auto it = contexts.find(name);
    return it == contexts.end() ? nullptr : it->second;
}

std::vector<std::string> hxCollisionMgr::getContextNames() const {
    std::vector<std::string> names;
    for (auto& [name, ctx] : contexts) names.push_back(name);
    return names;
}

bool hxCollisionMgr::deleteContext(std::string name) {
    n_printf("hxCollisionMgr::deleteContext()  name = %s\n", name.c_str());
    auto it = contexts.find(name);
    if (it == contexts.end()) return false;
    nCollideContext* ctx = it->second;
    if (dispatching) {
        // The context's reports are being handed out: the rest of them is
        // dropped, the context goes when the dispatch is over.
        if (std::find(doomed.begin(), doomed.end(), ctx) != doomed.end()) return false;
        // dispatch reads this list before each report. A second delete of the same context in one
        // dispatch finds it here and returns false, so one removal is queued.
        doomed.push_back(ctx);
        // Captures the name and not the iterator; removeContext looks it up again and does nothing
        // if the context has gone.
        deferred.push_back([this, name] { removeContext(name); });
        return true;
    }
    removeContext(name);
    return true;
}

void hxCollisionMgr::removeContext(const std::string& name) {
    auto it = contexts.find(name);
    if (it == contexts.end()) return;
    nCollideContext* ctx = it->second;
    n_printf("  --  found context\n");
    // These tables are keyed by pointer. An entry left behind could attach itself to a later
    // context that happens to get the same address.
    scripts.erase(ctx);
    functions.erase(ctx);
    handlers.erase(ctx);
    // getHierarchies returns a copy, so dropHierarchy may erase from the map during the loop.
    for (hxCollHierarchy* h : getHierarchies(ctx)) {
        dropHierarchy(h);
        n_printf("  --  deleted hierarchy\n");
    }
    refCollide->ReleaseContext(ctx);
    contexts.erase(it);
}

// ---------------------------------------------------------------------------
// Registrations

nCollideContext* hxCollisionMgr::registerPair(const std::string& ctx, const std::string& node1,
                                              const std::string& node2, const std::string& type) {
    // Unlike resolveContext this does not make a missing context, so a mistyped name registers
    // neither hierarchies nor a callback.
    auto it = contexts.find(ctx);
    if (it == contexts.end()) {
        warn(__LINE__, "Unable to find context with name:" + ctx);
        return nullptr;
    }
    // The comparison is literal: "Exact" or an empty type gives the quick classes. node1 goes on
    // side 1 and node2 on side 2, which is what lets the two collide.
    const bool exact = type == "exact";
    createCollHierarchy(node1, exact ? "hxcollobj1exact" : "hxcollobj1quick", it->second);
    createCollHierarchy(node2, exact ? "hxcollobj2exact" : "hxcollobj2quick", it->second);
    return it->second;
}

void hxCollisionMgr::registerCollisionCallback(std::string ctx, std::string node1, std::string node2, std::string type,
                                               hxCollisionCallback fn) {
    structural([=, this] {
        // emplace leaves an existing function in place. A second call for the same context
        // therefore still adds its two hierarchies, but its function is dropped; scripts follow
        // the same rule below.
        if (nCollideContext* c = registerPair(ctx, node1, node2, type)) functions.emplace(c, fn);
    });
}

void hxCollisionMgr::registerCollisionCallback(std::string ctx, hxCollisionCallback fn) {
    // The context is made without a warning here, while the script variant below warns about a
    // missing one.
    structural([=, this] { functions.emplace(resolveContext(ctx, false), fn); });
}

void hxCollisionMgr::registerCollisionScriptCallback(std::string ctx, std::string node1, std::string node2,
                                                     std::string type, std::string proc) {
    structural([=, this] {
        if (nCollideContext* c = registerPair(ctx, node1, node2, type)) scripts.emplace(c, proc);
    });
}

void hxCollisionMgr::registerCollisionScriptCallback(std::string ctx, std::string proc) {
    structural([=, this] { scripts.emplace(resolveContext(ctx, true), proc); });
}

void hxCollisionMgr::addHierarchy(std::string node, std::string ctx, std::string type, std::string side) {
    structural([=, this] {
        // Side "1" and type "exact" give "hxcollobj1exact", which is listed; side "3" gives
        // "hxcollobj3exact", which is not, and the op ends before a context is made.
        const std::string cls = "hxcollobj" + side + type;
        if (std::find(std::begin(kClasses), std::end(kClasses), cls) == std::end(kClasses)) {
            warn(__LINE__, "No collision class " + cls + " (side 1 or 2, type exact or quick), no hierarchy for " +
                               node);
            return;
        }
        createCollHierarchy(node, cls, resolveContext(ctx, true));
    });
}

// Called while h is still being constructed, so only its address is stored and nothing may be
// called on it here.
nCollideObject* hxCollisionMgr::createCollObj(std::string collClass, hxCollHierarchy* h, nCollideContext* ctx) {
    if (!ctx) return nullptr;
    nCollideObject* o = ctx->NewObject();
    o->SetCollClass(refCollide->QueryCollClass(collClass.c_str()));
    ctx->AddObject(o);
    owners[o] = h;
    return o;
}

nCollideShape* hxCollisionMgr::createCollShape(std::string file) {
    if (file.empty()) return nullptr;
    nCollideShape* shape = refCollide->NewShape(file.c_str());
    // A shape that another mesh with the same file has already loaded is not read again. Each
    // successful call takes a reference that dropHierarchy gives back.
    if (shape && !shape->IsLoaded()) shape->Load(refFile.getOrNull(), file.c_str());
    return shape;
}

hxCollHierarchy* hxCollisionMgr::createCollHierarchy(std::string node, std::string collClass, nCollideContext* ctx) {
    auto* h = new hxCollHierarchy(kernelServer ? kernelServer : nKernelServer::ks, this, node, collClass, ctx,
                                  recursiveHierarchies);
    // The constructor has already built the objects by now. A hierarchy whose root was missing is
    // entered too, and stays until the next enabled trigger finds it dangling.
    hierarchies[h] = ctx;
    return h;
}

void hxCollisionMgr::registerCollisionHandler(CollisionHandler* handler, std::string ctx) {
    if (!handler) return;
    // Duplicates are kept: a handler registered twice for a context is called twice per report,
    // and has to be unregistered twice by name or once for all contexts.
    structural([=, this] { handlers.emplace(resolveContext(ctx, true), handler); });
}

// Takes effect at once, even during a dispatch, and does not go through structural. dispatch
// allows for this by working on a copy of the list and checking isRegistered before each call.
void hxCollisionMgr::unregisterCollisionHandler(CollisionHandler* handler) {
    for (auto it = handlers.begin(); it != handlers.end();) {
        if (it->second == handler)
            it = handlers.erase(it);
        else
            ++it;
    }
}

void hxCollisionMgr::unregisterCollisionHandler(CollisionHandler* handler, std::string ctx) {
    auto c = contexts.find(ctx);
    if (c == contexts.end()) {
        n_printf("hxCollisionMgr::unregisterCollisionHandler - Warning: Unable to find any context with name: %s\n",
                 ctx.c_str());
        return;
    }
    auto range = handlers.equal_range(c->second);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == handler) {
            handlers.erase(it);
            return;
        }
    }
}

bool hxCollisionMgr::isRegistered(nCollideContext* ctx, CollisionHandler* h) const {
    auto range = handlers.equal_range(ctx);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == h) return true;
    return false;
}

int hxCollisionMgr::getNumHandlers(const std::string& ctx) const {
    nCollideContext* c = getContext(ctx);
    return c ? (int)handlers.count(c) : 0;
}

std::string hxCollisionMgr::getScriptCallback(const std::string& ctx) const {
    nCollideContext* c = getContext(ctx);
    auto it = c ? scripts.find(c) : scripts.end();
    return it == scripts.end() ? "" : it->second;
}

std::vector<hxCollHierarchy*> hxCollisionMgr::getHierarchies(nCollideContext* ctx) const {
    // Callers get a snapshot and may drop hierarchies while going through it.
    std::vector<hxCollHierarchy*> out;
    for (auto& [h, c] : hierarchies)
        if (!ctx || c == ctx) out.push_back(h);
    return out;
}

hxCollHierarchy* hxCollisionMgr::getHierarchy(nCollideObject* o) {
    auto it = owners.find(o);
    return it == owners.end() ? nullptr : it->second;
}

void hxCollisionMgr::dropHierarchy(hxCollHierarchy* h) {
    nCollideServer* cs = refCollide.getOrNull();
    nCollideContext* ctx = h->getContext();
    // The order matters: the shape is read from the object before the object is released, and h is
    // deleted last because the loop runs over its own map.
    for (auto& [key, o] : h->getObjects()) {
        // One reference of the shape is the hierarchy's (createCollShape),
        // the object holds its own.
        if (cs && o->GetShape()) cs->ReleaseShape(o->GetShape());
        if (ctx) ctx->ReleaseObject(o);
        owners.erase(o);
    }
    hierarchies.erase(h);
    delete h;
}

// ---------------------------------------------------------------------------
// The frame

void hxCollisionMgr::setEnabled(bool b) {
    enabled = b;
    // Set even when b changes nothing. While the manager is disabled trigger returns before
    // clearing the flag, so it lasts until the first enabled frame.
    skipNextDispatch = true;
}

void hxCollisionMgr::setVisEnabled(bool b) { visEnabled = b; }

void hxCollisionMgr::setRecursiveHierarchies(bool b) { recursiveHierarchies = b; }

void hxCollisionMgr::trigger() {
    // The second test stops a callback that calls trigger from starting a frame inside the current
    // one.
    if (!enabled || dispatching) return;
    // Whatever a callback releases goes at the next safe point, not while
    // this frame still uses it (that includes this manager).
    nDeferReleaseScope deferScope(kernelServer ? kernelServer : nKernelServer::ks);

    // Done before any context collides, so the collision pass sees this frame's positions and no
    // object of a vanished subtree.
    for (hxCollHierarchy* h : getHierarchies()) {
        if (h->updateNodes()) continue;
        n_printf("hxCollisionMgr::trigger()  - found dangling hierarchy, deleting...\n");
        for (size_t i = 0; i < h->getObjects().size(); ++i) n_printf("        found colobj\n");
        dropHierarchy(h);
    }

    // From here on structural queues its ops, which keeps contexts and hierarchies unchanged while
    // the loop and the callbacks use them.
    dispatching = true;
    for (auto& [name, ctx] : contexts) {
        // Runs in a skipped frame as well; only handing out the reports is left out.
        ctx->Collide();
        if (!skipNextDispatch) dispatch(ctx);
    }
    skipNextDispatch = false;
    dispatching = false;

    // What the callbacks changed, in the order they asked.
    std::vector<std::function<void()>> ops;
    // The ops run from a local list with dispatching already false, so a structural call made
    // inside one runs directly and deferred starts the next frame empty.
    ops.swap(deferred);
    doomed.clear();
    // Order counts: a callback that deletes "doors" and then creates "doors" ends with a new,
    // empty context, since the removal runs first.
    for (auto& op : ops) op();
}

void hxCollisionMgr::dispatch(nCollideContext* ctx) {
    nCollideReport** reports = nullptr;
    const int n = ctx->GetAllCollisions(reports);
    for (int i = 0; i < n; ++i) {
        // Checked once per report, so when a handler deletes the context, the remaining recipients
        // of the current report are still called and the next report is not.
        if (std::find(doomed.begin(), doomed.end(), ctx) != doomed.end()) return;
        nCollideReport* r = reports[i];
        hxCollHierarchy* first = r->co1 ? getHierarchy(r->co1) : nullptr;
        hxCollHierarchy* second = r->co2 ? getHierarchy(r->co2) : nullptr;
        if (!first || !second) {
            warn(__LINE__, "hxCollisionMgr::handleCollisions: Unable to find collision object in map");
            continue;
        }
        // Copied because a handler may unregister itself or others, which would invalidate
        // iterators into the multimap.
        std::vector<CollisionHandler*> hs;
        auto range = handlers.equal_range(ctx);
        for (auto it = range.first; it != range.second; ++it) hs.push_back(it->second);
        bool called = false;
        for (CollisionHandler* h : hs) {
            // One that a handler before it unregistered is skipped.
            if (!isRegistered(ctx, h)) continue;
            h->handleCollision(first, second, r);
            called = true;
        }
        // The function wins over the script: with both registered, the procedure is not run.
        // Handlers hear the report in either case, and the warning below appears only when nobody
        // did.
        auto fn = functions.find(ctx);
        if (fn != functions.end()) {
            fn->second(first, second, r);
            continue;
        }
        auto proc = scripts.find(ctx);
        if (proc != scripts.end()) {
            // A copy: the callback may register or delete.
            runScript(std::string(proc->second), first, second, r);
        } else if (!called) {
            warn(__LINE__, "hxCollisionMgr::handleCollisions: Unable to find collision callback for context");
        }
    }
}

// Builds 13 words: the procedure, two root paths, three vectors of three numbers and the time
// stamp. A procedure must therefore take 12 arguments in this order.
void hxCollisionMgr::runScript(const std::string& proc, hxCollHierarchy* a, hxCollHierarchy* b, nCollideReport* r) {
    nScriptServer* script = refScript.get();
    std::vector<std::string> words = {proc, a->getName(), b->getName()};
    for (const vector3& v : {r->co1_normal, r->co2_normal, r->contact}) {
        words.push_back(number(v.x));
        words.push_back(number(v.y));
        words.push_back(number(v.z));
    }
    words.push_back(number(r->tstamp));
    std::string result;
    // The words go over as a list and not as one joined line, so a path with a space in it stays
    // one argument. The procedure's result is not used.
    script->RunWords(words, result);
}

int hxCollisionMgr::lineTest(std::string ctx, const line3& line, nCollideReport**& reports) {
    nCollideContext* c = getContext(ctx);
    if (!c) return -1;
    nCollideServer* cs = refCollide.get();
    // The segment is tested as a member of hxcollobj2exact, which the constructor's table pairs
    // for collision with hxcollobj1exact and ignores against itself. Objects to be picked
    // therefore belong on side 1 as exact.
    return c->LineCheck(line, COLLTYPE_CONTACT, cs->QueryCollClass("hxcollobj2exact"), reports);
}

void hxCollisionMgr::visualize() {
    // Both flags must be on, and without a graphics server nothing is drawn. One drawer on the
    // stack serves all contexts of the call.
    if (!enabled || !visEnabled) return;
    nGfxServer* gfx = refGfx.getOrNull();
    if (!gfx) return;
    nGfxCollideDrawer drawer(gfx);
    for (auto& [name, ctx] : contexts) ctx->Visualize(&drawer);
}

// ---------------------------------------------------------------------------
// Script commands

namespace {

hxCollisionMgr* self(void* o) { return n_self<hxCollisionMgr>(o); }

void c_regcallback(void* o, nCmd* c) {
    // Each argument is read in a statement of its own, because GetS takes the next one in turn and
    // C++ does not fix the order in which function arguments are evaluated.
    std::string ctx = c->In()->GetS();
    std::string n1 = c->In()->GetS();
    std::string n2 = c->In()->GetS();
    std::string type = c->In()->GetS();
    std::string proc = c->In()->GetS();
    self(o)->registerCollisionScriptCallback(ctx, n1, n2, type, proc);
}
void c_createcontext(void* o, nCmd* c) { self(o)->createNewContext(c->In()->GetS()); }
// The result tells whether the delete was accepted; during a dispatch the context itself goes
// later.
void c_deletecontext(void* o, nCmd* c) { c->Out()->SetB(self(o)->deleteContext(c->In()->GetS())); }
void c_setcallback(void* o, nCmd* c) {
    std::string ctx = c->In()->GetS();
    std::string proc = c->In()->GetS();
    self(o)->registerCollisionScriptCallback(ctx, proc);
}
void c_addhier(void* o, nCmd* c) {
    std::string node = c->In()->GetS();
    std::string ctx = c->In()->GetS();
    std::string type = c->In()->GetS();
    std::string side = c->In()->GetS();
    self(o)->addHierarchy(node, ctx, type, side);
}
void c_setenabled(void* o, nCmd* c) { self(o)->setEnabled(c->In()->GetB()); }
void c_setvisenabled(void* o, nCmd* c) { self(o)->setVisEnabled(c->In()->GetB()); }

}  // namespace

bool n_hxcollisionmgr_init(nClass* cl, nKernelServer* ks) {
    // createCollHierarchy and trigger use this pointer and fall back to nKernelServer::ks while it
    // is null.
    hxCollisionMgr::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    // The letters after the name give the inputs and the one before it the output: "sssss" matches
    // the five GetS calls of c_regcallback, and "b" the SetB of c_deletecontext. Change both
    // together.
    cl->AddCmd("v_regcallback_sssss", N_FOURCC('R', 'S', 'C', 'B'), c_regcallback);
    cl->AddCmd("v_createcontext_s", N_FOURCC('C', 'C', 'T', 'X'), c_createcontext);
    cl->AddCmd("b_deletecontext_s", N_FOURCC('D', 'C', 'T', 'X'), c_deletecontext);
    cl->AddCmd("v_setcallback_ss", N_FOURCC('S', 'T', 'C', 'B'), c_setcallback);
    cl->AddCmd("v_addhier_ssss", N_FOURCC('A', 'D', 'D', 'H'), c_addhier);
    cl->AddCmd("v_setenabled_b", N_FOURCC('S', 'E', 'N', 'B'), c_setenabled);
    cl->AddCmd("v_setvisenabled_b", N_FOURCC('S', 'V', 'E', 'N'), c_setvisenabled);
    cl->EndCmds();
    return true;
}

void* n_hxcollisionmgr_new() { return n_new_object<hxCollisionMgr>(); }
