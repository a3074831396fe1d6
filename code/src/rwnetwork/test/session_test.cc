// The network session against a stand-in server on 127.0.0.1.

#include <cmath>
#include <limits>
#include <thread>

#include "kernel/nenv.h"
#include "networktest.h"
#include "rwnsimpacketbundle.h"

namespace {

TEST_F(NetworkTest, StartSaysHelloAndWaitsForTheServer) {
    ntest::LogCapture log;
    // 300 - 256 = 44; the packet carries the id in a single byte.
    net->setID(300);  // the low 8 bits are kept
    EXPECT_EQ(net->getID(), 44);
    net->start();
    const std::string hello = serverReceive();
    // The hello is an ordinary position packet whose place and heading are all zero.
    EXPECT_EQ(hello, packetBytes(PKTTYP_POSITION, 44, 0, 0, 0, 0));
    EXPECT_TRUE(log.contains("rwNetwork::start()\n"));

    // No answer: the chair is neither placed nor sent, and nothing collides.
    const matrix44 before = body;
    // The 30 ticks have to stay below rwNetwork::AnnounceInterval, or a repeated hello could turn
    // up in the drain below.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(net->tick(body, -0.75f), 0);
    EXPECT_TRUE(net->isPlacementPending());
    EXPECT_EQ(body, before);
    EXPECT_TRUE(serverDrain().empty());
    EXPECT_EQ(run("set ::joins"), "0");

    // A second start changes nothing while started.
    net->start();
    EXPECT_TRUE(serverDrain().empty());
}

// With the login's token the session binds its address first, and says
// both again every half second until the server answers: a lost datagram
// costs a retry, not the session.
TEST_F(NetworkTest, StartBindsWithTheTokenAndAnnouncesAgainUntilAnswered) {
    ntest::LogCapture log;
    const std::string token = "0123456789abcdef0123456789abcdef";
    run("/sys/network.setid 7");
    run("/sys/network.settoken " + token);
    const std::vector<std::string> announcement = {"bind 7 " + token, packetBytes(PKTTYP_POSITION, 7, 0, 0, 0, 0)};
    net->start();
    // The order counts: the bind goes out ahead of the hello. Draining also notes the session's
    // address, which serverSend needs for the answer further down.
    EXPECT_EQ(serverDrain(), announcement);
    // Runs one tick less than the interval, so that the single tick after it is the one that
    // announces again.
    for (int tick = 1; tick < rwNetwork::AnnounceInterval; ++tick) net->tick(body, -0.75f);
    EXPECT_TRUE(serverDrain().empty());
    net->tick(body, -0.75f);
    EXPECT_EQ(serverDrain(), announcement) << "again after half a second";
    // The count starts over with each announcement, so a full interval has to pass once more.
    for (int tick = 0; tick < rwNetwork::AnnounceInterval; ++tick) net->tick(body, -0.75f);
    EXPECT_EQ(serverDrain(), announcement);
    // Answered: placed, and no more announcements.
    serverSend(bundleOf({}));
    waitForClient();
    net->tick(body, -0.75f);
    EXPECT_FALSE(net->isPlacementPending());
    for (int tick = 0; tick < 3 * rwNetwork::AnnounceInterval; ++tick) net->tick(body, -0.75f);
    // A placed chair goes on sending poses, so the drain need not be empty; only binds must be
    // absent.
    for (const std::string& d : serverDrain()) EXPECT_NE(d.compare(0, 5, "bind "), 0);
    EXPECT_FALSE(log.contains(token)) << "the token is never traced";

    // What cannot be a token is not kept: only the hello goes.
    struct Case {
        std::string token;
        // What setToken returns. The empty token is accepted and means that no bind is sent; 64
        // characters are the longest accepted, 65 are refused.
        bool kept;
    } cases[] = {{"", true}, {"two words", false}, {std::string(65, 'a'), false}, {"tab\there", false},
                 {std::string(64, 'a'), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        // start does nothing while the session is started, so each row stops it first to get a new
        // announcement.
        net->stop();
        EXPECT_EQ(net->setToken(c.token.c_str()), c.kept);
        net->start();
        const std::vector<std::string> sent = serverDrain();
        ASSERT_FALSE(sent.empty());
        // The first row's empty token has cleared the one used above, so a refused token leaves
        // the hello alone: one datagram instead of two.
        EXPECT_EQ(sent.size(), !c.token.empty() && c.kept ? 2u : 1u);
        EXPECT_EQ(sent.back(), packetBytes(PKTTYP_POSITION, 7, 0, 0, 0, 0));
    }
}

TEST_F(NetworkTest, PlacementAvoidsUsersStandingNearTheStart) {
    for (uint32_t seed : {1u, 2u, 3u, 99u, 12345u}) {
        SCOPED_TRACE(seed);
        // Placement happens once per start, so each seed needs a stop and a new start. The body is
        // put back as well, because the last round moved it.
        net->stop();
        net->setRandomSeed(seed);
        net->setID(5);
        body.m[3][0] = 10.0f;
        body.m[3][2] = 20.0f;
        // Both users stand 3.0 from the start at (10, 20), closer than the 7.0 demanded below, so
        // the chair cannot stay where it is.
        const vector3 a(13.0f, 0.0f, 20.0f), b(10.0f, 0.0f, 23.0f);
        startAndPlace({packetBytes(PKTTYP_POSITION, 8, a.x, a.z), packetBytes(PKTTYP_POSITION, 9, b.x, b.z),
                       // Its own echo and a voice-only packet do not count.
                       packetBytes(PKTTYP_POSITION, 5, 10.0f, 20.0f), packetBytes(PKTTYP_VOICE, 10, 0, 0)});
        const vector3 p(body.m[3][0], body.m[3][1], body.m[3][2]);
        // The chair may move at most 12.5 along each axis, so the place found lies in a square
        // around the start and not in a circle.
        EXPECT_LE(std::fabs(p.x - 10.0f), 12.5f);
        EXPECT_LE(std::fabs(p.z - 20.0f), 12.5f);
        EXPECT_GE((p - a).len(), 7.0f);
        EXPECT_GE((p - b).len(), 7.0f);
    }
    EXPECT_EQ(run("set ::joins"), "5") << "net::join once per placement";
}

TEST_F(NetworkTest, PlacedOnTheTimerThreadJoinWaitsForTheMainThread) {
    net->start();
    // Reading the hello also records its sender, the address serverSend answers to, so it has to
    // come before the send.
    ASSERT_FALSE(serverReceive().empty());
    serverSend(bundleOf({}));
    waitForClient();
    std::thread tick([&] { net->tick(body, -0.75f); });
    tick.join();
    EXPECT_FALSE(net->isPlacementPending());
    EXPECT_EQ(run("set ::joins"), "0") << "not run on the tick's thread";
    // The tick only leaves the join pending; the script server runs it when triggered here, on the
    // main thread.
    script->Trigger();
    EXPECT_EQ(run("set ::joins"), "1");
}

TEST_F(NetworkTest, AnEmptyAnswerPlacesTheChairWhereItStands) {
    // A bundle without packets still counts as the server's answer. With nobody near, the start is
    // kept exactly.
    startAndPlace();
    EXPECT_EQ(body.m[3][0], 10.0f);
    EXPECT_EQ(body.m[3][2], 20.0f);
    EXPECT_EQ(run("set ::joins"), "1");
}

TEST_F(NetworkTest, AStillChairStopsSendingAfterTenUnchangedSends) {
    net->setID(4);
    startAndPlace();
    std::vector<int> sendTicks;
    for (int t = 1; t <= 200; ++t) {
        // Changed just before a tenth tick, so the new pose goes out in that same tick and ends
        // the silence.
        if (t == 170) body.m[3][2] += 0.5f;  // z alone changes
        net->tick(body, -0.75f);
        if (!serverDrain().empty()) sendTicks.push_back(t);
    }
    std::vector<int> expected;
    // Poses go out on every tenth tick. The one at 10 is the first, those at 20 to 110 are the ten
    // unchanged repeats, and 120 to 160 stay silent. The change at 170 starts a new run, whose
    // repeats at 180 to 200 are still within the ten.
    for (int t = 10; t <= 110; t += 10) expected.push_back(t);
    expected.push_back(170);
    for (int t = 180; t <= 200; t += 10) expected.push_back(t);
    EXPECT_EQ(sendTicks, expected);
}

TEST_F(NetworkTest, SentPosesCarryTheBodysPlaceAndHeading) {
    net->setID(6);
    startAndPlace();
    body.rotate_y(0.5f);
    body.m[3][0] = -4.0f;
    body.m[3][2] = 20.0f;
    // Ten ticks after placement make exactly one send.
    for (int t = 0; t < 10; ++t) net->tick(body, -0.75f);
    const auto got = serverDrain();
    ASSERT_EQ(got.size(), 1u);
    hxnSimPacket p(got[0].data(), (int)got[0].size());
    EXPECT_EQ(p.getType(), PKTTYP_POSITION);
    EXPECT_EQ(p.getId(), 6);
    EXPECT_EQ(p.getPositionX(), -4.0f);
    EXPECT_EQ(p.getPositionZ(), 20.0f);
    // The heading sent is the body's z axis, row 2 of the matrix, which points backward as the
    // chair faces -z. The comparison is exact, so the packet must carry the floats unrounded.
    EXPECT_EQ(p.getHeadingX(), body.m[2][0]);
    EXPECT_EQ(p.getHeadingZ(), body.m[2][2]);
}

TEST_F(NetworkTest, AtMost26DatagramsAreReadPerTick) {
    net->setID(1);
    startAndPlace();
    addGuest(2);
    for (int i = 0; i < 30; ++i) serverSend(bundleOf({packetBytes(PKTTYP_POSITION, 2, (float)i, 0.0f)}));
    waitForClient();
    // waitForClient returns at the first datagram; the pause lets the rest arrive, or the counts
    // below would depend on timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    net->tick(body, -0.75f);
    // net_pc counts read attempts and not just datagrams. Of the 30, this tick takes 26 and stops
    // at the limit; the next takes 4 and one empty attempt, 5; an idle tick shows 1.
    EXPECT_EQ(envInt("/sys/var/net_pc"), 26);
    EXPECT_EQ(envInt("/sys/var/net_id"), 2);
    net->tick(body, -0.75f);
    EXPECT_EQ(envInt("/sys/var/net_pc"), 5) << "four datagrams and the attempt that found none";
    net->tick(body, -0.75f);
    EXPECT_EQ(envInt("/sys/var/net_pc"), 1);

    for (int i = 0; i < 3; ++i) serverSend(bundleOf({packetBytes(PKTTYP_POSITION, 2, 0.0f, 0.0f)}));
    waitForClient();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    net->tick(body, -0.75f);
    EXPECT_EQ(envInt("/sys/var/net_pc"), 4);
}

TEST_F(NetworkTest, PosesMoveKnownGuestsOnlyAndBadPacketsAreSkipped) {
    net->setID(1);
    startAndPlace();
    addGuest(2);
    std::string broken = packetBytes(PKTTYP_POSITION, 2, 99.0f, 99.0f);
    // Spoils the first two bytes of the packet. It is then appended raw behind a sound bundle,
    // whose own packet must still be taken.
    hxnSimPacket::writeI16(&broken[0], 200);
    serverSend(bundleOf({packetBytes(PKTTYP_POSITION, 3, 5.0f, 5.0f),    // no such guest
                         packetBytes((pkttyp_t)7, 2, 0.0f, 0.0f),          // unknown type
                         packetBytes(PKTTYP_POSITION, 2, 30.0f, 40.0f)}));
    serverSend(bundleOf({packetBytes(PKTTYP_POSITION, 2, 31.0f, 40.0f)}) + broken);
    waitForClient();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    net->tick(body, -0.75f);
    matrix44 m;
    float distance;
    bool talk;
    ASSERT_TRUE(net->getGuestState(2, m, distance, talk));
    // Snapped to the first pose, then pulled toward the second.
    EXPECT_NEAR(m.m[3][0], 30.0f, 0.01f);
    // Both sound poses have z = 40, so the slightest pull toward the broken packet's 99 would show
    // here.
    EXPECT_EQ(m.m[3][2], 40.0f);
    // A pose for an unknown id does not create a guest: only addGuest does, so 3 is absent.
    EXPECT_EQ(net->getGuestIds(), (std::vector<int>{2}));
}

// A guest whose pose arrives with a value that is no number keeps its
// last sound pose: it still bumps the own chair and counts for talk range.
TEST_F(NetworkTest, APoseThatIsNoNumberLeavesTheGuestWhereItWas) {
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float x, z, hx, hz;
    };
    const Case cases[] = {{"x NaN", nan, 3.0f, 0.0f, 1.0f},
                          {"z Inf", 0.0f, inf, 0.0f, 1.0f},
                          {"heading NaN", 0.0f, 3.0f, nan, nan}};
    net->setID(1);
    startAndPlace();
    body.ident();  // facing -z from the origin; centre point at z = -0.75
    // Each case gets an id of its own, so its guest starts without a pose.
    int id = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        addGuest(id);
        // First the bad pose alone: the guest stays hidden; then a sound
        // one straight ahead, facing the chair, and the bad one again.
        serverSend(bundleOf({packetBytes(PKTTYP_POSITION, id, c.x, c.z, c.hx, c.hz)}));
        waitForClient();
        net->tick(body, -0.75f);
        matrix44 m;
        float distance = 0.0f;
        bool talk = false;
        ASSERT_TRUE(net->getGuestState(id, m, distance, talk));
        EXPECT_EQ(m.m[3][0], 0.0f) << "no pose taken";
        serverSend(bundleOf({packetBytes(PKTTYP_POSITION, id, 0.0f, -4.5f, 0.0f, -1.0f)}));
        serverSend(bundleOf({packetBytes(PKTTYP_POSITION, id, c.x, c.z, c.hx, c.hz)}));
        waitForClient();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Same geometry as the first row of the guest table: centres 3.0 apart, a front hit. The
        // bad pose arrives last in this tick and must not undo the sound one.
        EXPECT_EQ(net->tick(body, -0.75f), 2) << "the guest bumps the chair's front";
        ASSERT_TRUE(net->getGuestState(id, m, distance, talk));
        EXPECT_TRUE(std::isfinite(m.m[3][0]) && std::isfinite(m.m[3][2]));
        // The tolerance leaves room for the push, which moves the two apart by 0.0875 + 0.175 =
        // 0.2625 in the guest table.
        EXPECT_NEAR(distance, 3.0f, 0.5f);
        net->removeGuest(id);
        // The frame drops the node and the tick drops the record. The body is reset only after
        // that last tick, since a tick can push it.
        net->render_frame();
        net->tick(body, -0.75f);
        body.ident();
        ++id;
    }
}

