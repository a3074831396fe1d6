// The collision-map editor driven through the avatar's tick on a real map:
// the cursor follows the mouse, the edit buttons set and clear sub-cells
// and whole cells, the map moves and stretches, and a save writes only the
// bits that were edited.

#include <filesystem>
#include <functional>
#include <memory>

#include "avatartest.h"
#include "rwcolmap.h"
#include "rwcolmapfile.h"
#include "test/ntestsupport.h"

namespace {

class EditTest : public AvatarTest {
protected:
    void SetUp() override {
        AvatarTest::SetUp();
        // 16 x 16 ft, one foot per sub-cell (4 x 4 cells), blocked around
        // the border only.
        std::string pic = "extent -8 8 -8 8\n";
        for (int row = 0; row < 16; ++row)
            pic += (row == 0 || row == 15) ? std::string(16, '#') + "\n" : "#" + std::string(14, '.') + "#\n";
        name = tmp.file("edit");
        writeColMapPicture(pic, name);
        if (HasFatalFailure()) return;
        original = ntest::readFile(name + ".cmb");
        colmap = static_cast<rwColMap*>(kernel->New("rwcolmap", "/sys/servers/colmap", "nroot"));
        colmap->loadColMap(name.c_str());
        ASSERT_TRUE(colmap->isLoaded());
        colmap->setVisualize(true);
        makeAvatar();
        avatar->SetLinks(nullptr);
        avatar->CreateVariables();
        const std::pair<const char*, const char*> keys[] = {
            {"keyb0:f9.down", "cmedit_enable_toggle"}, {"keyb0:f7.down", "cmedit_save"},
            {"keyb0:j.pressed", "cmedit_mbl"},         {"keyb0:k.pressed", "cmedit_mbr"},
            {"keyb0:l.pressed", "cmedit_mbm"},         {"keyb0:1.pressed", "cmedit_t1"},
            {"keyb0:4.pressed", "cmedit_s1"},          {"keyb0:c.down", "cmedit_drawmode_toggle"},
            {"keyb0:equal.pressed", "cmedit_vis_higher"}, {"keyb0:minus.pressed", "cmedit_vis_lower"},
            {"keyb0:r.pressed", "cmedit_reset"},
        };
        for (auto& [in, button] : keys) map(in, button);
        press(N_KEY_F1 + 8);  // f9: editing on
        ASSERT_TRUE(avatar->IsEditMode());
        ASSERT_TRUE(colmap->getEditEnable());
    }
    static int letter(char c) { return N_KEY_A + (c - 'a'); }
    // One tick with the key held.
    void press(int key) {
        keyDown(key);
        avatar->Tick();
        keyUp(key);
    }
    // One tick with the mouse moved (dx, dy) from the window's centre.
    void mouse(int dx, int dy) {
        input->PutMouseMove(320 + dx, 240 + dy, 0.5f, 0.5f);
        avatar->Tick();
    }
    bool blocked(float x, float z) { return colmap->testColPt(vector3(x, 0.0f, z)); }

