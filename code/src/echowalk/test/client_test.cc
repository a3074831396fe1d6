// The hub client and the partner link: two clients pairing through a hub in
// this process, the client's answers to each hub line in each state, the
// login's time limit, lines that arrive in pieces, the keepalive, the
// partner's commands (only the mirrored ones run, on the main thread, with
// literal arguments), the lines the link sends, positions between partners
// and what a partner leaves behind.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

#include "echowalk/ewavstudent.h"
#include "echowalk/ewclient.h"
#include "echowalk/ewhubprotocol.h"
#include "hxnetwork/hxnsimpacket.h"
#include "ewtest.h"
#include "hubserver.h"
#include "hubinprocess.h"

using namespace ewtest;

namespace {

using Lines = std::vector<std::string>;

// A client whose state tests may set, and whose lines to the partner may be
// kept instead of sent.
class TestClient : public ewClient {
public:
    static constexpr const char* kStandsFor = "ewclient";
    void forceState(int s) { state = s; }
    // The hub's teacher answer: nonzero makes this side the student.
    void forceTeacher(int t) { teacher = t; }
    int hubFd() { return hubSocket.getHandle(); }
    bool runTclCmdOnPartner(std::string command) override {
        if (!record) return ewClient::runTclCmdOnPartner(command);
        sent.push_back(command);
        return sendWorks;
    }
    bool isPaired() override { return forcePaired ? *forcePaired : ewClient::isPaired(); }
    int peerPort() {
        sockaddr_in a{};
        socklen_t len = sizeof(a);
        getsockname(peerSocket.getHandle(), reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }
    size_t numLocal() {
        std::lock_guard<std::mutex> l(localMutex);
        return localObjects.size();
    }
    const std::string& sessionToken() const { return token; }

    bool record = false;
    bool sendWorks = true;
    std::optional<bool> forcePaired;
    Lines sent;
};

// An application that notes what the client tells it.
class NoteApp : public ewApp {
public:
    static constexpr const char* kStandsFor = "ewapp";
    void initAvatars(std::string role) override { note("initAvatars " + role); }
    void partnerJoined() override { note("partnerJoined"); }
    void partnerLeft() override { note("partnerLeft"); }
    void hubLost() override { note("hubLost"); }
    void note(const std::string& s) {
        std::lock_guard<std::mutex> l(m);
        calls.push_back(s);
    }
    Lines take() {
        std::lock_guard<std::mutex> l(m);
        Lines c;
        c.swap(calls);
        return c;
    }
    std::mutex m;
    Lines calls;
};

class ClientTest : public EwTest {
protected:
    void SetUp() override {
        EwTest::SetUp();
        if (HasFatalFailure()) return;
        addStandIn<TestClient>(kernel, "testclient");
        addStandIn<NoteApp>(kernel, "noteapp");
        noteApp = make<NoteApp>("noteapp", "/sys/ew/app");
        realLink = make<ewLink>("ewlink", "/sys/ew/link");
        loader = make<ewSndObjLoader>("ewsndobjloader", "/sys/ew/sol");
        make<nRoot>("nlinknode", "/usr/share/scene/world");
        run("/usr/share/scene/world.settarget /usr/local/scene");
        client = make<TestClient>("testclient", "/sys/ew/client");
    }
    void TearDown() override {
        hub.reset();
        EwTest::TearDown();
    }
    // A hub in this process with four accounts; its address.
    std::string startHub() {
        std::string why;
        hub = openHubInProcess(own.file("hub.accounts"), {{"anna", "pw-a"}, {"bob", "pw-b"}, {"cleo", "pw-c"}}, why);
        EXPECT_TRUE(hub) << why;
        return hub ? "127.0.0.1:" + std::to_string(hub->getPort()) : std::string();
    }
    static void loginAs(ewClient* c, const std::string& address, const std::string& name, const std::string& pw) {
        c->setHubAddress(address);
        c->setUserName(name);
        c->setPassword(pw);
        c->requestLogin();
    }
    // Ticks of every client and the hub, with a frame every fifth tick,
    // until done() or the limit (in ticks of an unloaded machine, a ceiling
    // scaled as every test's).  A tick every 2 ms or more: the hub checks
    // passwords on threads of its own, and the client's login (1000 ticks)
    // and the limit must outlast that on a loaded machine.
    bool pump(const std::vector<ewClient*>& clients, const std::function<bool()>& done, int limit = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ntest::ceilingMs(limit / 500.0));
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
            for (ewClient* c : clients) c->update();
            if (hub) hub->step(0);
            if (i % 5 == 0)
                for (ewClient* c : clients) c->renderRemoteObjects();
            if (done()) return true;
            usleep(2000);
        }
        return false;
    }
    n3DNode* node(const std::string& path) {
        nRoot* o = kernel->Lookup(path.c_str());
        return o && o->IsA("n3dnode") ? static_cast<n3DNode*>(o) : nullptr;
    }
    // The partner's command as the hub passes it on.
    void fromPartner(const std::string& command) { client->handleServerHubMessage("cmd tcl " + command); }

