/*
 * Keeps copies of an object in step across processes. The factory makes originals and replicas and
 * holds them until release; addPartner has the partner make a replica and stores its reference.
 * The owner then changes the original and calls update(t), which sends id, value, time and the Any
 * from state() to each stored replica, where the four-argument update stores them and passes the
 * Any to apply(). For a scene node that Any carries the matrix. initialize must come before any
 * use of getInstance's result.
 */
#include "ewsynched.h"

#include <cstdio>

namespace {

// Guards only the pointer below; the factory's lists have a mutex of their own.
std::mutex factoryMutex;
SynchedObjectFactory* factory = nullptr;

}  // namespace

// ---------------------------------------------------------------------------
// ewSynchedObject

ewSynchedObject::ewSynchedObject(PortableServer::POA_ptr p, CORBA::Short k, const CORBA::Any& data, bool orig)
    : poa(PortableServer::POA::_duplicate(p)), kind(k), creationData(data), original(orig) {}

ewSynchedObject::~ewSynchedObject() = default;

PortableServer::POA_ptr ewSynchedObject::_default_POA() { return PortableServer::POA::_duplicate(poa); }

echowalk::SynchedObject_ptr ewSynchedObject::reference() {
    CORBA::Object_var obj = poa->servant_to_reference(this);
    return echowalk::SynchedObject::_narrow(obj);
}

void ewSynchedObject::setId(int i) {
    std::lock_guard<std::mutex> l(mutex);
    id = i;
}

int ewSynchedObject::getId() {
    std::lock_guard<std::mutex> l(mutex);
    return id;
}

void ewSynchedObject::setValue(float v) {
    std::lock_guard<std::mutex> l(mutex);
    value = v;
}

float ewSynchedObject::getValue() {
    std::lock_guard<std::mutex> l(mutex);
    return value;
}

double ewSynchedObject::getTime() {
    std::lock_guard<std::mutex> l(mutex);
    return time;
}

size_t ewSynchedObject::numReplicas() {
    std::lock_guard<std::mutex> l(mutex);
    return replicas.size();
}

// A plain object has nothing to send beyond id, value and time, so its Any stays empty. The caller
// frees it.
CORBA::Any* ewSynchedObject::state() { return new CORBA::Any; }

void ewSynchedObject::apply(const CORBA::Any&) {}

void ewSynchedObject::update(double t) {
    std::vector<echowalk::SynchedObject_var> targets;
    int i;
    float v;
    {
        // Takes one consistent set of values and duplicated references, so that the slow remote
        // calls below run without the lock and getters or addPartner are not held up.
        std::lock_guard<std::mutex> l(mutex);
        time = t;
        i = id;
        v = value;
        for (auto& r : replicas) targets.push_back(echowalk::SynchedObject::_duplicate(r));
    }
    CORBA::Any_var s = state();
    std::vector<echowalk::SynchedObject_var> lost;
    for (auto& r : targets) {
        try {
            r->update(i, v, t, s.in());
        } catch (const CORBA::SystemException& e) {
            fprintf(stderr, "a replica cannot be reached (%s): it is dropped\n", e._name());
            lost.push_back(echowalk::SynchedObject::_duplicate(r));
        }
    }
    if (lost.empty()) return;
    // The list may have changed while the calls ran, so lost replicas are looked up again by
    // reference, not by position. Each lost entry removes at most one match, and the break is
    // needed because erase invalidates the iterator.
    std::lock_guard<std::mutex> l(mutex);
    for (auto& gone : lost) {
        for (auto it = replicas.begin(); it != replicas.end(); ++it) {
            if ((*it)->_is_equivalent(gone)) {
                replicas.erase(it);
                break;
            }
        }
    }
}

void ewSynchedObject::update(CORBA::Long i, CORBA::Float v, CORBA::Double t, const CORBA::Any& s) {
    {
        // Fields are set directly, not through the virtual setValue: a replica node takes its
        // position from the matrix in apply(), not from the value.
        std::lock_guard<std::mutex> l(mutex);
        id = i;
        value = v;
        time = t;
    }
    apply(s);
}

void ewSynchedObject::addPartner(echowalk::Client_ptr partner) {
    if (CORBA::is_nil(partner)) return;
    echowalk::SynchedObject_var self = reference();
    CORBA::Any data;
    {
        std::lock_guard<std::mutex> l(mutex);
        data = creationData;
    }
    // A remote call, made without the lock; its exceptions go to the caller and then no replica is
    // stored. The partner gets a copy of the creation data, from which its factory picks the node
    // path.
    echowalk::SynchedObject_var replica = partner->createSynchedObject(self, kind, data);
    if (CORBA::is_nil(replica)) return;
    std::lock_guard<std::mutex> l(mutex);
    replicas.push_back(replica._retn());
}

// ---------------------------------------------------------------------------
// ewSynched3DNode

