// The chat flood of chatflood.h into a world drawn in a real window of the
// shared Xvfb: the lines shown are drawn glyph by glyph through OpenGL,
// and the world's memory stays as level as headless.

#include "chatflood.h"
#include "gfx/test/nxvfb.h"

namespace {

TEST(ChatFloodWindow, AHundredLongLinesLeaveAWindowsMemoryLevel) {
    ASSERT_FALSE(hx_xvfb_display().empty()) << "no display from the xvfb fixture (HX_XVFB_FILE)";
    chatflood::floodAndMeasure(true);
}

}  // namespace
