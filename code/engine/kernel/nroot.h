#ifndef N_ROOT_H
#define N_ROOT_H
// nRoot: the base of every object in the name tree.
//
// Objects are made by the kernel (nKernelServer::New), named, and linked
// under a parent; children keep creation order.  Release() destroys an
// object with all of its children.  Destruction happens only on the main
// thread at a safe point: a Release from another thread, during a deferred
// dispatch or while a timer tick runs unlinks the object from the tree at
// once (so Lookup no longer finds it) and deletes it at the script server's
// next Trigger.

#include <atomic>
#include <string>

#include "kernel/ntypes.h"

class nClass;
class nCmd;
class nKernelServer;
class nPersistServer;

class nRoot {
public:
    nRoot();
    virtual ~nRoot();

    // Called by the kernel once the object is named and linked.
    virtual void Initialize();
    // Dispatch a script command to this object's class handler.
    virtual bool Dispatch(nCmd* cmd);
    // Write the script commands that recreate this object's state.
    virtual bool SaveCmds(nPersistServer* ps);

    // Reference counting.  Release() returns true when the object went away.
    void AddRef() { ++refCount; }
    // A reference for a thread that found the object while holding the
    // kernel mutex (so it cannot have been deleted yet): false when the
    // object is already on its way out (its count reached zero).  Such a
    // holder gives the reference back with Release, from any thread.
    bool TryAddRef() {
        int c = refCount.load();
        while (c > 0) {
            if (refCount.compare_exchange_weak(c, c + 1)) return true;
        }
        return false;
    }
    int GetRefCount() const { return refCount.load(); }
    virtual bool Release();

    // Identity and classes.
    const char* GetName() const { return name.c_str(); }
    void SetName(const char* n);
    std::string GetFullName() const;
    // Legacy form: writes the full name into buf; false when it does not fit.
    bool GetFullName(char* buf, int size) const;
    nClass* GetClass() const { return instanceClass; }
    bool IsA(const nClass* cl) const;
    bool IsA(const char* className) const;
    bool IsInstanceOf(const nClass* cl) const;
    bool IsInstanceOf(const char* className) const;

    // Tree navigation (take the kernel mutex when other threads may change
    // the tree; see nKernelServer::GetMutex).
    nRoot* GetParent() const { return parent; }
    nRoot* GetHead() const { return head; }
    nRoot* GetTail() const { return tail; }
    nRoot* GetSucc() const { return succ; }
    nRoot* GetPred() const { return pred; }
    nRoot* Find(const char* childName) const;
    int GetNumChildren() const;

    // Linking (kernel use; also for moving subtrees).
    void AddHead(nRoot* child);
    void AddTail(nRoot* child);
    void Remove();

    // Save this object and its children as a script to a file.
    bool SaveAs(const char* fileName);

    // True once Release() has taken the object out of the tree.
    bool IsReleased() const { return released.load(); }

    static nKernelServer* kernelServer;

protected:
    friend class nKernelServer;
    nClass* instanceClass = nullptr;

private:
    std::string name;
    nRoot* parent = nullptr;
    nRoot* head = nullptr;
    nRoot* tail = nullptr;
    nRoot* succ = nullptr;
    nRoot* pred = nullptr;
    std::atomic<int> refCount{1};
    std::atomic<bool> released{false};
};

// Command handlers receive the target as an nRoot* in a void*; this turns it
// back into the handler's class.
template <class T>
inline T* n_self(void* o) { return static_cast<T*>(static_cast<nRoot*>(o)); }

// Script-command registration for nroot itself.
bool n_root_init(nClass* cl, nKernelServer* ks);
void* n_root_new();

#endif
