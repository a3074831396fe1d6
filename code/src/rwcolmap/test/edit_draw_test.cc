// Editing the map in place (cursor, sub-cells and whole cells, moving and
// stretching) and drawing it on the recording null graphics server.

#include "colmaptest.h"
#include "gfx/ngfxserver.h"

using namespace cmtest;

namespace {

// 8 x 8 ft in 4 x 4 cells of 2 ft, sub-cells of 0.5 ft.
MapFixture editMap() { return MapFixture(4, 4, 0.0f, 8.0f, 0.0f, 8.0f); }

TEST_F(ColMapTest, EditingCellsNeedsEditModeAndTheDrawing) {
    load(editMap());
    const vector3 at(0.25f, 1.0f, 0.75f);  // sub-cell (0, 1) of cell (0, 0)

    // Editing off: the cursor is stored, nothing changes.
    map->setEditCursor(at, true, false, true);
    EXPECT_EQ(map->getEditCursor(), at);
    EXPECT_TRUE(map->getWholeCell());
    EXPECT_FALSE(map->testColPt(at));
    // Editing on, drawing off: still nothing.
    map->setEditEnable(true);
    map->setEditCursor(at, true, false, false);
    EXPECT_FALSE(map->getWholeCell());
    EXPECT_FALSE(map->testColPt(at));

    map->setVisualize(true);
    map->setEditCursor(at, true, false, false);
    EXPECT_TRUE(map->testColPt(at));
    EXPECT_FALSE(map->testColPt(vector3(0.75f, 0.0f, 0.75f))) << "only that sub-cell";
    EXPECT_FALSE(map->testColPt(vector3(0.25f, 0.0f, 0.25f)));
    // Set wins over clear; clear alone clears.
    map->setEditCursor(at, true, true, false);
    EXPECT_TRUE(map->testColPt(at));
    map->setEditCursor(at, false, true, false);
    EXPECT_FALSE(map->testColPt(at));

    // Whole-cell mode: all 16 sub-cells of cell (1, 2) at once, and cleared.
    map->setEditCursor(vector3(3.1f, 0.0f, 4.9f), true, false, true);
    int blocked = 0;
    for (int iz = 0; iz < 16; ++iz)
        for (int ix = 0; ix < 16; ++ix)
            if (map->testColPt(vector3(ix * 0.5f + 0.25f, 0.0f, iz * 0.5f + 0.25f))) {
                ++blocked;
                EXPECT_TRUE(ix >= 4 && ix < 8 && iz >= 8 && iz < 12) << ix << "," << iz;
            }
    EXPECT_EQ(blocked, 16);
    map->setEditCursor(vector3(2.1f, 0.0f, 5.9f), false, true, true);
    EXPECT_FALSE(map->testColPt(vector3(3.1f, 0.0f, 4.9f)));

    // Outside the map nothing happens.
    map->setEditCursor(vector3(-3.0f, 0.0f, 1.0f), true, false, true);
    map->setEditCursor(vector3(1.0f, 0.0f, 8.0f), true, false, true);
    map->setEditCursor(vector3(1e30f, 0.0f, NAN), true, false, true);
    for (int iz = 0; iz < 16; ++iz)
        for (int ix = 0; ix < 16; ++ix) EXPECT_FALSE(map->testColPt(vector3(ix * 0.5f + 0.25f, 0.0f, iz * 0.5f + 0.25f)));
}

TEST_F(ColMapTest, SavingAfterEditsChangesOnlyTheEditedBits) {
    MapFixture fixture = editMap();
    for (size_t i = 0; i < fixture.cells.size(); ++i) fixture.cells[i] = (uint16_t)(0x1234 * (i + 1));
    load(fixture, "edited");
    map->setEditEnable(true);
    map->setVisualize(true);
    const vector3 at(6.75f, 0.0f, 2.25f);  // cell (3, 1), sub-cell (1, 0): bit 0x4000
    const bool was = map->testColPt(at);
    map->setEditCursor(at, !was, was, false);
    map->saveColMap();
    std::string bytes = readFile(dir + "/edited.cmb");
    ASSERT_EQ(bytes.size(), 32u);
    for (size_t i = 0; i < fixture.cells.size(); ++i) {
        uint16_t w = (uint16_t)((uint8_t)bytes[2 * i] | ((uint8_t)bytes[2 * i + 1] << 8));
        uint16_t expect = fixture.cells[i];
        if (i == 1 * 4 + 3) expect ^= 0x4000;
        EXPECT_EQ(w, expect) << "cell " << i;
    }
    EXPECT_EQ(readFile(dir + "/edited.cmi"), "4 4 0.000000 8.000000 0.000000 8.000000");
}

TEST_F(ColMapTest, MovingAndStretchingTheMap) {
    MapFixture fixture = editMap();
    fixture.block(0.25f, 0.25f);
    load(fixture, "moved");
    const vector3 v(2.0f, 4.0f, 0.0f);
    // Needs edit mode and the drawing.
    map->setEditTransform(v, 0, 0, 0.05f);
    EXPECT_EQ(map->getHeader().xmin, 0.0f);
    map->setEditEnable(true);
    map->setVisualize(true);

    struct Case {
        int mode, axis;
        float factor;
        float xmin, xmax, zmin, zmax;  // after, from 0 8 0 8
    };
    // dX = -(2 * factor), dZ = 4 * factor.
    const Case cases[] = {
        {0, 0, 0.05f, -0.1f, 7.9f, 0.2f, 8.2f},
        {0, 1, 0.5f, -1.0f, 7.0f, 0.0f, 8.0f},
        {0, 2, 3.0f, 0.0f, 8.0f, 12.0f, 20.0f},
        {1, 0, 0.2f, 0.4f, 7.6f, 0.8f, 7.2f},
        {1, 1, 2.0f, 4.0f, 4.0f, 0.0f, 8.0f},  // folds x to nothing: refused
        {1, 2, 0.2f, 0.0f, 8.0f, 0.8f, 7.2f},
        {7, 0, 1.0f, 0.0f, 8.0f, 0.0f, 8.0f},  // unknown mode
    };
    for (const Case& c : cases) {
        map->loadColMap();  // back to 0 8 0 8
        map->setEditTransform(v, c.mode, c.axis, c.factor);
        rwColMapHeader h = map->getHeader();
        bool refused = c.xmin == c.xmax;
        EXPECT_FLOAT_EQ(h.xmin, refused ? 0.0f : c.xmin) << c.mode << " " << c.axis;
        EXPECT_FLOAT_EQ(h.xmax, refused ? 8.0f : c.xmax) << c.mode << " " << c.axis;
        EXPECT_FLOAT_EQ(h.zmin, c.zmin) << c.mode << " " << c.axis;
        EXPECT_FLOAT_EQ(h.zmax, c.zmax) << c.mode << " " << c.axis;
        EXPECT_EQ(h.w, 4);
    }
    // The cells move with the extents.
    map->loadColMap();
    map->setEditTransform(v, 0, 1, 0.5f);  // x - 1
    EXPECT_TRUE(map->testColPt(vector3(-0.75f, 0.0f, 0.25f)));
    EXPECT_FALSE(map->testColPt(vector3(0.25f, 0.0f, 0.25f)));
    // Saved and loaded again, the move stays.
    map->saveColMap();
    map->loadColMap();
    EXPECT_EQ(map->getHeader().xmin, -1.0f);
}

// Edits that a failed save leaves in memory are told at the end of the
// session (takeUnsavedEdits, the script command "takeunsavededits") unless a
// later save writes them; a map dropped with such edits is told too, with a
// log line when it goes.  Nothing is told without edits, without a failed
// save, or when the same map is loaded again (the user throws the edits
// away); what is told once is not told again.
TEST_F(ColMapTest, EditsThatAFailedSaveLeftAreToldAtTheEnd) {
    const vector3 at(0.25f, 0.0f, 0.75f);
    enum Fault { None, Cells, Header };
    struct Case {
        const char* what;
        bool editBefore;        // an edit before the save
        Fault fault;            // what the save cannot replace
        bool editAfter;         // an edit after it
        const char* then;       // "save": a save that works; "reload", "delete", "other": the map goes
        const char* told;       // what the end tells begins so; null: nothing
    };
    const Case cases[] = {
        {"an edit, the cells not saved", true, Cells, false, "", "The collision map's edits were not saved: "},
        {"an edit, the extents not saved", true, Header, false, "", "The collision map's edits were saved only in part: "},
        {"an edit after the failed save", false, Cells, true, "", "The collision map's edits were not saved: "},
        {"no edit", false, Cells, false, "", nullptr},
        {"a save that worked", true, None, false, "", nullptr},
        {"saved after the failure", true, Cells, false, "save", nullptr},
        {"loaded again", true, Cells, false, "reload", nullptr},
        {"deleted with the map", true, Cells, false, "delete", "The collision map's edits were not saved: "},
        {"another map loaded", true, Cells, false, "other", "The collision map's edits were not saved: "},
    };
    save(editMap(), "other");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(editMap(), "edits");
        map->setEditEnable(true);
        map->setVisualize(true);
        const std::string base = dir + "/edits";
        if (c.editBefore) map->setEditCursor(at, true, false, false);
        if (c.fault != None) {
            const std::string file = base + (c.fault == Cells ? ".cmb" : ".cmi");
            fs::remove(file);
            fs::create_directory(file);
        }
        std::string failure;
        EXPECT_EQ(map->saveColMap(&failure), c.fault == None);
        if (c.editAfter) map->setEditCursor(at, true, false, false);
        for (const char* f : {".cmb", ".cmi"}) {
            if (fs::is_directory(base + f)) fs::remove(base + f);
        }
        LogCapture log;
        const std::string then = c.then;
        if (then == "save") {
            EXPECT_TRUE(map->saveColMap());
        }
        if (then == "reload") map->loadColMap();
        if (then == "delete") run("/sys/servers/colmap.deletemap");
        if (then == "other") map->loadColMap((dir + "/other").c_str());
        const bool dropped = then == "delete" || then == "other";
        EXPECT_EQ(log.contains("rwColMap: The collision map's edits were not saved"), dropped) << log.text();
        const std::string told = run("/sys/servers/colmap.takeunsavededits");
        if (c.told) {
            EXPECT_EQ(told.rfind(c.told, 0), 0u) << told;
            EXPECT_NE(told.find(base + ".cmb"), std::string::npos) << told;
        } else {
            EXPECT_EQ(told, "");
        }
        EXPECT_EQ(map->takeUnsavedEdits(), "") << "told twice";
        map->deleteColMap();
        EXPECT_EQ(map->takeUnsavedEdits(), "") << "told again when the map went";
    }
}

