// A session is ended for silence only when it is silent: what it sends
// that the server takes as its own counts, whether or not it has a
// partner yet (the hub, in the test's process with its clock driven).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "hubserver.h"
#include "hubserverfixture.h"
#include "serverpeers.h"
#include "test/ntestsupport.h"

namespace {

// A traced session that waits for a partner and sends its packets (the
// client sends its pose while it waits) is kept past the silence time; one
// that goes quiet is closed at it.
TEST(HostileSilence, DatagramsOfATracedSessionWithoutPartnerAreHeard) {
    ntest::TempDir dir;
    ASSERT_TRUE(writeHubAccounts(dir.file("accounts"), {{"anna", "pw-a"}}));
    hubOptions o;
    o.port = 0;
    o.accountsFile = dir.file("accounts");
    o.quiet = true;
    o.silence = 100;
    o.testClock = 1;  // the clock moves only when the test says (advanceClock)
    hubServer hub(o);
    std::string why;
    ASSERT_TRUE(hub.open(why)) << why;
    HubTestClient anna([&] { hub.step(2); });
    ASSERT_TRUE(anna.connect(hub.getPort()));
    ASSERT_GT(anna.join("anna", "pw-a"), 0);
    ASSERT_TRUE(anna.trace());
    // Each datagram taken once the hub has counted it; then 60 s pass.
    auto sendAndWait = [&](int i) {
        const uint64_t in = hub.getStats().datagramsIn;
        anna.udpSend(simPose(anna.id, (float)i, 1.0f));
        ASSERT_TRUE(ntest::waitUntil(
            [&] {
                hub.step(2);
                return hub.getStats().datagramsIn > in;
            },
            ntest::ceiling(20)));
    };
    for (int i = 1; i <= 4; ++i) {
        sendAndWait(i);
        hub.advanceClock(60);
        for (int s = 0; s < 5; ++s) hub.step(0);
        ASSERT_EQ(hub.getNumSessions(), 1) << "closed after " << 60 * i << " s of packets";
    }
    hub.advanceClock(60);
    for (int s = 0; s < 5; ++s) hub.step(0);
    EXPECT_EQ(hub.getNumSessions(), 0) << "silent for 120 s";
}

}  // namespace
