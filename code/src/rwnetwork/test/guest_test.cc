// A guest: its footprint against the own chair, its scene and its talk
// indicator.

#include <cmath>

#include "hxgui/hxwlabel.h"
#include "networktest.h"
#include "rwnguest.h"
#include "scene/n3dnode.h"
#include "scene/nlinknode.h"

namespace {

// A chair matrix at (x, z) whose z axis is (hx, 0, hz) (forward is -z).
matrix44 chairAt(float x, float z, float hx, float hz) { return hxnSmoothedPose::snapMatrix(vector3(x, 0, z), vector3(hx, 0, hz)); }

// Each row sets one guest pose against the own chair and expects a code with a push: 2 for a hit
// on the own chair's front, 1 on its side, 3 on its rear, 0 for none. The footprint test below
// uses the same codes for its sides.
TEST(GuestCollision, Table) {
    struct Case {
        const char* what;
        matrix44 own;
        float gx, gz, ghx, ghz;  // the guest's pose
        int code;
        // The two are pushed apart along the line between their centre points, the guest twice as
        // far as the own chair: 0.0875 against 0.175. One check only eases the overlap: 3.0
        // becomes 3.2625, still less than two front radii of 1.75.
        float ownDx, ownDz, guestDx, guestDz;  // the push
    };
    // The own chair at the origin facing -z; both centre offsets -0.75, so
    // the own centre point is (0, 0, -0.75).
    const matrix44 own = chairAt(0, 0, 0, 1);
    // In the first row the guest stands at z = -4.5 with its z axis along -z, so its centre is at
    // -4.5 + 0.75 = -3.75, which is 3.0 from the own centre at -0.75. In the last row both centres
    // coincide: there is no direction to push in, and the code is 0.
    const Case cases[] = {
        {"straight ahead, 3.0 apart, facing the chair", own, 0, -4.5f, 0, -1, 2, 0, 0.0875f, 0, -0.175f},
        {"at the side, same way, 1.5 apart", own, 1.5f, 0, 0, 1, 1, -0.05f, 0, 0.1f, 0},
        {"behind, 3.0 apart, facing away", own, 0, 1.5f, 0, -1, 3, 0, -0.0875f, 0, 0.175f},
        {"far ahead", own, 0, -20.0f, 0, 1, 0, 0, 0, 0, 0},
        {"exactly on the own centre", own, 0, 0, 0, 1, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rwnGuest g;
        g.setID(5);
        // checkForCollision moves the matrix it is given, so it gets a copy and the row's own pose
        // stays as the reference for the push.
        matrix44 body = c.own;
        EXPECT_EQ(g.checkForCollision(body, -0.75f), 0) << "an inactive guest never collides";
        g.update(vector3(c.gx, 0, c.gz), vector3(c.ghx, 0, c.ghz));
        // Taken after update and before the check, so that the difference below is the push alone
        // and not the step to the pose.
        const matrix44 before = g.getMatrix();
        EXPECT_EQ(g.checkForCollision(body, -0.75f), c.code);
        EXPECT_NEAR(body.m[3][0] - c.own.m[3][0], c.ownDx, 1e-5f);
        EXPECT_NEAR(body.m[3][2] - c.own.m[3][2], c.ownDz, 1e-5f);
        const matrix44 after = g.getMatrix();
        EXPECT_NEAR(after.m[3][0] - before.m[3][0], c.guestDx, 1e-5f);
        EXPECT_NEAR(after.m[3][2] - before.m[3][2], c.guestDz, 1e-5f);
        EXPECT_EQ(body.m[3][1], 0.0f);
    }
}

TEST(GuestCollision, FootprintRadiiAndSides) {
    const matrix44 m = chairAt(0, 0, 0, 1);  // faces (0, 0, -1)
    struct Case {
        double angle;  // from the facing direction, turning toward +x
        double radius;
        int side;
    };
    // The radius runs from the centre to the edge of a box 1.0 to each side and 1.75 to front and
    // rear, so its corner lies at atan(1 / 1.75), about 0.52. The side code does not change at the
    // corner: 0.6 already meets the side edge, 1 / sin(0.6) = 1.77, yet still counts as front,
    // while 0.71 counts as side. The rear has the same kind of margin between 2.49 and 2.55.
    const Case cases[] = {
        {0.0, 1.75, 2},         {0.5, 1.75 / std::cos(0.5), 2}, {0.6, 1.0 / std::sin(0.6), 2},
        {0.71, 1.0 / std::sin(0.71), 1}, {M_PI / 2, 1.0, 1},         {2.49, 1.0 / std::sin(2.49), 1},
        {2.55, 1.0 / std::sin(2.55), 3}, {2.7, -1.75 / std::cos(2.7), 3}, {M_PI, 1.75, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        // 0 is no side's code, so a call that left side unset would fail the row.
        int side = 0;
        const vector3 d((float)std::sin(c.angle), 0, (float)-std::cos(c.angle));
        EXPECT_NEAR(rwnGuest::footprint(d, m, side), c.radius, 1e-5);
        EXPECT_EQ(side, c.side);
    }
}

TEST(GuestCollision, TheGhostNeverCollides) {
    rwnGuest g;
    g.setID(rwnGuest::GhostId);
    // This pose overlaps the own chair, so the 0 below comes from the id and not from the
    // distance.
    g.update(vector3(0, 0, -0.75f), vector3(0, 0, 1));
    matrix44 body = chairAt(0, 0, 0, 1);
    EXPECT_EQ(g.checkForCollision(body, -0.75f), 0);
    EXPECT_EQ(g.getDistFromAvatar(), 0.0f);
}

TEST(GuestAttributes, TypeColourNameAndTheGhost) {
    rwnGuest g;
    g.setID(3);
    g.setAttributes("chair", "violet", "female");
    EXPECT_EQ(g.getAttrString(), "chair violet female");
    // A colour ends up as the argument of a script command, so text that is no known colour is
    // replaced by "unknown" instead of being kept.
    g.setAttributes("chair", "set_diffuse_by_name; exit", "male");
    EXPECT_EQ(g.getAvatarColor(), "unknown");
    g.setName(std::string(600, 'n').c_str());
    EXPECT_EQ(g.getName().size(), 511u);
    rwnGuest ghost;
    ghost.setID(100);
    ghost.setAttributes("chair1", "red", "male");
    EXPECT_EQ(ghost.getAvatarType(), "ghost");
    // The type names a directory below avatars, so it must be a single path component: nothing
    // empty, no separators or colon, no leading dot.
    for (const char* bad : {"", ".", "..", "../chair", "a/b", "a\\b", ".hidden", "c:x"}) EXPECT_FALSE(rwnGuest::isOneName(bad)) << bad;
    EXPECT_TRUE(rwnGuest::isOneName("chair"));
}

using GuestLoadTest = NetworkTest;

TEST_F(GuestLoadTest, LoadBuildsTheModelInItsColourWithTheNameLabel) {
    ntest::LogCapture log;
    rwnGuest g;
    g.setID(12);
    g.setName("Zoë");
    g.setAttributes("chair", "Green", "female");
    g.load(kernel);
    EXPECT_EQ(run("set ::built"), "/usr/local/scene/guests/12");
    EXPECT_EQ(run("set ::diffuse"), "/usr/local/scene/guests/12/matlib/dynamic_color Green");
    auto* node = static_cast<n3DNode*>(kernel->Lookup("/usr/local/scene/guests/12"));
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->GetActive()) << "hidden until its first pose";
    auto* label = static_cast<hxwLabel*>(kernel->Lookup("/usr/local/scene/guests/12/labelnode/flip/label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getText(), "Zoë");
    EXPECT_EQ(label->getColor().g, hxwLabel::Color::Green.toSDL().g);
    EXPECT_EQ(label->getColor().r, hxwLabel::Color::Green.toSDL().r);
    EXPECT_TRUE(log.contains("rwnGuest::load()  ID = 12   name = Zoë\n"));
    EXPECT_TRUE(fs::equivalent(kernel->GetFileServer()->GetCwd(), home.str())) << "back home";

    g.update(vector3(1, 0, 2), vector3(0, 0, 1));
    // update only takes the pose; the scene node is looked at after a frame has been rendered.
    g.render_frame(kernel);
    EXPECT_TRUE(node->GetActive());
    // Drawn at its centre point: 0.75 behind the pose along its own z axis.
    EXPECT_EQ(node->GetM().m[3][2], 2.0f - 0.75f);
}

TEST_F(GuestLoadTest, UnusableOrMissingTypesFallBackToTheShippedChair) {
    // The model a guest falls back to is one the build ships.
    const char* shipped = getenv("HX_HOME");
    ASSERT_TRUE(shipped);
    EXPECT_TRUE(fs::exists(fs::path(shipped) / "avatars" / rwnGuest::FallbackAvatar / "avatar.tcl"))
        << rwnGuest::FallbackAvatar << " is not shipped in home/avatars";
    // "missing" and "Standard" are proper names without a model in the test home. "chair/../chair"
    // would lead to an existing directory and must still fall back, because it is not one name.
    for (const char* type : {"../avatars/chair", "missing", "Standard", "chair/../chair", ".."}) {
        SCOPED_TRACE(type);
        ntest::LogCapture log;
        // The model script and the colour proc append to these lists, so they are emptied to show
        // this row's load alone.
        run("set ::built {}; set ::diffuse {}");
        rwnGuest g;
        g.setID(13);
        g.setName("bob");
        g.setAttributes(type, "[exit 3]", "male");
        g.load(kernel);
        EXPECT_TRUE(log.contains(std::string("rwnGuest::load()   Avatar not found, attempting to load '") +
                                 rwnGuest::FallbackAvatar + "'\n"));
        // Seen: the model was built, with its name label.
        EXPECT_EQ(run("set ::built"), "/usr/local/scene/guests/13");
        auto* label = static_cast<hxwLabel*>(kernel->Lookup("/usr/local/scene/guests/13/labelnode/flip/label"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getText(), "bob");
        EXPECT_EQ(run("set ::diffuse"), "") << "an unknown colour is never passed on";
        // Frees the node path, as the next row loads a guest under the same id.
        g.deleteAvatar(kernel);
    }
    // Without the fallback model either the guest keeps an empty node and
    // no label warning.
    fs::remove_all(home.file("avatars/chair"));
    ntest::LogCapture log;
    rwnGuest g;
    g.setID(14);
    g.setAttributes("missing", "Red", "male");
    g.load(kernel);
    EXPECT_NE(kernel->Lookup("/usr/local/scene/guests/14"), nullptr);
    EXPECT_FALSE(log.contains("Unable to find guest avatar label node"));
}

TEST_F(GuestLoadTest, TheTalkIndicatorShowsTalkingFor21FramesThenInRange) {
    rwnGuest g;
    g.setID(15);
    g.setHasVoice(true);
    g.setAttributes("chair", "Red", "male");
    g.load(kernel);
    const std::string path = "/usr/local/scene/guests/15";
    auto* talk = static_cast<n3DNode*>(kernel->Lookup((path + "/labelnode/talk").c_str()));
    auto* link = static_cast<nLinkNode*>(kernel->Lookup((path + "/labelnode/talk/texmap").c_str()));
    ASSERT_NE(talk, nullptr);
    ASSERT_NE(link, nullptr);
    // Set before talking starts, so that the indicator has the in-range state to fall back to once
    // talking runs out.
    g.setTalkInRange(true);
    g.setTalking();
    std::vector<std::string> targets;
    for (int frame = 0; frame < 25; ++frame) {
        g.render_frame(kernel);
        targets.push_back(link->GetTarget());
    }
    EXPECT_TRUE(talk->GetActive());
    // One setTalking call lasts for frames 0 to 20, which makes 21; frames 21 to 24 then show the
    // in-range map.
    for (int frame = 0; frame <= 20; ++frame) EXPECT_EQ(targets[frame], path + "/matlib/talking_map") << frame;
    for (int frame = 21; frame < 25; ++frame) EXPECT_EQ(targets[frame], path + "/matlib/inrange_map") << frame;
    g.setTalkInRange(false);
    g.render_frame(kernel);
    EXPECT_FALSE(talk->GetActive());
}

}  // namespace
