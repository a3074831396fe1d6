// The in-world chat over the real GUI server and network session: its
// windows, the lines it keeps and lays out, the notices' exact texts, what
// it speaks, what it sends through net::send_text_chat, and when the
// message window shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guitest.h"
#include "hxgui/hxweditbox.h"
#include "hxgui/hxwlabel.h"
#include "hxgui/hxwtextfield.h"
#include "hxgui/hxwwindow.h"
#include "rwnetwork.h"
#include "rwnodes/rwchat.h"

namespace {

std::vector<std::string> spoken;
std::time_t now = 1000;
void hearSpeech(const std::string& text) { spoken.push_back(text); }
std::time_t testClock() { return now; }

class ChatTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        spoken.clear();
        now = 1000;
        rwChat::SetClock(testClock);
        rwChat::SetSpeakHook(hearSpeech);
        kernel->New("nroot", "/sys/servers/speech", "nroot");
        run("set ::sent {}; namespace eval net {}; proc net::send_text_chat {args} {lappend ::sent $args; return 0}");
        chat = static_cast<rwChat*>(kernel->New("rwchat", "/sys/servers/chat", "nroot"));
    }
    void TearDown() override {
        rwChat::SetClock(nullptr);
        rwChat::SetSpeakHook(nullptr);
        GuiTest::TearDown();
    }
    // The edit box enters text as Return would.
    void enter(const std::string& text) {
        hxwEditBox* box = chat->getEditBox();
        box->setText(text);
        box->notify(hxWidget::CHANGED);
    }
    hxwTextField* line(int i) { return chat->getLineWidget(i); }
    rwChat* chat = nullptr;
};

TEST_F(ChatTest, MakesItsWindowsAsAnObjectOfTheTree) {
    EXPECT_EQ(run("/sys/servers/chat.isa nvisnode"), "false");
    EXPECT_EQ(run("/sys/servers/chat.isa nroot"), "true");
    hxwWindow* edit = chat->getEditWindow();
    hxwWindow* msg = chat->getMessageWindow();
    hxwEditBox* box = chat->getEditBox();
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(msg, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(edit->GetFullName(), "/usr/share/gui/editwindow/widget");
    EXPECT_EQ(box->GetFullName(), "/usr/share/gui/editwindow/edit/widget");
    EXPECT_EQ(msg->GetFullName(), "/usr/share/gui/msgwindow/widget");
    EXPECT_TRUE(edit->isModal());
    float w, h;
    edit->getSize(&w, &h);
    EXPECT_FLOAT_EQ(w, 1.1f);
    EXPECT_FLOAT_EQ(h, 0.2f);
    EXPECT_FLOAT_EQ(edit->get3DNode()->GetT().x, -0.55f);
    EXPECT_FLOAT_EQ(edit->get3DNode()->GetT().y, 0.1f);
    EXPECT_FLOAT_EQ(box->get3DNode()->GetT().x, 0.05f);
    EXPECT_FLOAT_EQ(box->get3DNode()->GetT().y, -0.05f);
    EXPECT_FLOAT_EQ(box->getTextSize(), 0.1f);
    EXPECT_FLOAT_EQ(msg->get3DNode()->GetT().x, -0.975f);
    EXPECT_FLOAT_EQ(msg->get3DNode()->GetT().y, 0.975f);
    EXPECT_FALSE(msg->getVisibleFlag());

    // Gone with the chat, so a new chat can make them again.
    run("delete /sys/servers/chat");
    script->Trigger();
    EXPECT_EQ(kernel->Lookup("/usr/share/gui/editwindow"), nullptr);
    chat = static_cast<rwChat*>(kernel->New("rwchat", "/sys/servers/chat", "nroot"));
    EXPECT_NE(chat->getEditBox(), nullptr);
}

TEST_F(ChatTest, TheEleventhLineDropsTheFirstAndTheLinesStackDown) {
    for (int i = 0; i < 11; ++i) run("/sys/servers/chat.sysmessage {line " + std::to_string(i) + "}");
    std::list<std::string> lines = chat->getLines();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.front(), "line 1");
    EXPECT_EQ(lines.back(), "line 10");
    EXPECT_EQ(chat->getLineCounter(), 11);
    EXPECT_EQ(kernel->Lookup("/usr/share/gui/msgwindow/message0"), nullptr);
    EXPECT_NE(kernel->Lookup("/usr/share/gui/msgwindow/message10/widget"), nullptr);
    float y = -0.025f;
    for (int i = 0; i < 10; ++i) {
        hxwTextField* f = line(i);
        ASSERT_NE(f, nullptr);
        EXPECT_NEAR(f->get3DNode()->GetT().x, 0.025f, 1e-6);
        EXPECT_NEAR(f->get3DNode()->GetT().y, y, 1e-5) << i;
        EXPECT_FLOAT_EQ(f->getTextSize(), 0.05f);
        y -= f->getHeight() + 0.02f;
    }
}

