/*
 * Runs the kernel: it registers classes, loads packages on demand, keeps the tree of named objects
 * and decides when a released object is deleted. A request goes from New to FindClass, which may
 * load a package, then through createOne, AddTail and Initialize for a missing node. A release
 * goes through ReleaseObject, which detaches the object under treeMutex and then destroys it or
 * parks it in the graveyard for CollectGarbage. gcMutex guards the graveyard, and both of those
 * functions try the timer tick mutex before they start deleting.
 */
#include "kernel/nkernelserver.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "file/nfileserver2.h"
#include "kernel/npersistserver.h"
#include "time/ntimeserver.h"
#include "timer/nmmtimer.h"

#ifndef HX_DEFAULT_PACKAGE_DIR
// Used by the constructor only when neither the environment nor a lib folder beside the
// executable's folder gives a package directory.
#define HX_DEFAULT_PACKAGE_DIR ""
#endif

nKernelServer* nKernelServer::ks = nullptr;

// Registration of the classes built into the engine library (nkernelcore.cc).
void n_register_core_classes(nKernelServer* ks);

namespace {

// Above zero while this thread is deleting objects. A nested release then destroys at once instead
// of trying the tick mutex again, which this thread may already hold and which is not recursive.
thread_local int destroyDepth = 0;

// Splits at slashes and drops empty parts: "/sys//time/" gives "sys" and "time", and "/" gives no
// parts.
std::vector<std::string> splitPath(const char* path) {
    std::vector<std::string> parts;
    std::string cur;
    for (const char* p = path; *p; ++p) {
        if (*p == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// A symbol of the library itself, not one found in a library it links (a
// package that links another package would otherwise pick up the other's
// entry point).
void* ownSymbol(void* handle, const char* name) {
    void* sym = dlsym(handle, name);
    if (!sym) return nullptr;
    struct link_map* map = nullptr;
    // If the loader cannot describe the handle, the symbol is accepted without the ownership check
    // below.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return sym;
    Dl_info info;
    if (!dladdr(sym, &info)) return nullptr;
    // dli_fbase is where the library that holds the symbol was loaded, l_addr where this handle's
    // library was. They differ when dlsym found the name in a dependency.
    return (reinterpret_cast<uintptr_t>(info.dli_fbase) == (uintptr_t)map->l_addr) ? sym : nullptr;
}

bool fileExists(const std::string& p) { return access(p.c_str(), R_OK) == 0; }

std::string exeDir() {
    char buf[PATH_MAX];
    // readlink writes no terminator, so one byte of the buffer is kept back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return std::string();
    buf[n] = '\0';
    std::string s(buf);
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? std::string() : s.substr(0, slash);
}

}  // namespace

nKernelServer::nKernelServer() : mainThread(std::this_thread::get_id()) {
    // Both global pointers are set first, so that class init functions and new objects can reach
    // the kernel while it is still being built.
    ks = this;
    nRoot::kernelServer = this;

    const char* env = getenv("HX_PACKAGE_DIR");
    if (env && *env) {
        packageDir = env;
    } else {
        std::string rel = exeDir() + "/../lib";
        if (fileExists(rel + "/nclasses.idx")) packageDir = rel;
        else packageDir = HX_DEFAULT_PACKAGE_DIR;
    }

    n_register_core_classes(this);

    nClass* rootClass = FindClass("nroot");
    n_assert(rootClass);
    // The root cannot come from New, which walks down from an existing root. Made this way, it
    // gets no Initialize call here.
    root = createOne(rootClass, "");
    cwd = root;

    // Passing "nroot" makes /sys and /sys/servers plain nodes; without it newObject would look for
    // n3dnode, perhaps loading a package. Creation order matters too: teardown takes the newest
    // child first, so of these five the channel server goes first and file2 last.
    fileServer = static_cast<nFileServer2*>(New("nfileserver2", "/sys/servers/file2", "nroot"));
    New("nfileserver", "/sys/servers/file", "nroot");
    timeServer = static_cast<nTimeServer*>(New("ntimeserver", "/sys/servers/time", "nroot"));
    persistServer = static_cast<nPersistServer*>(New("npersistserver", "/sys/servers/persist", "nroot"));
    New("nchannelserver", "/sys/servers/channel", "nroot");
}

nKernelServer::~nKernelServer() {
    // Tear the tree down in reverse creation order: later objects depend on
    // earlier servers.
    cwd = root;
    cwdStack.clear();
    // Marks this thread as deleting, so that objects released by dying objects on it need not try
    // the tick mutex.
    ++destroyDepth;
    {
        std::lock_guard<std::mutex> gl(gcMutex);
        for (nRoot* o : graveyard) destroyNow(o);
        graveyard.clear();
    }
    // Cleared before the tree goes, so that the getters give null, not a dying server, to code
    // that runs during teardown.
    fileServer = nullptr;
    timeServer = nullptr;
    persistServer = nullptr;
    if (root) {
        nRoot* r = root;
        // Children first, then the root itself.  Each leaves the tree under
        // the tree mutex: a thread of a server not yet gone (the sound
        // thread) may be looking objects up meanwhile.
        while (true) {
            nRoot* c;
            {
                std::lock_guard<std::recursive_mutex> lock(treeMutex);
                c = r->GetTail();
                if (!c) break;
                c->Remove();
                treeGeneration++;
            }
            destroyNow(c);
        }
        {
            std::lock_guard<std::recursive_mutex> lock(treeMutex);
            // From here on Lookup returns null, so another thread can no longer reach the root
            // that is deleted next.
            root = nullptr;
            cwd = nullptr;
        }
        delete r;
    }
    {
        std::lock_guard<std::mutex> gl(gcMutex);
        for (nRoot* o : graveyard) destroyNow(o);
        graveyard.clear();
    }
    --destroyDepth;

    // Fini functions run after the tree is gone and while the class entries still exist. One
    // shared by several classes of a package runs once for each of them.
    for (auto& kv : classes) {
        if (kv.second->GetFiniFunc()) kv.second->GetFiniFunc()();
    }
    classes.clear();
    // Package libraries stay loaded: code of theirs may still be referenced
    // by function-local statics until the process ends.
    packages.clear();
    // A newer kernel may have replaced these pointers; they are cleared only if they still name
    // this one.
    if (ks == this) ks = nullptr;
    if (nRoot::kernelServer == this) nRoot::kernelServer = nullptr;
}

// ---------------------------------------------------------------------------
// Classes and packages

void nKernelServer::AddModule(const char* name, nClassInitFunc init, nClassFiniFunc fini, nClassNewFunc newFunc) {
    std::lock_guard<std::recursive_mutex> lock(treeMutex);
    // The first registration of a name wins; a later one is ignored and its init is not called.
    if (!name || classes.count(name)) return;
    auto cl = std::make_unique<nClass>(name, this, init, fini, newFunc);
    nClass* raw = cl.get();
    // Entered before init runs, so that lookups made by init find the class. If init fails, the
    // erase below deletes the class and raw must not be used again.
    classes[name] = std::move(cl);
    if (init && !init(raw, this)) {
        n_printf("nKernelServer: init of class '%s' failed\n", name);
        classes.erase(name);
    }
}

void nKernelServer::AddClass(const char* superClassName, nClass* cl) {
    if (!cl) return;
    if (!superClassName || !*superClassName) return;
    // May load the superclass's package and so re-enter AddModule, which works because treeMutex
    // is recursive.
    nClass* super = FindClass(superClassName);
    if (!super) {
        std::string msg = std::string("unknown superclass '") + superClassName + "' for class '" + cl->GetName() + "'";
        // n_error_at aborts the process, so SetSuperClass is never reached with a null superclass.
        n_error_at("nkernelserver", __LINE__, msg.c_str());
    }
    cl->SetSuperClass(super);
}

void nKernelServer::RemClass(nClass* cl) {
    // Classes stay registered for the kernel's lifetime; their objects may
    // still exist.  Removal happens when the kernel goes.
    (void)cl;
}

void nKernelServer::readIndex() {
    if (indexRead) return;
    // Set before the file is opened, so a missing index is not tried again until SetPackageDir
    // resets the flag. Callers hold treeMutex.
    indexRead = true;
    if (packageDir.empty()) return;
    std::ifstream in(packageDir + "/nclasses.idx");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string cls, pkg;
        // Lines with fewer than two words are skipped; if a class is listed twice, the later line
        // wins.
        if (ls >> cls >> pkg) classIndex[cls] = pkg;
    }
}

void nKernelServer::SetPackageDir(const std::string& dir) {
    std::lock_guard<std::recursive_mutex> lock(treeMutex);
    packageDir = dir;
    // Only the index is forgotten and read anew on demand. Packages already loaded and classes
    // already registered stay.
    indexRead = false;
    classIndex.clear();
}

bool nKernelServer::LoadPackage(const std::string& package) {
    std::lock_guard<std::recursive_mutex> lock(treeMutex);
    if (packages.count(package)) return true;
    // A slash would let the name lead out of the package directory.
    if (package.empty() || package.find('/') != std::string::npos) return false;
    std::string file = packageDir + "/lib" + package + ".so";
    // RTLD_NOW makes a library with unresolved functions fail here, not at its first call;
    // RTLD_GLOBAL offers its symbols to packages loaded later.
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!h) {
        n_printf("nKernelServer: could not load package '%s': %s\n", package.c_str(), dlerror());
        return false;
    }
    // Recorded before the entry point runs: an init that asks for a class of this same package
    // then finds it marked as loaded instead of loading it again.
    packages[package] = h;
    typedef void (*AddModulesFunc)(nKernelServer*);
    auto addModules = reinterpret_cast<AddModulesFunc>(ownSymbol(h, "n_addmodules"));
    if (addModules) {
        addModules(this);
        return true;
    }
    auto init = reinterpret_cast<nClassInitFunc>(ownSymbol(h, "n_init"));
    auto fini = reinterpret_cast<nClassFiniFunc>(ownSymbol(h, "n_fini"));
    auto create = reinterpret_cast<nClassNewFunc>(ownSymbol(h, "n_create"));
    if (!init || !create) {
        n_printf("nKernelServer: package '%s' has no entry point\n", package.c_str());
        return false;
    }
    readIndex();
    // The single-class entry point does not name its class, so the name comes from the index: each
    // class listed for this package is registered with the same functions.
    for (auto& kv : classIndex) {
        if (kv.second == package) AddModule(kv.first.c_str(), init, fini, create);
    }
    return true;
}

nClass* nKernelServer::FindClass(const char* name) {
    if (!name) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(treeMutex);
    auto it = classes.find(name);
    if (it != classes.end()) return it->second.get();
    readIndex();
    auto ix = classIndex.find(name);
    if (ix == classIndex.end()) return nullptr;
    if (!LoadPackage(ix->second)) return nullptr;
    // Loading changed the registry, so the search is repeated; null if the package did not
    // register this name.
    it = classes.find(name);
    if (it == classes.end()) return nullptr;
    it->second->SetPackage(ix->second);
    return it->second.get();
}

std::vector<nClass*> nKernelServer::GetClasses() {
    std::lock_guard<std::recursive_mutex> lock(treeMutex);
    std::vector<nClass*> v;
    for (auto& kv : classes) v.push_back(kv.second.get());
    return v;
}

// ---------------------------------------------------------------------------
// Name tree

nRoot* nKernelServer::createOne(nClass* cl, const std::string& name) {
    // Makes and names the object only; putting it in the tree and calling Initialize is left to
    // the caller. The class is referenced once per object made here.
    nRoot* o = cl->NewObject();
    if (!o) return nullptr;
    o->instanceClass = cl;
    cl->AddRef();
    o->SetName(name.c_str());
    return o;
}

nRoot* nKernelServer::newObject(const char* className, const char* path, const char* intermediateClass, bool fail) {
    // With fail set this does not return, since n_error_at aborts; otherwise the message is logged
    // and the caller gets null.
    auto failWith = [&](const std::string& msg) -> nRoot* {
        if (fail) n_error_at("nkernelserver", __LINE__, msg.c_str());
        n_printf("nKernelServer::New: %s\n", msg.c_str());
        return nullptr;
    };
    if (!className || !path) return failWith("null class or path");
    std::lock_guard<std::recursive_mutex> lock(treeMutex);
    nClass* cl = FindClass(className);
    if (!cl) return failWith(std::string("unknown class '") + className + "'");

    std::vector<std::string> parts = splitPath(path);
    if (parts.empty()) return failWith(std::string("empty path for class '") + className + "'");
    nRoot* cur = (path[0] == '/') ? root : (cwd ? cwd : root);
    // Walks the path and makes what is missing. For "/a/b" with only /a present, Find returns a,
    // then b is made with the requested class. If b exists already, it is returned whatever its
    // class.
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        bool last = (i + 1 == parts.size());
        if (part == ".") continue;
        if (part == "..") {
            // At the root ".." stays put, whereas Lookup returns null there.
            if (cur->GetParent()) cur = cur->GetParent();
            continue;
        }
        nRoot* next = cur->Find(part.c_str());
        if (!next) {
            nClass* useClass = cl;
            if (!last) {
                const char* ic = intermediateClass;
                nClass* icl = ic ? FindClass(ic) : nullptr;
                // n3dnode is tried only if the caller named no class; a named but unknown class
                // falls straight back to nroot.
                if (!icl && !ic) icl = FindClass("n3dnode");
                if (!icl) icl = FindClass("nroot");
                useClass = icl;
            }
            next = createOne(useClass, part);
            if (!next) return failWith(std::string("could not create object '") + path + "'");
            // Attached before Initialize, so that the object can already see its parent and path.
            // If a later part fails, nodes made so far stay in the tree.
            cur->AddTail(next);
            next->Initialize();
        }
        cur = next;
    }
    return cur;
}

