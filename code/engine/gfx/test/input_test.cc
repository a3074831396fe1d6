// The input server: mappings, buttons, events and their threads.

#include <atomic>
#include <thread>

#include "gfxtest.h"
#include "input/nkeys.h"

namespace {

// These tests feed keys, buttons, axes and characters to the input server and check what a reader
// gets back. Input arrives through script commands or direct Put calls and sits in a queue;
// Trigger turns it into events and button states. Tests of buttons go through tick(), while tests
// that read events call Trigger alone, because a flush would empty the list first. The last tests
// add a second thread to check that queuing, reading and flushing can overlap. The key name and
// parser tests need no server and use no fixture.
class InputTest : public GfxTest {
protected:
    // One input tick: trigger, then drop the events.
    void tick() {
        input->Trigger(0.0);
        // Button states outlive the flush: the tests read GetButton after tick() returns.
        input->FlushEvents();
    }
};

// Some keys have two names, such as "esc" and "escape" for 11 or "return" and "enter" for 5. Both
// must look up to the same number, but n_key_name gives back just one of them.
TEST(InputKeysTest, FixedNumbersAndNames) {
    struct Case {
        const char* name;
        int key;
    };
    const Case cases[] = {{"back", 3},  {"return", 5}, {"esc", 11},    {"end", 15},    {"home", 16},
                          {"left", 17}, {"right", 19}, {"delete", 26}, {"escape", 11}, {"enter", 5},
                          {"a", N_KEY_A}, {"Z", N_KEY_A + 25}, {"0", N_KEY_0}, {"f12", N_KEY_F1 + 11}, {"up", 18}};
    for (const auto& c : cases) EXPECT_EQ(n_key_by_name(c.name), c.key) << c.name;
    EXPECT_EQ(n_key_by_name("nosuchkey"), N_KEY_NONE);
    EXPECT_STREQ(n_key_name(N_KEY_ESCAPE), "esc");
    // Each code must have a name that leads back to the same code. Two codes sharing one name
    // would fail here, and so would a code with no name.
    for (int k = 1; k < N_KEY_COUNT; ++k) EXPECT_EQ(n_key_by_name(n_key_name(k)), k) << k;
}

TEST(InputParseTest, InputNames) {
    struct Case {
        const char* text;
        bool ok;
        int kind, device, code, event;
    };
    // The device number holds the device type in its high part and the index in its low part, so
    // joy1 is 0x40001. Kind is 0 for a key, 1 for a button and 2 for an axis. Event is 0 for
    // pressed, which is also the default without a suffix, then 1 for down, 2 for up and 3 for
    // double. "keyb" without a number means device 0.
    const Case cases[] = {
        {"keyb0:up.pressed", true, 0, 0x10000, N_KEY_UP, 0},
        {"keyb0:esc.down", true, 0, 0x10000, N_KEY_ESCAPE, 1},
        {"keyb:space.up", true, 0, 0x10000, N_KEY_SPACE, 2},
        {"keyb0:period", true, 0, 0x10000, N_KEY_PERIOD, 0},
        {"mouse0:btn1.double", true, 1, 0x20000, 1, 3},
        {"joy0:-y", true, 2, 0x40000, 2, 0},
        {"joy0:+x.down", true, 2, 0x40000, 1, 1},
        {"joy1:btn3", true, 1, 0x40001, 3, 0},
        {"joy0:axis5", true, 2, 0x40000, 5, 0},
        {"keyb0:nokey", false, 0, 0, 0, 0},
        {"keyb0", false, 0, 0, 0, 0},
        {"pad0:a", false, 0, 0, 0, 0},
        {"keyb0:a.held", false, 0, 0, 0, 0},
        {"mouse0:x", false, 0, 0, 0, 0},
        {"joy0:btnx", false, 0, 0, 0, 0},
        {"keyb99:a", false, 0, 0, 0, 0},
        {"keyb0:", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        nInputServer::Input in;
        std::string err;
        bool ok = nInputServer::ParseInput(c.text, in, err);
        EXPECT_EQ(ok, c.ok) << c.text << ": " << err;
        // The fields are compared only after a parse that succeeded and was meant to, so a refused
        // text makes no promise about what is left in the Input.
        if (ok && c.ok) {
            EXPECT_EQ(in.kind, c.kind) << c.text;
            EXPECT_EQ(in.device, c.device) << c.text;
            EXPECT_EQ(in.code, c.code) << c.text;
            EXPECT_EQ(in.event, c.event) << c.text;
        }
    }
}

// Two keys drive one button here, and either of them is enough to set it. A pressed mapping
// follows the state of the key, so it stays true from tick to tick without new events.
TEST_F(InputTest, HeldKeyReadsPressedUntilReleased) {
    EXPECT_EQ(run("/sys/servers/input.map keyb0:up.pressed forward"), "true");
    EXPECT_EQ(run("/sys/servers/input.map keyb0:w forward"), "true");
    // A mapping that does not parse is refused with "false" and leaves the earlier mappings of the
    // same button working.
    EXPECT_EQ(run("/sys/servers/input.map keyb0:nokey forward"), "false");
    tick();
    EXPECT_FALSE(input->GetButton("forward"));
    run("/sys/servers/input.keydown up");
    tick();
    EXPECT_TRUE(input->GetButton("forward"));
    tick();
    EXPECT_TRUE(input->GetButton("forward")) << "held: reported every tick";
    EXPECT_EQ(run("/sys/servers/input.getbutton forward"), "true");
    run("/sys/servers/input.keyup up");
    tick();
    EXPECT_FALSE(input->GetButton("forward"));
    // A tap inside one tick still counts once.
    run("/sys/servers/input.keydown w");
    run("/sys/servers/input.keyup w");
    tick();
    EXPECT_TRUE(input->GetButton("forward"));
    // The tap was counted in the tick before and the key is up again, so the button must not stay
    // set.
    tick();
    EXPECT_FALSE(input->GetButton("forward"));
    // A name that no mapping uses reads as not pressed, and so does a null name.
    EXPECT_FALSE(input->GetButton("backward"));
    EXPECT_FALSE(input->GetButton(nullptr));
}

// Unlike pressed, the down, up and double events set their button for one tick only. Each step
// below therefore runs its own tick before it looks.
TEST_F(InputTest, DownUpAndDoubleEventsFireOnce) {
    input->Map("keyb0:esc.down", "shutdown");
    input->Map("keyb0:esc.up", "shutdown_up");
    input->Map("mouse0:btn0.down", "left_mouse_btn_clicked");
    input->Map("mouse0:btn0.double", "left_mouse_btn_double_clicked");
    input->PutKey(N_INPUT_KEY_DOWN, N_KEY_ESCAPE);
    tick();
    EXPECT_TRUE(input->GetButton("shutdown"));
    EXPECT_FALSE(input->GetButton("shutdown_up"));
    input->PutKey(N_INPUT_KEY_DOWN, N_KEY_ESCAPE);  // key repeat
    tick();
    EXPECT_FALSE(input->GetButton("shutdown")) << "a repeat is not a new press";
    input->PutKey(N_INPUT_KEY_UP, N_KEY_ESCAPE);
    tick();
    EXPECT_TRUE(input->GetButton("shutdown_up"));
    // Two clicks close together make one double click; a third does not.
    input->PutButton(N_INPUT_BUTTON_DOWN, 0);
    // The release makes the next down a new press; without it the second down would be like the
    // key repeat above.
    input->PutButton(N_INPUT_BUTTON_UP, 0);
    tick();
    EXPECT_TRUE(input->GetButton("left_mouse_btn_clicked"));
    EXPECT_FALSE(input->GetButton("left_mouse_btn_double_clicked"));
    input->PutButton(N_INPUT_BUTTON_DOWN, 0);
    input->PutButton(N_INPUT_BUTTON_UP, 0);
    tick();
    EXPECT_TRUE(input->GetButton("left_mouse_btn_double_clicked"));
    input->PutButton(N_INPUT_BUTTON_DOWN, 0);
    tick();
    EXPECT_FALSE(input->GetButton("left_mouse_btn_double_clicked"));
    // Slow clicks are single clicks.
    input->SetDoubleClickTime(0.0);
    input->PutButton(N_INPUT_BUTTON_UP, 0);
    // The press before this one was a single click, so this one could pair with it as the second
    // half of a double click. With the time set to 0.0 even two presses this close together do not
    // pair.
    input->PutButton(N_INPUT_BUTTON_DOWN, 0);
    tick();
    EXPECT_FALSE(input->GetButton("left_mouse_btn_double_clicked"));
}

TEST_F(InputTest, JoystickHalfAxes) {
    input->Map("joy0:-y", "forward");
    input->Map("joy0:+x", "right");
    // Each direction of a stick is an axis of its own with a value from its middle outwards: -y is
    // axis 2 and +x is axis 1, as in the parser test. Pushing the stick along -y thus sends 1.0 on
    // axis 2 and 0.0 on axis 3.
    run("/sys/servers/input.joyaxis 2 1.0");
    run("/sys/servers/input.joyaxis 3 0.0");
    // Trigger without the flush, since the events are read below and dropped by hand after that.
    input->Trigger(0.0);
    EXPECT_TRUE(input->GetButton("forward"));
    EXPECT_FLOAT_EQ(input->GetSlider("forward"), 1.0f);
    EXPECT_FALSE(input->GetButton("right"));
    // The events carry each half-axis.
    std::vector<std::pair<int, float>> axes;
    for (nInputEvent* e = input->FirstEvent(); e; e = input->NextEvent(e)) {
        EXPECT_EQ(e->GetType(), N_INPUT_AXIS_MOVE);
        EXPECT_EQ(e->GetDeviceId(), 0x40000);
        axes.emplace_back(e->GetAxis(), e->GetAxisValue());
    }
    EXPECT_EQ(axes, (std::vector<std::pair<int, float>>{{2, 1.0f}, {3, 0.0f}}));
    input->FlushEvents();
    run("/sys/servers/input.joyaxis 1 0.4");
    run("/sys/servers/input.joyaxis 2 0.0");
    // The button is a yes or no taken from the axis value, while the slider passes the value on as
    // it is. At 0.4 the button stays false and the slider still reads 0.4.
    tick();
    EXPECT_FALSE(input->GetButton("right")) << "0.4 is not beyond the middle";
    EXPECT_FLOAT_EQ(input->GetSlider("right"), 0.4f);
    EXPECT_FALSE(input->GetButton("forward"));
    // Joystick events wait for the window's focus unless allowed in the
    // background.
    input->SetWindowFocus(false);
    input->PutAxis(1, 1.0f);
    EXPECT_EQ(input->GetNumQueued(), 0);
    run("/sys/servers/input.setjoybg true");
    input->PutAxis(1, 1.0f);
    // The value put without the focus was not kept for later: after the second put the queue holds
    // 1 event, not 2.
    EXPECT_EQ(input->GetNumQueued(), 1);
    tick();
    EXPECT_TRUE(input->GetButton("right"));
}

TEST_F(InputTest, SavedMappingsDropTheKeyboardUntilRestored) {
    input->Map("keyb0:up", "forward");
    input->Map("joy0:-y", "forward");
    input->Map("mouse0:btn1.down", "right_mouse_btn_clicked");
    input->SaveMapping();
    // Mappings are counted singly, even when two share a button. Of the three, only keyb0:up is
    // set aside, which leaves the joystick and the mouse.
    EXPECT_EQ(input->GetMappings().size(), 2u);
    // The press is still recorded although no mapping listens to it. That is why the button reads
    // true after RestoreMapping without another key down.
    input->PutKey(N_INPUT_KEY_DOWN, N_KEY_UP);
    tick();
    EXPECT_FALSE(input->GetButton("forward")) << "typing drives nothing while the GUI holds the keys";
    input->PutButton(N_INPUT_BUTTON_DOWN, 1);
    tick();
    EXPECT_TRUE(input->GetButton("right_mouse_btn_clicked"));
    input->RestoreMapping();
    EXPECT_EQ(input->GetMappings().size(), 3u);
    tick();
    EXPECT_TRUE(input->GetButton("forward")) << "the key is still held";
    input->LoseFocus();
    tick();
    EXPECT_FALSE(input->GetButton("forward")) << "losing the focus lets go of every key";
    testing::internal::CaptureStdout();
    input->RestoreMapping();  // nothing saved: a warning only
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WARN"), std::string::npos);
    EXPECT_EQ(input->GetMappings().size(), 3u);
    // The mapping survives a save as a script.
    std::string saved = kernel->GetPersistServer()->SaveObjectToString(input);
    EXPECT_NE(saved.find(".map keyb0:up forward"), std::string::npos) << saved;
    EXPECT_TRUE(input->Unmap("keyb0:up"));
    // Unmap tells whether there was a mapping to remove, so the second call gives false.
    EXPECT_FALSE(input->Unmap("keyb0:up"));
}

TEST_F(InputTest, ScriptMappingsRunOnTheMainThread) {
    run("set ::hits 0");
    input->Map("keyb0:f5.down", "script:incr ::hits");
    input->Map("keyb0:f6.down", "script:/sys/servers/gfx.settitle {a title}");
    // N_KEY_F1 + 4 is f5 and N_KEY_F1 + 5 is f6, the two keys mapped above.
    input->PutKey(N_INPUT_KEY_DOWN, N_KEY_F1 + 4);
    input->PutKey(N_INPUT_KEY_DOWN, N_KEY_F1 + 5);
    std::thread tickThread([this] { tick(); });
    // Joining first means the tick is over before this thread looks at the counter and the pending
    // scripts.
    tickThread.join();
    EXPECT_EQ(run("set ::hits"), "0") << "nothing runs on the tick";
    EXPECT_EQ(input->GetNumPendingScripts(), 2);
    // RunScripts runs the waiting scripts on the calling thread and empties the list, so the
    // second call below leaves the counter at 1.
    input->RunScripts();
    EXPECT_EQ(run("set ::hits"), "1");
    EXPECT_EQ(gfx->GetTitle(), "a title");
    input->RunScripts();
    EXPECT_EQ(run("set ::hits"), "1");
}

TEST_F(InputTest, EventsAndCharacters) {
    run("/sys/servers/gfx.setdisplaymode w(800)-h(600)");
    // Mouse positions are fractions of the window: 0.25 of 800 is 200 and 0.5 of 600 is 300. The
    // button event that follows carries the last mouse position.
    run("/sys/servers/input.mousemove 0.25 0.5");
    run("/sys/servers/input.mousebutton 0 true");
    run("/sys/servers/input.typetext {a\tb}");
    // Of these only 8 and 13 become char events. 127, 7 and 0x263A are dropped, as is the tab in
    // the text typed above.
    for (int c : {8, 13, 127, 7, 0x263A}) input->PutChar(c);
    run("/sys/servers/input.keydown return");
    input->Trigger(0.0);
    std::vector<std::string> got;
    for (nInputEvent* e = input->FirstEvent(); e; e = input->NextEvent(e)) {
        std::string s = e->TypeName();
        if (e->GetType() == N_INPUT_KEY_CHAR) s += " " + std::to_string(e->GetChar());
        if (e->GetType() == N_INPUT_KEY_DOWN) s += " " + std::to_string(e->GetKey());
        if (e->GetType() == N_INPUT_MOUSE_MOVE || e->GetType() == N_INPUT_BUTTON_DOWN) {
            s += " " + std::to_string(e->GetAbsPosX()) + "," + std::to_string(e->GetAbsPosY());
            EXPECT_FLOAT_EQ(e->GetRelPosX(), 0.25f);
            EXPECT_EQ(e->GetDeviceId(), 0x20000);
        }
        got.push_back(s);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"move 200,300", "btndown 200,300", "char 97", "char 98", "char 8",
                                             "char 13", "keydown 5"}));
    // Taking an event over: it leaves the list and is the caller's.
    nInputEvent* first = input->FirstEvent();
    input->UnlinkEvent(first);
    // Seven events were listed, so six remain once the first is taken.
    EXPECT_EQ(input->GetNumEvents(), 6);
    // An event off the list has no successor. A loop that unlinks as it goes must fetch the next
    // event first.
    EXPECT_EQ(input->NextEvent(first), nullptr);
    delete first;
    input->FlushEvents();
    EXPECT_EQ(input->FirstEvent(), nullptr);
}

