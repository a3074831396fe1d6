// The ORB layer against a real name service on loopback: the settings and
// the ORB's start-up arguments, where the ORB listens, pairing and
// messages between the clients, and synchronised objects with their
// replicas.  One ORB serves the whole test program (an ORB per process).

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "ewclients.h"
#include "ewsynched.h"
#include "norb.h"
#include "omninames.h"

using namespace orbtest;

namespace {

// The console of the clients: every line they write.
class Lines {
public:
    // The callback takes the same lock as the readers, so a client may write from another thread
    // while a test waits.
    DirectClientImpl::Console sink() {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> l(mutex);
            lines.push_back(line);
            cond.notify_all();
        };
    }
    // Compares whole lines, not parts of them. The search starts at the first line on each
    // wake-up, so a line that came before the call counts too; false after ms without a match.
    bool waitFor(const std::string& line, int ms = 5000) {
        std::unique_lock<std::mutex> l(mutex);
        return cond.wait_for(l, std::chrono::milliseconds(ms), [&] {
            for (auto& s : lines)
                if (s == line) return true;
            return false;
        });
    }
    // Hands out a copy made under the lock, so the caller can look through it while more lines
    // arrive.
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> l(mutex);
        return lines;
    }

private:
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<std::string> lines;
};

// A scene of named matrices.
class MemoryScene : public ewSyncScene {
public:
    // A node that exists keeps its matrix, and the answer is true either way; a new one starts as
    // the identity.
    bool makeNode(const std::string& path) override {
        std::lock_guard<std::mutex> l(mutex);
        if (!nodes.count(path)) nodes[path] = identity();
        return true;
    }
    // For an unknown path m is left untouched.
    bool getMatrix(const std::string& path, float m[16]) override {
        std::lock_guard<std::mutex> l(mutex);
        auto it = nodes.find(path);
        if (it == nodes.end()) return false;
        std::copy(it->second.begin(), it->second.end(), m);
        return true;
    }
    // Never adds a node: a path that makeNode has not seen gives false.
    bool setMatrix(const std::string& path, const float m[16]) override {
        std::lock_guard<std::mutex> l(mutex);
        auto it = nodes.find(path);
        if (it == nodes.end()) return false;
        std::copy(m, m + 16, it->second.begin());
        return true;
    }
    bool setX(const std::string& path, float x) override {
        std::lock_guard<std::mutex> l(mutex);
        auto it = nodes.find(path);
        if (it == nodes.end()) return false;
        // Element 12 is the first of the last row of four, where the x translation stands; the
        // other 15 elements keep their values.
        it->second[12] = x;
        return true;
    }
    bool has(const std::string& path) {
        std::lock_guard<std::mutex> l(mutex);
        return nodes.count(path) != 0;
    }
    float x(const std::string& path) {
        std::lock_guard<std::mutex> l(mutex);
        // The count comes first because nodes[path] alone would add the missing node and make
        // has() true. The -1 cannot be mistaken for the 0 and 100 that the tests set.
        return nodes.count(path) ? nodes[path][12] : -1.0f;
    }

private:
    static std::array<float, 16> identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
    std::mutex mutex;
    std::map<std::string, std::array<float, 16>> nodes;
};