    std::unique_ptr<hubServer> hub;
    NoteApp* noteApp = nullptr;
    ewLink* realLink = nullptr;
    TestClient* client = nullptr;
};

// ---------------------------------------------------------------------------
// Pairing through a hub

TEST_F(ClientTest, TwoClientsPairAsTeacherAndStudentAndShareObjects) {
    const std::string address = startHub();
    TestClient* teacher = make<TestClient>("testclient", "/sys/ew/teacherclient");
    TestClient* student = client;  // the one the link serves
    loginAs(teacher, address, "anna", "pw-a");
    ASSERT_TRUE(pump({teacher}, [&] { return teacher->getState() == ewClient::WaitingForPartner; }));
    loginAs(student, address, "bob", "pw-b");
    ASSERT_TRUE(pump({teacher, student}, [&] { return teacher->isPaired() && student->isPaired(); }))
        << teacher->getState() << " " << student->getState() << " " << student->getError();
    EXPECT_EQ(teacher->getTeacher(), 0);
    EXPECT_NE(student->getTeacher(), 0);
    EXPECT_EQ(teacher->getOwnId(), 1);
    EXPECT_EQ(student->getOwnId(), 2);
    EXPECT_EQ(noteApp->take(), (Lines{"initAvatars teacher", "initAvatars student", "partnerJoined", "partnerJoined"}));

    // The teacher's sound object appears at the student's and follows the
    // teacher's node: id 0 at height 0, other ids at 2.
    n3DNode* placed = make<n3DNode>("n3dnode", "/usr/local/teacher/cricket");
    placed->Txyz(5.0f, 2.0f, -7.0f);
    ASSERT_EQ(teacher->registerLocalObject("/usr/local/teacher/cricket"), 0);
    ASSERT_TRUE(teacher->runTclCmdOnPartner("/sys/ew/link.loadsndobj 0 \"Cricket\""));
    for (int id = 1; id <= 4; ++id) teacher->registerLocalObject("/usr/local/teacher/cricket");
    ASSERT_TRUE(teacher->runTclCmdOnPartner("/sys/ew/client.regremoteobj 4 /usr/share/scene/partner/feet"));
    make<n3DNode>("n3dnode", "/usr/share/scene/partner/feet");
    ASSERT_TRUE(pump({teacher, student}, [&] {
        n3DNode* copy = node("/usr/local/scene/sndobj/Cricket_00");
        n3DNode* feet = node("/usr/share/scene/partner/feet");
        return copy && feet && std::fabs(copy->GetT().x - 5.0f) < 0.05f && std::fabs(copy->GetT().z + 7.0f) < 0.05f &&
               std::fabs(feet->GetT().y - 2.0f) < 0.05f && std::fabs(feet->GetT().x - 5.0f) < 0.05f;
    }));
    EXPECT_EQ(student->getRemoteObjectPath(0), "/usr/local/scene/sndobj/Cricket_00");
    EXPECT_NEAR(node("/usr/local/scene/sndobj/Cricket_00")->GetT().y, 0.0f, 1e-4);

    // The teacher goes: the student is told, its copies go at the next
    // frame, and its own ids start afresh.
    student->registerLocalObject("/usr/share/scene/avatar/feet");
    teacher->disconnect();
    ASSERT_TRUE(pump({student}, [&] { return student->getState() == ewClient::WaitingForPartner; }));
    // (Both clients tell the one application here.)
    EXPECT_EQ(noteApp->take(), (Lines{"partnerLeft", "partnerLeft"}));
    EXPECT_EQ(student->getRemoteObjectPath(0), "");
    student->renderRemoteObjects();
    kernel->CollectGarbage();
    EXPECT_EQ(node("/usr/local/scene/sndobj/Cricket_00"), nullptr);
    EXPECT_EQ(student->numLocal(), 0u);

    // A new teacher pairs with the waiting student at once.
    TestClient* next = make<TestClient>("testclient", "/sys/ew/nextclient");
    loginAs(next, address, "cleo", "pw-c");
    ASSERT_TRUE(pump({next, student}, [&] { return next->isPaired() && student->isPaired(); }));
    EXPECT_EQ(next->getTeacher(), 0);
}

