// Sliders: geometry, value and range, dragging and the callback.

#include "guitest.h"
#include "hxgui/hxwlabel.h"
#include "hxgui/hxwslider.h"
#include "hxgui/hxwwindow.h"

namespace {

// Tests hxwSlider with a script callback and a child label attached, driving it by a simulated
// mouse and by script commands. Every change can be seen in three places, which are the slider's
// own value, the text of the label, and the list ::calls, where the callback stores its arguments.
// Mouse input and new values show after a frame, so the tests draw one before reading. The
// geometry behind the pointer positions is a track of 0.9 of the length with a margin of 0.05 at
// both ends.
class SliderTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // Each call becomes one element of the list, made of the value, whether the slider was
        // pressed and whether it was released.
        run("set ::calls {}; proc cb {args} { lappend ::calls $args }");
        slider = make<hxwSlider>(nullptr, "s", "hxwslider");
        slider->setPos(-0.5f, 0.5f);
        slider->setCallback("cb");
        value = make<hxwLabel>(slider, "value", "hxwlabel");
        value->show();
        slider->show();
        gui->showCursor();
        frame();
        frame();
        // Whatever setting up has reported is dropped, so that the tests see their own calls
        // alone.
        run("set ::calls {}");
    }
    // Screen position of the handle's middle.
    void handleMiddle(float& x, float& y) {
        float l, t, r, b;
        // Taken from the handle as last drawn; after a change of value a frame is needed before
        // this is right.
        slider->getHandle()->getExtents(&l, &t, &r, &b);
        x = (l + r) * 0.5f;
        y = (t + b) * 0.5f;
    }
    std::string calls() { return run("set ::calls"); }
    hxwSlider* slider = nullptr;
    hxwLabel* value = nullptr;
};

TEST_F(SliderTest, ANewSliderIsHorizontalAtFiveOfZeroToTen) {
    float w, h;
    slider->getSize(&w, &h);
    EXPECT_FLOAT_EQ(w, 0.55f);
    EXPECT_FLOAT_EQ(h, 0.15f);
    EXPECT_FALSE(slider->isVertical());
    EXPECT_FLOAT_EQ(slider->getValue(), 5.0f);
    EXPECT_EQ(value->getText(), "5");
    // Track and handle as the geometry says.
    float tw, th, hw, hh;
    slider->getTrack()->getSize(&tw, &th);
    slider->getHandle()->getSize(&hw, &hh);
    EXPECT_FLOAT_EQ(tw, 0.9f * 0.55f);
    EXPECT_FLOAT_EQ(th, 0.1f * 0.15f);
    EXPECT_FLOAT_EQ(hw, 0.1f * 0.55f);
    EXPECT_FLOAT_EQ(hh, 0.15f);
    float x, y;
    handleMiddle(x, y);
    // Half the handle, 0.0275, plus half the track, 0.2475, puts the middle at -0.5 + 0.275 =
    // -0.225.
    EXPECT_NEAR(x, -0.5f + 0.05f * 0.55f + 0.9f * 0.55f * 0.5f, 1e-5);
    EXPECT_NEAR(y, 0.5f - 0.075f, 1e-5);
    EXPECT_FALSE(slider->takesInput(true));
}

TEST_F(SliderTest, PressAndReleaseReportTheValueWithTheirFlags) {
    float x, y;
    handleMiddle(x, y);
    // (A hair right of the middle: the value is truncated, and 4.99999
    // would read 4.)
    pointAt(x + 1e-3f, y);
    frame();
    press();
    frame();
    EXPECT_EQ(calls(), "{5 true false}");
    release();
    frame();
    EXPECT_EQ(calls(), "{5 true false} {5 false true}");
    run("set ::calls {}");
    press();
    release();
    frame();
    // Press and release within one frame are reported in a single call with both flags set.
    EXPECT_EQ(calls(), "{5 true true}");
    // Nothing changed: nothing runs.
    frame();
    EXPECT_EQ(calls(), "{5 true true}");
}