TEST_F(NetworkTest, TheGhostShowsTheServersEchoOfTheOwnPackets) {
    net->setID(9);
    startAndPlace();
    // The packet carries the session's own id, 9, which is what makes it an echo; the ghost itself
    // is kept under id 100.
    const std::string echo = bundleOf({packetBytes(PKTTYP_POSITION, 9, 3.0f, 4.0f)});
    serverSend(echo);
    waitForClient();
    net->tick(body, -0.75f);
    EXPECT_EQ(net->getGuestIds(), std::vector<int>{}) << "no ghost: the echo is ignored";

    net->toggleGhost();
    EXPECT_TRUE(net->isGhostShown());
    EXPECT_EQ(net->getGuestAttr(100), "ghost red male");
    EXPECT_EQ(net->getGuestName(100), "ghost");
    serverSend(echo);
    waitForClient();
    net->tick(body, -0.75f);
    matrix44 m;
    float distance;
    bool talk;
    ASSERT_TRUE(net->getGuestState(100, m, distance, talk));
    EXPECT_EQ(m.m[3][0], 3.0f);
    EXPECT_EQ(distance, 0.0f) << "the ghost never collides";

    net->toggleGhost();
    EXPECT_FALSE(net->isGhostShown());
    // The ghost leaves like other guests, its node with a frame and its record with a tick.
    net->render_frame();
    net->tick(body, -0.75f);
    EXPECT_EQ(net->getGuestIds(), std::vector<int>{});

    // Only while started.
    net->stop();
    net->toggleGhost();
    EXPECT_FALSE(net->isGhostShown());
}

