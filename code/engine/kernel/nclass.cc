/*
 * Keeps the command table of a script class and answers look-ups by name, code and input count.
 * AddCmd fills one owning list and three indexes into it; the finders walk from this class up the
 * superClass chain, so a subclass command hides an inherited one with the same key. Superclass
 * links must be set before inherited commands can be found.
 */
#include "kernel/nclass.h"

#include <cstring>

#include "kernel/nroot.h"

nClass::nClass(const char* n, nKernelServer* k, nClassInitFunc init, nClassFiniFunc fini, nClassNewFunc nf)
    : name(n ? n : ""), kernel(k), initFunc(init), finiFunc(fini), newFunc(nf) {}

nClass::~nClass() = default;

void nClass::BeginCmds() {}
void nClass::EndCmds() {}

nCmdProto* nClass::AddCmd(const char* proto, nFourCC id, nCmdHandler handler) {
    auto p = std::make_unique<nCmdProto>(proto, id, handler);
    if (!p->IsValid()) {
        std::string msg = std::string("malformed command prototype '") + (proto ? proto : "") + "' in class " + name;
        n_error_at("nclass", __LINE__, msg.c_str());
    }
    bool twice = byId.count(id) != 0;
    auto range = overloads.equal_range(p->GetName());
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->GetNumInArgs() == p->GetNumInArgs()) twice = true;
    }
    if (twice) {
        std::string msg = std::string("command '") + p->GetName() + "' or its code registered twice in class " + name;
        n_error_at("nclass", __LINE__, msg.c_str());
    }
    // emplace leaves an existing entry alone, so byName keeps the first overload registered. The
    // maps hold plain pointers, which stay valid because cmds owns each prototype on the heap even
    // when the vector grows.
    byName.emplace(p->GetName(), p.get());
    overloads.emplace(p->GetName(), p.get());
    byId[id] = p.get();
    cmds.push_back(std::move(p));
    return cmds.back().get();
}

nCmdProto* nClass::FindCmdByName(const std::string& cmdName) const {
    for (const nClass* c = this; c; c = c->superClass) {
        auto it = c->byName.find(cmdName);
        if (it != c->byName.end()) return it->second;
    }
    return nullptr;
}

// An exact input count in a superclass wins over a nearer command of the same name with another
// count.
nCmdProto* nClass::FindCmdByName(const std::string& cmdName, int numInArgs) const {
    for (const nClass* c = this; c; c = c->superClass) {
        auto range = c->overloads.equal_range(cmdName);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second->GetNumInArgs() == numInArgs) return it->second;
        }
    }
    return FindCmdByName(cmdName);
}

nCmdProto* nClass::FindCmdById(nFourCC id) const {
    for (const nClass* c = this; c; c = c->superClass) {
        auto it = c->byId.find(id);
        if (it != c->byId.end()) return it->second;
    }
    return nullptr;
}

bool nClass::IsA(const nClass* cl) const {
    for (const nClass* c = this; c; c = c->superClass) {
        if (c == cl) return true;
    }
    return false;
}

bool nClass::IsA(const char* className) const {
    if (!className) return false;
    for (const nClass* c = this; c; c = c->superClass) {
        if (c->name == className) return true;
    }
    return false;
}

nRoot* nClass::NewObject() {
    if (!newFunc) return nullptr;
    void* obj = newFunc();
    // newFunc returns void*, so the address must already be that of the nRoot part for this cast
    // to be right.
    return static_cast<nRoot*>(obj);
}