// ---- drawing --------------------------------------------------------------

class DrawTest : public ColMapTest {
protected:
    void SetUp() override {
        ColMapTest::SetUp();
        gfx = static_cast<nGfxServer*>(kernel->New("nnullgfxserver", "/sys/servers/gfx", "nroot"));
        gfx->SetRecording(true);
        gfx->ClearCalls();
    }
    void place(const matrix44& m) {
        matrix44 b = m;
        float lin = 0.0f, ang = 0.0f;
        map->checkForCollision(b, lin, ang);
    }
    nGfxServer* gfx = nullptr;
};

bool sameColor(const vector4& c, float r, float g, float b, float a) {
    return std::fabs(c.x - r) < 1e-6 && std::fabs(c.y - g) < 1e-6 && std::fabs(c.z - b) < 1e-6 &&
           std::fabs(c.w - a) < 1e-6;
}

TEST_F(DrawTest, ProbeFootprintAndCellsAsPoints) {
    MapFixture fixture(40, 40, -10.0f, 10.0f, -10.0f, 10.0f);  // sub-cells of 0.125 ft
    // The sub-cell under footprint point 0 (front-left corner) and two more
    // far from the probe points.
    fixture.block(-1.0f + 0.03f, -2.5f + 0.04f);
    fixture.block(6.06f, 6.06f);
    fixture.block(-8.0f, 9.0f);
    load(fixture);
    matrix44 view;
    view.m[3][0] = 5.0f;

    // Drawing off: no call at all.
    map->render_colmap(gfx, view);
    EXPECT_TRUE(gfx->GetCalls().empty());

    map->setVisualize(true);
    map->setVisHeight(3.0f);
    // A stop leaves the footprint where the chair was tested (coming from
    // a free place 0.3 ft behind).
    map->setSkill(2);
    map->resetResultMatrix(body(0.03f, 0.34f));
    place(body(0.03f, 0.04f));
    gfx->ClearCalls();
    map->render_colmap(gfx, view);
    std::vector<nGfxPrim> prims = gfx->GetPrims();
    ASSERT_EQ(prims.size(), 1u);
    const nGfxPrim& p = prims[0];
    EXPECT_EQ(p.type, N_PTYPE_POINT_LIST);
    EXPECT_EQ(p.pointSize, 10.0f);
    EXPECT_FALSE(p.lighting);
    EXPECT_FALSE(p.texturing);
    EXPECT_EQ(p.modelView, view);
    ASSERT_EQ(p.vertices.size(), 80u + 40u + 20u + 3u);
    // Probe points: ray 0 far (blue), ray 1 far then near (orange), ray 40
    // far (cyan), ray 41 near (magenta).
    EXPECT_TRUE(sameColor(p.vertices[0].color, 0, 0, 1, 0.6f));
    EXPECT_TRUE(sameColor(p.vertices[2].color, 1, 0.8f, 0, 0.6f));
    EXPECT_TRUE(sameColor(p.vertices[60].color, 0, 1, 1, 0.6f));
    EXPECT_TRUE(sameColor(p.vertices[62].color, 1, 0, 1, 0.6f));
    // Footprint: point 0 blocked (red), point 1 free (yellow), neighbours
    // green.
    EXPECT_TRUE(sameColor(p.vertices[120].color, 1, 0, 0, 0.6f));
    EXPECT_TRUE(sameColor(p.vertices[121].color, 1, 1, 0, 0.6f));
    EXPECT_TRUE(sameColor(p.vertices[132].color, 0.4f, 1, 0.4f, 0.6f));
    EXPECT_NEAR(p.vertices[120].coord.x, -0.97f, 1e-5);
    // Everything at the drawing height, cells 0.1 ft below it.
    for (size_t i = 0; i < 140; ++i) EXPECT_EQ(p.vertices[i].coord.y, 3.0f);
    for (size_t i = 140; i < p.vertices.size(); ++i) {
        EXPECT_FLOAT_EQ(p.vertices[i].coord.y, 2.9f);
        EXPECT_TRUE(sameColor(p.vertices[i].color, 0.5f, 0.5f, 0.7f, 0.4f));
    }
    // A cell point sits at its sub-cell's centre.
    bool found = false;
    for (size_t i = 140; i < p.vertices.size(); ++i)
        if (std::fabs(p.vertices[i].coord.x - 6.0625f) < 1e-4 && std::fabs(p.vertices[i].coord.z - 6.0625f) < 1e-4)
            found = true;
    EXPECT_TRUE(found);
    // The render states afterwards.
    EXPECT_EQ(gfx->GetState(N_RS_LIGHTING), 0);
    EXPECT_EQ(gfx->GetState(N_RS_TEXTUREENABLE), 1);
}

