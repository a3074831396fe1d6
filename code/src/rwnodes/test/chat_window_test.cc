// Chat into a world drawn in a real window of the shared Xvfb: the lines
// shown are drawn glyph by glyph through OpenGL, and the world's memory
// stays as level as headless, whether the lines come as a flood or at the
// pace the server lets a person chat.

#include "chatflood.h"
#include "gfx/test/nxvfb.h"

namespace {

TEST(ChatFloodWindow, AHundredLongLinesLeaveAWindowsMemoryLevel) {
    ASSERT_FALSE(hx_xvfb_display().empty()) << "no display from the xvfb fixture (HX_XVFB_FILE)";
    chatflood::floodAndMeasure(true);
}

// The lines the world's log says it has drawn.
int drawnIn(const std::string& log) {
    const size_t at = log.rfind("DRAWN ");
    return at == std::string::npos ? 0 : atoi(log.c_str() + at + 6);
}

// Lines at the server's own pace (ten a second, a hundred at once): the
// hundred eve may send at once, then two hundred more, ten to each second
// of the server's clock (the test moves it on once the lines before have
// been drawn), so that every line shown is drawn in frames of its own.
// Every label shown draws from a texture of its own, which goes with it:
// the world's memory after the first hundred lines is what it stays at.
TEST(ChatFloodWindow, LinesAtAPersonsPaceLeaveAWindowsMemoryLevel) {
    ASSERT_FALSE(hx_xvfb_display().empty()) << "no display from the xvfb fixture (HX_XVFB_FILE)";
    // The server's clock stands still (so no session falls silent) and
    // moves a whole second at a time: ten lines' allowance each.
    chatflood::ChatWorld world({"--test-clock", "1"});
    ASSERT_NO_FATAL_FAILURE(world.start(true));
    SimTestClient& eve = world.eve;
    auto settled = [&] { return chatflood::settledKiB(world.pid, ntest::ceilingMs(120), [] {}); };
    auto tail = [](const std::string& s) { return s.substr(s.size() > 4000 ? s.size() - 4000 : 0); };
    const long before = settled();
    const std::string line = chatflood::longLine();
    // The first hundred: what eve's allowance holds goes at once, the rest
    // as the clock moves on.
    for (int i = 0; i < 100; ++i) eve.sendLine({"CHAT", line});
    for (std::string out = ntest::readFile(world.log); drawnIn(out) < 100;) {
        const int drawn = drawnIn(out);
        ASSERT_TRUE(world.server.advanceClock()) << world.server.log();
        ASSERT_TRUE(ntest::waitUntil(
            [&] {
                out = ntest::readFile(world.log);
                return drawnIn(out) > drawn;
            },
            ntest::ceiling(60)))
            << tail(out);
    }
    for (int i = 0; i < 100; ++i) ASSERT_EQ(eve.answer("CHAT", ntest::ceilingMs(30)).at(1), "0") << i;
    const long after100 = settled();
    // Then ten lines to each second: the clock moves on, the ten are sent
    // and the next ten wait until they have been drawn.
    for (int sent = 100; sent < 300;) {
        ASSERT_TRUE(world.server.advanceClock()) << world.server.log();
        for (int i = 0; i < 10; ++i) eve.sendLine({"CHAT", line});
        sent += 10;
        std::string out;
        ASSERT_TRUE(ntest::waitUntil(
            [&] {
                out = ntest::readFile(world.log);
                return drawnIn(out) >= sent;
            },
            ntest::ceiling(60)))
            << tail(out);
        for (int i = 0; i < 10; ++i) ASSERT_EQ(eve.answer("CHAT", ntest::ceilingMs(30)).at(1), "0") << i;
    }
    const long after300 = settled();
    ASSERT_TRUE(world.server.advanceClock()) << world.server.log();  // room for the last line
    const std::string out = world.end();
    EXPECT_NE(out.find("SHOWN 10\n"), std::string::npos) << tail(out);

    printf("chat at a person's pace (in a window): the world's memory %ld KiB before, %ld KiB after 100 lines of 990 "
           "characters (%+ld KiB), %ld KiB after 200 more at ten a second (%+ld KiB)\n",
           before, after100, after100 - before, after300, after300 - after100);
    // Under AddressSanitizer resident memory also holds the shadow of what
    // was touched (the first lines cost several times as much, which says
    // nothing of the world) and a small quarantine (see ChatWorld): what
    // comes after has twice the room.  Under ThreadSanitizer the same run
    // grew by 3 MB or by 25 MB from one time to the next, with every
    // texture gone: the run is made, its memory not judged.
    if (!ntest::kSanitized) EXPECT_LT(after100 - before, 20 * 1024) << "the first hundred lines cost too much";
    if (!ntest::kThreadSanitized)
        EXPECT_LT(after300 - after100, (ntest::kSanitized ? 2 : 1) * 6 * 1024)
            << "the world's memory grows with every line drawn";
    EXPECT_EQ(world.server.stop(), 0);
}

}  // namespace