TEST_F(NetworkTest, FrontAndRearHitsWinOverSideHits) {
    net->setID(1);
    startAndPlace();
    body.ident();  // facing -z from the origin; centre point at z = -0.75
    addGuest(3);
    addGuest(7);
    // Guest 3 at the chair's side facing the same way, guest 7 straight
    // ahead facing the chair (centre points 1.5 and 3.0 away).
    serverSend(bundleOf({packetBytes(PKTTYP_POSITION, 3, 1.5f, 0.0f, 0.0f, 1.0f),
                         packetBytes(PKTTYP_POSITION, 7, 0.0f, -4.5f, 0.0f, -1.0f)}));
    waitForClient();
    // Guest 3 alone would give 1 and guest 7 gives 2. Both poses come in one bundle, so one tick
    // sees both hits and has to choose.
    EXPECT_EQ(net->tick(body, -0.75f), 2);
    EXPECT_EQ(envInt("/sys/var/net_col"), 2);
}

TEST_F(NetworkTest, GuestsComeAndGoInTwoSteps) {
    ntest::LogCapture log;
    startAndPlace();
    addGuest(4, "anna");
    ASSERT_NE(kernel->Lookup("/usr/local/scene/guests/4"), nullptr);
    // A second add under a taken id is logged and dropped; the first guest keeps its name.
    addGuest(4, "someone else");
    EXPECT_TRUE(log.contains("rwNetwork::addGuest() - guest already exists!\n"));
    EXPECT_EQ(net->getGuestName(4), "anna");

    net->removeGuest(12);  // no such guest
    EXPECT_EQ(net->getGuestIds(), (std::vector<int>{4}));

    net->removeGuest(4);
    EXPECT_NE(kernel->Lookup("/usr/local/scene/guests/4"), nullptr) << "the node goes at the next frame";
    net->render_frame();
    EXPECT_EQ(kernel->Lookup("/usr/local/scene/guests/4"), nullptr);
    EXPECT_EQ(net->getGuestIds(), (std::vector<int>{4})) << "the record goes at the next tick";
    net->tick(body, -0.75f);
    EXPECT_EQ(net->getGuestIds(), (std::vector<int>{}));
    // Queries for an id without a guest answer with fixed texts instead of failing.
    EXPECT_EQ(net->getGuestName(4), "Unknown guest");
    EXPECT_EQ(net->getGuestAttr(4), "unknown unknown unknown");
    EXPECT_EQ(net->getGuestColor(4), "unknown");
}

