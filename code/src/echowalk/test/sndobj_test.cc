// Sound objects and their loader: names, the browser's rows and scrolling,
// the play delay, the ring, the highlight and the types the loader refuses.

#include "ewtest.h"
#include "gfx/ngfxserver.h"
#include "scene/nscenegraph2.h"
#include "scene/nshadernode.h"

using namespace ewtest;

namespace {

// Drives the sound object loader through script commands and direct calls, then reads the results
// back from the kernel's name tree. The fixture creates one loader, and its helpers turn the
// browser's children into "Type@row" strings and stand in for the two scroll buttons. Scrolling is
// a request followed by a render: nextRow and prevRow ask, and render moves the rows. Playing also
// waits for frames, so the last test steps the clock by hand and inspects what each frame drew.
class SndObjTest : public EwTest {
protected:
    void SetUp() override {
        EwTest::SetUp();
        loader = make<ewSndObjLoader>("ewsndobjloader", "/sys/ew/sol");
    }
    n3DNode* node(const std::string& path) { return static_cast<n3DNode*>(kernel->Lookup(path.c_str())); }
    // The browse objects as "Type@row" by their place, in child order.
    std::vector<std::string> browseRows() {
        std::vector<std::string> out;
        nRoot* b = kernel->Lookup("/usr/share/browser/sndobj");
        // A missing browser node gives an empty list, so a caller's size check fails instead of a
        // null being followed.
        for (nRoot* c = b ? b->GetHead() : nullptr; c; c = c->GetSucc()) {
            auto* n = static_cast<ewSndObj*>(c);
            // Rows lie 3 units apart in z, starting at -4.5: z = -4.5 gives 0, z = -1.5 gives 1
            // and z = 4.5 gives 3. Rounding absorbs small float errors.
            int row = (int)std::lround((n->GetT().z + 4.5f) / 3.0f);
            out.push_back(n->getObjectTypeName() + "@" + std::to_string(row));
        }
        return out;
    }
    void buttons() {
        run("new n3dnode /usr/share/gui/sol_prev_btn");
        run("new n3dnode /usr/share/gui/sol_next_btn");
        // Reading an unset Tcl variable is an error, so a button can be asked about only after its
        // show or hide has run once.
        run("proc shown {w} { return [set ::shown($w)] }");
        // Widgets that note what they were told.
        for (const char* b : {"sol_prev_btn", "sol_next_btn"}) {
            // The procs bear the full names of the widget's show and hide commands, so calling
            // those on the widget path lands here and leaves 1 or 0 in ::shown.
            run(std::string("proc /usr/share/gui/") + b + "/widget.show {} { set ::shown(" + b + ") 1 }");
            run(std::string("proc /usr/share/gui/") + b + "/widget.hide {} { set ::shown(" + b + ") 0 }");
            run(std::string("new n3dnode /usr/share/gui/") + b + "/widget");
        }
    }
    // Sits at the path the script calls use, so loader->load and "/sys/ew/sol.load" reach the same
    // object.
    ewSndObjLoader* loader = nullptr;
};

TEST_F(SndObjTest, NamesCountUpPerTypeAndObjectsStartSilentAndHidden) {
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back(run("/sys/ew/sol.load Cricket"));
    EXPECT_EQ(names[0], "/usr/local/scene/sndobj/Cricket_00");
    EXPECT_EQ(names[1], "/usr/local/scene/sndobj/Cricket_01");
    EXPECT_EQ(names[2], "/usr/local/scene/sndobj/Cricket_02");
    EXPECT_EQ(names[9], "/usr/local/scene/sndobj/Cricket_09");
    EXPECT_EQ(names[11], "/usr/local/scene/sndobj/Cricket_11");
    EXPECT_EQ(collMgr->getHierarchies(collMgr->getContext("gui_pick")).size(), 12u);
    // A freed name is taken again.
    kernel->Lookup(names[1].c_str())->Release();
    // The lowest free number is used, not the next one: with 00 and 02 to 11 still taken, the new
    // object becomes Cricket_01.
    EXPECT_EQ(loader->load("Cricket", false), names[1]);

    auto* obj = static_cast<ewSndObj*>(kernel->Lookup(names[0].c_str()));
    EXPECT_EQ(obj->getObjectTypeName(), "Cricket");
    EXPECT_FALSE(obj->GetActive());
    EXPECT_FALSE(node(names[0] + "/sndpos")->GetActive()) << "silent until set playing";
    // Loading must leave the current directory at home. The substr drops the last character of the
    // mangled path, its closing separator, before comparing.
    EXPECT_EQ(files->GetCwd(), files->ManglePath("home:").substr(0, files->ManglePath("home:").size() - 1));
}

TEST_F(SndObjTest, TypesThatNameNoTypeFolderAreRefused) {
    // A folder beside sndobj, with a load script of its own, gives the escaping names something
    // real to hit: both "../secret" and "Cricket/../../secret" lead to it.
    std::filesystem::create_directories(own.file("secret"));
    ntest::writeFile(own.file("secret/load.tcl"), "set ::ran 1\n");
    // Set beforehand so that the variable can be read at the end; it would be 1 if the script in
    // secret had run.
    run("set ran 0");
    for (const char* bad : {"../secret", "..", ".", "", "Cricket/../../secret", "Nothing", "a\\b", ".hidden"}) {
        EXPECT_EQ(loader->load(bad, false), "") << bad;
    }
    EXPECT_EQ(run("set ran"), "0");
    // A refusal must also leave no half-made node behind in the scene.
    EXPECT_EQ(kernel->Lookup("/usr/local/scene/sndobj")->GetHead(), nullptr);
}

TEST_F(SndObjTest, LoadWithoutPathsOrContexts) {
    loader->setPaths("/usr/share/browser/sndobj", "");
    ntest::LogCapture log;
    EXPECT_EQ(loader->load("Bell", false), "");
    EXPECT_TRUE(log.contains("Error, path must be set with setPaths in ewSndObjLoader\n"));
    loader->setPaths("/usr/share/browser/sndobj", "/usr/local/scene/sndobj");
    // An empty path stops the load, but an empty context is only logged and the object is still
    // made.
    loader->setContexts("browse_pick", "");
    EXPECT_EQ(loader->load("Bell", false), "/usr/local/scene/sndobj/Bell_00") << "goes on without a context";
    EXPECT_TRUE(log.contains("Error, context must be set with setContexts in ewSndObjLoader\n"));
}

TEST_F(SndObjTest, BrowserRowsOfSixAndScrolling) {
    // 14 types and a CVS folder, which does not count.
    for (const char* t : {"Clock", "Dog", "Fan", "Frog", "Gong", "Harp", "Kettle", "Owl", "Rain", "Sea", "Train"})
        soundType(t);
    std::filesystem::create_directories(own.file("sndobj/CVS"));
    buttons();
    loader->loadBrowseObjects();
    std::vector<std::string> rows = browseRows();
    ASSERT_EQ(rows.size(), 14u);
    int perRow[3] = {0, 0, 0};
    // The last character is the row digit. Fourteen objects, six to a row, reach only rows 0 to 2,
    // which the three counters cover.
    for (auto& r : rows) perRow[r.back() - '0']++;
    EXPECT_EQ(perRow[0], 6);
    EXPECT_EQ(perRow[1], 6);
    EXPECT_EQ(perRow[2], 2);
    EXPECT_EQ(rows[0], "Bell@0");
    // The order is alphabetical: Bell, Clock, Cricket, Dog, Drip and Fan fill row 0, so index 6 is
    // Frog, the first of row 1.
    EXPECT_EQ(rows[6], "Frog@1");
    auto* first = static_cast<n3DNode*>(kernel->Lookup("/usr/share/browser/sndobj")->GetHead());
    EXPECT_FLOAT_EQ(first->GetT().x, -7.5f);
    EXPECT_TRUE(first->GetActive());
    EXPECT_TRUE(loader->isAtEnd());
    loader->updateGUI();
    EXPECT_EQ(run("shown sol_next_btn"), "0");
    EXPECT_EQ(run("shown sol_prev_btn"), "0");
    loader->nextRow();
    EXPECT_EQ(loader->getWantedRow(), 0) << "nothing beyond the end";
}

TEST_F(SndObjTest, ScrollingLoadsTheRowComingIntoViewAndDropsTheOneLeaving) {
    // 30 types: five rows, four shown.
    for (int i = 0; i < 27; ++i) soundType("T" + std::to_string(10 + i));
    buttons();
    loader->loadBrowseObjects();
    EXPECT_EQ(browseRows().size(), 24u);
    EXPECT_FALSE(loader->isAtEnd());

    // This only records the wish; the objects move, load and go in render, so the rows are read
    // after it.
    loader->nextRow();
    loader->render();
    std::vector<std::string> rows = browseRows();
    ASSERT_EQ(rows.size(), 24u);
    for (auto& r : rows) EXPECT_NE(r.back(), '4') << "rows 1..4 shift up to 0..3";
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](auto& r) { return r.back() == '3'; }), 6);
    EXPECT_TRUE(loader->isAtEnd());
    EXPECT_EQ(run("shown sol_prev_btn"), "1");
    EXPECT_EQ(run("shown sol_next_btn"), "0");

    loader->prevRow();
    loader->render();
    EXPECT_EQ(browseRows().size(), 24u);
    // Going back drops the bottom row, which leaves 18 children, and the six reloaded ones are
    // appended. Index 18 is therefore the first type of the top row, although it is not the first
    // child.
    EXPECT_EQ(browseRows()[18], "Bell@0") << "the top row is loaded again";
    EXPECT_EQ(run("shown sol_prev_btn"), "0");
    EXPECT_EQ(run("shown sol_next_btn"), "1") << "the last row went out of view: there is more again";

    // Two requests before one render scroll two rows without a gap.
    loader->nextRow();
    loader->nextRow();
    loader->render();
    // With five rows and four in view the first row can be at most 5 - 4 = 1, so the second
    // request has no effect.
    EXPECT_EQ(loader->getFirstRow(), 1) << "only one row was beyond the view";
}

