/*
 * Draws the curves of several trials in one widget, with axes, ticks, numbered labels and a dotted
 * grid, from points it stores. A caller opens a curve with beginPlot, adds to it with plotPoint
 * and closes it with endPlot. The curves share one axis range: fitAxes refits it, and updateLabels
 * then renumbers the label widgets and sets the origin x0, y0 that Compute draws from. initLabels
 * has to create the labels before updateLabels can measure or place them.
 */
#include "pitchvane/pvwgraph.h"

#include "hxgui/hxguiserver.h"
#include "hxgui/hxwlabel.h"
#include "input/ninputevent.h"
#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

nKernelServer* pvwGraph::kernelServer = nullptr;

namespace {
const float kLabelSize = 0.05f;
const float kTick = 0.01f;
// The lesson's range: the axes never show less.
const float kXMin = 0.0f, kXMax = 11.0f;
const float kYMin = 165.0f, kYMax = 625.0f;

// The least round step (1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 times a power
// of ten) that is a whole number and at least least.
double roundStep(double least) {
    static const double kMantissas[] = {1.0, 1.2, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0};
    for (double power = 1.0; power < 1e15; power *= 10.0)
        for (double m : kMantissas) {
            // Fractions are passed over: 1.2 and 1.5 fail the floor test, so a least of 1.1 gives
            // 2. For 53.5 the candidates run on through 10, 12 and 15 up to 60, the first to reach
            // it.
            const double s = m * power;
            if (s >= least && s == std::floor(s)) return s;
        }
    // Reached only when least lies beyond the largest candidate, about 8e14.
    return std::ceil(least);
}

// From low, divisions steps that reach high: low and high when the steps
// are whole numbers already (the lesson's own range), else a round step
// from low rounded down to a whole number.
void fitRange(float& low, float& high, int divisions, float defaultLow, float defaultHigh) {
    if (low >= defaultLow && high <= defaultHigh) {
        low = defaultLow;
        high = defaultHigh;
        return;
    }
    const double from = std::floor(std::min(low, defaultLow));
    const double to = std::max(high, defaultHigh);
    // With 10 divisions and y from 165 to 700, 535 / 10 is 53.5, the step becomes 60 and high 165
    // + 600 = 765. Rounding the step up is what lets the last division reach the data.
    const double step = roundStep((to - from) / divisions);
    low = (float)from;
    high = (float)(from + step * divisions);
}
}  // namespace

std::string pvwGraph::wholeNumber(double value) {
    if (!std::isfinite(value)) return "?";
    char text[400];
    // Cuts toward zero, so 624.9 shows as 624. The test for 0 catches a negative zero, as from
    // -0.4, which would print as "-0". The buffer has room for the longest double, 309 digits and
    // a sign.
    snprintf(text, sizeof(text), "%.0f", std::trunc(value) == 0.0 ? 0.0 : std::trunc(value));
    return text;
}

void pvwGraph::getRange(float* xLow, float* xHigh, float* yLow, float* yHigh) const {
    *xLow = xMin;
    *xHigh = xMax;
    *yLow = yMin;
    *yHigh = yMax;
}

// Starts from the default range and widens it over the points of the plots in use, so the range
// also shrinks back once the plot that stretched it is cleared.
void pvwGraph::fitAxes() {
    float loX = kXMin, hiX = kXMax, loY = kYMin, hiY = kYMax;
    for (int j = 0; j < plotCount; ++j)
        for (const auto& [x, y] : plots[(size_t)j]) {
            loX = std::min(loX, x);
            hiX = std::max(hiX, x);
            loY = std::min(loY, y);
            hiY = std::max(hiY, y);
        }
    fitRange(loX, hiX, xDivisions, kXMin, kXMax);
    fitRange(loY, hiY, yDivisions, kYMin, kYMax);
    if (loX == xMin && hiX == xMax && loY == yMin && hiY == yMax) return;
    xMin = loX;
    xMax = hiX;
    yMin = loY;
    yMax = hiY;
    updateLabels();
}

