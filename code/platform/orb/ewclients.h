#ifndef EW_CLIENTS_H
#define EW_CLIENTS_H
// The clients of Echowalk's older multi-user layer: servants of
// echowalk::DirectClient for the student and the instructor.
//
// A client has an id and details (its user name tells the role), at most
// one partner, and the synchronised objects it owns.  requestPairing makes
// the requester the partner (a client that has another partner declines
// with PairingDeclinedException); sendMessage writes the text to the
// client's console as "<sender's user name>: <text>"; sendMessageToPartner
// sends a text to the partner with this client as the sender.
//
// The console is a callback (one line per call, without the line end), so
// that the program decides where lines go.  Threads: the IDL operations run
// on the ORB's threads, the rest on the program's; the state sits behind a
// mutex, and no call leaves the object while it is held.

#include <omniORB4/CORBA.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "echowalk.hh"

class DirectClientImpl : public virtual POA_echowalk::DirectClient {
public:
    using Console = std::function<void(const std::string&)>;

    DirectClientImpl(PortableServer::POA_ptr poa, const std::string& userName, echowalk::ClientRole role,
                     Console console);
    ~DirectClientImpl() override;

    PortableServer::POA_ptr _default_POA() override;

    // ---- IDL ----
    CORBA::Long id() override;
    void id(CORBA::Long v) override;
    echowalk::ClientDetails* details() override;
    void details(const echowalk::ClientDetails& v) override;
    void sendMessage(echowalk::Client_ptr sender, const char* message) override;
    void requestPairing(echowalk::Client_ptr requester) override;
    echowalk::Client_ptr getPartner() override;
    echowalk::SynchedObject_ptr createSynchedObject(echowalk::SynchedObject_ptr source, CORBA::Short kind,
                                                    const CORBA::Any& creationData) override;
    void registerSynchedObject(echowalk::DirectSynchedObject_ptr object) override;

    // ---- the program's side ----
    // This client's reference (activating the servant in its POA).
    echowalk::DirectClient_ptr reference();
    bool hasPartner();
    // False when there is no partner (nothing is sent).  CORBA system
    // exceptions of the call pass on.
    bool sendMessageToPartner(const std::string& text);
    size_t numSynchedObjects();

protected:
    void say(const std::string& line);

    PortableServer::POA_var poa;
    Console console;
    std::mutex mutex;
    echowalk::ClientDetails clientDetails;
    echowalk::Client_var partner;
    std::vector<echowalk::DirectSynchedObject_var> synchedObjects;
};

class StudentClient : public DirectClientImpl {
public:
    StudentClient(PortableServer::POA_ptr poa, Console console);
};

class InstructorClient : public DirectClientImpl {
public:
    InstructorClient(PortableServer::POA_ptr poa, Console console);
};

#endif
