/*
 * Walks a scene subtree by the same rules at two times: build makes a collide object for each mesh
 * it reaches at construction, and update later moves those objects to their nodes' world matrices.
 * Both form the same key, the path by which a mesh was reached, so update finds in objects what
 * build stored there. updateNodes starts from the product of the ancestors' matrices and counts
 * the objects it could match. A count short of the number built tells the manager to drop the
 * hierarchy.
 */
#include "hxcore/hxcollhierarchy.h"

#include <mutex>

#include "collide/ncollideobject.h"
#include "collide/ncollideshape.h"
#include "hxcore/hxcollisionmgr.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "scene/nlinknode.h"
#include "scene/nmeshnode.h"
#include "time/ntimeserver.h"

hxCollHierarchy::hxCollHierarchy(nKernelServer* ks, hxCollisionMgr* m, const std::string& path,
                                 const std::string& cls, nCollideContext* ctx, bool rec)
    : kernelServer(ks), mgr(m), rootPath(path), collClass(cls), context(ctx), recursive(rec) {
    if (!kernelServer) n_barf("kernelServer", "hxcollhierarchy", __LINE__);
    if (!mgr) n_barf("mgr", "hxcollhierarchy", __LINE__);
    std::lock_guard<std::recursive_mutex> lock(kernelServer->GetMutex());
    nRoot* root = kernelServer->Lookup(rootPath.c_str());
    if (!root) {
        n_printf("hxCollHierarchy::hxCollHierarchy - Root node does not exist, can't create hierarchy:   %s\n",
                 rootPath.c_str());
        // rootObject stays null, so updateNodes returns false whatever the path names by then, and
        // the manager drops the empty hierarchy at its next update.
        return;
    }
    rootObject = root;
    std::set<nRoot*> walking;
    build(root, rootPath, walking);
    for (nRoot* a = root->GetParent(); a && a->IsInstanceOf("n3dnode"); a = a->GetParent()) {
        // The climb meets the nearest parent first; inserting at the front leaves the topmost
        // first, the order updateNodes multiplies in.
        ancestors.insert(ancestors.begin(), a->GetFullName());
    }
}

nRoot* hxCollHierarchy::resolveLink(nRoot* node) {
    if (!node->IsInstanceOf("nlinknode")) return node;
    nRoot* target = static_cast<nLinkNode*>(node)->GetTargetObject();
    // A link without a target stands for itself, so its own children are walked.
    return target ? target : node;
}

void hxCollHierarchy::build(nRoot* node, const std::string& key, std::set<nRoot*>& walking) {
    node = resolveLink(node);
    if (!walking.insert(node).second) return;  // a link back into the walk
    if (node->IsInstanceOf("nmeshnode")) {
        nCollideObject* o = mgr->createCollObj(collClass, this, context);
        if (o) {
            o->SetName(key);
            if (nCollideShape* shape = mgr->createCollShape(static_cast<nMeshNode*>(node)->GetAbsFilename())) {
                o->SetShape(shape);
            }
            objects[key] = o;
        }
        meshFound = true;
    } else {
        for (nRoot* c = node->GetHead(); c; c = c->GetSucc()) {
            if (!(recursive || !meshFound)) break;
            build(c, key + "/" + c->GetName(), walking);
        }
    }
    // Leaving takes the node out again, so the set holds just the current branch: two links to one
    // mesh give two objects, while a loop is cut.
    walking.erase(node);
}

bool hxCollHierarchy::sameMesh(const nCollideObject* o, const nMeshNode* mesh) {
    const nCollideShape* shape = o->GetShape();
    const std::string& file = mesh->GetAbsFilename();
    return shape ? shape->GetName() == file : file.empty();
}

bool hxCollHierarchy::updateNodes() {
    std::lock_guard<std::recursive_mutex> lock(kernelServer->GetMutex());
    nRoot* root = kernelServer->Lookup(rootPath.c_str());
    if (!root || root != rootObject) return false;
    timeStamp = kernelServer->GetTimeServer()->GetTime();
    matrix44 M;
    for (const std::string& path : ancestors) {
        nRoot* a = kernelServer->Lookup(path.c_str());
        if (!a || !a->IsA("n3dnode")) return false;
        n3DNode* n = static_cast<n3DNode*>(a);
        n->updateMatrix();
        // The local matrix goes on the left: a top node T with child P gives P * T.
        M = n->GetM() * M;
    }
    meshUpdated = false;
    followed = 0;
    std::set<nRoot*> walking;
    update(root, rootPath, M, walking);
    // A mesh that went, or another mesh in its place: the subtree is not
    // the one the objects were built from any more.
    return followed == objects.size();
}

void hxCollHierarchy::update(nRoot* node, const std::string& key, const matrix44& parent, std::set<nRoot*>& walking) {
    node = resolveLink(node);
    if (!walking.insert(node).second) return;
    matrix44 L = parent;
    if (node->IsA("n3dnode")) {
        n3DNode* n = static_cast<n3DNode*>(node);
        n->updateMatrix();
        L = n->GetM() * parent;
    }
    if (node->IsA("nmeshnode")) {
        auto it = objects.find(key);
        if (it != objects.end() && sameMesh(it->second, static_cast<nMeshNode*>(node))) {
            it->second->Transform(timeStamp, L);
            ++followed;
        }
        meshUpdated = true;
    } else {
        for (nRoot* c = node->GetHead(); c; c = c->GetSucc()) {
            if (!(recursive || !meshUpdated)) break;
            update(c, key + "/" + c->GetName(), L, walking);
        }
    }
    walking.erase(node);
}
