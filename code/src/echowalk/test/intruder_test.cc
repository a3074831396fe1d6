// A teacher and a student pair through the hub program while another
// program on the same host sprays the hub with trace datagrams for every
// id (with no token, a made-up one) and with poses, from fresh sockets,
// before the pair has traced and all the while it is paired.  The pair
// keeps its stream: the teacher's feet move at the student's, and the
// intruder hears nothing and moves nothing.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "echowalk/ewclient.h"
#include "ewtest.h"
#include "hubserverfixture.h"
#include "serverpeers.h"

using namespace ewtest;

namespace {

class IntruderEwTest : public EwTest {
protected:
    static void loginAs(ewClient* c, const std::string& address, const std::string& name, const std::string& pw) {
        c->setHubAddress(address);
        c->setUserName(name);
        c->setPassword(pw);
        c->requestLogin();
    }
    // Ticks of both clients about every 5 ms (the login's 1000 ticks then
    // last seconds, as the hub checks the password), a frame every fifth,
    // until done() or a minute has passed.
    bool pump(const std::vector<ewClient*>& clients, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
            for (ewClient* c : clients) c->update();
            if (i % 5 == 0)
                for (ewClient* c : clients) c->renderRemoteObjects();
            if (done()) return true;
            usleep(5000);
        }
        return false;
    }
};

TEST_F(IntruderEwTest, APairKeepsItsStreamWhileAnotherProgramSpraysTraces) {
    HubServerProcess hub(std::vector<std::pair<std::string, std::string>>{{"anna", "pw-a"}, {"bob", "pw-b"}});
    ASSERT_TRUE(hub.start()) << hub.log();
    const std::string address = "127.0.0.1:" + std::to_string(hub.port());
    // Traces for the first ids, with no token and a made-up one, and poses
    // as the teacher's feet and the student's.
    std::vector<std::string> spray;
    for (int id = 1; id <= 3; ++id)
        for (const std::string& d : {"tracer " + std::to_string(id), "tracer " + std::to_string(id) + " " + std::string(32, '0'),
                                     simPose(id - 1, 66.0f, 66.0f)})
            spray.push_back(d);
    UdpIntruder intruder(hub.port(), spray, [](const char*, int) { return 1; }, 2);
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
    pump({teacher, student}, [&] { return !copyAt(9.0f, 3.0f) || ++ticks > 100; });

    intruder.stop();
    EXPECT_EQ(intruder.heard(), 0) << "the intruder heard the pair";
    EXPECT_LT(farthest, 60.0f) << "the intruder's pose reached the student";
    EXPECT_TRUE(copyAt(9.0f, 3.0f));
    EXPECT_TRUE(teacher->isPaired());
    EXPECT_TRUE(student->isPaired());
    EXPECT_EQ(hub.stop(), 0);
}

}  // namespace