TEST_F(InputTest, EventsQueuedFromAnotherThreadAreSeenOnce) {
    const int kEvents = 20000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < kEvents; ++i) {
            // A window pump delivers a few events per frame; stay well
            // below the queue's bound.
            while (input->GetNumQueued() > 1000) std::this_thread::yield();
            // i % 26 is even when i is even, so every second letter gets only downs and the others
            // only ups. Most of these are repeats, which still count as events: 10000 of the 20000
            // are downs.
            input->PutKey(i % 2 ? N_INPUT_KEY_UP : N_INPUT_KEY_DOWN, N_KEY_A + (i % 26));
        }
        done = true;
    });
    int total = 0;
    int seenDown = 0;
    auto drain = [&] {
        input->Trigger(0.0);
        while (nInputEvent* e = input->FirstEvent()) {
            // Unlinking comes before the delete, because the list would otherwise still point at
            // freed memory.
            input->UnlinkEvent(e);
            if (e->GetType() == N_INPUT_KEY_DOWN) ++seenDown;
            ++total;
            delete e;
        }
    };
    while (!done.load()) drain();
    producer.join();
    // The producer may queue its last events after the final drain of the loop has run its
    // Trigger. One more drain after the join picks them up.
    drain();
    EXPECT_EQ(total, kEvents);
    EXPECT_EQ(seenDown, kEvents / 2);
}