TEST_F(ChatTest, NoticesReadExactlyAndAreSpoken) {
    run("/sys/servers/chat.userjoin anna {from Quessia}");
    run("/sys/servers/chat.userjoin bob {}");
    run("/sys/servers/chat.userleave anna");
    run("/sys/servers/chat.sysmessage {The server restarts}");
    EXPECT_EQ(chat->getLines(), (std::list<std::string>{"anna (from Quessia)  has joined the world.",
                                                        "bob has joined the world.", "anna has left the world.",
                                                        "The server restarts"}));
    EXPECT_EQ(spoken, (std::vector<std::string>{"User, anna, has joined the world.", "User, bob, has joined the world.",
                                                "anna has left the world.", "The server restarts"}));
    SDL_Color blue = hxwLabel::Color::Blue.toSDL();
    EXPECT_EQ(line(0)->getColor().b, blue.b);
    EXPECT_EQ(line(0)->getColor().r, blue.r);
    EXPECT_EQ(chat->getLastMessageTime(), now);

    // Without a speech server the lines still come, unspoken.
    spoken.clear();
    run("delete /sys/servers/speech");
    run("/sys/servers/chat.sysmessage quiet");
    EXPECT_TRUE(spoken.empty());
    EXPECT_EQ(chat->getLines().back(), "quiet");
}

TEST_F(ChatTest, OtherUsersLinesCarryTheirNameAndColour) {
    run("proc set_diffuse_by_name {c} {}");
    auto* net = static_cast<rwNetwork*>(kernel->New("rwnetwork", "/sys/network", "nroot"));
    net->addGuest(3, "anna", "chair", "Green", "female", -0.75f);
    run("/sys/servers/chat.newtextchat 3 {hello there}");
    run("/sys/servers/chat.newtextchat 99 {who am I}");
    EXPECT_EQ(chat->getLines(), (std::list<std::string>{"anna: hello there", "Unknown guest: who am I"}));
    EXPECT_EQ(spoken, (std::vector<std::string>{"anna said:", "hello there", "Unknown guest said:", "who am I"}));
    SDL_Color green = hxwLabel::Color::Green.toSDL();
    EXPECT_EQ(line(0)->getColor().g, green.g);
    EXPECT_EQ(line(0)->getColor().r, green.r);
}