TEST_F(SliderTest, DraggingFollowsTheCursorAndClampsAtTheEnds) {
    RecordingObserver rec;
    slider->attachObserver(&rec);
    float x, y;
    handleMiddle(x, y);
    pointAt(x, y);
    frame();
    press();
    frame();
    // 0.05 W + 0.9 W f from the left edge.
    pointAt(-0.5f + 0.55f * (0.05f + 0.9f * 0.81f), y);
    frame();
    EXPECT_NEAR(slider->getFraction(), 0.81f, 1e-4);
    // A fraction of 0.81 in the range 0 to 10 is 8.1, which the label shows truncated.
    EXPECT_EQ(value->getText(), "8");
    // Far off the slider: still dragging, clamped.
    pointAt(0.9f, -0.9f);
    frame();
    EXPECT_FLOAT_EQ(slider->getValue(), 10.0f);
    EXPECT_TRUE(slider->isDragging());
    pointAt(-0.99f, y);
    frame();
    EXPECT_FLOAT_EQ(slider->getValue(), 0.0f);
    // Released outside: no ACTION, and the focus goes.
    release();
    frame();
    frame();
    EXPECT_FALSE(slider->isDragging());
    EXPECT_EQ(gui->getCurrentFocusWidget(), nullptr);
    for (auto& e : rec.events) EXPECT_NE(e, "action s");
    // Released over it: ACTION.
    handleMiddle(x, y);
    // The handle has moved to the left end since it was last measured, hence the new middle.
    pointAt(x + 1e-3f, y);
    frame();
    press();
    release();
    frame();
    EXPECT_EQ(rec.events.back(), "action s");
    slider->detachObserver(&rec);
}

TEST_F(SliderTest, RangesValuesAndIntegerMode) {
    struct Step {
        const char* cmd;
        float value;
        const char* shown;
    } steps[] = {
        {"setrange 0 100", 50.0f, "50"},   {"setvalue 150", 100.0f, "100"}, {"setvalue -3", 0.0f, "0"},
        {"setrange -10 10", -10.0f, "-10"}, {"setvalue -2.7", -2.7f, "-2"}, {"nudge 1", -1.7f, "-1"},
        {"setintmode false", -1.7f, "-1.70"}, {"setrange 3 3", 3.0f, "3.00"}, {"setvalue 7", 3.0f, "3.00"},
    };
    // The steps build on one another, so their order matters. A new range keeps the fraction: 5 of
    // 0 to 10 becomes 50 of 0 to 100. Integer mode truncates towards zero, so -2.7 shows as -2,
    // while the value itself keeps its decimals.
    for (auto& s : steps) {
        run(std::string("/usr/share/gui/s/widget.") + s.cmd);
        frame();
        EXPECT_NEAR(slider->getValue(), s.value, 1e-4) << s.cmd;
        EXPECT_EQ(value->getText(), s.shown) << s.cmd;
    }
    // The range from 3 to 3 has no width, so the fraction is defined as 0 instead of coming from a
    // division by zero.
    EXPECT_FLOAT_EQ(slider->getFraction(), 0.0f);
    // The callback reports the integer or the number.
    EXPECT_NE(calls().find("{-2 false false}"), std::string::npos) << calls();
    // Both flags are false because the change came from script and not from the mouse.
    EXPECT_NE(calls().find("{-1.700000 false false}"), std::string::npos) << calls();
    run("/usr/share/gui/s/widget.setcolor 1 0 0");
    float r, g, b, a;
    slider->getHandle()->getColor(&r, &g, &b, &a);
    EXPECT_FLOAT_EQ(r, 1.0f);
    EXPECT_FLOAT_EQ(a, 1.0f);
}

TEST_F(SliderTest, VerticalSlidersGrowUpwards) {
    // Higher than wide makes the slider vertical.
    run("/usr/share/gui/s/widget.setsize 0.1 0.6");
    EXPECT_TRUE(slider->isVertical());
    float l, t, r, b;
    slider->setValue(10.0f);
    frame();
    frame();
    slider->getHandle()->getExtents(&l, &t, &r, &b);
    EXPECT_NEAR(t, 0.5f, 1e-5);  // top edge of the slider
    slider->setValue(0.0f);
    frame();
    frame();
    slider->getHandle()->getExtents(&l, &t, &r, &b);
    EXPECT_NEAR(b, 0.5f - 0.6f, 1e-5);  // bottom edge
    EXPECT_NEAR(l, -0.5f, 1e-5);
    EXPECT_NEAR(r, -0.4f, 1e-5);
    // Dragging up raises the value.
    float x = (l + r) * 0.5f, y = (t + b) * 0.5f;
    pointAt(x, y);
    frame();
    press();
    frame();
    // A fraction of 0.75 lies 0.05 + 0.675 = 0.725 of the height above the bottom, so 0.275 * 0.6
    // = 0.165 below the top, at y 0.335.
    pointAt(x, 0.5f - 0.6f * (1.0f - (0.05f + 0.9f * 0.75f)));
    frame();
    EXPECT_NEAR(slider->getFraction(), 0.75f, 1e-4);
    release();
    frame();
}

}  // namespace
