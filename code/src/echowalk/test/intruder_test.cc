// A teacher and a student pair through the hub program while another
// program on the same host sprays the hub with trace datagrams for every
// id (with no token, a made-up one) and with poses, from fresh sockets,
// before the pair has traced and all the while it is paired.  The pair
// keeps its stream: the teacher's feet move at the student's, and the
// intruder hears nothing and moves nothing.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "echowalk/ewclient.h"
#include "ewtest.h"
#include "hubserverfixture.h"
#include "hxnetwork/hxnsimpacket.h"

using namespace ewtest;

namespace {

std::string pose(int id, float x, float z) {
    hxnSimPacket p(PKTTYP_POSITION);
    p.setId((uint8_t)id);
    p.setPosition(x, z);
    p.setHeading(0.0f, 1.0f);
    p.assemble();
    return std::string(p.getPacket(), (size_t)p.getSize());
}

// Sprays the hub from a thread of its own, a fresh socket every 50 rounds;
// every socket stays open and counts what it hears.
class Intruder {
public:
    explicit Intruder(int hubPort) : port(hubPort) {}
    ~Intruder() {
        stop();
        for (int s : sockets) close(s);
    }
    void start() {
        thread = std::thread([this] { run(); });
    }
    void stop() {
        done = true;
        if (thread.joinable()) thread.join();
    }
    int heard() const { return datagramsHeard.load(); }

private:
    void run() {
        sockaddr_in hub{};
        hub.sin_family = AF_INET;
        hub.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        hub.sin_port = htons((uint16_t)port);
        for (int round = 0; !done; ++round) {
            if (round % 50 == 0 && sockets.size() < 200) {
                int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
                sockaddr_in local{};
                local.sin_family = AF_INET;
                local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(local));
                sockets.push_back(s);
            }
            const int s = sockets.back();
            for (int id = 1; id <= 3; ++id) {
                for (const std::string& d : {"tracer " + std::to_string(id),
                                             "tracer " + std::to_string(id) + " " + std::string(32, '0'),
                                             pose(id - 1, 66.0f, 66.0f)})
                    sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&hub), sizeof(hub));
            }
            char buf[65536];
            for (int each : sockets)
                while (recv(each, buf, sizeof(buf), MSG_DONTWAIT) > 0) ++datagramsHeard;
            usleep(2000);
        }
    }

    int port;
    std::vector<int> sockets;
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<int> datagramsHeard{0};
};

class IntruderEwTest : public EwTest {
protected:
    static void loginAs(ewClient* c, const std::string& address, const std::string& name, const std::string& pw) {
        c->setHubAddress(address);
        c->setUserName(name);
        c->setPassword(pw);
        c->requestLogin();
    }
    // Ticks of both clients, a frame every fifth, until done() or the limit.
    bool pump(const std::vector<ewClient*>& clients, const std::function<bool()>& done, int limit = 5000) {
        for (int i = 0; i < limit; ++i) {
            for (ewClient* c : clients) c->update();
            if (i % 5 == 0)
                for (ewClient* c : clients) c->renderRemoteObjects();
            if (done()) return true;
            usleep(500);
        }
        return false;
    }
};

TEST_F(IntruderEwTest, APairKeepsItsStreamWhileAnotherProgramSpraysTraces) {
    HubServerProcess hub(std::vector<std::pair<std::string, std::string>>{{"anna", "pw-a"}, {"bob", "pw-b"}});
    ASSERT_TRUE(hub.start()) << hub.log();
    const std::string address = "127.0.0.1:" + std::to_string(hub.port());
    Intruder intruder(hub.port());
    intruder.start();

    ewClient* teacher = make<ewClient>("ewclient", "/sys/ew/teacherclient");
    ewClient* student = make<ewClient>("ewclient", "/sys/ew/client");  // the partner's commands name it
    loginAs(teacher, address, "anna", "pw-a");
    ASSERT_TRUE(pump({teacher}, [&] { return teacher->getState() == ewClient::WaitingForPartner; }))
        << teacher->getState() << " " << teacher->getError();
    loginAs(student, address, "bob", "pw-b");
    ASSERT_TRUE(pump({teacher, student}, [&] { return teacher->isPaired() && student->isPaired(); }))
        << teacher->getState() << " " << student->getState();

    // The teacher's feet, followed at the student's.
    n3DNode* feet = make<n3DNode>("n3dnode", "/usr/local/teacher/feet");
    feet->Txyz(5.0f, 0.0f, -7.0f);
    ASSERT_EQ(teacher->registerLocalObject("/usr/local/teacher/feet"), 0);
    make<n3DNode>("n3dnode", "/usr/share/scene/partner/feet");
    ASSERT_TRUE(teacher->runTclCmdOnPartner("/sys/ew/client.regremoteobj 0 /usr/share/scene/partner/feet"));
    float farthest = 0.0f;
    auto copyAt = [&](float x, float z) {
        nRoot* o = kernel->Lookup("/usr/share/scene/partner/feet");
        if (!o) return false;
        const vector3 t = static_cast<n3DNode*>(o)->GetT();
        farthest = std::max(farthest, std::max(std::fabs(t.x), std::fabs(t.z)));
        return std::fabs(t.x - x) < 0.05f && std::fabs(t.z - z) < 0.05f;
    };
    ASSERT_TRUE(pump({teacher, student}, [&] { return copyAt(5.0f, -7.0f); }));
    feet->Txyz(9.0f, 0.0f, 3.0f);
    ASSERT_TRUE(pump({teacher, student}, [&] { return copyAt(9.0f, 3.0f); }));
    // A while longer under fire.
    int ticks = 0;
    pump({teacher, student}, [&] { return !copyAt(9.0f, 3.0f) || ++ticks > 300; });

    intruder.stop();
    EXPECT_EQ(intruder.heard(), 0) << "the intruder heard the pair";
    EXPECT_LT(farthest, 60.0f) << "the intruder's pose reached the student";
    EXPECT_TRUE(copyAt(9.0f, 3.0f));
    EXPECT_TRUE(teacher->isPaired());
    EXPECT_TRUE(student->isPaired());
    EXPECT_EQ(hub.stop(), 0);
}

}  // namespace