TEST_F(ChatTest, AnEnteredLineReachesTheProcedureUnchangedAsOneArgument) {
    const std::vector<std::string> texts = {
        "plain words", "[exec touch /tmp/hx-chat-owned]", "\"quoted\" and {braced", "back\\slash $dollar ;semi",
        "}{ unbalanced [ ] \\",
    };
    captureLog();
    for (const std::string& t : texts) enter(t);
    EXPECT_EQ(run("llength $::sent"), std::to_string(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(run("llength [lindex $::sent " + std::to_string(i) + "]"), "1") << texts[i];
        EXPECT_EQ(run("lindex [lindex $::sent " + std::to_string(i) + "] 0"), texts[i]);
    }
    EXPECT_FALSE(std::ifstream("/tmp/hx-chat-owned").good());
    EXPECT_TRUE(logged("chat cmd net::send_text_chat \"plain words\"\n")) << logCapture->text();
    EXPECT_EQ(chat->getLines().back(), "Sent message: }{ unbalanced [ ] \\");
    SDL_Color red = hxwLabel::Color::Red.toSDL();
    EXPECT_EQ(line(0)->getColor().r, red.r);
    EXPECT_TRUE(spoken.empty());  // one's own lines are not spoken

    // An empty line sends nothing, adds nothing, but still takes the
    // keyboard back from the edit box.
    gui->focus(chat->getEditBox());
    frame();
    ASSERT_EQ(gui->getCurrentFocusWidget(), chat->getEditBox());
    now = 2000;
    enter("");
    frame();
    EXPECT_EQ(gui->getCurrentFocusWidget(), nullptr);
    EXPECT_EQ(run("llength $::sent"), std::to_string(texts.size()));
    EXPECT_EQ(chat->getLines().size(), texts.size());
    EXPECT_EQ(chat->getLastMessageTime(), 2000);
}

// Whatever another user or a server sends, a chat line or message is
// shown, spoken and kept cut to 255 characters and a name to 511 (never
// inside a character); one's own line is sent and echoed cut the same way.
TEST_F(ChatTest, LinesAndNamesAreCutToTheirLengths) {
    const std::string longLine(990, 'x'), name(100000, 'n'), e = "\xC3\xA9";
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += e;
    const std::string cutLine(255, 'x'), cutName(511, 'n');
    std::string cutAccents;
    for (int i = 0; i < 255; ++i) cutAccents += e;
    struct Case {
        std::vector<std::string> words;  // the script command
        std::string shown, spoken;       // the line kept and the last text spoken
    };
    const Case cases[] = {
        {{"/sys/servers/chat.newtextchat", "99", longLine}, "Unknown guest: " + cutLine, cutLine},
        {{"/sys/servers/chat.newtextchat", "99", accents}, "Unknown guest: " + cutAccents, cutAccents},
        {{"/sys/servers/chat.sysmessage", longLine}, cutLine, cutLine},
        {{"/sys/servers/chat.userjoin", name, ""}, cutName + " has joined the world.",
         "User, " + cutName + ", has joined the world."},
        {{"/sys/servers/chat.userjoin", "anna", longLine}, "anna (" + cutLine + ")  has joined the world.",
         "User, anna, has joined the world."},
        {{"/sys/servers/chat.userleave", name}, cutName + " has left the world.", cutName + " has left the world."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        spoken.clear();
        std::string result;
        ASSERT_TRUE(script->RunWords(c.words, result)) << result;
        EXPECT_EQ(chat->getLines().back(), c.shown);
        EXPECT_EQ(line((int)chat->getLines().size() - 1)->getText(), c.shown);
        ASSERT_FALSE(spoken.empty());
        EXPECT_EQ(spoken.back(), c.spoken);
    }
    enter(longLine);
    EXPECT_EQ(run("lindex $::sent end 0"), cutLine);
    EXPECT_EQ(chat->getLines().back(), "Sent message: " + cutLine);
}

// The network procedures cut what a server sends before they hand it on
// (a hostile server's megabyte line never reaches the chat whole).
TEST_F(ChatTest, TheNetworkProceduresCutWhatTheServerSends) {
    run("source $::env(HX_HOME)/scripts/net.tcl");
    run("set ::handed {}; trace add execution net::chat enter "
        "{apply {{cmd op} {lappend ::handed [lmap a [lrange $cmd 2 end] {string length $a}]}}}");
    run("set huge [string repeat n 100000]; set long [string repeat x 1000000]");
    for (const char* line : {"USERJOIN 5 $huge chair Blue male -0.75", "TEXTCHAT 5 $long", "SYSMSG $long",
                             "USERLEAVE 5 $huge"})
        run(std::string("net::dispatch [list ") + line + "]");
    EXPECT_EQ(run("set ::handed"), "{511 0} {1 255} 255 511");
    EXPECT_EQ(chat->getLines().size(), 4u);
}

// Many lines at once (the network procedures bring them while the script
// server holds every release until its safe point): the glyphs of a line
// pushed out go at once, not with its node.
TEST_F(ChatTest, ALinePushedOutFreesItsGlyphsAtOnce) {
    kernel->BeginDeferRelease();
    run("/sys/servers/chat.sysmessage {the first line}");
    hxwTextField* first = line(0);
    ASSERT_NE(first, nullptr);
    first->getHeight();
    EXPECT_FALSE(first->getGlyphs().empty());
    for (int i = 0; i < 10; ++i) run("/sys/servers/chat.sysmessage {line " + std::to_string(i) + " of the flood}");
    EXPECT_EQ(chat->getLines().front(), "line 0 of the flood");
    // Out of the tree, waiting for the safe point, without its glyphs.
    EXPECT_TRUE(first->getGlyphs().empty());
    EXPECT_FALSE(line(9)->getGlyphs().empty());
    kernel->EndDeferRelease();
    script->Trigger();
}

TEST_F(ChatTest, TheChatButtonGivesTheEditBoxTheKeyboardAndReturnSends) {
    input->Map("keyb0:return.down", "chat");
    input->PutKey(N_INPUT_KEY_DOWN, N_KEY_RETURN);
    input->Trigger(0.0);
    gui->checkFocusRequest();
    input->FlushEvents();
    frame();
    EXPECT_EQ(gui->getCurrentFocusWidget(), chat->getEditBox());
    EXPECT_TRUE(chat->getEditWindow()->isVisible());
    EXPECT_TRUE(gui->isGrabInput());
    for (char c : std::string("hi [all]")) chr(c);
    key(N_KEY_RETURN);
    frame();
    EXPECT_EQ(run("lindex $::sent 0 0"), "hi [all]");
    frame();  // the unfocus asked for while the line was dispatched
    EXPECT_EQ(gui->getCurrentFocusWidget(), nullptr);
    EXPECT_FALSE(gui->isGrabInput());
}

TEST_F(ChatTest, TheMessageWindowShowsForTenSecondsOrAlways) {
    chat->Trigger();
    EXPECT_FALSE(chat->getMessageWindow()->getVisibleFlag());
    run("/sys/servers/chat.sysmessage one");
    run("/sys/servers/chat.sysmessage two");
    chat->Trigger();
    hxwWindow* msg = chat->getMessageWindow();
    EXPECT_TRUE(msg->getVisibleFlag());
    float w, h;
    msg->getSize(&w, &h);
    EXPECT_FLOAT_EQ(w, 1.05f);
    EXPECT_NEAR(h, 0.025f + line(0)->getHeight() + line(1)->getHeight() + 0.04f, 1e-5);
    now += 10;
    chat->Trigger();
    EXPECT_TRUE(msg->getVisibleFlag());
    now += 1;
    chat->Trigger();
    EXPECT_FALSE(msg->getVisibleFlag());

    // Always on: shown however long it is quiet; toggled off while shown,
    // gone at the next frame.
    run("/sys/servers/chat.togglealwayson");
    EXPECT_TRUE(chat->getAlwaysOn());
    now += 1000;
    chat->Trigger();
    EXPECT_TRUE(msg->getVisibleFlag());
    run("/sys/servers/chat.togglealwayson");
    EXPECT_FALSE(chat->getAlwaysOn());
    chat->Trigger();
    EXPECT_FALSE(msg->getVisibleFlag());
    // Visible because of a fresh line: the toggle hides it as well.
    run("/sys/servers/chat.sysmessage three");
    chat->Trigger();
    run("/sys/servers/chat.togglealwayson");
    EXPECT_FALSE(chat->getAlwaysOn());
    chat->Trigger();
    EXPECT_FALSE(msg->getVisibleFlag());
}

}  // namespace
