/*
 * Holds the pair table of collision classes, the contexts and the reference-counted shapes. Class
 * names map to numbers, and two numbers index a square table that gives the collision type. The
 * contexts and shapes lists own their entries, while the maps by name only borrow pointers, so
 * whatever leaves a list must leave its map before it is deleted. Objects call back into
 * AddShapeRef and ReleaseShape, which ties the life of shapes to that of contexts.
 */
#include "collide/ncollideserver.h"

#include <algorithm>
#include <cstring>

#include "collide/ncollidecontext.h"
#include "collide/ncollideshape.h"
#include "kernel/ntypes.h"

nKernelServer* nCollideServer::kernelServer = nullptr;
nKernelServer* nOpcodeServer::kernelServer = nullptr;

const char* nCollTypeToString(nCollType t) {
    switch (t) {
        case COLLTYPE_QUICK: return "quick";
        case COLLTYPE_CONTACT: return "contact";
        case COLLTYPE_EXACT: return "exact";
        default: return "ignore";
    }
}

// Accepts the word or the digit: "contact" and "2" both stop at i = 2, which is cast straight to
// the enum. Both tables must therefore keep the order of the enum's values. On failure t is left
// as it was.
bool nCollTypeFromString(const char* s, nCollType& t) {
    if (!s) return false;
    static const char* const names[] = {"ignore", "quick", "contact", "exact"};
    static const char* const numbers[] = {"0", "1", "2", "3"};
    for (int i = 0; i < 4; ++i) {
        if (strcmp(s, names[i]) == 0 || strcmp(s, numbers[i]) == 0) {
            t = (nCollType)i;
            return true;
        }
    }
    return false;
}

nCollideServer::nCollideServer() = default;

nCollideServer::~nCollideServer() {
    namedContexts.clear();
    // Contexts go before shapes, because their objects release their shapes through this server
    // while they are destroyed. Shapes that still have references after that are deleted
    // regardless of their count.
    for (nCollideContext* c : contexts) delete c;
    contexts.clear();
    for (nCollideShape* s : shapes) delete s;
    shapes.clear();
    shapeByName.clear();
}

// ---- classes and types ----

// The Begin/End pairs mark a block of declarations for the reader of a
// script; declarations outside them work the same.
void nCollideServer::BeginCollClasses() {}
void nCollideServer::EndCollClasses() {}
void nCollideServer::BeginCollTypes() {}
void nCollideServer::EndCollTypes() {}

void nCollideServer::AddCollClass(const char* name) {
    if (!name || !*name) {
        n_warn("nCollideServer::AddCollClass: empty class name");
        return;
    }
    if (classByName.count(name)) return;
    int n = numClasses + 1;
    // The place of a pair depends on the number of classes, so the table is laid out anew for each
    // class. Growing from 2 to 3 classes moves pair (1, 0) from 1 * 2 + 0 = 2 to 1 * 3 + 0 = 3.
    // The new row and column start as ignore.
    std::vector<unsigned char> t((size_t)(n * n), (unsigned char)COLLTYPE_IGNORE);
    for (int a = 0; a < numClasses; ++a)
        for (int b = 0; b < numClasses; ++b) t[(size_t)(a * n + b)] = types[(size_t)(a * numClasses + b)];
    types.swap(t);
    classByName[name] = numClasses;
    classNames.push_back(name);
    numClasses = n;
}

void nCollideServer::AddCollType(const char* class1, const char* class2, nCollType type) {
    auto a = classByName.find(class1 ? class1 : "");
    auto b = classByName.find(class2 ? class2 : "");
    if (a == classByName.end() || b == classByName.end()) {
        std::string msg = "nCollideServer::AddCollType: unknown collision class '";
        msg += (a == classByName.end()) ? (class1 ? class1 : "") : (class2 ? class2 : "");
        msg += "'";
        n_warn(msg.c_str());
        return;
    }
    if (type < COLLTYPE_IGNORE || type > COLLTYPE_EXACT) {
        n_warn("nCollideServer::AddCollType: collision type out of range");
        return;
    }
    // Both mirror entries are written, so a lookup need not order its classes. With 3 classes, the
    // pair 0 and 2 fills places 2 and 6.
    types[(size_t)(a->second * numClasses + b->second)] = (unsigned char)type;
    types[(size_t)(b->second * numClasses + a->second)] = (unsigned char)type;
}