TEST_F(SndObjTest, PlayDelayRingAndHighlight) {
    std::string path = loader->load("Bell", true);
    auto* obj = static_cast<ewSndObj*>(kernel->Lookup(path.c_str()));
    obj->SetActive(true);
    obj->Txyz(2.0f, 0.0f, -3.0f);
    auto* sg = static_cast<nSceneGraph2*>(kernel->Lookup("/sys/servers/sgraph2"));
    auto* ngfx = static_cast<nNullGfxServer*>(gfx);
    // Draws one frame at time t with only this object attached. Clearing the recorded calls first
    // means that GetPrims later shows the last frame alone.
    auto frameAt = [&](double t) {
        time->SetTime(t);
        ngfx->ClearCalls();
        gfx->BeginScene();
        matrix44 view;
        sg->BeginScene(view);
        sg->Attach(obj, 0);
        sg->EndScene(true);
        gfx->EndScene();
    };
    n3DNode* pos = node(path + "/sndpos");
    frameAt(1.0);
    // Asked for at 1.0, so the sound is due at 1.5: the frames at 1.2 and 1.4 must stay silent,
    // and the check for sound comes after two frames past that time.
    obj->setPlaying(true);
    frameAt(1.2);
    EXPECT_FALSE(pos->GetActive());
    EXPECT_FALSE(obj->isPlaying());
    frameAt(1.4);
    EXPECT_FALSE(pos->GetActive());
    frameAt(1.55);
    frameAt(1.56);
    EXPECT_TRUE(pos->GetActive()) << "half a second after the request";
    EXPECT_TRUE(obj->isPlaying());
    frameAt(1.6);
    // The ring: a yellow strip of radius 1.8 around the object at its height.
    auto prims = ngfx->GetPrims();
    ASSERT_FALSE(prims.empty());
    // The ring is taken to be the last primitive drawn in the frame.
    const auto& ring = prims.back();
    EXPECT_EQ(ring.type, N_PTYPE_LINE_STRIP);
    ASSERT_GT(ring.vertices.size(), 30u);
    for (auto& v : ring.vertices) {
        // The object stands at x = 2, z = -3, hence the minus 2 and plus 3 that bring each vertex
        // back to the ring's centre.
        EXPECT_NEAR(std::hypot(v.coord.x - 2.0f, v.coord.z + 3.0f), 1.8f, 1e-4);
        EXPECT_FLOAT_EQ(v.coord.y, 0.0f);
    }
    // A line strip does not close itself, so the first point has to be repeated at the end.
    EXPECT_EQ(ring.vertices.front().coord, ring.vertices.back().coord);
    EXPECT_EQ(ring.vertices.front().color, vector4(1.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_FALSE(ring.lighting);
    EXPECT_FALSE(ring.texturing);

    obj->setPlaying(false);
    frameAt(1.61);
    EXPECT_FALSE(pos->GetActive()) << "stopping takes effect at the next frame";
    EXPECT_FALSE(obj->isPlaying());

    obj->setHighlight(true);
    auto* shader = static_cast<nShaderNode*>(kernel->Lookup((path + "/shader").c_str()));
    // Unlike playing, the highlight is written to the shader at once; no frame runs between the
    // call and this check.
    EXPECT_EQ(shader->GetDesc().constColor, vector4(0.0f, -0.3f, -0.3f, 0.0f));
    EXPECT_TRUE(obj->isHighlighted());
    obj->setHighlight(false);
    EXPECT_EQ(shader->GetDesc().constColor, vector4(0.0f, 0.0f, 0.0f, 0.0f));
}

}  // namespace