TEST_F(DrawTest, OnlyCellsNearTheChair) {
    // A row of 200 cells of 1 ft; the chair in cell 10 sees cells 0 .. 85.
    MapFixture fixture(200, 1, 0.0f, 200.0f, 0.0f, 1.0f);
    for (float x : {0.1f, 84.9f, 85.1f, 86.1f, 150.0f}) fixture.block(x, 0.1f);
    load(fixture);
    map->setVisualize(true);
    map->setEditEnable(true);  // cells only, no probe or footprint
    map->resetResultMatrix(body(10.5f, 0.5f));
    map->render_colmap(gfx, matrix44());
    std::vector<nGfxPrim> prims = gfx->GetPrims();
    ASSERT_EQ(prims.size(), 2u);
    EXPECT_EQ(prims[0].vertices.size(), 3u);
    // Near the right end, clamped to the map.
    gfx->ClearCalls();
    map->resetResultMatrix(body(500.0f, 0.5f));
    map->render_colmap(gfx, matrix44());
    EXPECT_EQ(gfx->GetPrims()[0].vertices.size(), 1u) << "cells 124 .. 199 hold one blocked sub-cell";
}

TEST_F(DrawTest, EditCursor) {
    load(editMap());
    map->setVisualize(true);
    map->setEditEnable(true);
    map->setVisHeight(2.0f);
    map->setEditCursor(vector3(3.0f, 0.0f, 5.0f), false, false, false);
    map->render_colmap(gfx, matrix44());
    std::vector<nGfxPrim> prims = gfx->GetPrims();
    ASSERT_EQ(prims.size(), 2u);
    EXPECT_EQ(prims[0].type, N_PTYPE_POINT_LIST);
    EXPECT_TRUE(prims[0].vertices.empty()) << "no blocked cells, no probe while editing";
    const nGfxPrim& lines = prims[1];
    EXPECT_EQ(lines.type, N_PTYPE_LINE_LIST);
    ASSERT_EQ(lines.vertices.size(), 12u);
    EXPECT_EQ(lines.vertices[1].coord, vector3(3.0f, 4.0f, 5.0f));
    EXPECT_TRUE(sameColor(lines.vertices[1].color, 1, 1, 0.5f, 1));
    EXPECT_EQ(lines.vertices[3].coord, vector3(3.0f, 1.0f, 5.0f));
    EXPECT_TRUE(sameColor(lines.vertices[3].color, 0, 0, 0, 1));
    // A sub-cell square (half-width 2 ft / 8), red.
    float minx = 1e9f, maxx = -1e9f;
    for (size_t i = 4; i < 12; ++i) {
        EXPECT_TRUE(sameColor(lines.vertices[i].color, 1, 0, 0, 1));
        EXPECT_EQ(lines.vertices[i].coord.y, 2.0f);
        minx = std::min(minx, lines.vertices[i].coord.x);
        maxx = std::max(maxx, lines.vertices[i].coord.x);
    }
    EXPECT_FLOAT_EQ(maxx - minx, 0.5f);
    // Whole-cell mode: a cell square.
    gfx->ClearCalls();
    map->setEditCursor(vector3(3.0f, 0.0f, 5.0f), false, false, true);
    map->render_colmap(gfx, matrix44());
    prims = gfx->GetPrims();
    ASSERT_EQ(prims.size(), 2u);
    minx = 1e9f;
    maxx = -1e9f;
    for (size_t i = 4; i < 12; ++i) {
        minx = std::min(minx, prims[1].vertices[i].coord.x);
        maxx = std::max(maxx, prims[1].vertices[i].coord.x);
    }
    EXPECT_FLOAT_EQ(maxx - minx, 2.0f);
}

}  // namespace