TEST(OrbSettings, AnEndPointMustNameAHostAndNotEveryInterfaceUnlessAllowed) {
    // safe: as the default settings take it; allowed: with all-interfaces.
    struct Case {
        const char* endPoint;
        bool safe;
        bool allowed;
    } cases[] = {
        {"giop:tcp:127.0.0.1:", true, true},
        {"giop:tcp:127.0.0.1:5000", true, true},
        {"giop:tcp:lab-pc.example:", true, true},
        {"giop:tcp:[::1]:5556", true, true},
        // Every interface: no host, or the wildcard address however spelt.
        {"giop:tcp::", false, true},
        {"giop:tcp::2809", false, true},
        {"giop:tcp:0.0.0.0:5556", false, true},
        {"giop:tcp:0.0.0.0:", false, true},
        {"giop:tcp:0:5556", false, true},
        {"giop:tcp:0.0:5556", false, true},
        {"giop:tcp:[::]:5556", false, true},
        {"giop:tcp:[0:0:0:0:0:0:0:0]:5556", false, true},
        // The IPv4 wildcard in IPv6 form is every interface too.
        {"giop:tcp:[::ffff:0.0.0.0]:5556", false, true},
        {"giop:tcp:[::ffff:0:0]:5556", false, true},
        {"giop:tcp:[::0.0.0.0]:5556", false, true},
        // A mapped address of one interface is one interface.
        {"giop:tcp:[::ffff:127.0.0.1]:5556", true, true},
        // Not an end point at all, with or without the setting.
        {"giop:tcp:127.0.0.1", false, false},
        {"giop:unix:/tmp/s", false, false},
        {"giop:tcp:127.0.0.1:28x9", false, false},
        {"giop:tcp:0.0.0.0:28x9", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        // Each end point is tried under both settings, so a row states two results: "giop:tcp::"
        // must be refused with all set to false and taken with true.
        for (bool all : {false, true}) {
            nOrbSettings s;
            s.endPoint = c.endPoint;
            s.allInterfaces = all;
            const bool expected = all ? c.allowed : c.safe;
            std::string why;
            EXPECT_EQ(s.endPointIsSafe(&why), expected) << c.endPoint << " all-interfaces " << all;
            // The reason must be filled in exactly when the end point is refused, and stay empty
            // when it is taken.
            EXPECT_EQ(why.empty(), expected) << c.endPoint << " all-interfaces " << all;
        }
    }
}

TEST(OrbSettings, TheSettingsWinOverTheStartUpArguments) {
    nOrb orb;
    // Names and values alternate, without the "-ORB" that buildArgv puts before each name. The end
    // point given here covers every interface, and the expected text below shows the loopback one
    // in its place.
    orb.setArgs({"InitRef", "NameService=corbaloc:iiop:127.0.0.1:2809/NameService", "dumpConfiguration", "1",
                 "traceLevel", "20", "endPoint", "giop:tcp::"});
    auto joined = [&] {
        std::string s;
        for (const std::string& a : orb.buildArgv()) s += a + " ";
        return s;
    };
    // The defaults: the Part's name service, loopback, omniORB's output as
    // the arguments say.
    EXPECT_EQ(joined(),
              "orb -ORBdumpConfiguration 1 -ORBtraceLevel 20 -ORBInitRef "
              "NameService=corbaloc:iiop:127.0.0.1:2809/NameService -ORBendPoint giop:tcp:127.0.0.1: "
              "-ORBofferBiDirectionalGIOP 1 -ORBacceptBiDirectionalGIOP 1 ");
    nOrbSettings s;
    s.nameService = "corbaloc:iiop:127.0.0.1:4321/NameService";
    s.endPoint = "giop:tcp:192.0.2.7:7000";
    // Zero is a value of its own, not "unset": it must replace the 20 and the 1 from the
    // arguments, and each option must still appear only once.
    s.traceLevel = 0;
    s.dumpConfiguration = 0;
    orb.setSettings(s);
    EXPECT_EQ(joined(),
              "orb -ORBInitRef NameService=corbaloc:iiop:127.0.0.1:4321/NameService -ORBendPoint "
              "giop:tcp:192.0.2.7:7000 -ORBtraceLevel 0 -ORBdumpConfiguration 0 -ORBofferBiDirectionalGIOP 1 "
              "-ORBacceptBiDirectionalGIOP 1 ");
    // An end point on every interface is taken only when the settings say
    // so.
    for (const char* everywhere : {"giop:tcp::7000", "giop:tcp:0.0.0.0:7000"}) {
        s.endPoint = everywhere;
        s.allInterfaces = false;
        orb.setSettings(s);
        // A refused end point does not stop the start-up; the arguments fall back to loopback with
        // the port left open.
        EXPECT_NE(joined().find("-ORBendPoint giop:tcp:127.0.0.1: "), std::string::npos) << everywhere;
        s.allInterfaces = true;
        orb.setSettings(s);
        EXPECT_NE(joined().find(std::string("-ORBendPoint ") + everywhere + " "), std::string::npos) << everywhere;
    }
}

// The addresses this process listens on (TCP, IPv4 and IPv6), as the
// kernel's tables write them.
std::set<std::string> listeningAddresses() {
    // The kernel's tables cover the whole network namespace, so the process's own sockets are
    // picked out by inode number first.
    std::set<std::string> inodes;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        // With an error code a descriptor that closes during the walk gives an empty target, where
        // the other overload would throw.
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        // Cuts the number out of the link text: "socket:[12345]" has 14 characters, so 14 - 9 = 5
        // are taken from position 8, giving "12345".
        if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::set<std::string> out;
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line holds the column titles.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
            f >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
            // State 0A is a listening socket. The port is cut off, "0100007F:1F90" becoming
            // "0100007F", so several ports on one address count once.
            if (state == "0A" && inodes.count(inode)) out.insert(local.substr(0, local.find(':')));
        }
    }
    return out;
}