    ntest::TempDir tmp{"rwedit"};
    std::string name, original;
    rwColMap* colmap = nullptr;
};

TEST_F(EditTest, SubCellAndWholeCellEditsSaveOnlyThoseBits) {
    // The look-at is the chair's origin and the camera sits on it: the
    // cursor moves s = |cursor| + 2 times a thousandth of the mouse.
    mouse(1250, 0);  // s = 2: x = 2.5
    EXPECT_NEAR(colmap->getEditCursor().x, 2.5f, 1e-4);
    press(letter('j'));
    EXPECT_TRUE(blocked(2.5f, 0.5f));
    EXPECT_FALSE(blocked(3.5f, 0.5f));
    EXPECT_FALSE(blocked(2.5f, 1.5f));

    // Whole cells: the cell x -4 .. 0, z 0 .. 4.
    press(letter('c'));
    mouse(-1000, 0);  // s = 4.5: x = 2.5 - 4.5 = -2
    EXPECT_NEAR(colmap->getEditCursor().x, -2.0f, 1e-4);
    EXPECT_TRUE(colmap->getWholeCell());
    press(letter('j'));
    for (float x : {-3.5f, -0.5f})
        for (float z : {0.5f, 3.5f}) EXPECT_TRUE(blocked(x, z)) << x << " " << z;
    EXPECT_FALSE(blocked(-4.5f, 0.5f));

    press(N_KEY_F1 + 6);  // f7: save
    const std::string saved = ntest::readFile(name + ".cmb");
    ASSERT_EQ(saved.size(), original.size());
    std::vector<uint16_t> diff;
    for (size_t i = 0; i + 1 < saved.size(); i += 2) {
        uint16_t a = (uint8_t)original[i] | (uint16_t)((uint8_t)original[i + 1] << 8);
        uint16_t b = (uint8_t)saved[i] | (uint16_t)((uint8_t)saved[i + 1] << 8);
        if (a != b) diff.push_back((uint16_t)(a ^ b));
    }
    std::sort(diff.begin(), diff.end());
    // One word with one bit, one word with all sixteen.
    ASSERT_EQ(diff.size(), 2u);
    EXPECT_EQ(__builtin_popcount(diff[0]), 1);
    EXPECT_EQ(diff[1], 0xFFFF);

    // The right edit button clears the whole cell again.
    press(letter('k'));
    EXPECT_FALSE(blocked(-3.5f, 0.5f));
    EXPECT_FALSE(blocked(-0.5f, 3.5f));
}

TEST_F(EditTest, AMoveKeyWithAnEditButtonMovesTheMapAlongItsAxis) {
    const rwColMapHeader before = colmap->getHeader();
    // t1 with the right edit button: x only, factor 0.05; s = 2.
    keyDown(letter('k'));
    keyDown((N_KEY_0 + 1));
    mouse(100, 0);
    keyUp((N_KEY_0 + 1));
    keyUp(letter('k'));
    rwColMapHeader after = colmap->getHeader();
    const float shift = 0.001f * 100.0f * 2.0f * 0.05f;
    EXPECT_NEAR(after.xmin, before.xmin + shift, 1e-5);
    EXPECT_NEAR(after.xmax, before.xmax + shift, 1e-5);
    EXPECT_EQ(after.zmin, before.zmin);
    EXPECT_EQ(after.zmax, before.zmax);
    // The transform tick edits no cell.
    EXPECT_EQ(ntest::readFile(name + ".cmb"), original);

    // s1 with the middle button stretches z: zmin grows, zmax shrinks by
    // 0.2 * 0.001 * dy * s.
    keyDown(letter('l'));
    keyDown((N_KEY_0 + 4));
    mouse(0, 50);
    keyUp((N_KEY_0 + 4));
    keyUp(letter('l'));
    rwColMapHeader stretched = colmap->getHeader();
    const float s = (colmap->getEditCursor()).len() + 2.0f;
    EXPECT_NEAR(stretched.zmin - after.zmin, -(stretched.zmax - after.zmax), 1e-5);
    EXPECT_GT(s, 0.0f);
    EXPECT_NE(stretched.zmin, after.zmin);
    EXPECT_EQ(stretched.xmin, after.xmin);
}

TEST_F(EditTest, WhileTheChairMovesTheCursorSitsOnTheLookAtPointAndNothingIsEdited) {
    matrix44 look;
    look.set_translation(vector3(3.0f, 0.0f, -2.0f));
    avatar->SetLookMatrices(look, look);
    avatar->SetVelocities(0.5f, 0.0f);
    keyDown(letter('j'));
    mouse(500, 0);
    keyUp(letter('j'));
    const vector3 c = colmap->getEditCursor();
    EXPECT_NEAR(c.x, 3.0f, 1e-3);
    EXPECT_NEAR(c.z, -2.0f, 1e-2);
    EXPECT_FALSE(blocked(3.5f, -1.5f));
    EXPECT_FALSE(blocked(3.5f, -2.5f));
    // The reset key does the same with the chair standing.
    avatar->SetVelocities(0.0f, 0.0f);
    keyDown(letter('r'));
    keyDown(letter('j'));
    mouse(500, 0);
    keyUp(letter('j'));
    keyUp(letter('r'));
    EXPECT_FALSE(blocked(3.5f, -1.5f));
}

// A save (f7) that fails is not only a console line: the next frame (the
// main thread) shows a box that says what was not saved and what the files
// hold; a save that works shows none.
TEST_F(EditTest, ASaveThatFailsIsToldInABoxAtTheNextFrame) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        rlim_t room;          // 0: no limit
        const char* told;     // the box's text begins so; null: no box
    };
    const Case cases[] = {
        {"the cells file cannot be replaced",
         [&] {
             std::filesystem::remove(name + ".cmb");
             std::filesystem::create_directory(name + ".cmb");
         },
         0, "The collision map was not saved: cannot rename ("},
        {"no room on the disk", [&] { std::filesystem::remove(name + ".cmb"); }, 1,
         "The collision map was not saved: cannot write ("},
        {"the header file cannot be replaced",
         [&] {
             std::filesystem::remove(name + ".cmi");
             std::filesystem::create_directory(name + ".cmi");
         },
         0, "The collision map was saved only in part: cannot rename ("},
        {"saved", [&] { std::filesystem::remove(name + ".cmi"); }, 0, nullptr},
    };
    avatar->StartSingleStep();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        ntest::LogCapture log;
        {
            std::unique_ptr<ntest::ScopedFileSizeLimit> limit;
            if (c.room) limit = std::make_unique<ntest::ScopedFileSizeLimit>(c.room);
            press(N_KEY_F1 + 6);  // f7: save
        }
        // Not from the tick's thread: at the next frame.
        EXPECT_FALSE(log.contains("*** Collision map not saved ***")) << log.text();
        avatar->Trigger();
        if (c.told) {
            EXPECT_TRUE(log.contains(std::string("*** Collision map not saved *** [error]\n") + c.told)) << log.text();
        } else {
            EXPECT_FALSE(log.contains("*** Collision map not saved ***")) << log.text();
            EXPECT_EQ(ntest::readFile(name + ".cmb"), original);
        }
        // Told once.
        log.clear();
        avatar->Trigger();
        EXPECT_FALSE(log.contains("*** Collision map not saved ***")) << log.text();
    }
}

TEST_F(EditTest, TheDrawingHeightStepsByTwoHundredthsOfAFoot) {
    press(N_KEY_EQUAL);
    press(N_KEY_EQUAL);
    EXPECT_NEAR(colmap->getVisHeight(), 2.54f, 1e-5);
    press(N_KEY_MINUS);
    EXPECT_NEAR(colmap->getVisHeight(), 2.52f, 1e-5);
}

}  // namespace
