#ifndef N_KERNELSERVER_H
#define N_KERNELSERVER_H
// The kernel: class registry, package loading, the name tree, the working
// object stack and the safe point at which released objects are deleted.
//
// Packages are shared libraries "lib<package>.so" in the package directory.
// The build writes "nclasses.idx" there: one "class package" pair per line.
// The first time a class name is needed that is not yet registered, the
// kernel loads its package and calls the package's entry point:
//   void n_addmodules(nKernelServer*)           (several classes), or
//   bool n_init(nClass*, nKernelServer*), void n_fini(), void* n_create(),
//   const char* n_version()                     (one class).
// A new function returns the object as an nRoot* converted to void*.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/nclass.h"
#include "kernel/nroot.h"

class nFileServer2;
class nTimeServer;
class nPersistServer;

class nKernelServer {
public:
    // The one kernel of the process (null when none exists).
    static nKernelServer* ks;

    nKernelServer();
    ~nKernelServer();

    // ---- classes and packages ----
    void AddModule(const char* name, nClassInitFunc init, nClassFiniFunc fini, nClassNewFunc newFunc);
    // Declares cl's superclass by name (loading its package when needed).
    void AddClass(const char* superClassName, nClass* cl);
    void RemClass(nClass* cl);
    // The class, loading its package on first use; null when unknown.
    nClass* FindClass(const char* name);
    // Registered classes in name order.
    std::vector<nClass*> GetClasses();
    // Package directory (holds nclasses.idx and the libraries).  Defaults to
    // $HX_PACKAGE_DIR, else <executable>/../lib when it holds an index, else
    // the build's staged lib folder.
    void SetPackageDir(const std::string& dir);
    const std::string& GetPackageDir() const { return packageDir; }
    // Load a package by name; false when it cannot be loaded.
    bool LoadPackage(const std::string& package);

    // ---- the name tree ----
    // The object at path, made (with missing intermediate nodes) if absent.
    // Intermediate nodes are of class intermediateClass, default "n3dnode"
    // when that class is available, else "nroot".  Fatal error when the
    // class is unknown or the object cannot be made.
    nRoot* New(const char* className, const char* path, const char* intermediateClass = nullptr);
    // As New, but null instead of a fatal error.
    nRoot* NewNoFail(const char* className, const char* path, const char* intermediateClass = nullptr);
    // The object at path (absolute, or relative to the working object) or null.
    // Empty components are skipped, so "//a" is "/a"; ".." is the parent.
    nRoot* Lookup(const char* path);
    nRoot* GetRoot() const { return root; }

    // Working object stack.
    void PushCwd(nRoot* o);
    nRoot* PopCwd();
    void SetCwd(nRoot* o);
    nRoot* GetCwd();

    // ---- threads and destruction ----
    // Guards the name tree.  Recursive; never hold it across a call that
    // waits for another thread.
    std::recursive_mutex& GetMutex() { return treeMutex; }
    // True on the thread that made the kernel.
    bool IsMainThread() const { return std::this_thread::get_id() == mainThread; }
    // Changes whenever an object leaves the tree; references re-resolve.
    uint64_t GetTreeGeneration() const { return treeGeneration.load(std::memory_order_acquire); }
    // While deferral is on, releases on the main thread are deferred too.
    void BeginDeferRelease() { ++deferDepth; }
    void EndDeferRelease() { --deferDepth; }
    // Delete deferred objects; main thread only; skipped while a timer tick
    // runs.  Called by the script server's Trigger.
    void CollectGarbage();
    size_t GetNumPendingDeletes();

    // Kernel trigger, called from the input tick.
    void Trigger();

    // Open the run log (appends); false when it cannot be opened.
    bool Log(const char* fileName);

    // Standard servers.
    nFileServer2* GetFileServer();
    nTimeServer* GetTimeServer();
    nPersistServer* GetPersistServer();

    // Takes o out of the name tree and lets go of the tree's reference to
    // it: its path is free at once, and o goes with its last other
    // reference (now, when it has none).  For an owner that holds o besides
    // the tree and ends both holds: releasing "the tree's reference" while
    // leaving o in the tree would have the tree's teardown release it once
    // more.  Nothing when o has left the tree already (its reference went
    // with it).
    void TakeOutOfTree(nRoot* o);

    // Internal: called by nRoot::Release when the count reaches zero.
    void ReleaseObject(nRoot* o);

private:
    nRoot* newObject(const char* className, const char* path, const char* intermediateClass, bool fail);
    nRoot* createOne(nClass* cl, const std::string& name);
    void readIndex();
    void destroyNow(nRoot* o);
    // o out of the tree (tree mutex held): the working objects inside it
    // fall back to the root, references re-resolve.
    void detachLocked(nRoot* o);

    std::recursive_mutex treeMutex;
    std::mutex gcMutex;
    std::thread::id mainThread;
    std::atomic<uint64_t> treeGeneration{1};
    std::atomic<int> deferDepth{0};

    std::map<std::string, std::unique_ptr<nClass>> classes;
    std::map<std::string, std::string> classIndex;  // class -> package
    bool indexRead = false;
    std::map<std::string, void*> packages;           // package -> dl handle
    std::string packageDir;

    nRoot* root = nullptr;
    nRoot* cwd = nullptr;
    std::vector<nRoot*> cwdStack;
    std::vector<nRoot*> graveyard;

    nFileServer2* fileServer = nullptr;
    nTimeServer* timeServer = nullptr;
    nPersistServer* persistServer = nullptr;
};

// RAII deferral of releases for a dispatch that may destroy its own target.
class nDeferReleaseScope {
public:
    explicit nDeferReleaseScope(nKernelServer* k) : kernel(k) { if (kernel) kernel->BeginDeferRelease(); }
    ~nDeferReleaseScope() { if (kernel) kernel->EndDeferRelease(); }
    nDeferReleaseScope(const nDeferReleaseScope&) = delete;
    nDeferReleaseScope& operator=(const nDeferReleaseScope&) = delete;

private:
    nKernelServer* kernel;
};

// Helper for package new functions: returns obj as an nRoot* in a void*.
template <class T>
inline void* n_new_object() { return static_cast<void*>(static_cast<nRoot*>(new T)); }

#endif