// The suite shares one name service, ORB, scene and POA. Names bound and nodes made by one test
// are still there for the next, so tests must not count on an empty start.
class OrbTest : public ::testing::Test {
protected:
    // The order matters: the settings need the reference of a running name service, and the
    // factory gets its scene before the ORB runs and can be asked for replicas.
    static void SetUpTestSuite() {
        names = new NameService;
        orb = new nOrb;
        nOrbSettings s;
        s.nameService = names->reference();
        s.traceLevel = 0;
        s.dumpConfiguration = 0;
        orb->setSettings(s);
        SynchedObjectFactory::initialize(&scene, nullptr);
        orb->runOrb();
        // The POA is fetched only after this wait; a failed start leaves the function here with
        // the ORB's own reason.
        ASSERT_TRUE(orb->waitInitialized(20.0)) << orb->getStartError();
        poa = orb->getBidirPOA();
    }
    // The ORB is shut down before the factory and the servants go, so that no request meets an
    // object being taken apart. The name service, which was started first, goes last.
    static void TearDownTestSuite() {
        orb->shutdown(true);
        SynchedObjectFactory::release();
        for (PortableServer::ServantBase* s : servants) s->_remove_ref();
        servants.clear();
        delete orb;
        // Cleared by hand because the variable is static and would otherwise hold its reference
        // until the program exits.
        poa = PortableServer::POA::_nil();
        delete names;
    }
    // Notes a servant so that the teardown drops its reference. Tests must not delete what they
    // pass here; it lives until the end of the suite.
    template <class T>
    static T* keep(T* s) {
        servants.push_back(s);
        return s;
    }

    // Static because the test framework makes a new fixture object for each test.
    static NameService* names;
    static nOrb* orb;
    static MemoryScene scene;
    static PortableServer::POA_var poa;
    static std::vector<PortableServer::ServantBase*> servants;
};

NameService* OrbTest::names = nullptr;
nOrb* OrbTest::orb = nullptr;
MemoryScene OrbTest::scene;
PortableServer::POA_var OrbTest::poa;
std::vector<PortableServer::ServantBase*> OrbTest::servants;

TEST_F(OrbTest, TheOrbListensOnLoopbackOnly) {
    ASSERT_TRUE(names->running());
    std::set<std::string> addrs = listeningAddresses();
    // Without this an empty set would pass the loop below without checking anything.
    ASSERT_FALSE(addrs.empty());
    for (const std::string& a : addrs) {
        // 127.0.0.1, as the kernel writes it (little-endian hex).
        EXPECT_EQ(a, "0100007F") << "listening on " << a;
    }
}

TEST_F(OrbTest, TheInstructorFindsTheStudentPairsAndTheyTalk) {
    // One console for each client, so that a message reaching the wrong one shows.
    Lines studentLines, instructorLines, otherLines;
    auto* student = keep(new StudentClient(poa, studentLines.sink()));
    auto* instructor = keep(new InstructorClient(poa, instructorLines.sink()));
    auto* other = keep(new InstructorClient(poa, otherLines.sink()));
    echowalk::DirectClient_var sref = student->reference();
    echowalk::DirectClient_var iref = instructor->reference();
    echowalk::DirectClient_var oref = other->reference();

    CosNaming::NamingContext_var root0 = orb->getRootNamingContext();
    // The plain naming context lacks to_name and resolve_str, which take names as strings; the
    // narrowing yields nil if the root does not offer them.
    CosNaming::NamingContextExt_var root = CosNaming::NamingContextExt::_narrow(root0);
    ASSERT_FALSE(CORBA::is_nil(root));
    CosNaming::Name_var name = root->to_name("studClient");
    root->rebind(name, sref);
    root->rebind(name, sref);  // rebinding replaces

    // Before any pairing nothing is sent.
    EXPECT_FALSE(student->hasPartner());
    EXPECT_FALSE(student->sendMessageToPartner("lost"));

    // The student is reached through the name service from here on, as a separate program would
    // find it, and not through the local pointer.
    CORBA::Object_var obj = root->resolve_str("studClient");
    echowalk::Client_var found = echowalk::Client::_narrow(obj);
    ASSERT_FALSE(CORBA::is_nil(found));
    found->requestPairing(iref);
    EXPECT_TRUE(studentLines.waitFor("paired with instructor"));
    EXPECT_TRUE(student->hasPartner());
    echowalk::Client_var partner = found->getPartner();
    // Two references to one object can be different pointers, so they are compared as object
    // references.
    EXPECT_TRUE(partner->_is_equivalent(iref));
    // The same instructor again is fine; another is declined.
    found->requestPairing(iref);
    try {
        found->requestPairing(oref);
        ADD_FAILURE() << "a second partner was taken";
    } catch (const echowalk::PairingDeclinedException& e) {
        EXPECT_STREQ(e.reason.in(), "already paired");
    }

    found->sendMessage(iref, "hello student");
    EXPECT_TRUE(studentLines.waitFor("instructor: hello student"));
    EXPECT_TRUE(student->sendMessageToPartner("hi instructor"));
    EXPECT_TRUE(instructorLines.waitFor("student: hi instructor"));
    // The declined instructor must have seen neither the pairing nor the two messages.
    EXPECT_TRUE(otherLines.all().empty());
}