nRoot* nKernelServer::New(const char* className, const char* path, const char* intermediateClass) {
    return newObject(className, path, intermediateClass, true);
}

nRoot* nKernelServer::NewNoFail(const char* className, const char* path, const char* intermediateClass) {
    return newObject(className, path, intermediateClass, false);
}

nRoot* nKernelServer::Lookup(const char* path) {
    if (!path) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(treeMutex);
    // The root is null once teardown has taken it away.
    if (!root) return nullptr;
    nRoot* cur = (path[0] == '/') ? root : (cwd ? cwd : root);
    const char* p = path;
    std::string part;
    while (true) {
        while (*p == '/') ++p;
        // A path with no parts, such as "/", ends here at once and gives the starting object.
        if (!*p) break;
        const char* e = p;
        while (*e && *e != '/') ++e;
        part.assign(p, (size_t)(e - p));
        p = e;
        if (part == ".") continue;
        if (part == "..") {
            cur = cur->GetParent();
            if (!cur) return nullptr;
            continue;
        }
        cur = cur->Find(part.c_str());
        if (!cur) return nullptr;
    }
    return cur;
}

void nKernelServer::PushCwd(nRoot* o) {
    std::lock_guard<std::recursive_mutex> lock(treeMutex);
    cwdStack.push_back(cwd);
    cwd = o ? o : root;
}

