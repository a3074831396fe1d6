/*
 * Implements the CORBA servant behind both kinds of client: it keeps the details, one partner and
 * the registered objects, and turns a partner's calls into console lines. requestPairing sets the
 * partner only on the side that is called, so each side needs its own call before both can send.
 * Registering an object while a partner is set leads to addPartner on that object, which asks the
 * partner's createSynchedObject for a replica from that process's factory. The mutex guards
 * details, partner and list; methods copy what they need under it and make remote calls after
 * letting go.
 */
#include "ewclients.h"

#include "ewsynched.h"

DirectClientImpl::DirectClientImpl(PortableServer::POA_ptr p, const std::string& userName, echowalk::ClientRole role,
                                   Console c)
    : poa(PortableServer::POA::_duplicate(p)), console(std::move(c)) {
    clientDetails.userId = 0;
    clientDetails.userName = userName.c_str();
    clientDetails.firstName = "";
    clientDetails.lastName = "";
    clientDetails.hostName = "";
    clientDetails.port = 0;
    clientDetails.role = role;
    clientDetails.link = echowalk::LINK_DIRECT;
}

DirectClientImpl::~DirectClientImpl() = default;

// Makes implicit activation use this client's POA instead of the root POA. The reference is
// duplicated because the caller releases what it gets.
PortableServer::POA_ptr DirectClientImpl::_default_POA() { return PortableServer::POA::_duplicate(poa); }

echowalk::DirectClient_ptr DirectClientImpl::reference() {
    // Relies on the POA's implicit activation policy, which activates the servant if it is not
    // active yet. The caller owns the narrowed reference.
    CORBA::Object_var obj = poa->servant_to_reference(this);
    return echowalk::DirectClient::_narrow(obj);
}

void DirectClientImpl::say(const std::string& line) {
    if (console) console(line);
}

CORBA::Long DirectClientImpl::id() {
    std::lock_guard<std::mutex> l(mutex);
    return clientDetails.userId;
}

void DirectClientImpl::id(CORBA::Long v) {
    std::lock_guard<std::mutex> l(mutex);
    clientDetails.userId = v;
}

echowalk::ClientDetails* DirectClientImpl::details() {
    std::lock_guard<std::mutex> l(mutex);
    return new echowalk::ClientDetails(clientDetails);
}

void DirectClientImpl::details(const echowalk::ClientDetails& v) {
    std::lock_guard<std::mutex> l(mutex);
    clientDetails = v;
}

void DirectClientImpl::sendMessage(echowalk::Client_ptr sender, const char* message) {
    std::string from = "unknown sender";
    // details() is a call back to the sender. When it fails with a system exception the text still
    // appears, for instance as "unknown sender: hi".
    if (!CORBA::is_nil(sender)) {
        try {
            echowalk::ClientDetails_var d = sender->details();
            from = d->userName.in();
        } catch (const CORBA::SystemException&) {
        }
    }
    say(from + ": " + (message ? message : ""));
}

void DirectClientImpl::requestPairing(echowalk::Client_ptr requester) {
    if (CORBA::is_nil(requester)) throw echowalk::PairingDeclinedException("no client asked");
    {
        // Test and assignment share one lock, so two requesters cannot both find the place free.
        // The same partner asking again is accepted.
        std::lock_guard<std::mutex> l(mutex);
        if (!CORBA::is_nil(partner) && !partner->_is_equivalent(requester))
            throw echowalk::PairingDeclinedException("already paired");
        partner = echowalk::Client::_duplicate(requester);
    }
    // Asked after unlocking: were the requester this very object, details() would need the same
    // mutex. A failed call leaves the pairing in place.
    std::string name = "a partner";
    try {
        echowalk::ClientDetails_var d = requester->details();
        name = d->userName.in();
    } catch (const CORBA::SystemException&) {
    }
    say("paired with " + name);
}

echowalk::Client_ptr DirectClientImpl::getPartner() {
    std::lock_guard<std::mutex> l(mutex);
    return echowalk::Client::_duplicate(partner);
}

bool DirectClientImpl::hasPartner() {
    std::lock_guard<std::mutex> l(mutex);
    return !CORBA::is_nil(partner);
}

bool DirectClientImpl::sendMessageToPartner(const std::string& text) {
    echowalk::Client_var p = getPartner();
    if (CORBA::is_nil(p)) return false;
    echowalk::DirectClient_var self = reference();
    p->sendMessage(self, text.c_str());
    return true;
}

echowalk::SynchedObject_ptr DirectClientImpl::createSynchedObject(echowalk::SynchedObject_ptr source,
                                                                  CORBA::Short kind,
                                                                  const CORBA::Any& creationData) {
    SynchedObjectFactory* f = SynchedObjectFactory::getInstance();
    if (!f) throw CORBA::NO_RESOURCES(0, CORBA::COMPLETED_NO);
    echowalk::DirectClient_var self = reference();
    // The false marks a replica, so a node gets a numbered path of its own. The factory keeps the
    // object; only a reference goes back.
    ewSynchedObject* o = f->createSynchedObject(self, source, kind, creationData, poa, false);
    return o->reference();
}

void DirectClientImpl::registerSynchedObject(echowalk::DirectSynchedObject_ptr object) {
    if (CORBA::is_nil(object)) return;
    echowalk::Client_var p;
    {
        std::lock_guard<std::mutex> l(mutex);
        synchedObjects.push_back(echowalk::DirectSynchedObject::_duplicate(object));
        p = echowalk::Client::_duplicate(partner);
    }
    // Called without the lock, since addPartner in turn calls the partner. With no partner the
    // object is only stored.
    if (!CORBA::is_nil(p)) object->addPartner(p);
}

size_t DirectClientImpl::numSynchedObjects() {
    std::lock_guard<std::mutex> l(mutex);
    return synchedObjects.size();
}

StudentClient::StudentClient(PortableServer::POA_ptr poa, Console console)
    : DirectClientImpl(poa, "student", echowalk::ROLE_STUDENT, std::move(console)) {}

InstructorClient::InstructorClient(PortableServer::POA_ptr poa, Console console)
    : DirectClientImpl(poa, "instructor", echowalk::ROLE_INSTRUCTOR, std::move(console)) {}
