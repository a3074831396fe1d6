// Partners that do not mean well: the hub pairs whoever waits in the other
// role, so the partner of an Echowalk instance may be a stranger who sends
// whatever the hub passes on.  Here a bare client of the hub protocol is
// that partner, paired through a hub in this process with a real hub
// client, link, loader and avatar.  Its commands reach only its own objects
// and those its role is given; what it can make here is bounded; it cannot
// fill the disk with trial logs.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "echowalk/ewclient.h"
#include "ewtest.h"
#include "hubinprocess.h"
#include "hubserver.h"
#include "kernel/nrunlog.h"
#include "serverpeers.h"

using namespace ewtest;

namespace {

// The most objects of each kind a partner has at the other side.
const int kMostSoundObjects = ewClient::MaxPartnerSoundObjects;
const int kMostNodes = ewClient::MaxPartnerNodes;

class HostilePartnerTest : public EwTest {
protected:
    void SetUp() override {
        EwTest::SetUp();
        if (HasFatalFailure()) return;
        make<ewLink>("ewlink", "/sys/ew/link");
        loader = make<ewSndObjLoader>("ewsndobjloader", "/sys/ew/sol");
        make<nRoot>("nlinknode", "/usr/share/scene/world");
        run("/usr/share/scene/world.settarget /usr/local/scene");
        client = make<ewClient>("ewclient", "/sys/ew/client");
        std::string why;
        hub = openHubInProcess(own.file("hub.accounts"), {{"anna", "pw-a"}, {"mallory", "pw-m"}}, why);
        ASSERT_TRUE(hub) << why;
        partner = std::make_unique<HubTestClient>([this] { pump(2000); });
    }
    void TearDown() override {
        partner.reset();
        hub.reset();
        EwTest::TearDown();
    }
    // One round: the hub, a tick of the client and its frame.  While the
    // hub checks a password (on a thread of its own) the rounds are 2 ms
    // apart, so that the client's login (1000 ticks) outlasts it.
    void pump(int sleepUs = 500) {
        hub->step(0);
        client->update();
        client->renderRemoteObjects();
        kernel->CollectGarbage();
        usleep(sleepUs);
    }
    // Rounds until done() (a ceiling scaled as every test's).
    bool pumpUntil(const std::function<bool()>& done, double seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ntest::ceilingMs(seconds));
        while (std::chrono::steady_clock::now() < end) {
            pump(2000);
            if (done()) return true;
        }
        return done();
    }
    // The client logs in as anna, in the role given: the hub makes the
    // first of a pair the teacher.  The partner, mallory, takes the other
    // role; both traced and paired.
    void pairAs(bool clientIsTeacher) {
        client->setHubAddress("127.0.0.1:" + std::to_string(hub->getPort()));
        client->setUserName("anna");
        client->setPassword("pw-a");
        ASSERT_TRUE(partner->connect(hub->getPort()));
        if (!clientIsTeacher) {
            ASSERT_GT(partner->join("mallory", "pw-m"), 0);
            ASSERT_FALSE(partner->student);
        }
        client->requestLogin();
        ASSERT_TRUE(pumpUntil([&] { return client->getState() >= ewClient::Tracing; })) << client->getError();
        if (clientIsTeacher) {
            ASSERT_GT(partner->join("mallory", "pw-m"), 0);
            ASSERT_TRUE(partner->student);
        }
        ASSERT_TRUE(partner->trace()) << partner->last;
        partner->send("pair");
        ASSERT_TRUE(partner->expect("info partner ready")) << partner->last;
        ASSERT_TRUE(pumpUntil([&] { return client->isPaired(); }));
    }
    // The partner's commands, in batches the hub's relay budget passes (its
    // clock moved on a second between them), each batch through to the
    // client.
    void say(const std::vector<std::string>& commands) {
        std::string batch;
        size_t n = 0;
        auto flush = [&] {
            partner->sendRaw(batch);
            batch.clear();
            hub->advanceClock(1.0);
            for (int i = 0; i < 200; ++i) pump();
        };
        for (const std::string& c : commands) {
            batch += "pass cmd tcl " + c + "\r\n";
            if (++n % 200 == 0) flush();
        }
        flush();
        ASSERT_TRUE(client->isPaired()) << "the client lost its partner";
    }
    std::vector<std::string> placed() {
        std::vector<std::string> out;
        nRoot* p = kernel->Lookup("/usr/local/scene/sndobj");
        for (nRoot* c = p ? p->GetHead() : nullptr; c; c = c->GetSucc()) out.push_back(c->GetFullName());
        return out;
    }
    // How many of the ids first, first + 1, ... (n of them) the partner
    // has bound here.
    int bound(int first, int n) {
        int k = 0;
        for (int id = first; id < first + n; ++id) k += client->getRemoteObjectPath(id).empty() ? 0 : 1;
        return k;
    }
    n3DNode* node(const std::string& path) {
        nRoot* o = kernel->Lookup(path.c_str());
        return o && o->IsA("n3dnode") ? static_cast<n3DNode*>(o) : nullptr;
    }