TEST_F(InputTest, UnflushedListsAndQueuesStayBounded) {
    for (int i = 0; i < 5000; ++i) input->PutKey(N_INPUT_KEY_DOWN, N_KEY_A);
    // The queue takes 4096 events, so 904 of the 5000 are dropped.
    EXPECT_EQ(input->GetNumQueued(), 4096);
    input->Trigger(0.0);
    for (int i = 0; i < 100; ++i) input->PutKey(N_INPUT_KEY_DOWN, N_KEY_A);
    input->Trigger(0.0);
    // The event list has the same bound: it is full from the first Trigger, and 100 more events do
    // not make it longer.
    EXPECT_EQ(input->GetNumEvents(), 4096);
}

}  // namespace

namespace {

// The GUI grabbing the keyboard flushes the input server's events on the
// main thread while the tick may be reading them: an event the tick was
// handed stays readable, and taking it over still works, with nothing freed
// twice.
TEST_F(InputTest, EventsFlushedUnderAReaderStayItsToTakeOver) {
    input->PutKey(N_INPUT_KEY_DOWN, N_KEY_A);
    input->PutKey(N_INPUT_KEY_DOWN, N_KEY_A + 1);
    input->PutKey(N_INPUT_KEY_DOWN, N_KEY_A + 2);
    input->Trigger(0.0);
    nInputEvent* e = input->FirstEvent();
    ASSERT_TRUE(e);
    nInputEvent* next = input->NextEvent(e);
    ASSERT_TRUE(next);
    // Flushing takes the events off the list but does not free them yet, so e and next stay valid
    // until the next Trigger.
    input->FlushEvents();  // as if from the main thread, between the reads
    EXPECT_EQ(input->GetNumEvents(), 0);
    EXPECT_EQ(input->FirstEvent(), nullptr);
    EXPECT_EQ(e->GetType(), N_INPUT_KEY_DOWN);
    EXPECT_EQ(e->GetKey(), N_KEY_A);
    // Unlinking still hands over ownership after the flush. Without it the Trigger below would
    // free e as well, after the delete here.
    input->UnlinkEvent(e);
    EXPECT_EQ(input->NextEvent(next), nullptr) << "no longer on the list";
    input->UnlinkEvent(next);
    EXPECT_EQ(next->GetKey(), N_KEY_A + 1);
    delete e;     // the reader's now
    delete next;
    input->Trigger(0.0);  // frees the third, which nobody took
    EXPECT_EQ(input->GetNumEvents(), 0);
}

TEST_F(InputTest, FlushesFromTheMainThreadWhileTheTickReadsEvents) {
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    std::thread tick([&] {
        while (!stop.load()) {
            for (int i = 0; i < 8; ++i) input->PutKey(i % 2 ? N_INPUT_KEY_UP : N_INPUT_KEY_DOWN, N_KEY_A + i);
            // Only this thread calls Trigger, so events flushed by the main thread are not freed
            // while the loop below still holds pointers to them.
            input->Trigger(0.0);
            nInputEvent* e = input->FirstEvent();
            while (e) {
                // The next event is fetched before e is unlinked. If the main thread has flushed
                // in between, this gives null and the loop ends early.
                nInputEvent* n = input->NextEvent(e);
                input->UnlinkEvent(e);
                if (e->GetKey() >= N_KEY_A && e->GetKey() < N_KEY_A + 8) ++taken;
                delete e;
                e = n;
            }
            input->FlushEvents();
        }
    });
    // Flush until the tick has read a good number of events itself.
    for (int i = 0; i < 20000 || taken.load() < 2000; ++i) {
        input->FlushEvents();
        input->LoseFocus();
        if (i % 64 == 0) std::this_thread::yield();
    }
    // The flag must be set before the join, or the tick thread would never end.
    stop = true;
    tick.join();
    EXPECT_GT(taken.load(), 0);
}

}  // namespace