TEST_F(NetworkTest, AGuestBackBeforeItsNodeWentReplacesTheLeavingOne) {
    startAndPlace();
    addGuest(4, "anna");
    net->removeGuest(4);
    // The old guest's node still stands at the path the new one needs. The frame, tick and frame
    // that follow run both steps of the removal and one more frame, so a late cleanup that took
    // the new node would show.
    addGuest(4, "anna again");
    net->render_frame();
    net->tick(body, -0.75f);
    net->render_frame();
    EXPECT_EQ(net->getGuestIds(), (std::vector<int>{4}));
    EXPECT_EQ(net->getGuestName(4), "anna again");
    EXPECT_NE(kernel->Lookup("/usr/local/scene/guests/4"), nullptr);
    // Between removal and render_frame, then tick: a guest whose node went.
    net->removeGuest(4);
    net->render_frame();
    // Here the old node is gone but its record is not. The tick that clears the record must leave
    // the new guest with the same id alone.
    addGuest(4, "third");
    net->tick(body, -0.75f);
    EXPECT_EQ(net->getGuestName(4), "third");
    EXPECT_NE(kernel->Lookup("/usr/local/scene/guests/4"), nullptr);
}

TEST_F(NetworkTest, StopTakesTheGuestsAndTheirNodes) {
    ntest::LogCapture log;
    startAndPlace();
    addGuest(2);
    addGuest(3);
    // stop does both steps of the removal at once: no frame or tick follows before the checks.
    net->stop();
    EXPECT_TRUE(log.contains("rwNetwork::stop()\n"));
    EXPECT_FALSE(net->isStarted());
    EXPECT_EQ(net->getGuestIds(), (std::vector<int>{}));
    EXPECT_EQ(kernel->Lookup("/usr/local/scene/guests/2"), nullptr);
    EXPECT_EQ(kernel->Lookup("/usr/local/scene/guests/3"), nullptr);
    EXPECT_TRUE(serverDrain().empty()) << "stop sends nothing";
    // A new start places the chair anew.
    net->start();
    EXPECT_TRUE(net->isPlacementPending());
}