    std::unique_ptr<hubServer> hub;
    std::unique_ptr<HubTestClient> partner;
    ewClient* client = nullptr;
};

// A student paired with a teacher binds its own id to the teacher's sound
// object and sends poses for it, deletes it, stops it, and makes the
// teacher load sound objects by the thousand: the teacher's object stays
// where it is, and the teacher loads nothing.
TEST_F(HostilePartnerTest, AStudentReachesNoneOfTheTeachersObjects) {
    make<ewAvTeacher>("ewavteacher", "/sys/ew/avteacher");
    pairAs(true);
    const std::string cricket = loader->load("Cricket", false);
    ASSERT_EQ(cricket, "/usr/local/scene/sndobj/Cricket_00");
    ewSndObj* own = static_cast<ewSndObj*>(kernel->Lookup(cricket.c_str()));
    own->Txyz(5.0f, 2.0f, -7.0f);
    own->setPlaying(true);

    std::vector<std::string> attack = {"/sys/ew/client.regremoteobj 7 " + cricket};
    say(attack);
    for (int i = 0; i < 20; ++i) {
        partner->udpSend(simPose(7, 66.0f, 66.0f));
        pump();
    }
    attack = {"/sys/ew/link.deletesndobj 7", "/sys/ew/link.setsndobjplaying 7 false", "/sys/ew/link.settarget 7",
              "/sys/ew/avstudent.settarget \"" + cricket + "\""};
    for (int i = 0; i < 1500; ++i) {
        attack.push_back("/sys/ew/link.loadsndobj " + std::to_string(100 + i) + " \"Cricket\"");
        attack.push_back("/sys/ew/link.setsndobjplaying " + std::to_string(100 + i) + " true");
    }
    say(attack);

    ASSERT_NE(node(cricket), nullptr) << "the teacher's object was deleted";
    EXPECT_NEAR(node(cricket)->GetT().x, 5.0f, 1e-4) << "the student's poses moved the teacher's object";
    EXPECT_NEAR(node(cricket)->GetT().z, -7.0f, 1e-4);
    EXPECT_TRUE(own->isRequestedPlaying());
    EXPECT_EQ(placed(), (std::vector<std::string>{cricket})) << "the student made the teacher load objects";
    EXPECT_EQ(client->getRemoteObjectPath(7), "");
}