nRoot* nKernelServer::PopCwd() {
    std::lock_guard<std::recursive_mutex> lock(treeMutex);
    // The result is the object that was current until now, not the one restored. With an empty
    // stack the working object stays as it is.
    nRoot* prev = cwd;
    if (!cwdStack.empty()) {
        cwd = cwdStack.back();
        cwdStack.pop_back();
    }
    if (!cwd) cwd = root;
    return prev;
}

void nKernelServer::SetCwd(nRoot* o) {
    std::lock_guard<std::recursive_mutex> lock(treeMutex);
    cwd = o ? o : root;
}

nRoot* nKernelServer::GetCwd() {
    std::lock_guard<std::recursive_mutex> lock(treeMutex);
    return cwd ? cwd : root;
}

// ---------------------------------------------------------------------------
// Destruction

void nKernelServer::detachLocked(nRoot* o) {
    // A working object inside the subtree falls back to the root.
    auto inside = [o](nRoot* x) {
        // Climbs from x towards the root; a null x is not inside. With /a/b/c as the working
        // object, detaching /a/b moves it to the root, so it cannot dangle.
        for (; x; x = x->GetParent()) {
            if (x == o) return true;
        }
        return false;
    };
    if (inside(cwd)) cwd = root;
    for (auto& s : cwdStack) {
        if (inside(s)) s = root;
    }
    o->Remove();
    // Tells TakeOutOfTree that the tree's reference is already gone, so it is not released twice.
    o->released = true;
    treeGeneration++;
}