TEST_F(NetworkTest, UserListLines) {
    std::vector<std::string> lines;
    // Without a callback the line is dropped and not kept for later, which is why only two lines
    // are counted below.
    net->addUserInfo("nobody", "listening");  // no callback yet
    net->registerUserListCallback([&](const char* l) { lines.push_back(l); });
    // The braces keep Tcl from running the bracketed text, and the session has to pass it on
    // literally too.
    run("/sys/network.adduserinfo {anna [exit 1]} yard");
    net->addUserInfo(std::string(300, 'x').c_str(), "yard");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "anna [exit 1]  -  yard");
    // A line is cut at 255 characters, so this long name leaves no room for the separator and the
    // state.
    EXPECT_EQ(lines[1], std::string(255, 'x'));
}

TEST_F(NetworkTest, ScriptCommands) {
    run("/sys/network.addguest 3 {Zoë [x] $y} chair Green female -0.5");
    EXPECT_EQ(run("/sys/network.getguestname 3"), "Zoë [x] $y");
    EXPECT_EQ(run("/sys/network.getguestattr 3"), "chair Green female");
    EXPECT_EQ(run("/sys/network.getguestname 4"), "Unknown guest");
    run("/sys/network.setid 12");
    EXPECT_EQ(run("/sys/network.getid"), "12");
    run("/sys/network.settalkdistance 40");
    EXPECT_EQ(net->getTalkDist(), 40.0f);
    run("/sys/network.testtrig");
    run("/sys/network.removeguest 3");
    EXPECT_EQ(run("/sys/network.getclass"), "rwnetwork");
}