// The hub traces the client's address only on the token its login gave;
// the client sends it and never writes it to the log.
TEST_F(ClientTest, TheTraceCarriesTheLoginsTokenWhichIsNeverTraced) {
    const std::string address = startHub();
    ntest::LogCapture log;
    loginAs(client, address, "anna", "pw-a");
    ASSERT_TRUE(pump({client}, [&] { return client->getState() == ewClient::WaitingForPartner; }))
        << client->getState() << " " << client->getError();
    EXPECT_EQ(client->sessionToken().size(), 32u);
    EXPECT_TRUE(log.contains("ack login ********************************"));
    EXPECT_FALSE(log.contains(client->sessionToken()));
    client->disconnect();
    EXPECT_EQ(client->sessionToken(), "") << "a session's token goes with it";
}

TEST_F(ClientTest, ARefusedLoginEndsAtOnceWithTheHubsReason) {
    const std::string address = startHub();
    struct Case {
        std::string name, password, error;
        bool reachesHub;
    } cases[] = {
        {"anna", "wrong", "InvalidPassword", true},
        {"nobody", "pw", "NoSuchUser", true},
        {"an na", "pw-a", "InvalidUserName", false},
        {"anna", "pw a", "InvalidPassword", false},
        {"anna", "", "InvalidPassword", false},
        {"anna\r\nrequest id", "pw-a", "InvalidUserName", false},
    };
    for (const Case& c : cases) {
        loginAs(client, address, c.name, c.password);
        // Ticks while the hub is not checking a password (it does so on a
        // thread of its own).
        int ticks = 0;
        pump({client}, [&] {
            if (hub->pendingPasswordJobs() == 0) ++ticks;
            return ticks > 3 && client->getState() == ewClient::Idle;
        });
        EXPECT_LT(ticks, 400) << c.name;
        EXPECT_EQ(client->getError(), c.error) << c.name;
    }
    // Another user is logged in already.
    TestClient* other = make<TestClient>("testclient", "/sys/ew/other");
    loginAs(other, address, "anna", "pw-a");
    ASSERT_TRUE(pump({other}, [&] { return other->getState() >= ewClient::Tracing; }));
    loginAs(client, address, "anna", "pw-a");
    int ticks = 0;
    pump({client, other}, [&] { return ++ticks > 3 && client->getState() == ewClient::Idle; }, 500);
    EXPECT_EQ(client->getError(), "UserAlreadyLoggedIn");
    // Nobody listening.
    loginAs(client, "127.0.0.1:1", "anna", "pw-a");
    ticks = 0;
    pump({client}, [&] { return ++ticks > 3 && client->getState() == ewClient::Idle; }, 500);
    EXPECT_EQ(client->getError(), "ConnectFailed");
}

// ---------------------------------------------------------------------------
// Hub lines, state by state

