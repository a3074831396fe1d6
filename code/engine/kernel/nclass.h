#ifndef N_CLASS_H
#define N_CLASS_H
// A script class: its name, superclass, command table and constructor.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/ncmd.h"

class nKernelServer;
class nRoot;

typedef bool (*nClassInitFunc)(class nClass*, nKernelServer*);
typedef void (*nClassFiniFunc)();
typedef void* (*nClassNewFunc)();

class nClass {
public:
    nClass(const char* name, nKernelServer* kernel, nClassInitFunc init, nClassFiniFunc fini, nClassNewFunc newFunc);
    ~nClass();

    const char* GetName() const { return name.c_str(); }
    nClass* GetSuperClass() const { return superClass; }
    void SetSuperClass(nClass* s) { superClass = s; }
    const std::string& GetPackage() const { return package; }
    void SetPackage(const std::string& p) { package = p; }

    // Command registration: BeginCmds, AddCmd..., EndCmds.  AddCmd with a
    // malformed prototype, a code already used by this class, or a name
    // already used by this class with the same number of inputs is a fatal
    // programming error.  Two commands may share a name when their numbers
    // of inputs differ ("v_getbounds_ffffff" and "ffffff_getbounds_v"); a
    // script call is matched by its number of arguments.  AddCmd returns
    // the registered command (for settings such as SetTakesNaN).
    void BeginCmds();
    nCmdProto* AddCmd(const char* proto, nFourCC id, nCmdHandler handler);
    void EndCmds();

    // Look up a command here or in a superclass (nearest class first).
    nCmdProto* FindCmdByName(const std::string& name) const;
    // The command of that name taking numInArgs inputs (nearest class
    // first); when there is none, as FindCmdByName(name).
    nCmdProto* FindCmdByName(const std::string& name, int numInArgs) const;
    nCmdProto* FindCmdById(nFourCC id) const;
    // Commands of this class only, in registration order.
    const std::vector<std::unique_ptr<nCmdProto>>& GetCmds() const { return cmds; }

    // True when this class is cl or derives from it.
    bool IsA(const nClass* cl) const;
    bool IsA(const char* className) const;

    // Make an instance (not yet named or placed in the tree).
    nRoot* NewObject();

    void AddRef() { ++instances; }
    void RemRef() { --instances; }
    int GetNumInstances() const { return instances; }

    nClassInitFunc GetInitFunc() const { return initFunc; }
    nClassFiniFunc GetFiniFunc() const { return finiFunc; }

private:
    std::string name;
    std::string package;
    nKernelServer* kernel;
    nClass* superClass = nullptr;
    nClassInitFunc initFunc;
    nClassFiniFunc finiFunc;
    nClassNewFunc newFunc;
    std::vector<std::unique_ptr<nCmdProto>> cmds;
    std::map<std::string, nCmdProto*> byName;          // the first of each name
    std::multimap<std::string, nCmdProto*> overloads;  // every command by name
    std::map<nFourCC, nCmdProto*> byId;
    int instances = 0;
};

#endif