// The tick on a thread of its own while the main thread adds, removes and
// renders guests (the ThreadSanitizer build checks the locking).
TEST_F(NetworkTest, TickAndFrameOnTwoThreads) {
    net->setID(1);
    startAndPlace();
    std::atomic<bool> done{false};
    std::thread ticker([&] {
        // The ticker moves a copy of its own, so the body is not shared between the threads and
        // the session's state is what gets contended.
        matrix44 b = body;
        int i = 0;
        while (!done.load()) {
            net->tick(b, -0.75f);
            // Moving every tenth tick keeps the chair from falling silent, so sending goes on
            // during the whole run.
            if (++i % 10 == 0) b.m[3][0] += 0.1f;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int round = 0; round < 40; ++round) {
        // Ids run from 2 to 6 and come round again, while only every third round removes its
        // guest, so adds meet free, taken and leaving ids.
        const int id = 2 + round % 5;
        addGuest(id);
        serverSend(bundleOf({packetBytes(PKTTYP_POSITION, id, 10.0f, 20.5f), packetBytes(PKTTYP_POSITION, 2, 11.0f, 20.0f)}));
        net->render_frame();
        if (round % 3 == 0) net->removeGuest(id);
        net->getGuestName(id);
        net->render_frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done.store(true);
    // The ticker has to be finished before stop, so that no tick comes in between stop and the
    // final check.
    ticker.join();
    net->stop();
    EXPECT_EQ(net->getGuestIds(), (std::vector<int>{}));
}

TEST_F(NetworkTest, BundleGetPacketOutOfRange) {
    ntest::LogCapture log;
    rwnSimPacketBundle b;
    const std::string d = bundleOf({packetBytes(PKTTYP_POSITION, 2, 1, 1)});
    EXPECT_EQ(b.setData(d.data(), (int)d.size()), (int)d.size());
    EXPECT_EQ(b.getNumPackets(), 1);
    hxnSimPacket p;
    b.getPacket(0, p);
    EXPECT_EQ(p.getId(), 2);
    // The indexes just below and just above the only valid one, 0. p still holds the sound packet,
    // so getPacket must overwrite it and not merely return.
    for (int i : {-1, 1}) {
        b.getPacket(i, p);
        EXPECT_EQ(p.getType(), PKTTYP_UNDEFINED);
    }
    EXPECT_TRUE(log.contains("rwnSimPacketBundle::getPacket(): Out of range index, returning invalid packet"));
    rwnSimPacketBundle empty;
    EXPECT_EQ(empty.getNumPackets(), 0);
}

}  // namespace
