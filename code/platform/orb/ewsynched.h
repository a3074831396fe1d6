#ifndef EW_SYNCHED_H
#define EW_SYNCHED_H
// Synchronised objects of Echowalk's older multi-user layer.
//
// An object belongs to one client (its owner).  Its original holds an id,
// a value and, for a scene node, the node's matrix; update(time) hands them
// to every replica that the owner's partners keep of it.  A replica is made
// by the partner's SynchedObjectFactory when the original is given the
// partner (addPartner, or the owner's registerSynchedObject).
//
//   SynchedObjectFactory::initialize(&scene, nullptr);      // once per process
//   ewSynchedObject* o = SynchedObjectFactory::getInstance()->createSynchedObject(
//       owner, echowalk::SynchedObject::_nil(), ewSynchedObject::kNode,
//       ewSynched3DNode::getCreationDetails("/usr/local/node1"), poa, true);
//   o->setValue(100); o->update(now);
//
// Kinds: kPlain (0) carries id and value; kNode (1) is a scene node whose
// path the creation data hold (a string).  Its value moves the node along
// x; its replicas are the nodes "<path>_<n>", n counting the replicas of
// that path made in this process from 0.
//
// The scene is reached through ewSyncScene, which the program provides (the
// engine's name tree); this layer knows no engine.
//
// Threads: the owner's calls come from the program's thread, a replica's
// update from the ORB's threads; each object guards its state with a
// mutex.  Replicas are made on the ORB's threads.

#include <omniORB4/CORBA.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "echowalk.hh"

// What a synchronised scene node needs of the scene: a node's matrix (16
// floats, row by row), made when missing.
class ewSyncScene {
public:
    virtual ~ewSyncScene() = default;
    // Makes the node when it is missing; false when it cannot be made.
    virtual bool makeNode(const std::string& path) = 0;
    virtual bool getMatrix(const std::string& path, float m[16]) = 0;
    virtual bool setMatrix(const std::string& path, const float m[16]) = 0;
    // The node's translation along x.
    virtual bool setX(const std::string& path, float x) = 0;
};

class ewSynchedObject : public virtual POA_echowalk::DirectSynchedObject {
public:
    enum Kind : short { kPlain = 0, kNode = 1 };

    ewSynchedObject(PortableServer::POA_ptr poa, CORBA::Short kind, const CORBA::Any& creationData, bool original);
    ~ewSynchedObject() override;

    PortableServer::POA_ptr _default_POA() override;

    // ---- IDL ----
    void update(CORBA::Long id, CORBA::Float value, CORBA::Double time, const CORBA::Any& state) override;
    void addPartner(echowalk::Client_ptr partner) override;

    // ---- the owner's side ----
    void setId(int id);
    int getId();
    virtual void setValue(float v);
    float getValue();
    // Hands id, value and state to the replicas; a replica that cannot be
    // reached is dropped.
    void update(double time);
    // Number of replicas held.
    size_t numReplicas();
    // The time of the last update received (a replica).
    double getTime();
    CORBA::Short getKind() const { return kind; }
    bool isOriginal() const { return original; }
    // This object's reference.
    echowalk::SynchedObject_ptr reference();

protected:
    // What the replicas receive besides id and value.
    virtual CORBA::Any* state();
    // A replica takes the state.
    virtual void apply(const CORBA::Any& state);

    PortableServer::POA_var poa;
    const CORBA::Short kind;
    CORBA::Any creationData;
    const bool original;
    std::mutex mutex;
    int id = 0;
    float value = 0.0f;
    double time = 0.0;
    std::vector<echowalk::SynchedObject_var> replicas;
};

// A synchronised scene node.
class ewSynched3DNode : public ewSynchedObject {
public:
    // The original of path (made when missing), or a replica whose node
    // is replicaPath.
    ewSynched3DNode(PortableServer::POA_ptr poa, const CORBA::Any& creationData, bool original,
                    const std::string& nodePath, ewSyncScene* scene);

    // The creation data of a synchronised node at path.
    static CORBA::Any* getCreationDetails(const std::string& path);
    // The path the creation data name ("" when they name none).
    static std::string pathOf(const CORBA::Any& creationData);

    // The value moves the node along x.
    void setValue(float v) override;
    const std::string& getNodePath() const { return nodePath; }

protected:
    CORBA::Any* state() override;
    void apply(const CORBA::Any& state) override;

private:
    std::string nodePath;
    ewSyncScene* scene;
};

class SynchedObjectFactory {
public:
    // Once per process: the scene for synchronised nodes, and the loader of
    // sound objects (none in this layer; keep it null).
    static void initialize(ewSyncScene* scene, void* soundObjectLoader);
    // The factory, or null before initialize.
    static SynchedObjectFactory* getInstance();
    // Forgets the objects (after the ORB has ended) and the factory.
    static void release();

    // A new synchronised object owned by owner: a scene node when the
    // creation data name one (kind kNode), a plain one otherwise.  An
    // original (original = true), or a replica of source.  The factory keeps
    // the object.
    ewSynchedObject* createSynchedObject(echowalk::Client_ptr owner, echowalk::SynchedObject_ptr source,
                                         CORBA::Short kind, const CORBA::Any& creationData,
                                         PortableServer::POA_ptr poa, bool original);
    size_t numObjects();

private:
    explicit SynchedObjectFactory(ewSyncScene* scene) : scene(scene) {}
    ewSyncScene* scene;
    std::mutex mutex;
    std::vector<std::unique_ptr<ewSynchedObject>> objects;
    // Replicas made per node path.
    std::vector<std::pair<std::string, int>> replicaCounts;
};

#endif