TEST_F(OrbTest, AnUnboundNameIsNotFound) {
    CosNaming::NamingContext_var root0 = orb->getRootNamingContext();
    CosNaming::NamingContextExt_var root = CosNaming::NamingContextExt::_narrow(root0);
    // Only NotFound is caught; another exception leaves the test body and fails it.
    try {
        CORBA::Object_var obj = root->resolve_str("nobodyHere");
        ADD_FAILURE() << "resolved an unbound name";
    } catch (const CosNaming::NamingContext::NotFound& e) {
        EXPECT_STREQ(e._name(), "NotFound");
    }
}

TEST_F(OrbTest, RegisteredObjectsReachThePartnersReplicas) {
    // One console serves both clients, since this test never reads the lines.
    Lines lines;
    auto* student = keep(new StudentClient(poa, lines.sink()));
    auto* instructor = keep(new InstructorClient(poa, lines.sink()));
    echowalk::DirectClient_var sref = student->reference();
    echowalk::DirectClient_var iref = instructor->reference();
    // Pairing comes before the registration below, which needs a partner to make the replicas on.
    iref->requestPairing(sref);

    SynchedObjectFactory* factory = SynchedObjectFactory::getInstance();
    // The factory is shared by the whole process, so the count is checked against this start value
    // and not against zero.
    const size_t before = factory->numObjects();
    CORBA::Any empty;
    ewSynchedObject* plain =
        factory->createSynchedObject(iref, echowalk::SynchedObject::_nil(), ewSynchedObject::kPlain, empty, poa, true);
    // The details carry the node's path inside an Any; pathOf reads the same path back, and
    // creating the object makes the node in the scene.
    CORBA::Any_var details = ewSynched3DNode::getCreationDetails("/usr/local/node7");
    ewSynchedObject* node =
        factory->createSynchedObject(iref, echowalk::SynchedObject::_nil(), ewSynchedObject::kNode, details.in(), poa, true);
    EXPECT_EQ(ewSynched3DNode::pathOf(details.in()), "/usr/local/node7");
    EXPECT_TRUE(scene.has("/usr/local/node7"));

    for (ewSynchedObject* o : {plain, node}) {
        echowalk::SynchedObject_var ref = o->reference();
        iref->registerSynchedObject(echowalk::DirectSynchedObject::_narrow(ref));
        EXPECT_EQ(o->numReplicas(), 1u);
    }
    EXPECT_EQ(instructor->numSynchedObjects(), 2u);
    // Two originals, two replicas made by the student's side.
    EXPECT_EQ(factory->numObjects(), before + 4);
    // Original and replica share one scene in this process, so the replica's node gets a number
    // after its path: "_0" for the first.
    EXPECT_TRUE(scene.has("/usr/local/node7_0"));

    // The value alternates, 100 on odd steps and 0 on even ones, so each step shows only if its
    // own update arrived. The last step, 5, leaves 100.
    for (int step = 1; step <= 5; ++step) {
        node->setValue(step % 2 ? 100.0f : 0.0f);
        node->update(1.5 * step);
        EXPECT_FLOAT_EQ(scene.x("/usr/local/node7_0"), step % 2 ? 100.0f : 0.0f) << step;
    }
    plain->setId(42);
    plain->setValue(3.5f);
    plain->update(9.0);

    // A second replica of the same node gets the next number.
    node->addPartner(sref);
    EXPECT_TRUE(scene.has("/usr/local/node7_1"));
    // No value is set after step 5, so the new replica must receive the standing 100 and not only
    // later changes.
    node->update(10.0);
    EXPECT_FLOAT_EQ(scene.x("/usr/local/node7_1"), 100.0f);
}

}  // namespace