TEST_F(ClientTest, EachLineInEachState) {
    // teacher: the hub's teacher answer (1: this side is the student).
    struct Case {
        int state;
        Lines lines;
        int after;
        Lines app;
        size_t queued;
        int teacher = 0;
    } cases[] = {
        {3, {"info id 7", "info teacher 0"}, 4, {}, 0},
        {3, {"info id 7"}, 3, {}, 0},
        {3, {"ack login"}, 3, {}, 0},
        {2, {"ack login"}, 3, {}, 0},
        {2, {"nack login InvalidPassword"}, 0, {}, 0},
        {4, {"info partner ready"}, 4, {}, 0},
        {4, {"ack proxy_trace"}, 5, {"initAvatars teacher"}, 0},
        {5, {"info partner ready"}, 6, {"partnerJoined"}, 0},
        {6, {"info partner left"}, 5, {"partnerLeft"}, 0},
        {5, {"info partner left"}, 5, {}, 0},
        {6, {"info partner ready"}, 6, {}, 0},
        {6, {"hello there", "info", "", "ack"}, 6, {}, 0},
        {1, {"cmd tcl /sys/ew/link.deletesndobj 3"}, 1, {}, 0, 1},
        // Before the hub's answers the role is not known: no command yet.
        {2, {"cmd tcl /sys/ew/link.deletesndobj 3"}, 2, {}, 0, 1},
        {6, {"cmd tcl /sys/ew/link.deletesndobj 3"}, 6, {}, 1, 1},
        // Each role takes only the commands sent to it.
        {6, {"cmd tcl /sys/ew/link.deletesndobj 3"}, 6, {}, 0, 0},
        {6, {"cmd tcl /sys/ew/avteacher.step 1"}, 6, {}, 1, 0},
        {6, {"cmd tcl /sys/ew/avteacher.step 1"}, 6, {}, 0, 1},
        {6, {"cmd tcl /sys/ew/client.regremoteobj 0 /usr/share/scene/partner/feet"}, 6, {}, 1, 0},
        {6, {"cmd tcl /sys/ew/client.regremoteobj 0 /usr/share/scene/partner/feet"}, 6, {}, 1, 1},
        {6, {"cmd tcl exit"}, 6, {}, 0, 1},
        {6, {"cmd perl /sys/ew/link.deletesndobj 3"}, 6, {}, 0, 1},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.state) + ": " + ::testing::PrintToString(c.lines);
        client->resetConnection();
        client->renderRemoteObjects();  // an empty queue
        client->forceState(c.state);
        client->forceTeacher(c.teacher);
        for (const std::string& line : c.lines) client->handleServerHubMessage(line);
        EXPECT_EQ(client->getState(), c.after) << what;
        EXPECT_EQ(noteApp->take(), c.app) << what;
        EXPECT_EQ(client->getNumQueuedCommands(), c.queued) << what;
    }
    // The teacher answer decides the role.
    client->resetConnection();
    client->forceState(3);
    client->handleServerHubMessage("info teacher 3");
    client->handleServerHubMessage("info id 2");
    EXPECT_EQ(client->getOwnId(), 2);
    client->handleServerHubMessage("ack proxy_trace");
    EXPECT_EQ(noteApp->take(), (Lines{"initAvatars student"}));
}