pvwGraph::pvwGraph() : refGfx("/sys/servers/gfx") {}

pvwGraph::~pvwGraph() = default;

void pvwGraph::Initialize() {
    hxWidget::Initialize();
    refGfx.setowner(GetFullName().c_str());
    initLines();
    initColors();
    initLabels();
    updateLabels();
}

bool pvwGraph::SaveCmds(nPersistServer* ps) { return hxWidget::SaveCmds(ps); }

void pvwGraph::initLines() {
    for (auto& p : plots) p.clear();
}

void pvwGraph::initColors() {
    static const float rgb[kNumPlots][3] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.7f, 0.0f}, {1.0f, 1.0f, 0.0f},
                                            {1.0f, 0.0f, 1.0f}, {0.2f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f},
                                            {1.0f, 0.6f, 0.6f}, {0.2f, 1.0f, 0.0f}};
    for (int i = 0; i < kNumPlots; ++i) colors[(size_t)i] = vector4(rgb[i][0], rgb[i][1], rgb[i][2], 1.0f);
}

void pvwGraph::initLabels() {
    xLabels.clear();
    yLabels.clear();
    hxGUIServer* g = gui();
    if (!g) return;
    std::string node = GetParent() ? GetParent()->GetFullName() : std::string();
    // One label more than there are divisions, since both ends are numbered. Paths are kept
    // instead of pointers; label() looks them up anew at each use and checks the class before
    // casting.
    for (int i = 0; i <= xDivisions; ++i) {
        std::string name = "xLabel" + std::to_string(i);
        if (g->createWidgetNode(this, name, "hxwlabel")) xLabels.push_back(node + "/" + name + "/widget");
    }
    for (int i = 0; i <= yDivisions; ++i) {
        std::string name = "yLabel" + std::to_string(i);
        if (g->createWidgetNode(this, name, "hxwlabel")) yLabels.push_back(node + "/" + name + "/widget");
    }
}

hxwLabel* pvwGraph::label(std::vector<std::string>& paths, int i) {
    if (i < 0 || i >= (int)paths.size() || !kernelServer) return nullptr;
    nRoot* o = kernelServer->Lookup(paths[(size_t)i].c_str());
    return (o && o->IsA("hxwlabel")) ? static_cast<hxwLabel*>(o) : nullptr;
}

hxwLabel* pvwGraph::getXLabel(int i) { return label(xLabels, i); }
hxwLabel* pvwGraph::getYLabel(int i) { return label(yLabels, i); }

void pvwGraph::updateLabels() {
    // The origin leaves room for the widest label (the y maximum) on the
    // left and for a label's height above.
    std::string widest = wholeNumber(yMax);
    float wl = 0.0f, hl = 0.0f;
    // Borrows the first x label to measure the y maximum. This has to come before the loop, which
    // gives that label its own text again. Without the label wl and hl stay 0 and the origin is
    // (0.02, -0.02).
    if (hxwLabel* first = getXLabel(0)) {
        first->setSize(kLabelSize);
        first->setText(widest);
        first->getSize(&wl, &hl);
    }
    x0 = wl + 0.02f;
    y0 = hl - 0.02f;
    n_printf("  pvwGraph::updateLabels()   %f    %f   %s\n", x0, y0, widest.c_str());

    for (int i = 0; i <= xDivisions; ++i) {
        hxwLabel* l = getXLabel(i);
        if (!l) continue;
        float value = xMin + (xMax - xMin) / (float)xDivisions * (float)i;
        l->setPos(x0 + (float)i * width / (float)xDivisions, -height);
        l->setSize(kLabelSize);
        l->setColor(axisColor.x, axisColor.y, axisColor.z);
        l->setText(wholeNumber(value));
        l->setCentered(true);
        l->show();
    }
    for (int i = 0; i <= yDivisions; ++i) {
        hxwLabel* l = getYLabel(i);
        if (!l) continue;
        // Here i counts up from the bottom, while the y ticks in Compute count down from the top.
        // With 10 divisions from 165 to 625 the step is 46, and label 1 reads 211.
        float value = yMin + (yMax - yMin) / (float)yDivisions * (float)i;
        l->setPos(0.0f, y0 - height + 0.025f + (float)i * height / (float)yDivisions);
        l->setSize(kLabelSize);
        l->setColor(axisColor.x, axisColor.y, axisColor.z);
        l->setText(wholeNumber(value));
        l->setCentered(false);
        l->show();
    }
}

