// ewLink: the partner link (see ewlink.h).

#include "echowalk/ewlink.h"

#include <sys/stat.h>

#include "echowalk/ewavatar.h"
#include "echowalk/ewclient.h"
#include "echowalk/ewhubprotocol.h"
#include "echowalk/ewsndobj.h"
#include "echowalk/ewsndobjloader.h"
#include "file/nfileserver2.h"
#include "kernel/nkernelserver.h"
#include "script/nscriptserver.h"

nKernelServer* ewLink::kernelServer = nullptr;

ewLink::ewLink() : refLoader("/sys/ew/sol"), refClient("/sys/ew/client"), refScript("/sys/servers/script") {}

ewLink::~ewLink() = default;

void ewLink::Initialize() {
    nRoot::Initialize();
    std::string owner = GetFullName();
    refLoader.setowner(owner.c_str());
    refClient.setowner(owner.c_str());
    refScript.setowner(owner.c_str());
}

namespace {

// The client when it is paired, else null.
ewClient* paired(ewClient* c) { return c && c->isPaired() ? c : nullptr; }

// A sound type that this machine has: one name, a folder under "sndobj:".
bool haveSoundType(const std::string& type) {
    // Must precede the path below: a type such as "../x" has characters that no name may have, so
    // it never becomes part of a file path.
    if (!ewIsSoundTypeName(type)) return false;
    nKernelServer* ks = nKernelServer::ks;
    nFileServer2* fs = ks ? ks->GetFileServer() : nullptr;
    if (!fs) return false;
    struct stat st;
    const std::string dir = fs->ManglePath("sndobj:" + type);
    // stat follows symbolic links, so a link to a folder counts as a sound type too, while a plain
    // file of that name does not.
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void ewLink::renderFrame() {
    if (ewClient* c = refClient.getOrNull()) c->renderRemoteObjects();
}

void ewLink::tick() {
    if (ewClient* c = refClient.getOrNull()) c->update();
}

void ewLink::runCmd(std::string command) {
    std::string result;
    runTclCmd(command.c_str(), result);
}

bool ewLink::runTclCmd(const char* command, std::string& result) {
    result.clear();
    if (!command) return false;
    // With a client the line goes to the partner; whether it could be sent
    // is the answer.
    if (ewClient* c = refClient.getOrNull()) return c->runTclCmdOnPartner(command);
    nScriptServer* s = refScript.getOrNull();
    return s && s->Run(std::string(command), result);
}

void ewLink::registerRemoteObject(std::string localPath, std::string remotePath) {
    ewClient* c = refClient.getOrNull();
    if (!c) return;
    // Only a client is needed here, not a paired one, unlike the send methods below. The id has to
    // exist before the line is built; with id 3 the line ends in "regremoteobj 3 PATH". The path
    // goes out without quotes, so it must not contain blanks.
    const int id = c->registerLocalObject(localPath);
    runCmd("/sys/ew/client.regremoteobj " + std::to_string(id) + " " + remotePath);
}

void ewLink::sendLoadSndObj(std::string type, std::string localPath) {
    ewClient* c = paired(refClient.getOrNull());
    if (!c) return;
    // The new object gets its id here; the later delete and playing lines look up that same id, so
    // this call has to come first for an object.
    const int id = c->registerLocalObject(localPath);
    runCmd("/sys/ew/link.loadsndobj " + std::to_string(id) + " \"" + type + "\"");
}

void ewLink::sendDeleteSndObj(std::string localPath) {
    ewClient* c = paired(refClient.getOrNull());
    if (!c) return;
    const int id = c->getLocalObjectId(localPath);
    // A negative id means that the object was never registered; the partner has no copy to delete
    // and nothing is sent. The path must still be registered when this is called.
    if (id >= 0) runCmd("/sys/ew/link.deletesndobj " + std::to_string(id));
}

void ewLink::sendSetSndObjPlaying(std::string localPath, bool playing) {
    ewClient* c = paired(refClient.getOrNull());
    if (!c) return;
    const int id = c->getLocalObjectId(localPath);
    if (id >= 0) runCmd("/sys/ew/link.setsndobjplaying " + std::to_string(id) + (playing ? " true" : " false"));
}

void ewLink::sendStep(int foot, bool toStudent) {
    // Without a client this sends nothing either, since paired then yields null.
    if (!paired(refClient.getOrNull())) return;
    runCmd((toStudent ? "/sys/ew/avstudent.step " : "/sys/ew/avteacher.step ") + std::to_string(foot));
}

void ewLink::sendSetTarget(std::string localPath) {
    if (ewClient* c = refClient.getOrNull()) {
        if (!c->isPaired()) return;
        // The student names its copies itself: the target goes by id.
        const int id = localPath.empty() ? -1 : c->getLocalObjectId(localPath);
        // Here -1 is sent on purpose, unlike in the methods above: it clears the partner's target,
        // also when the local object has no id.
        runCmd("/sys/ew/link.settarget " + std::to_string(id));
        return;
    }
    // Both avatars here: the student's target is the same node.
    nRoot* student = kernelServer ? kernelServer->Lookup("/sys/ew/avstudent") : nullptr;
    // Called directly, not as a script line, so the path needs no quoting. An empty path is passed
    // on as it is.
    if (student && student->IsA("ewavatar")) static_cast<ewAvatar*>(student)->setTarget(localPath);
}

// ---------------------------------------------------------------------------
// The partner's side

void ewLink::loadSndObj(int id, std::string type) {
    ewSndObjLoader* loader = refLoader.getOrNull();
    ewClient* c = refClient.getOrNull();
    if (!loader || !c) return;
    if (!haveSoundType(type)) {
        n_printf("ewLink::loadSndObj(): no sound type '%s' here\n", type.c_str());
        return;
    }
    // Nothing is made for an id that is bound already, nor past the
    // partner's most sound objects.
    if (!c->canBindRemoteObject(id, ewClient::RemoteKind::SoundObject)) {
        n_printf("ewLink::loadSndObj(): sound object %i of the partner refused (its id is bound, or it has %i)\n", id,
                 ewClient::MaxPartnerSoundObjects);
        return;
    }
    const std::string path = loader->load(type, false);
    if (path.empty()) return;
    // The bind can still fail after the check above. The fresh object is then released, because
    // without an id the partner could neither play nor delete it, and it would stay in the scene.
    if (!c->bindRemoteObject(id, path, ewClient::RemoteKind::SoundObject)) {
        nRoot* o = kernelServer ? kernelServer->Lookup(path.c_str()) : nullptr;
        if (o) o->Release();
    }
}

void ewLink::deleteSndObj(int id) {
    ewClient* c = refClient.getOrNull();
    // Only a sound object the partner made here.
    if (c && c->isRemoteObject(id, ewClient::RemoteKind::SoundObject)) c->deleteRemoteObject(id);
}

void ewLink::setSndObjPlaying(int id, bool playing) {
    ewClient* c = refClient.getOrNull();
    // The kind is checked as well as the id, so an id bound to something other than a sound object
    // is ignored.
    if (!c || !kernelServer || !c->isRemoteObject(id, ewClient::RemoteKind::SoundObject)) return;
    const std::string path = c->getRemoteObjectPath(id);
    nRoot* o = path.empty() ? nullptr : kernelServer->Lookup(path.c_str());
    // The bound path is looked up anew on each call, so an object that is gone by now is skipped;
    // the class check is what makes the cast valid.
    if (o && o->IsA("ewsndobj")) static_cast<ewSndObj*>(o)->setPlaying(playing);
}

void ewLink::setTarget(int id) {
    ewClient* c = refClient.getOrNull();
    if (!c || !kernelServer) return;
    // Any negative id, not just -1, gives the empty path, which clears the target. For id 7 the
    // student gets the path that this machine bound to 7, whatever the node is called on the
    // teacher's side.
    const std::string path = id < 0 ? std::string() : c->getRemoteObjectPath(id);
    nRoot* student = kernelServer->Lookup("/sys/ew/avstudent");
    if (student && student->IsA("ewavatar")) static_cast<ewAvatar*>(student)->setTarget(path);
}