nCollClass nCollideServer::QueryCollClass(const char* name) {
    auto it = classByName.find(name ? name : "");
    if (it == classByName.end()) {
        std::string msg = "nCollideServer::QueryCollClass: unknown collision class '";
        msg += name ? name : "";
        msg += "'";
        n_warn(msg.c_str());
        return COLLCLASS_NONE;
    }
    return it->second;
}

// Undeclared names give ignore without a warning here, unlike QueryCollClass.
nCollType nCollideServer::QueryCollType(const char* class1, const char* class2) {
    auto a = classByName.find(class1 ? class1 : "");
    auto b = classByName.find(class2 ? class2 : "");
    if (a == classByName.end() || b == classByName.end()) return COLLTYPE_IGNORE;
    return QueryCollType(a->second, b->second);
}

const char* nCollideServer::GetCollClassName(nCollClass c) const {
    if (c < 0 || c >= numClasses) return "";
    return classNames[(size_t)c].c_str();
}

// ---- contexts ----

nCollideContext* nCollideServer::NewContext() {
    nCollideContext* c = new nCollideContext(this);
    contexts.push_back(c);
    return c;
}

void nCollideServer::ReleaseContext(nCollideContext* ctx) {
    auto it = std::find(contexts.begin(), contexts.end(), ctx);
    if (it == contexts.end()) {
        n_warn("nCollideServer::ReleaseContext: not a context of this server");
        return;
    }
    contexts.erase(it);
    // The name has to go before the delete, or FindNamedContext would return a dangling pointer.
    // The map is keyed by name, so the context is searched by value.
    for (auto n = namedContexts.begin(); n != namedContexts.end();) {
        if (n->second == ctx) n = namedContexts.erase(n);
        else ++n;
    }
    delete ctx;
}

nCollideContext* nCollideServer::NewNamedContext(const std::string& name) {
    auto it = namedContexts.find(name);
    // Asking again for a name returns the same context and counts nothing, so a single
    // ReleaseNamedContext ends it for all users.
    if (it != namedContexts.end()) return it->second;
    nCollideContext* c = NewContext();
    namedContexts[name] = c;
    return c;
}

nCollideContext* nCollideServer::FindNamedContext(const std::string& name) const {
    auto it = namedContexts.find(name);
    return it == namedContexts.end() ? nullptr : it->second;
}

bool nCollideServer::ReleaseNamedContext(const std::string& name) {
    nCollideContext* c = FindNamedContext(name);
    if (!c) return false;
    ReleaseContext(c);
    return true;
}

// ---- shapes ----

nCollideShape* nCollideServer::NewShape(const char* name) {
    std::string n = name ? name : "";
    if (!n.empty()) {
        auto it = shapeByName.find(n);
        if (it != shapeByName.end()) {
            ++it->second->refCount;
            return it->second;
        }
    }
    nCollideShape* s = new nCollideShape(this, n);
    s->refCount = 1;
    shapes.push_back(s);
    // Only named shapes enter the map; a shape without a name is reachable just through the
    // pointer returned here.
    if (!n.empty()) shapeByName[n] = s;
    return s;
}

void nCollideServer::AddShapeRef(nCollideShape* shape) {
    if (!shape || shape->server != this) {
        n_warn("nCollideServer::AddShapeRef: not a shape of this server");
        return;
    }
    ++shape->refCount;
}

void nCollideServer::ReleaseShape(nCollideShape* shape) {
    // The pointer is looked up by address before it is read, so one that is not in the list is
    // refused without being dereferenced.
    auto it = std::find(shapes.begin(), shapes.end(), shape);
    if (it == shapes.end()) {
        n_warn("nCollideServer::ReleaseShape: not a shape of this server");
        return;
    }
    if (--shape->refCount > 0) return;
    shapes.erase(it);
    auto n = shapeByName.find(shape->name);
    // The entry is erased only if it leads to this very shape.
    if (n != shapeByName.end() && n->second == shape) shapeByName.erase(n);
    delete shape;
}

nCollideShape* nCollideServer::FindShape(const char* name) const {
    auto it = shapeByName.find(name ? name : "");
    return it == shapeByName.end() ? nullptr : it->second;
}