void pvwGraph::setSize(float w, float h) {
    width = w;
    height = h;
    updateLabels();
}

void pvwGraph::getSize(float* w, float* h) {
    if (w) *w = width;
    if (h) *h = height;
}

void pvwGraph::setAxisColor(float r, float g, float b) {
    axisColor.set(r, g, b);
    for (int i = 0; i < (int)xLabels.size(); ++i)
        if (hxwLabel* l = getXLabel(i)) l->setColor(r, g, b);
    for (int i = 0; i < (int)yLabels.size(); ++i)
        if (hxwLabel* l = getYLabel(i)) l->setColor(r, g, b);
}

void pvwGraph::beginPlot() {
    // Emptied before the fit, so that points left from this slot's earlier curve no longer stretch
    // the axes.
    plots[(size_t)currentPlot].clear();
    fitAxes();
}

void pvwGraph::plotPoint(float x, float y) {
    // An infinite value would stretch the range without end and a NaN has no place on it, so
    // either one drops the point.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    plots[(size_t)currentPlot].emplace_back(x, y);
    if (x < xMin || x > xMax || y < yMin || y > yMax) fitAxes();
}

void pvwGraph::endPlot() {
    // The slots form a ring: after the last comes slot 0, whose old curve stays on show until
    // beginPlot clears it. plotCount grows up to kNumPlots and falls back only in clearAll.
    currentPlot = currentPlot + 1 >= kNumPlots ? 0 : currentPlot + 1;
    if (currentPlot >= plotCount) plotCount = currentPlot + 1;
    n_printf("pvwGraph::incLine()   %i  %i\n", currentPlot, plotCount);
}

void pvwGraph::clearAll() {
    initLines();
    currentPlot = 0;
    plotCount = 1;
    fitAxes();
}

// Claims a left press by returning true but does nothing more with it; other events, and null,
// give false.
bool pvwGraph::handleInput(nInputEvent* event) {
    return event && event->GetType() == N_INPUT_BUTTON_DOWN && event->GetButton() == 0;
}

