#ifndef PV_WGRAPH_H
#define PV_WGRAPH_H
// pvwGraph ("pvwgraph"): a line graph of the in-world GUI.
//
// In the widget's own coordinates (screen units, y up) it draws two axes
// with a tick at every division, a dotted grid, up to eight coloured plots
// of (x, y) points in data units, and integer labels along both axes
// (hxwLabel children "xLabel0".. and "yLabel0"..).  The plotting area is
// width x height (default 0.5 x 0.5) with its top-left corner at (x0, y0),
// which the labels' size decides; the axes run from x 0 to 11 in 11
// divisions and from y 165 to 625 in 10 (the Doppler lesson: heard
// frequency in Hz against seconds).
//
// Plots are filled in turn: beginPlot empties the current one, plotPoint
// adds to it, endPlot moves on to the next (after the eighth, back to the
// first, which is then drawn over).  A plot is drawn once it has three
// points.  The axes take in every point of the plots: a point beyond them
// widens them, in whole steps of a round size so that every label stays a
// whole number, and they narrow back to the lesson's range once no point
// lies beyond it (a cleared plot, clearall); so no curve leaves the
// plotting area.  A point that is not a finite number is not taken.
//
// Script commands: setsize W H, setaxiscolor R G B, clearall, and for
// scripts that report: getcurrentplot, getnumpoints PLOT.
// Main thread only; drawn in immediate mode every frame.

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "gfx/ngfxserver.h"
#include "hxgui/hxwidget.h"
#include "kernel/nautoref.h"
#include "math/vector.h"

class hxwLabel;

class pvwGraph : public hxWidget {
public:
    static const int kNumPlots = 8;

    pvwGraph();
    ~pvwGraph() override;

    void Initialize() override;
    bool SaveCmds(nPersistServer* ps) override;
    void Compute(nSceneGraph2* sg) override;
    // Takes a left-button press (so a click on the graph goes no further).
    bool handleInput(nInputEvent* event) override;
    void getSize(float* w, float* h) override;

    void setSize(float w, float h);
    // Axes, ticks, grid and labels.
    void setAxisColor(float r, float g, float b);
    void beginPlot();
    void plotPoint(float x, float y);
    void endPlot();
    int getCurrentPlot() const { return currentPlot; }
    void clearAll();

    // ---- state (tests and tools) ----
    int getPlotCount() const { return plotCount; }
    const std::vector<std::pair<float, float>>& getPlot(int i) const { return plots[(size_t)i]; }
    vector4 getPlotColor(int i) const { return colors[(size_t)i]; }
    vector3 getAxisColor() const { return axisColor; }
    float getX0() const { return x0; }
    float getY0() const { return y0; }
    // Labels by index ("xLabelN", "yLabelN"); null when gone.
    hxwLabel* getXLabel(int i);
    hxwLabel* getYLabel(int i);
    int getNumXLabels() const { return (int)xLabels.size(); }
    int getNumYLabels() const { return (int)yLabels.size(); }
    void getRange(float* xLow, float* xHigh, float* yLow, float* yHigh) const;

    // A label's text: the value truncated to a whole number, in decimal,
    // whatever its size ("?" for what is no number).
    static std::string wholeNumber(double value);

    static nKernelServer* kernelServer;

private:
    void initLines();
    void initColors();
    void initLabels();
    void updateLabels();
    // The axes' range for the points of the plots drawn; relabels when it
    // changed.
    void fitAxes();
    hxwLabel* label(std::vector<std::string>& paths, int i);

    nAutoRef<nGfxServer> refGfx;
    float x0 = 0.0f, y0 = 0.0f;
    float width = 0.5f, height = 0.5f;
    int xDivisions = 11, yDivisions = 10;
    float xMin = 0.0f, yMin = 165.0f;
    float xMax = 11.0f, yMax = 625.0f;
    std::array<std::vector<std::pair<float, float>>, kNumPlots> plots;
    std::array<vector4, kNumPlots> colors;
    vector3 axisColor{1.0f, 0.0f, 0.0f};
    int currentPlot = 0;
    int plotCount = 1;
    // The labels by path: a label a script deleted is simply skipped.
    std::vector<std::string> xLabels;
    std::vector<std::string> yLabels;
};

bool n_pvwgraph_init(nClass* cl, nKernelServer* ks);
void* n_pvwgraph_new();

#endif
