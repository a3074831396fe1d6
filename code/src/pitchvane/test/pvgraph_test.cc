// The graph widget: its labels, what it draws (axes and ticks over the
// plotted range only, plots of three points or more, the dotted grid),
// plots used in turn, and the clicks it takes.

#include "input/ninputevent.h"
#include "pvtest.h"

using namespace pvtest;

namespace {

using ntest::LogCapture;

class GraphTest : public PitchvaneTest {
protected:
    // The graph's primitives of one draw.
    std::vector<nGfxPrim> draw() {
        graph->show();
        graph->getParentWidget()->show();
        gfx->ClearCalls();
        gfx->SetRecording(true);
        graph->Compute(sg);
        return gfx->GetPrims();
    }
    // Vertices of the line list that are y ticks (short horizontal lines at
    // the y axis).
    std::vector<float> yTicks(const nGfxPrim& lines) {
        std::vector<float> ys;
        for (size_t i = 0; i + 1 < lines.vertices.size(); i += 2) {
            const vector3 &a = lines.vertices[i].coord, &b = lines.vertices[i + 1].coord;
            if (a.y == b.y && std::fabs(a.x - graph->getX0() - 0.01f) < 1e-6f &&
                std::fabs(b.x - graph->getX0() + 0.01f) < 1e-6f)
                ys.push_back(a.y);
        }
        return ys;
    }
};

TEST_F(GraphTest, LabelsReadTheAxesRangeAndMoveWithTheSize) {
    ASSERT_EQ(graph->getNumXLabels(), 12);
    ASSERT_EQ(graph->getNumYLabels(), 11);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(graph->getXLabel(i)->getText(), std::to_string(i));
    for (int i = 0; i < 11; ++i) EXPECT_EQ(graph->getYLabel(i)->getText(), std::to_string(165 + 46 * i));
    EXPECT_EQ(kernel->Lookup("/usr/share/gui/graph_win/graph/xLabel11/widget"), graph->getXLabel(11));
    EXPECT_EQ(kernel->Lookup("/usr/share/gui/graph_win/graph/yLabel0/widget"), graph->getYLabel(0));

    struct Case {
        float w, h;
    };
    for (const Case& c : {Case{0.5f, 0.5f}, Case{0.8f, 0.6f}}) {
        SCOPED_TRACE(c.w);
        run("/usr/share/gui/graph_win/graph/widget.setsize " + std::to_string(c.w) + " " + std::to_string(c.h));
        float w, h;
        graph->getSize(&w, &h);
        EXPECT_FLOAT_EQ(w, c.w);
        EXPECT_FLOAT_EQ(h, c.h);
        // The origin leaves room for "625" (the top y label) on the left and
        // a label above.
        float lw, lh;
        graph->getYLabel(10)->getSize(&lw, &lh);
        EXPECT_GT(lw, 0.0f) << "fonts: the label measures its text";
        EXPECT_FLOAT_EQ(graph->getX0(), lw + 0.02f);
        EXPECT_FLOAT_EQ(graph->getY0(), lh - 0.02f);
        for (int i = 0; i < 12; ++i) {
            vector3 p = graph->getXLabel(i)->get3DNode()->GetT();
            EXPECT_NEAR(p.x, graph->getX0() + i * c.w / 11.0f, 1e-5);
            EXPECT_FLOAT_EQ(p.y, -c.h);
            EXPECT_TRUE(graph->getXLabel(i)->isCentered());
        }
        for (int i = 0; i < 11; ++i) {
            vector3 p = graph->getYLabel(i)->get3DNode()->GetT();
            EXPECT_FLOAT_EQ(p.x, 0.0f);
            EXPECT_NEAR(p.y, graph->getY0() - c.h + 0.025f + i * c.h / 10.0f, 1e-5) << "the smallest at the bottom";
            EXPECT_FALSE(graph->getYLabel(i)->isCentered());
        }
    }
    run("/usr/share/gui/graph_win/graph/widget.setaxiscolor 0 0 1");
    EXPECT_EQ(graph->getAxisColor(), vector3(0.0f, 0.0f, 1.0f));
    SDL_Color col = graph->getYLabel(3)->getColor();
    EXPECT_EQ(col.b, 255);
    EXPECT_EQ(col.r, 0);
}

TEST_F(GraphTest, TicksMarkOnlyThePlottedRange) {
    // Tall and short plotting areas: one tick per division, both ends, none
    // below the x axis.
    for (float h : {0.5f, 0.2f, 0.9f}) {
        SCOPED_TRACE(h);
        graph->setSize(0.5f, h);
        std::vector<nGfxPrim> prims = draw();
        ASSERT_GE(prims.size(), 2u);
        const nGfxPrim& lines = prims[0];
        EXPECT_EQ(lines.type, N_PTYPE_LINE_LIST);
        EXPECT_FALSE(lines.lighting);
        EXPECT_FALSE(lines.texturing);
        // Axes (2 lines), 12 x ticks, 11 y ticks.
        EXPECT_EQ(lines.vertices.size(), 2u * (2 + 12 + 11));
        std::vector<float> ys = yTicks(lines);
        ASSERT_EQ(ys.size(), 11u);
        for (size_t i = 0; i < ys.size(); ++i) EXPECT_NEAR(ys[i], graph->getY0() - i * h / 10.0f, 1e-5);
        for (const auto& v : lines.vertices) EXPECT_GE(v.coord.y, graph->getY0() - h - 0.0101f);
        EXPECT_EQ(lines.vertices[0].color, vector4(1.0f, 0.0f, 0.0f, 1.0f));
        EXPECT_EQ(gfx->GetState(N_RS_TEXTUREENABLE), 1) << "texturing back on";
    }
}

TEST_F(GraphTest, PlotsOfThreePointsOrMoreAreDrawnInTheirColours) {
    graph->setSize(0.5f, 0.5f);
    const float x0 = graph->getX0(), y0 = graph->getY0();
    graph->plotPoint(0.0f, 165.0f);
    graph->plotPoint(11.0f, 625.0f);
    std::vector<nGfxPrim> prims = draw();
    ASSERT_EQ(prims.size(), 2u) << "two points: no plot";
    EXPECT_EQ(prims[1].type, N_PTYPE_POINT_LIST);

    graph->plotPoint(5.5f, 395.0f);
    graph->endPlot();
    graph->beginPlot();
    for (float x = 0.0f; x < 4.0f; x += 1.0f) graph->plotPoint(x, 625.0f);   // along the top
    prims = draw();
    ASSERT_EQ(prims.size(), 4u);
    const nGfxPrim& first = prims[1];
    EXPECT_EQ(first.type, N_PTYPE_LINE_STRIP);
    ASSERT_EQ(first.vertices.size(), 3u);
    EXPECT_TRUE(first.vertices[0].coord.isequal(vector3(x0, y0 - 0.5f, 0.0f), 1e-5));
    EXPECT_TRUE(first.vertices[1].coord.isequal(vector3(x0 + 0.5f, y0, 0.0f), 1e-5));
    EXPECT_TRUE(first.vertices[2].coord.isequal(vector3(x0 + 0.25f, y0 - 0.25f, 0.0f), 1e-5));
    EXPECT_EQ(first.vertices[0].color, vector4(0.0f, 0.0f, 0.0f, 1.0f));
    const nGfxPrim& second = prims[2];
    ASSERT_EQ(second.vertices.size(), 4u);
    EXPECT_EQ(second.vertices[0].color, vector4(1.0f, 0.7f, 0.0f, 1.0f));
    EXPECT_NEAR(second.vertices[0].coord.y, y0, 1e-5);

    // The grid: ten rows of eleven crossings, five dots each.
    const nGfxPrim& grid = prims[3];
    EXPECT_EQ(grid.vertices.size(), 10u * 11u * 5u);
    for (const auto& v : grid.vertices) {
        EXPECT_GT(v.coord.x, x0);
        EXPECT_LE(v.coord.x, x0 + 0.5f + 1e-5f);
        EXPECT_GT(v.coord.y, y0 - 0.5f);
        EXPECT_LE(v.coord.y, y0 + 1e-5f);
    }
}

// No curve leaves the plotting area: a point beyond the axes widens them,
// in round steps so that every label is a whole number, and they narrow to
// the lesson's range again once no point lies beyond it.
TEST_F(GraphTest, TheAxesTakeInEveryPointOfThePlots) {
    graph->setSize(0.5f, 0.5f);
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> points;
        float xLow, xHigh, yLow, yHigh;
        const char *firstYLabel, *lastYLabel, *lastXLabel;
    };
    const Case cases[] = {
        {"within the lesson's range", {{0.0f, 165.0f}, {5.0f, 400.0f}, {11.0f, 625.0f}}, 0, 11, 165, 625, "165", "625",
         "11"},
        {"a high note (700 Hz at 50 m/s)", {{1.0f, 610.0f}, {3.0f, 820.0f}, {9.0f, 600.0f}}, 0, 11, 165, 965, "165",
         "965", "11"},
        {"a low one", {{1.0f, 100.0f}, {2.0f, 150.0f}, {3.0f, 200.0f}}, 0, 11, 100, 700, "100", "700", "11"},
        {"a listener far from the road (a longer trial)", {{1.0f, 440.0f}, {6.0f, 440.0f}, {11.5f, 440.0f}}, 0, 22,
         165, 625, "165", "625", "22"},
        {"the highest the lesson makes", {{1.0f, 400000.0f}, {2.0f, 19000.0f}, {3.0f, 300.0f}}, 0, 11, 165, 400165,
         "165", "400165", "11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graph->clearAll();
        for (auto [x, y] : c.points) graph->plotPoint(x, y);
        float xl, xh, yl, yh;
        graph->getRange(&xl, &xh, &yl, &yh);
        EXPECT_EQ(xl, c.xLow);
        EXPECT_EQ(xh, c.xHigh);
        EXPECT_EQ(yl, c.yLow);
        EXPECT_EQ(yh, c.yHigh);
        EXPECT_EQ(graph->getYLabel(0)->getText(), c.firstYLabel);
        EXPECT_EQ(graph->getYLabel(10)->getText(), c.lastYLabel);
        EXPECT_EQ(graph->getXLabel(11)->getText(), c.lastXLabel);
        std::vector<nGfxPrim> prims = draw();
        ASSERT_EQ(prims.size(), 3u);
        const float x0 = graph->getX0(), y0 = graph->getY0();
        for (const auto& v : prims[1].vertices) {
            EXPECT_GE(v.coord.x, x0 - 1e-5f);
            EXPECT_LE(v.coord.x, x0 + 0.5f + 1e-5f);
            EXPECT_GE(v.coord.y, y0 - 0.5f - 1e-5f);
            EXPECT_LE(v.coord.y, y0 + 1e-5f);
        }
    }
    // A plot beyond the range, then one within: the range stays while the
    // first is drawn; clearing the first (its plot used again) narrows it.
    graph->clearAll();
    for (float x : {1.0f, 2.0f, 3.0f}) graph->plotPoint(x, 820.0f);
    graph->endPlot();
    for (float x : {1.0f, 2.0f, 3.0f}) graph->plotPoint(x, 400.0f);
    float xl, xh, yl, yh;
    graph->getRange(&xl, &xh, &yl, &yh);
    EXPECT_EQ(yh, 965.0f);
    for (int i = 0; i < 7; ++i) graph->endPlot();
    graph->beginPlot();   // plot 0 again, the ninth trial
    graph->getRange(&xl, &xh, &yl, &yh);
    EXPECT_EQ(yh, 625.0f);
    // What is no number is not taken.
    graph->plotPoint(std::nanf(""), 300.0f);
    graph->plotPoint(2.0f, INFINITY);
    EXPECT_TRUE(graph->getPlot(0).empty());
    graph->getRange(&xl, &xh, &yl, &yh);
    EXPECT_EQ(yh, 625.0f);
}

TEST_F(GraphTest, PlotsAreUsedInTurnAndOverwrittenAfterEight) {
    struct Step {
        int current, count;
    };
    const Step steps[] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {0, 8}, {1, 8}};
    LogCapture log;
    for (const Step& s : steps) {
        graph->beginPlot();
        graph->plotPoint(1.0f, 200.0f);
        graph->endPlot();
        EXPECT_EQ(graph->getCurrentPlot(), s.current);
        EXPECT_EQ(graph->getPlotCount(), s.count);
    }
    EXPECT_TRUE(log.contains("pvwGraph::incLine()   0  8\n")) << log.text();
    // The ninth trial cleared plot 0 before drawing into it again.
    EXPECT_EQ(graph->getPlot(0).size(), 1u);
    EXPECT_EQ(graph->getPlot(7).size(), 1u);
    EXPECT_EQ(draw().size(), 2u) << "one-point plots are not drawn";

    run("/usr/share/gui/graph_win/graph/widget.clearall");
    EXPECT_EQ(graph->getCurrentPlot(), 0);
    EXPECT_EQ(graph->getPlotCount(), 1);
    for (int i = 0; i < pvwGraph::kNumPlots; ++i) EXPECT_TRUE(graph->getPlot(i).empty());
    EXPECT_EQ(graph->getPlotColor(4), vector4(0.2f, 1.0f, 1.0f, 1.0f));
}

TEST_F(GraphTest, TakesALeftClickOnly) {
    struct Case {
        int type, button;
        bool taken;
    };
    const Case cases[] = {{N_INPUT_BUTTON_DOWN, 0, true},
                          {N_INPUT_BUTTON_DOWN, 1, false},
                          {N_INPUT_BUTTON_UP, 0, false},
                          {N_INPUT_KEY_DOWN, 0, false}};
    for (const Case& c : cases) {
        nInputEvent e;
        e.SetType(c.type);
        e.SetButton(c.button);
        e.SetDeviceId(N_INPUT_MOUSE_BASE);
        EXPECT_EQ(graph->handleInput(&e), c.taken) << c.type << " " << c.button;
    }
}

}  // namespace
