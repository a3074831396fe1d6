/*
 * Carries received poses to a scene node: update and tick feed the smoothed pose, and render_frame
 * looks the node up by its path and writes the matrix. pathMutex guards the node reference.
 */
#include "hxnremoteobject.h"

#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"

void hxnRemoteObject::init(nKernelServer*, nRoot*, std::string path) {
    // The engine has one kernel and one root: the reference resolves
    // absolute paths through them.
    setPath(std::move(path));
}

void hxnRemoteObject::setPath(std::string path) {
    std::lock_guard<std::mutex> l(pathMutex);
    node.set(path);
}

std::string hxnRemoteObject::getPath() {
    std::lock_guard<std::mutex> l(pathMutex);
    return node.getname();
}

void hxnRemoteObject::update(const vector3& position, const vector3& heading) { pose.update(position, heading); }

void hxnRemoteObject::tick() { pose.tick(); }

bool hxnRemoteObject::render_frame() {
    std::lock_guard<std::mutex> l(pathMutex);
    nRoot* o = node.getOrNull();
    if (!o || !o->IsA("n3dnode")) return false;
    n3DNode* n = static_cast<n3DNode*>(o);
    // The exchange clears the request as it reads it, so one request leads to one Release. While
    // the node is missing, the request stays set.
    if (releaseRequested.exchange(false)) {
        readyToDelete = true;
        n->Release();
        n_printf("hxnRemoteObject::render_frame()   deleted object\n");
        return false;
    }
    n->M(pose.getMatrix());
    if (pose.takeActivation()) n->SetActive(true);
    return true;
}