// A teacher sends a student sound objects by the thousand (new ids, and
// one id again and again), binds nodes by the dozen, and aims its commands
// at the student's own nodes: the student holds at most the documented
// number of the teacher's objects, and its own nodes are untouched.
TEST_F(HostilePartnerTest, ATeachersObjectsAtTheStudentsAreBounded) {
    make<ewAvStudent>("ewavstudent", "/sys/ew/avstudent");
    pairAs(false);
    n3DNode* feet = make<n3DNode>("n3dnode", "/usr/share/scene/avatar/feet");
    feet->Txyz(1.0f, 0.0f, 1.0f);
    make<n3DNode>("n3dnode", "/usr/share/scene/partner/feet");

    std::vector<std::string> attack;
    for (int i = 0; i < 1500; ++i) {
        attack.push_back("/sys/ew/link.loadsndobj " + std::to_string(i) + " \"Bell\"");
        attack.push_back("/sys/ew/link.setsndobjplaying " + std::to_string(i) + " true");
    }
    for (int i = 0; i < 500; ++i) attack.push_back("/sys/ew/link.loadsndobj 0 \"Drip\"");
    for (int i = 0; i < 30; ++i)
        attack.push_back("/sys/ew/client.regremoteobj " + std::to_string(5000 + i) + " /usr/share/scene/partner/n" +
                         std::to_string(i));
    attack.push_back("/sys/ew/client.regremoteobj 6000 /usr/share/scene/avatar/feet");
    attack.push_back("/sys/ew/avstudent.settarget \"/usr/share/scene/partner/n29\"");
    say(attack);

    EXPECT_EQ((int)placed().size(), kMostSoundObjects);
    EXPECT_EQ(bound(0, 1500), kMostSoundObjects);
    EXPECT_EQ(bound(5000, 30), kMostNodes);
    EXPECT_EQ(client->getRemoteObjectPath(6000), "");
    EXPECT_EQ(static_cast<ewAvStudent*>(kernel->Lookup("/sys/ew/avstudent"))->getTargetPath(), "")
        << "a target that is none of the teacher's objects";
    // The student's own feet stay put.
    for (int i = 0; i < 20; ++i) {
        partner->udpSend(simPose(6000, 66.0f, 66.0f));
        pump();
    }
    EXPECT_NEAR(feet->GetT().x, 1.0f, 1e-4);

    // The teacher's node binding is no sound object: not deleted, not
    // played; its sound objects are deleted, and leave room for new ones.
    say({"/sys/ew/link.deletesndobj 5000", "/sys/ew/link.deletesndobj 0", "/sys/ew/link.deletesndobj 1",
         "/sys/ew/link.loadsndobj 2000 \"Cricket\""});
    EXPECT_EQ(client->getRemoteObjectPath(5000), "/usr/share/scene/partner/n0");
    EXPECT_EQ(bound(0, 1500), kMostSoundObjects - 2);
    EXPECT_NE(client->getRemoteObjectPath(2000), "");
    EXPECT_EQ((int)placed().size(), kMostSoundObjects - 1);
}

// A teacher begins and ends evaluations in a loop: the student's disk gets
// no trial log, since no trial ran.
TEST_F(HostilePartnerTest, NoTrialLogWithoutATrial) {
    RecData* data = make<RecData>("recdata", "/sys/servers/data");
    data->setUser("bob");
    make<ewAvStudent>("ewavstudent", "/sys/ew/avstudent");
    pairAs(false);
    std::vector<std::string> attack;
    for (int i = 0; i < 300; ++i) {
        attack.push_back("/sys/ew/avstudent.setevalmode 1");
        attack.push_back("/sys/ew/avstudent.setwalkenabled true");
        attack.push_back("/sys/ew/avstudent.setevalmode 0");
    }
    say(attack);
    int logs = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(own.file("data"), ec)) logs += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(logs, 0);
    EXPECT_EQ(data->uploads, 0) << "nothing to send, and no connection made for it";
}

// A partner's long commands, refused, reach the run log only cut to its
// line length: every chunk received and every command is traced there.
TEST_F(HostilePartnerTest, APartnersLongCommandsAreCutInTheRunLog) {
    make<ewAvTeacher>("ewavteacher", "/sys/ew/avteacher");
    pairAs(true);
    const std::string runlog = own.file("ew_runlog.txt");
    ASSERT_TRUE(n_open_runlog(runlog));
    const std::string summary(16000, 'A');
    say(std::vector<std::string>(12, "/sys/ew/avteacher.foundtarget \"" + summary + "\""));
    ASSERT_TRUE(n_open_runlog(""));
    const std::string log = ntest::readFile(runlog);
    EXPECT_NE(log.find("more bytes not logged]"), std::string::npos);
    size_t longest = 0, at = 0;
    for (size_t nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1) longest = std::max(longest, nl - at);
    EXPECT_LE(longest, N_RUNLOG_MAX_LINE + 64);
    EXPECT_LT(log.size(), 12 * summary.size() / 2) << "the commands were logged whole";
}

}  // namespace