ewSynched3DNode::ewSynched3DNode(PortableServer::POA_ptr p, const CORBA::Any& data, bool orig,
                                 const std::string& path, ewSyncScene* s)
    : ewSynchedObject(p, kNode, data, orig), nodePath(path), scene(s) {
    // A failure is only reported: the object exists all the same and still carries id and value.
    if (scene && !scene->makeNode(nodePath)) fprintf(stderr, "the node %s cannot be made\n", nodePath.c_str());
}

CORBA::Any* ewSynched3DNode::getCreationDetails(const std::string& path) {
    auto* a = new CORBA::Any;
    *a <<= path.c_str();
    return a;
}

std::string ewSynched3DNode::pathOf(const CORBA::Any& data) {
    const char* s = nullptr;
    // The Any keeps ownership of the extracted string, so it is copied into the result. An Any
    // holding no string gives "", which makes the factory choose a plain object.
    if (data >>= s) return s ? s : "";
    return "";
}

void ewSynched3DNode::setValue(float v) {
    ewSynchedObject::setValue(v);
    // Moves only the local node. Replicas follow at the next update(t), when state() reads the
    // matrix back from the scene.
    if (scene) scene->setX(nodePath, v);
}

CORBA::Any* ewSynched3DNode::state() {
    auto* a = new CORBA::Any;
    float m[16];
    // Without a scene or a matrix the Any stays empty, which apply() on the other side ignores.
    if (scene && scene->getMatrix(nodePath, m)) {
        echowalk::FloatList list;
        list.length(16);
        for (CORBA::ULong i = 0; i < 16; ++i) list[i] = m[i];
        *a <<= list;
    }
    return a;
}

void ewSynched3DNode::apply(const CORBA::Any& s) {
    const echowalk::FloatList* list = nullptr;
    // The sequence comes from another process, so its length is checked before it fills the fixed
    // array of 16. If anything does not fit, the node keeps its matrix, though id, value and time
    // are already stored.
    if (!(s >>= list) || !list || list->length() != 16 || !scene) return;
    float m[16];
    for (CORBA::ULong i = 0; i < 16; ++i) m[i] = (*list)[i];
    scene->setMatrix(nodePath, m);
}

// ---------------------------------------------------------------------------
// SynchedObjectFactory

void SynchedObjectFactory::initialize(ewSyncScene* scene, void*) {
    std::lock_guard<std::mutex> l(factoryMutex);
    // A second call changes nothing; the first scene stays in use until release.
    if (!factory) factory = new SynchedObjectFactory(scene);
}

SynchedObjectFactory* SynchedObjectFactory::getInstance() {
    std::lock_guard<std::mutex> l(factoryMutex);
    return factory;
}

void SynchedObjectFactory::release() {
    SynchedObjectFactory* f;
    {
        // Detaching the pointer first makes getInstance return null from here on. Pointers
        // obtained earlier must no longer be used.
        std::lock_guard<std::mutex> l(factoryMutex);
        f = factory;
        factory = nullptr;
    }
    if (!f) return;
    // Servants are reference counted: the POAs let go of theirs when the
    // ORB ends; this drops the factory's.
    for (auto& o : f->objects) o.release()->_remove_ref();
    // The unique_ptrs were emptied above, so this deletes no servant that a POA may still hold.
    delete f;
}

size_t SynchedObjectFactory::numObjects() {
    std::lock_guard<std::mutex> l(mutex);
    return objects.size();
}

ewSynchedObject* SynchedObjectFactory::createSynchedObject(echowalk::Client_ptr, echowalk::SynchedObject_ptr,
                                                           CORBA::Short kind, const CORBA::Any& data,
                                                           PortableServer::POA_ptr poa, bool original) {
    const std::string path = ewSynched3DNode::pathOf(data);
    ewSynchedObject* o;
    // Held to the end, so that numbering a replica and storing it are one step for concurrent ORB
    // threads. The scene's makeNode runs under it and must not call back into the factory.
    std::lock_guard<std::mutex> l(mutex);
    if (kind == ewSynchedObject::kNode && !path.empty()) {
        std::string nodePath = path;
        if (!original) {
            // Finds the next free number for this path. For "/usr/local/node1" the first replica
            // finds no entry, stores count 1 and becomes "/usr/local/node1_0"; the second takes n
            // = 1, raises the count to 2 and becomes "/usr/local/node1_1".
            int n = 0;
            bool found = false;
            for (auto& [p, count] : replicaCounts) {
                if (p == path) {
                    n = count++;
                    found = true;
                }
            }
            if (!found) replicaCounts.emplace_back(path, 1);
            nodePath = path + "_" + std::to_string(n);
        }
        o = new ewSynched3DNode(poa, data, original, nodePath, scene);
    } else {
        o = new ewSynchedObject(poa, ewSynchedObject::kPlain, data, original);
    }
    // The list takes over the servant's initial reference, which release() later drops; the caller
    // gets a borrowed pointer.
    objects.emplace_back(o);
    return o;
}