void nKernelServer::TakeOutOfTree(nRoot* o) {
    if (!o) return;
    {
        std::lock_guard<std::recursive_mutex> lock(treeMutex);
        // Tested under the mutex, so of two callers only one gives up the tree's reference.
        if (o == root || o->released.load()) return;
        detachLocked(o);
    }
    // Called without treeMutex, because it may destroy the object and run its destructor.
    o->Release();
}

void nKernelServer::ReleaseObject(nRoot* o) {
    {
        std::lock_guard<std::recursive_mutex> lock(treeMutex);
        if (o == root) {
            // The root lives as long as the kernel.
            o->AddRef();
            return;
        }
        // The object leaves the tree even when its deletion is put off, so its path is free at
        // once.
        detachLocked(o);
    }
    // Objects released on other threads, or during deferral, wait in the graveyard for the main
    // thread.
    if (!IsMainThread() || deferDepth.load() > 0) {
        std::lock_guard<std::mutex> gl(gcMutex);
        graveyard.push_back(o);
        return;
    }
    if (destroyDepth > 0) {
        destroyNow(o);
        return;
    }
    std::mutex& tick = nTimerTickMutex();
    // Does not wait for a running tick, which may itself be what led to this release; the object
    // is queued instead.
    if (!tick.try_lock()) {
        std::lock_guard<std::mutex> gl(gcMutex);
        graveyard.push_back(o);
        return;
    }
    ++destroyDepth;
    destroyNow(o);
    --destroyDepth;
    tick.unlock();
}

