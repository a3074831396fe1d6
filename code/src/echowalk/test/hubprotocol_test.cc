// The hub protocol's text as the hub client reads it: lines out of
// received chunks, the words of a hub line, and the check of the partner's
// commands.

#include <gtest/gtest.h>

#include "echowalk/ewhubprotocol.h"

namespace {

// Checks the steps by which received bytes become accepted commands: chunks are cut into lines,
// the login token is starred out for the trace, a line is split into its words, and a partner's
// command is parsed or refused. The tests are tables of input and expected result, and they need
// no connection. This helper feeds chunks in order and drains the buffer after each one, as a
// receive loop would. An unfinished line stays in the buffer and is not returned, so a test that
// passes its own buffer in keep can go on with it or look at its counters afterwards.
std::vector<std::string> linesOf(const std::vector<std::string>& chunks, ewLineBuffer* keep = nullptr) {
    ewLineBuffer local;
    ewLineBuffer& b = keep ? *keep : local;
    std::vector<std::string> lines;
    for (const std::string& c : chunks) {
        b.append(c.data(), c.size());
        std::string line;
        while (b.next(line)) lines.push_back(line);
    }
    return lines;
}

using Lines = std::vector<std::string>;

// A line ends at the line feed, and a carriage return before it is dropped even when the two come
// in different chunks. A bare line feed ends a line too, and an empty line is delivered as an
// empty string: "a\nb\r\n\r\n" gives three lines.
TEST(EwLineBuffer, LinesComeOutWholeHoweverTheyArrive) {
    struct Case {
        Lines chunks, lines;
    } cases[] = {
        {{"info id 7\r\ninfo teacher 0\r\n"}, {"info id 7", "info teacher 0"}},
        // A line split over two receives is one line, not two pieces.
        {{"ack lo", "gin\r\n"}, {"ack login"}},
        {{"ack", " lo"}, {}},
        {{"cmd tcl /sys/ew/link.deletesndobj 3\r", "\ninfo partner ready\r\n"},
         {"cmd tcl /sys/ew/link.deletesndobj 3", "info partner ready"}},
        {{"a\nb\r\n\r\n"}, {"a", "b", ""}},
        {{"x\r\ny"}, {"x"}},
    };
    // No buffer is passed, so each row starts with an empty one and an unfinished line cannot run
    // into the next row.
    for (const Case& c : cases) EXPECT_EQ(linesOf(c.chunks), c.lines) << ::testing::PrintToString(c.chunks);
}

TEST(EwLineBuffer, AnOverlongLineIsDroppedAndTheNextOneKept) {
    ewLineBuffer b;
    const std::string big(ewLineBuffer::MaxLine + 100, 'x');
    // The long line arrives in pieces, and its limit is passed before any line end is seen. The
    // buffer has to go on discarding up to that line end; otherwise "tail" would come out as a
    // line of its own.
    EXPECT_EQ(linesOf({"ping me\r\n", big.substr(0, 40000), big.substr(40000), "tail\r\nack login\r\n"}, &b),
              (Lines{"ping me", "ack login"}));
    // Counts lines, not chunks: the three pieces of the long line make one.
    EXPECT_EQ(b.getDropped(), 1);
    // Nothing of the dropped line may stay behind, or it would be joined to the next line
    // received.
    EXPECT_EQ(b.pending(), 0u);
    // In one chunk too.
    EXPECT_EQ(linesOf({big + "\r\ninfo id 2\r\n"}, &b), (Lines{"info id 2"}));
    // The count runs on over the life of the buffer, so the second long line makes it 2.
    EXPECT_EQ(b.getDropped(), 2);
}

// The token of the login's acknowledgement never reaches the trace,
// however the chunks cut its line; everything else is traced as it came.
TEST(EwHubTrace, TheLoginTokenIsStarredOut) {
    // Each character of the token becomes one star, so "xyz" gives three, and an unfinished line
    // is starred at once without waiting for its end. The words count only at the start of a line:
    // "pass ack login 42" goes through unchanged, as does an "ack login" with no token.
    struct Case {
        Lines chunks;
        std::string traced;
    } cases[] = {
        {{"ack login 0a1b2c\r\ninfo id 3\r\n"}, "ack login ******\r\ninfo id 3\r\n"},
        {{"ack login 0a1", "b2c\r\n"}, "ack login ******\r\n"},
        {{"ack lo", "gin 0a1b", "2c\n", "ack login\r\n"}, "ack login ******\nack login\r\n"},
        {{"info id 7\r\nack login ", "xyz"}, "info id 7\r\nack login ***"},
        {{"pass ack login 42\r\n", "cmd tcl ack login 5\r\n"}, "pass ack login 42\r\ncmd tcl ack login 5\r\n"},
        {{"ack proxy_trace\r\n"}, "ack proxy_trace\r\n"},
    };
    for (const Case& c : cases) {
        // One object takes all chunks of a row, because it must remember between calls how far
        // into a line it is: "ack lo" followed by "gin 0a1b" has to be recognised. A new row needs
        // a new object.
        ewHubTrace t;
        std::string traced;
        for (const std::string& chunk : c.chunks) traced += t.redact(chunk.data(), chunk.size());
        EXPECT_EQ(traced, c.traced) << ::testing::PrintToString(c.chunks);
    }
}

// Only the first two spaces separate words. The rest of the line is data with its own spaces kept,
// so a Tcl command with arguments stays in one piece. Words that are not there come out empty, and
// an empty line is no error.
TEST(EwHubLine, Words) {
    struct Case {
        std::string line, cmd, type, data;
    } cases[] = {
        {"info id 7", "info", "id", "7"},
        {"info partner ready", "info", "partner", "ready"},
        {"ack login", "ack", "login", ""},
        {"ack login 0a1b2c", "ack", "login", "0a1b2c"},
        {"cmd tcl /sys/ew/avstudent.setevalmode -2", "cmd", "tcl", "/sys/ew/avstudent.setevalmode -2"},
        {"ping", "ping", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        ewHubLine h = ewParseHubLine(c.line);
        EXPECT_EQ(h.cmd, c.cmd) << c.line;
        EXPECT_EQ(h.type, c.type) << c.line;
        EXPECT_EQ(h.data, c.data) << c.line;
    }
}

// The parser splits a command into object, command and arguments and adds the class that belongs
// to the object. Quotes are taken off, an empty quoted argument still counts as one, and numbers
// stay text. Two spaces before an argument, as foundtarget has, are accepted, and so is a tab
// inside quotes.
TEST(EwMirrored, EveryCommandAnInstanceSendsIsTakenWithItsArguments) {
    // receivers: the roles that take the command (the one it is sent to).
    struct Case {
        std::string text, object, className, command;
        std::vector<std::string> args;
        int receivers;
    } cases[] = {
        {"/sys/ew/client.regremoteobj 0 /usr/share/scene/partner/feet", "/sys/ew/client", "ewclient", "regremoteobj",
         {"0", "/usr/share/scene/partner/feet"}, ewToBoth},
        {"/sys/ew/link.loadsndobj 3 \"Cricket\"", "/sys/ew/link", "ewlink", "loadsndobj", {"3", "Cricket"}, ewToStudent},
        {"/sys/ew/link.deletesndobj 3", "/sys/ew/link", "ewlink", "deletesndobj", {"3"}, ewToStudent},
        {"/sys/ew/link.setsndobjplaying 3 true", "/sys/ew/link", "ewlink", "setsndobjplaying", {"3", "true"},
         ewToStudent},
        {"/sys/ew/link.settarget -1", "/sys/ew/link", "ewlink", "settarget", {"-1"}, ewToStudent},
        {"/sys/ew/avteacher.step 1", "/sys/ew/avteacher", "ewavteacher", "step", {"1"}, ewToTeacher},
        {"/sys/ew/avstudent.step 0", "/sys/ew/avstudent", "ewavstudent", "step", {"0"}, ewToStudent},
        {"/sys/ew/avstudent.settarget \"/usr/local/scene/sndobj/Cricket_00\"", "/sys/ew/avstudent", "ewavstudent",
         "settarget", {"/usr/local/scene/sndobj/Cricket_00"}, ewToStudent},
        {"/sys/ew/avstudent.settarget \"\"", "/sys/ew/avstudent", "ewavstudent", "settarget", {""}, ewToStudent},
        {"/sys/ew/avstudent.setevalmode -3", "/sys/ew/avstudent", "ewavstudent", "setevalmode", {"-3"}, ewToStudent},
        {"/sys/ew/avstudent.setwalkenabled true", "/sys/ew/avstudent", "ewavstudent", "setwalkenabled", {"true"},
         ewToStudent},
        {"/sys/ew/avstudent.starttrialtimer", "/sys/ew/avstudent", "ewavstudent", "starttrialtimer", {}, ewToStudent},
        {"/sys/ew/avteacher.foundtarget  \"Time:  12.50\tLocalization Accuracy:  83.33\tWayfinding Accuracy:  96.43\"",
         "/sys/ew/avteacher", "ewavteacher", "foundtarget",
         {"Time:  12.50\tLocalization Accuracy:  83.33\tWayfinding Accuracy:  96.43"}, ewToTeacher},
        {"/sys/ew/avteacher.datanotsaved \"The trial log of this session was not saved. The log could not be created "
         "in /home/b/data/ (No space left on device).\"",
         "/sys/ew/avteacher", "ewavteacher", "datanotsaved",
         {"The trial log of this session was not saved. The log could not be created in /home/b/data/ (No space left "
          "on device)."},
         ewToTeacher},
    };
    for (const Case& c : cases) {
        ewMirroredCommand m;
        std::string why;
        // ASSERT ends the test here, since the fields compared below mean nothing when the parse
        // has failed; the reason is printed with the text.
        ASSERT_TRUE(ewParseMirrored(c.text, m, &why)) << c.text << ": " << why;
        EXPECT_EQ(m.object, c.object);
        EXPECT_EQ(m.className, c.className);
        EXPECT_EQ(m.command, c.command);
        EXPECT_EQ(m.args, c.args) << c.text;
        EXPECT_EQ(m.receivers, c.receivers) << c.text;
    }
}

// Each row breaks one of the rules that the accepted commands keep: a known object with a command
// of its own class, the right number and kind of arguments, and nothing after them. Values have
// ranges: step takes 0 and 1 above, but not 3 or -1. A type name may hold no slash, and quoted
// text no line break. Paths are matched by whole components, so "partnerx" does not pass for
// "partner", and ".." is refused.
TEST(EwMirrored, AnythingElseIsRefused) {
    const char* refused[] = {
        "",
        "exit",
        "[exit]",
        "/sys/ew/link.deletesndobj [exit]",
        "/sys/ew/link.deletesndobj 3; exec rm -rf /",
        "/sys/ew/link.deletesndobj 3 ; exec ls",
        "/sys/ew/avstudent.setevalmode 1; exit",
        "/sys/servers/script.run exit",
        "/sys/ew/link.loadsndobj 3 \"../../etc\"",
        "/sys/ew/link.loadsndobj 3 \"a/b\"",
        "/sys/ew/link.loadsndobj 3 \"\"",
        "/sys/ew/link.loadsndobj 3 \"Cri\"cket",
        "/sys/ew/link.loadsndobj 3 \"Cricket",
        "/sys/ew/link.loadsndobj x \"Cricket\"",
        "/sys/ew/link.loadsndobj 99999999 \"Cricket\"",
        "/sys/ew/link.deletesndobj",
        "/sys/ew/link.deletesndobj 1 2",
        "/sys/ew/link.setsndobjplaying 3 yes",
        "/sys/ew/avteacher.step 3",
        "/sys/ew/avteacher.step -1",
        "/sys/ew/avstudent.setevalmode 5000",
        "/sys/ew/client.regremoteobj 1 /sys/servers/script",
        "/sys/ew/client.regremoteobj 1 /usr/share/scene/avatar/feet",
        "/sys/ew/client.regremoteobj 1 /usr/share/scene/partner/../avatar",
        "/sys/ew/client.regremoteobj 1 /usr/share/scene/partnerx",
        "/sys/ew/client.regremoteobj 1 /usr/local/scene/sndobj",
        "/sys/ew/client.regremoteobj 1 /usr/local/scene/sndobj/",
        "/sys/ew/client.regremoteobj 1 /usr/local/scene/sndobj//x",
        // The partner's ids are bound by path only to nodes of its avatar:
        // its sound objects are bound as they are made.
        "/sys/ew/client.regremoteobj 7 /usr/local/scene/sndobj/Cricket_00",
        "/sys/ew/avstudent.settarget \"/usr/share/scene/avatar/feet\"",
        "/sys/ew/avteacher.foundtarget \"line\nbreak\"",
        "/sys/ew/avteacher.datanotsaved \"line\rbreak\"",
        "/sys/ew/avteacher.datanotsaved",
        "/sys/ew/avteacher.setevalmode 1",
        "/sys/ew/client.setpassword x",
        "/sys/ew/link.loadsndobj.x 1 \"Cricket\"",
    };
    // EXPECT rather than ASSERT, so that one accepted text does not hide others further down the
    // list.
    for (const char* text : refused) {
        ewMirroredCommand m;
        EXPECT_FALSE(ewParseMirrored(text, m)) << text;
    }
    ewMirroredCommand m;
    // The same command with a short text is accepted in the test above, so it is the length of
    // 2000 characters that is refused here.
    EXPECT_FALSE(ewParseMirrored("/sys/ew/avteacher.foundtarget \"" + std::string(2000, 'x') + "\"", m));
}

}  // namespace