// A bare TCP hub: the test writes its lines.
class FakeHub {
public:
    FakeHub() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        listen(listener, 4);
        socklen_t len = sizeof(a);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~FakeHub() {
        if (conn >= 0) close(conn);
        close(listener);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
    bool accept() {
        conn = ::accept(listener, nullptr, nullptr);
        return conn >= 0;
    }
    void write(const std::string& s) { ::send(conn, s.data(), s.size(), MSG_NOSIGNAL); }
    // What the client sent so far (waiting up to ms for the first bytes).
    std::string read(int ms = 500) {
        char buf[4096];
        std::string all;
        pollfd p = {conn, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return all;
        for (;;) {
            ssize_t n = recv(conn, buf, sizeof(buf), MSG_DONTWAIT);
            if (n <= 0) return all;
            all.append(buf, (size_t)n);
        }
    }
    int listener = -1, conn = -1, port = 0;
};

TEST_F(ClientTest, TheLoginTimesOutWhenTheHubSaysNothing) {
    FakeHub fake;
    loginAs(client, fake.address(), "anna", "pw-a");
    for (int i = 0; i < 990; ++i) client->update();
    EXPECT_EQ(client->getState(), ewClient::LoggingIn);
    ASSERT_TRUE(fake.accept());
    EXPECT_EQ(fake.read(), "login anna pw-a\r\n");
    for (int i = 0; i < 20; ++i) client->update();
    EXPECT_EQ(client->getState(), ewClient::Idle);
    EXPECT_EQ(client->getError(), "Timeout");
    EXPECT_TRUE(noteApp->take().empty()) << "no partner was there to leave";

    // Without a login nothing times out.
    for (int i = 0; i < 2000; ++i) client->update();
    EXPECT_EQ(client->getState(), ewClient::Idle);
}

TEST_F(ClientTest, LinesInPiecesAndTheKeepaliveOnlyWhileConnected) {
    // Idle: a minute of ticks sends nothing and tells nobody anything.
    for (int i = 0; i < 6001; ++i) client->update();
    EXPECT_TRUE(noteApp->take().empty());

    FakeHub fake;
    loginAs(client, fake.address(), "anna", "pw-a");
    for (int i = 0; i < 5; ++i) client->update();
    ASSERT_TRUE(fake.accept());
    ASSERT_EQ(client->getState(), ewClient::LoggingIn);
    fake.write("ack lo");
    for (int i = 0; i < 3; ++i) client->update();
    EXPECT_EQ(client->getState(), ewClient::LoggingIn) << "half a line is no line";
    fake.write("gin\r\ninfo id 4\r\ninfo tea");
    for (int i = 0; i < 3; ++i) client->update();
    EXPECT_EQ(client->getState(), ewClient::RequestingIds);
    fake.write("cher 0\r\n");
    for (int i = 0; i < 3; ++i) client->update();
    EXPECT_EQ(client->getState(), ewClient::Tracing);
    EXPECT_EQ(client->getOwnId(), 4);
    fake.write("ack proxy_trace\r\n");
    for (int i = 0; i < 3; ++i) client->update();
    ASSERT_EQ(client->getState(), ewClient::WaitingForPartner);
    fake.read();
    for (int i = 0; i < 6000; ++i) client->update();
    EXPECT_EQ(fake.read(), "ping\r\n");
    EXPECT_EQ(client->getState(), ewClient::WaitingForPartner);
    EXPECT_EQ(noteApp->take(), (Lines{"initAvatars teacher"}));

    // The hub goes: the client is idle again at once, and says so.
    close(fake.conn);
    fake.conn = -1;
    for (int i = 0; i < 3; ++i) client->update();
    EXPECT_EQ(client->getState(), ewClient::Idle);
    EXPECT_EQ(noteApp->take(), (Lines{"hubLost"}));
    EXPECT_EQ(client->getError(), "ConnectionLost");
}

// A hub lost while paired: the partner leaves, and the application is told
// that the hub is lost.  One lost before the login's answers is only the
// login's failure.
TEST_F(ClientTest, ALostHubIsToldToTheApplication) {
    struct Case {
        const char* what;
        bool paired;
        Lines app;
    } cases[] = {
        {"paired", true, {"partnerLeft", "hubLost"}},
        {"waiting for the login's answer", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHub fake;
        loginAs(client, fake.address(), "anna", "pw-a");
        for (int i = 0; i < 5; ++i) client->update();
        ASSERT_TRUE(fake.accept());
        if (c.paired) {
            fake.write("ack login\r\ninfo id 1\r\ninfo teacher 0\r\nack proxy_trace\r\ninfo partner ready\r\n");
            ASSERT_TRUE(ntest::waitUntil([&] {
                client->update();
                return client->isPaired();
            }, ntest::ceiling(10)));
        }
        noteApp->take();
        close(fake.conn);
        fake.conn = -1;
        ASSERT_TRUE(ntest::waitUntil([&] {
            client->update();
            return client->getState() == ewClient::Idle;
        }, ntest::ceiling(10)));
        EXPECT_EQ(noteApp->take(), c.app);
        EXPECT_EQ(client->getError(), "ConnectionLost");
    }
}

// Every tick reads all that the hub holds for the client: a partner that
// sends faster than one receive a tick must not pile lines up at the hub
// (which would then let this client go).
TEST_F(ClientTest, ATickReadsAllThatWaits) {
    FakeHub fake;
    loginAs(client, fake.address(), "anna", "pw-a");
    for (int i = 0; i < 5; ++i) client->update();
    ASSERT_TRUE(fake.accept());
    fake.write("ack login\r\ninfo id 1\r\ninfo teacher 0\r\nack proxy_trace\r\ninfo partner ready\r\n");
    ASSERT_TRUE(ntest::waitUntil([&] {
        client->update();
        return client->isPaired();
    }, ntest::ceiling(10)));
    // 60,000 bytes of the partner's footsteps: two receives and more.
    const std::string step = "cmd tcl /sys/ew/avteacher.step 1\r\n";
    std::string all;
    while (all.size() + step.size() <= 60000) all += step;
    fake.write(all);
    auto waiting = [&] {
        int n = 0;
        ioctl(client->hubFd(), FIONREAD, &n);
        return n;
    };
    ASSERT_TRUE(ntest::waitUntil([&] { return waiting() == (int)all.size(); }, ntest::ceiling(10))) << waiting();
    client->update();
    EXPECT_EQ(waiting(), 0);
    EXPECT_TRUE(client->isPaired());
}

// ---------------------------------------------------------------------------
// The partner's commands

TEST_F(ClientTest, ThePartnersCommandsRunInTheFrameWithLiteralArguments) {
    ewAvStudent* student = make<ewAvStudent>("ewavstudent", "/sys/ew/avstudent");
    client->forceState(ewClient::Paired);
    client->forceTeacher(1);
    fromPartner("/sys/ew/link.loadsndobj 3 \"Cricket\"");
    fromPartner("/sys/ew/client.regremoteobj 5 /usr/share/scene/partner/feet");
    fromPartner("/sys/ew/link.setsndobjplaying 3 true");
    fromPartner("/sys/ew/avstudent.setevalmode -2");
    fromPartner("/sys/ew/link.settarget 3");
    // Nothing runs on the tick's thread.
    EXPECT_EQ(node("/usr/local/scene/sndobj/Cricket_00"), nullptr);
    EXPECT_EQ(client->getNumQueuedCommands(), 5u);
    client->renderRemoteObjects();
    EXPECT_EQ(client->getNumQueuedCommands(), 0u);
    ewSndObj* cricket = static_cast<ewSndObj*>(kernel->Lookup("/usr/local/scene/sndobj/Cricket_00"));
    ASSERT_NE(cricket, nullptr);
    EXPECT_EQ(cricket->getObjectTypeName(), "Cricket");
    EXPECT_TRUE(cricket->isRequestedPlaying());
    EXPECT_EQ(client->getRemoteObjectPath(3), "/usr/local/scene/sndobj/Cricket_00");
    EXPECT_EQ(student->getTargetPath(), "/usr/local/scene/sndobj/Cricket_00");
    EXPECT_EQ(student->getEvalMode(), -2);
    // A partner's node bound before it is made here stays bound until it
    // comes, and goes when the node goes.
    client->renderRemoteObjects();
    EXPECT_EQ(client->getRemoteObjectPath(5), "/usr/share/scene/partner/feet");
    n3DNode* feet = make<n3DNode>("n3dnode", "/usr/share/scene/partner/feet");
    client->renderRemoteObjects();
    feet->Release();
    kernel->CollectGarbage();
    client->renderRemoteObjects();
    EXPECT_EQ(client->getRemoteObjectPath(5), "");

    // Refused, or nothing there to run them: nothing happens, and the
    // program goes on.
    for (const char* c : {"[exit]", "exit", "/sys/ew/link.deletesndobj 3; exec ls", "/sys/servers/script.run exit",
                          "/sys/ew/link.loadsndobj 4 \"../sndobj/Cricket\"", "/sys/ew/link.loadsndobj 4 \"Gong\"",
                          "/sys/ew/avteacher.step 1", "/sys/ew/link.setsndobjplaying 9 true",
                          "/sys/ew/client.regremoteobj 6 /sys/servers/script"})
        fromPartner(c);
    client->renderRemoteObjects();
    EXPECT_FALSE(script->IsQuitRequested());
    EXPECT_EQ(client->getRemoteObjectPath(4), "");
    EXPECT_EQ(client->getRemoteObjectPath(6), "");
    EXPECT_EQ(kernel->Lookup("/usr/local/scene/sndobj/Gong_00"), nullptr);

    // Deleting frees the id at once; the node goes at the next frame.
    fromPartner("/sys/ew/link.deletesndobj 3");
    fromPartner("/sys/ew/link.loadsndobj 3 \"Bell\"");
    fromPartner("/sys/ew/link.settarget -1");
    client->renderRemoteObjects();
    kernel->CollectGarbage();
    EXPECT_EQ(kernel->Lookup("/usr/local/scene/sndobj/Cricket_00"), nullptr);
    EXPECT_EQ(client->getRemoteObjectPath(3), "/usr/local/scene/sndobj/Bell_00");
    EXPECT_EQ(student->getTargetPath(), "");
}

// The commands of a partner that left before the next frame are not run:
// they would make objects for no one and bind ids that the next partner
// uses for its own.
TEST_F(ClientTest, ThePartnersCommandsGoWithThePartner) {
    client->forceState(ewClient::Paired);
    client->forceTeacher(1);
    fromPartner("/sys/ew/link.loadsndobj 3 \"Cricket\"");
    fromPartner("/sys/ew/link.setsndobjplaying 3 true");
    client->handleServerHubMessage("info partner left");
    EXPECT_EQ(client->getState(), ewClient::WaitingForPartner);
    client->renderRemoteObjects();
    EXPECT_EQ(node("/usr/local/scene/sndobj/Cricket_00"), nullptr);
    EXPECT_EQ(client->getRemoteObjectPath(3), "");

    // The next partner's object under the same id is bound here.
    client->handleServerHubMessage("info partner ready");
    fromPartner("/sys/ew/link.loadsndobj 3 \"Bell\"");
    client->renderRemoteObjects();
    EXPECT_EQ(client->getRemoteObjectPath(3), "/usr/local/scene/sndobj/Bell_00");
}

// ---------------------------------------------------------------------------
// The link's lines

TEST_F(ClientTest, TheLinkSendsEachMirroredLineAndThePartnerTakesIt) {
    client->record = true;
    client->forcePaired = true;
    const std::string cricket = "/usr/local/scene/sndobj/Cricket_00";
    realLink->registerRemoteObject("/usr/share/scene/avatar/feet", "/usr/share/scene/partner/feet");
    realLink->sendLoadSndObj("Cricket", cricket);
    realLink->sendSetSndObjPlaying(cricket, true);
    realLink->sendSetTarget(cricket);
    realLink->sendSetTarget("/usr/share/scene/avatar/feet");
    realLink->sendSetTarget("");
    realLink->sendSetSndObjPlaying(cricket, false);
    realLink->sendStep(1, true);
    realLink->sendStep(0, false);
    realLink->sendDeleteSndObj(cricket);
    const Lines golden = {
        "/sys/ew/client.regremoteobj 0 /usr/share/scene/partner/feet",
        "/sys/ew/link.loadsndobj 1 \"Cricket\"",
        "/sys/ew/link.setsndobjplaying 1 true",
        "/sys/ew/link.settarget 1",
        "/sys/ew/link.settarget 0",
        "/sys/ew/link.settarget -1",
        "/sys/ew/link.setsndobjplaying 1 false",
        "/sys/ew/avstudent.step 1",
        "/sys/ew/avteacher.step 0",
        "/sys/ew/link.deletesndobj 1",
    };
    EXPECT_EQ(client->sent, golden);
    for (const std::string& line : golden) {
        ewMirroredCommand m;
        EXPECT_TRUE(ewParseMirrored(line, m)) << line;
    }

    // Not paired: only the feet's registration goes out.
    client->sent.clear();
    client->forcePaired = false;
    realLink->sendLoadSndObj("Bell", "/usr/local/scene/sndobj/Bell_00");
    realLink->sendSetTarget("/usr/local/scene/sndobj/Bell_00");
    realLink->sendStep(2, true);
    EXPECT_EQ(client->getLocalObjectId("/usr/local/scene/sndobj/Bell_00"), -1);
    realLink->registerRemoteObject("/usr/share/scene/avatar/feet", "/usr/share/scene/partner/feet");
    EXPECT_EQ(client->sent, (Lines{"/sys/ew/client.regremoteobj 2 /usr/share/scene/partner/feet"}));

    // A send that fails is reported.
    client->sendWorks = false;
    std::string result;
    EXPECT_FALSE(realLink->runTclCmd("/sys/ew/avstudent.starttrialtimer", result));
    client->sendWorks = true;
    EXPECT_TRUE(realLink->runTclCmd("/sys/ew/avstudent.starttrialtimer", result));
    // And a real client with no hub cannot send.
    client->record = false;
    EXPECT_FALSE(realLink->runTclCmd("/sys/ew/avstudent.starttrialtimer", result));
}

TEST_F(ClientTest, WithoutAClientTheLinkRunsHere) {
    client->Release();
    kernel->CollectGarbage();
    ewAvStudent* student = make<ewAvStudent>("ewavstudent", "/sys/ew/avstudent");
    make<n3DNode>("n3dnode", "/usr/local/scene/sndobj/Drip_00");
    realLink->sendSetTarget("/usr/local/scene/sndobj/Drip_00");
    EXPECT_EQ(student->getTargetPath(), "/usr/local/scene/sndobj/Drip_00");
    std::string result;
    EXPECT_TRUE(realLink->runTclCmd("/sys/ew/avstudent.setevalmode -1", result));
    EXPECT_EQ(student->getEvalMode(), -1);
    // The partner's side needs a client: nothing is loaded.
    realLink->loadSndObj(0, "Cricket");
    EXPECT_EQ(kernel->Lookup("/usr/local/scene/sndobj/Cricket_00"), nullptr);
}

TEST_F(ClientTest, ALocalObjectWhoseNodeWentFreesItsId) {
    client->forceState(ewClient::Paired);
    make<n3DNode>("n3dnode", "/usr/local/a");
    n3DNode* b = make<n3DNode>("n3dnode", "/usr/local/b");
    EXPECT_EQ(client->registerLocalObject("/usr/local/a"), 0);
    EXPECT_EQ(client->registerLocalObject("/usr/local/b"), 1);
    b->Release();
    kernel->CollectGarbage();
    client->sendPositions();
    EXPECT_EQ(client->getLocalObjectId("/usr/local/b"), -1);
    EXPECT_EQ(client->registerLocalObject("/usr/local/c"), 1);
    EXPECT_EQ(client->registerLocalObject("/usr/local/d"), 2);
}

// The ticks on a thread of their own, as the timer runs them, while the
// frames and the link work on this thread, and the hub on a third.
TEST_F(ClientTest, TicksAndFramesOnTwoThreads) {
    const std::string address = startHub();
    std::unique_ptr<hubServer> running = std::move(hub);
    std::thread hubThread([&] { running->run(); });
    TestClient* teacher = make<TestClient>("testclient", "/sys/ew/teacherclient");
    loginAs(teacher, address, "anna", "pw-a");
    // The teacher first: the hub gives the roles by arrival, and only the
    // student takes the teacher's sound objects.
    ASSERT_TRUE(ntest::waitUntil([&] {
        teacher->update();
        return teacher->getState() >= ewClient::Tracing;
    }, ntest::ceiling(20)));
    loginAs(client, address, "bob", "pw-b");
    make<n3DNode>("n3dnode", "/usr/local/teacher/cricket");
    make<n3DNode>("n3dnode", "/usr/share/scene/partner/feet");
    std::atomic<bool> stop{false}, teacherGoes{false};
    std::thread ticks([&] {
        bool teacherHere = true;
        while (!stop.load()) {
            if (teacherHere && teacherGoes.load()) {
                teacher->disconnect();
                teacherHere = false;
            }
            if (teacherHere) teacher->update();
            client->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    bool sent = false;
    bool arrived = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ntest::ceilingMs(10));
    while (!arrived && std::chrono::steady_clock::now() < end) {
        teacher->renderRemoteObjects();
        client->renderRemoteObjects();
        if (!sent && teacher->isPaired() && client->isPaired()) {
            // (Both sides' "/sys/ew/client" is the student's here: the
            // student's feet come back to it under id 0, so the teacher's
            // sound object takes id 1, as behind the teacher's own feet.)
            teacher->registerLocalObject("/usr/local/teacher/feet");
            teacher->registerLocalObject("/usr/local/teacher/cricket");
            teacher->runTclCmdOnPartner("/sys/ew/link.loadsndobj 1 \"Drip\"");
            realLink->registerRemoteObject("/usr/share/scene/avatar/feet", "/usr/share/scene/partner/feet");
            sent = true;
        }
        arrived = sent && kernel->Lookup("/usr/local/scene/sndobj/Drip_00") &&
                  client->getRemoteObjectPath(1) == "/usr/local/scene/sndobj/Drip_00";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    teacherGoes = true;
    ntest::waitUntil([&] {
        client->renderRemoteObjects();
        return !client->isPaired();
    }, ntest::ceiling(2));
    stop = true;
    ticks.join();
    running->stop();
    hubThread.join();
    EXPECT_TRUE(arrived);
    EXPECT_EQ(client->getState(), ewClient::WaitingForPartner);
}

// Packets count only from the hub's address: anyone else's are dropped.
TEST_F(ClientTest, PacketsOnlyFromTheHub) {
    auto udpSocket = [](int port) {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        return std::make_pair(s, (int)ntohs(a.sin_port));
    };
    auto [hubUdp, hubPort] = udpSocket(0);
    auto [stranger, strangerPort] = udpSocket(0);
    (void)strangerPort;
    client->setHubAddress("127.0.0.1:" + std::to_string(hubPort));
    client->resetConnection();
    client->forceState(ewClient::Paired);
    n3DNode* feet = make<n3DNode>("n3dnode", "/usr/share/scene/partner/feet");
    client->processRegistrationRequest(0, "/usr/share/scene/partner/feet");
    auto send = [&](int from, float x) {
        hxnSimPacket p(PKTTYP_POSITION);
        p.setId(0);
        p.setPosition(x, 1.0f);
        p.setHeading(0.0f, 1.0f);
        p.assemble();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons((uint16_t)client->peerPort());
        sendto(from, p.getPacket(), (size_t)p.getSize(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    };
    auto settle = [&] {
        for (int i = 0; i < 200; ++i) {
            client->update();
            if (i % 5 == 0) client->renderRemoteObjects();
            usleep(500);
        }
    };
    send(stranger, 30.0f);
    settle();
    EXPECT_NEAR(feet->GetT().x, 0.0f, 1e-3) << "a stranger's packet moved the partner";
    send(hubUdp, 12.0f);
    settle();
    EXPECT_NEAR(feet->GetT().x, 12.0f, 0.1f);
    close(hubUdp);
    close(stranger);
}

}  // namespace