void nKernelServer::destroyNow(nRoot* o) {
    // Children first, newest first.
    while (true) {
        nRoot* c;
        {
            std::lock_guard<std::recursive_mutex> lock(treeMutex);
            // The lock covers only the search for the last child, since Release may run
            // destructors. A child whose count reaches zero is detached by ReleaseObject, one
            // still held is detached below; either way o loses it and the loop moves on.
            c = o->GetTail();
            if (!c) break;
        }
        if (!c->Release()) {
            // Someone still holds the child: it leaves the tree, lives on,
            // and goes when its last reference is released.
            std::lock_guard<std::recursive_mutex> lock(treeMutex);
            if (c->GetParent() == o) {
                c->Remove();
                c->released = true;
                treeGeneration++;
            }
        }
    }
    delete o;
}

void nKernelServer::CollectGarbage() {
    // A call from within a deletion returns at once, as the outer one is still at work.
    if (!IsMainThread() || destroyDepth > 0) return;
    {
        std::lock_guard<std::mutex> gl(gcMutex);
        if (graveyard.empty()) return;
    }
    std::mutex& tick = nTimerTickMutex();
    // If a tick is running, the graveyard is left for a later call.
    if (!tick.try_lock()) return;
    ++destroyDepth;
    while (true) {
        std::vector<nRoot*> batch;
        {
            std::lock_guard<std::mutex> gl(gcMutex);
            // The list is swapped out so that gcMutex is free while destructors run; they may
            // queue more objects, which the next round picks up.
            batch.swap(graveyard);
        }
        if (batch.empty()) break;
        for (nRoot* o : batch) destroyNow(o);
    }
    --destroyDepth;
    tick.unlock();
}

size_t nKernelServer::GetNumPendingDeletes() {
    std::lock_guard<std::mutex> gl(gcMutex);
    return graveyard.size();
}

void nKernelServer::Trigger() {}

// A null name closes the current log: n_open_runlog treats an empty path as no log and returns
// true.
bool nKernelServer::Log(const char* fileName) { return n_open_runlog(fileName ? fileName : ""); }

nFileServer2* nKernelServer::GetFileServer() { return fileServer; }
nTimeServer* nKernelServer::GetTimeServer() { return timeServer; }
nPersistServer* nKernelServer::GetPersistServer() { return persistServer; }