void pvwGraph::Compute(nSceneGraph2* sg) {
    hxWidget::Compute(sg);
    if (!shouldRender()) return;
    nGfxServer* gfx = refGfx.get();
    const float dx = width / (float)xDivisions;
    const float dy = height / (float)yDivisions;
    const float bottom = y0 - height;
    gfx->SetState(N_RS_LIGHTING, 0);
    gfx->SetState(N_RS_TEXTUREENABLE, 0);

    // Axes and their ticks: one tick at each division of the plotted
    // range, both ends included.
    gfx->Begin(N_PTYPE_LINE_LIST);
    gfx->Rgba(axisColor.x, axisColor.y, axisColor.z, 1.0f);
    gfx->Coord(x0, bottom, 0.0f);
    gfx->Coord(x0 + width, bottom, 0.0f);
    for (int i = 0; i <= xDivisions; ++i) {
        float x = x0 + (float)i * dx;
        gfx->Coord(x, bottom + kTick, 0.0f);
        gfx->Coord(x, bottom - kTick, 0.0f);
    }
    gfx->Coord(x0, y0, 0.0f);
    gfx->Coord(x0, bottom, 0.0f);
    for (int i = 0; i <= yDivisions; ++i) {
        float y = y0 - (float)i * dy;
        gfx->Coord(x0 + kTick, y, 0.0f);
        gfx->Coord(x0 - kTick, y, 0.0f);
    }
    gfx->End();

    // The plots.
    for (int j = 0; j < plotCount; ++j) {
        const auto& p = plots[(size_t)j];
        // A curve being plotted appears only from its third point on.
        if (p.size() < 3) continue;
        gfx->Begin(N_PTYPE_LINE_STRIP);
        gfx->Rgba(colors[(size_t)j]);
        for (const auto& pt : p) {
            gfx->Coord(x0 + width * (pt.first - xMin) / (xMax - xMin),
                       bottom + height * (pt.second - yMin) / (yMax - yMin), 0.0f);
        }
        gfx->End();
    }

    // The dotted grid: every row above the x axis, every column right of
    // the y axis; each crossing has a dot half a row below it and a dotted
    // dash to its left.
    gfx->Begin(N_PTYPE_POINT_LIST);
    gfx->Rgba(axisColor.x, axisColor.y, axisColor.z, 1.0f);
    for (int i = 0; i < yDivisions; ++i) {
        float y = y0 - (float)i * dy;
        for (int k = 1; k <= xDivisions; ++k) {
            float x = x0 + (float)k * dx;
            gfx->Coord(x, y - height / (2.0f * (float)yDivisions), 0.0f);
            // Four dots a quarter column apart, going left from the crossing. A fifth would fall
            // on the neighbouring crossing or on the y axis, which are drawn anyway.
            for (int m = 0; m < 4; ++m) gfx->Coord(x - (float)m * width / (4.0f * (float)xDivisions), y, 0.0f);
        }
    }
    gfx->End();
    gfx->SetState(N_RS_TEXTUREENABLE, 1);
}

// ---------------------------------------------------------------------------
// Script interface

namespace {

void c_setsize(void* o, nCmd* c) {
    // Read one at a time into variables: C++ does not fix the order in which call arguments are
    // evaluated, so reading them inside the call could swap width and height.
    float w = c->In()->GetF();
    float h = c->In()->GetF();
    n_self<pvwGraph>(o)->setSize(w, h);
}
void c_setaxiscolor(void* o, nCmd* c) {
    float r = c->In()->GetF(), g = c->In()->GetF(), b = c->In()->GetF();
    n_self<pvwGraph>(o)->setAxisColor(r, g, b);
}
void c_clearall(void* o, nCmd*) { n_self<pvwGraph>(o)->clearAll(); }
void c_getcurrentplot(void* o, nCmd* c) { c->Out()->SetI(n_self<pvwGraph>(o)->getCurrentPlot()); }
void c_getnumpoints(void* o, nCmd* c) {
    int i = c->In()->GetI();
    pvwGraph* g = n_self<pvwGraph>(o);
    // The index is tested before getPlot uses it; a slot out of range reports 0 points, just as an
    // empty one does.
    c->Out()->SetI(i >= 0 && i < pvwGraph::kNumPlots ? (int)g->getPlot(i).size() : 0);
}

}  // namespace

bool n_pvwgraph_init(nClass* cl, nKernelServer* ks) {
    pvwGraph::kernelServer = ks;
    ks->AddClass("hxwidget", cl);
    cl->BeginCmds();
    cl->AddCmd("v_setsize_ff", N_FOURCC('S', 'S', 'I', 'Z'), c_setsize);
    cl->AddCmd("v_setaxiscolor_fff", N_FOURCC('S', 'C', 'L', 'R'), c_setaxiscolor);
    cl->AddCmd("v_clearall_v", N_FOURCC('C', 'L', 'R', 'A'), c_clearall);
    cl->AddCmd("i_getcurrentplot_v", N_FOURCC('G', 'C', 'P', 'L'), c_getcurrentplot);
    cl->AddCmd("i_getnumpoints_i", N_FOURCC('G', 'N', 'P', 'T'), c_getnumpoints);
    cl->EndCmds();
    return true;
}

void* n_pvwgraph_new() { return n_new_object<pvwGraph>(); }
