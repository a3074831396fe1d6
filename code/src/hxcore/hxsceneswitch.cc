#include "hxcore/hxsceneswitch.h"

#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"

hxSceneSwitch::hxSceneSwitch(nAutoRef<n3DNode>& sceneRoot, nAutoRef<n3DNode>& camera)
    : refSceneRoot(sceneRoot), refCamera(camera) {}

void hxSceneSwitch::setScene(const std::string& path) {
    nKernelServer* ks = nKernelServer::ks;
    if (ks && !ks->Lookup(path.c_str())) {
        ks->New("n3dnode", path.c_str(), "n3dnode");
        ks->New("n3dnode", (path + "/camera").c_str(), "n3dnode");
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (!pending) previousBeforeRequest = previousPath;
    previousPath = refSceneRoot.getname();
    pendingPath = path;
    pending = true;
}

void hxSceneSwitch::resetScene() {
    std::lock_guard<std::mutex> lock(mutex);
    if (previousPath.empty()) return;
    if (!pending) previousBeforeRequest = previousPath;
    pendingPath = previousPath;
    pending = true;
}

bool hxSceneSwitch::apply() {
    std::string path, restorePrevious;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!pending) return false;
        pending = false;
        path = pendingPath;
        restorePrevious = previousBeforeRequest;
    }
    std::string oldRoot = refSceneRoot.getname();
    std::string oldCamera = refCamera.getname();
    std::string camera = path + "/camera";
    // Both must be there and be 3-D nodes: the frame draws the one and
    // looks through the other.
    auto isNode = [](nAutoRef<n3DNode>& r) {
        nKernelServer* ks = nKernelServer::ks;
        nRoot* o = ks ? ks->Lookup(r.getname()) : nullptr;
        return o && o->IsA("n3dnode") && r.isvalid();
    };
    refSceneRoot.set(path);
    bool rootOk = isNode(refSceneRoot);
    refCamera.set(camera);
    bool cameraOk = isNode(refCamera);
    if (rootOk && cameraOk) return true;

    refSceneRoot.set(oldRoot);
    refCamera.set(oldCamera);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!pending) previousPath = restorePrevious;
    }
    std::string msg = "Scene switch to '" + path + "' failed: " +
                      (rootOk ? "no camera node '" + camera + "'" : "no scene node there") +
                      "; the scene stays '" + oldRoot + "'.";
    n_warn_at("hxsceneswitch", __LINE__, msg.c_str());
    return false;
}

matrix44 hxSceneSwitch::getViewer() {
    n3DNode* cam = refCamera.get();
    cam->updateMatrix();
    return cam->GetM();
}

bool hxSceneSwitch::isPending() {
    std::lock_guard<std::mutex> lock(mutex);
    return pending;
}

std::string hxSceneSwitch::getPreviousPath() {
    std::lock_guard<std::mutex> lock(mutex);
    return previousPath;
}

std::string hxSceneSwitch::getPendingPath() {
    std::lock_guard<std::mutex> lock(mutex);
    return pendingPath;
}
