#ifndef N_AUTOREF_H
#define N_AUTOREF_H
// nAutoRef: a reference to an object by path, resolved on use.
//
//   nAutoRef<nGfxServer> refGfx("/sys/servers/gfx");
//   if (refGfx.isvalid()) refGfx->BeginScene();   // tested use
//   refGfx->EndScene();                           // untested: aborts when missing
//
// isvalid() looks the path up (and caches the result until an object leaves
// the tree), so a released object is never returned.  get() on a missing
// object prints "Null pointer access from: '%s' object '%s' not found.\n"
// and ends the program.  The reference may be read from the timer thread
// and the main thread at once.

#include <mutex>
#include <string>

#include "kernel/nkernelserver.h"

class nAutoRefBase {
public:
    nAutoRefBase() = default;
    explicit nAutoRefBase(const char* p) : path(p ? p : "") {}
    nAutoRefBase(const nAutoRefBase& o) : path(o.path), owner(o.owner) {}
    nAutoRefBase& operator=(const nAutoRefBase& o) {
        path = o.path;
        owner = o.owner;
        invalidate();
        return *this;
    }

    // Point the reference at a path (the path is copied).
    void set(const char* p) {
        path = p ? p : "";
        invalidate();
    }
    void set(const std::string& p) { set(p.c_str()); }
    const char* getname() const { return path.c_str(); }
    // Name of the object that holds the reference (for the abort message).
    void setowner(const char* o) { owner = o ? o : ""; }

    bool isvalid() { return resolve() != nullptr; }
    void invalidate() {
        std::lock_guard<std::mutex> l(cacheMutex);
        cache = nullptr;
        generation = 0;
    }

protected:
    nRoot* resolve() {
        nKernelServer* k = nKernelServer::ks;
        if (!k || path.empty()) return nullptr;
        // The generation is read before the look-up: when the tree changes
        // meanwhile, the result is stored with the older generation and
        // looked up again on the next use.
        uint64_t g = k->GetTreeGeneration();
        {
            std::lock_guard<std::mutex> l(cacheMutex);
            if (cache && generation == g) return cache;
        }
        nRoot* o = k->Lookup(path.c_str());
        // Object and generation are stored as one pair: two threads that
        // resolve at once while the tree changes must not leave the object
        // of one with the generation of the other (that would hand out a
        // released object).
        std::lock_guard<std::mutex> l(cacheMutex);
        cache = o;
        generation = o ? g : 0;
        return o;
    }
    [[noreturn]] void nullAccess() const;

    std::string path;
    std::string owner;
    std::mutex cacheMutex;
    nRoot* cache = nullptr;
    uint64_t generation = 0;
};

template <class TYPE>
class nAutoRef : public nAutoRefBase {
public:
    nAutoRef() = default;
    explicit nAutoRef(const char* p) : nAutoRefBase(p) {}
    nAutoRef& operator=(const char* p) {
        set(p);
        return *this;
    }
    nAutoRef& operator=(const std::string& p) {
        set(p.c_str());
        return *this;
    }

    // The object; aborts with the null-pointer message when missing.
    TYPE* get() {
        nRoot* o = resolve();
        if (!o) nullAccess();
        return static_cast<TYPE*>(o);
    }
    // The object or null (no abort).
    TYPE* getOrNull() { return static_cast<TYPE*>(resolve()); }
    TYPE* operator->() { return get(); }
};

#endif
