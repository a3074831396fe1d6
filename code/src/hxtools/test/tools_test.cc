// The selection tool over a small world of boxes: what becomes pickable,
// selecting and deselecting with the highlight and the printout, the modes,
// and moving the avatar toward the point clicked.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "colltest.h"
#include "hxcore/hxpickserver.h"
#include "hxtools.h"
#include "scene/nlinknode.h"

namespace {

class ToolsTest : public CollMgrTest {
protected:
    void SetUp() override {
        CollMgrTest::SetUp();
        gfx->SetViewVolume(-0.1f, 0.1f, -0.075f, 0.075f, 0.1f, 9000.0f);
        // Two boxes ahead of a camera at (0, 0, 20) looking along -z: "left"
        // at x = -5 and "right" at x = 5, both at z = 0.
        part("/usr/local/scene/world/left", -5.0f);
        part("/usr/local/scene/world/right", 5.0f);
        viewer.set_translation(vector3(0.0f, 0.0f, 20.0f));
        tools = static_cast<hxTools*>(kernel->New("hxtools", "/sys/servers/tools", "nroot"));
    }
    // Everything under the world pickable, as the avatar does it.
    void makePickable() {
        mgr->setRecursiveHierarchies(false);
        tools->addCollisionObjects(kernel->Lookup("/usr/local/scene/world"));
        mgr->setRecursiveHierarchies(true);
        mgr->trigger();
    }
    // The screen x of a world x on the plane z = 0 (the view is 0.2 wide
    // at the near distance 0.1, so 40 wide at distance 20).
    static float screenX(float x) { return 0.5f + x / 40.0f; }
    void click(float x) { tools->leftMouseClick(viewer, screenX(x), 0.5f); }
    std::string alt(const char* path) { return static_cast<n3DNode*>(kernel->Lookup(path))->GetAltShader(); }

    hxTools* tools = nullptr;
    matrix44 viewer;
    static constexpr const char* L = "/usr/local/scene/world/left";
    static constexpr const char* R = "/usr/local/scene/world/right";
    static constexpr const char* kWire = "/usr/local/matlib/wireshader";
};

TEST_F(ToolsTest, MakesItsServersAndEveryMeshPickable) {
    EXPECT_NE(kernel->Lookup("/sys/servers/pick"), nullptr);
    EXPECT_EQ(kernel->Lookup("/sys/servers/hxcollmgr"), mgr);  // the one that was there
    // A second mesh under one parent registers it again; a link to a 3-D
    // node makes the link's parent pickable whole; a broken link is logged.
    mesh("/usr/local/scene/world/right/mesh2");
    part("/usr/local/scene/lib/model", 0.0f);
    part("/usr/local/scene/lib/model/sub", 1.0f);
    kernel->New("n3dnode", "/usr/local/scene/world/linked", "n3dnode");
    static_cast<nLinkNode*>(kernel->New("nlinknode", "/usr/local/scene/world/linked/to", "n3dnode"))
        ->SetTarget("/usr/local/scene/lib/model");
    static_cast<nLinkNode*>(kernel->New("nlinknode", "/usr/local/scene/world/broken", "n3dnode"))
        ->SetTarget("/nowhere");
    ntest::LogCapture log;
    makePickable();
    EXPECT_TRUE(log.contains("~!~!~!~!  WARNING:  nLinkNode target is not valid!\n"
                             "    /usr/local/scene/world/broken\n    /nowhere\n"));
    std::map<std::string, int> objectsOf;
    for (hxCollHierarchy* h : mgr->getHierarchies(mgr->getContext("pickable"))) {
        EXPECT_EQ(h->getCollClass(), "hxcollobj1exact");
        objectsOf[h->getName()] += (int)h->getObjects().size();
    }
    // right: twice, each the first mesh only; linked: both meshes of the model.
    EXPECT_EQ(objectsOf[L], 1);
    EXPECT_EQ(objectsOf[R], 2);
    EXPECT_EQ(objectsOf["/usr/local/scene/world/linked"], 2);
}

TEST_F(ToolsTest, ALeftClickSelectsHighlightsAndPrintsOnlyWhenTheSelectionChanges) {
    makePickable();
    ntest::LogCapture log;
    click(-5.0f);
    EXPECT_EQ(tools->getSelection(), L);
    EXPECT_EQ(alt(L), kWire);
    EXPECT_EQ(kernel->GetCwd(), kernel->Lookup(L));
    EXPECT_TRUE(log.contains(" \n/usr/local/scene/world/left\nT:  -5.000000  0.000000  0.000000\n"
                             "   n3dnode :  left\n     nmeshnode :  mesh\n"))
        << log.text();

    // The same box again: nothing changes, nothing is printed.
    log.clear();
    click(-5.0f);
    EXPECT_EQ(log.text(), "");

    click(5.0f);
    EXPECT_EQ(tools->getSelection(), R);
    EXPECT_EQ(tools->getPreviousSelection(), L);
    EXPECT_EQ(alt(L), "");
    EXPECT_EQ(alt(R), kWire);

    // Beside both: deselected.
    click(0.0f);
    EXPECT_EQ(tools->getSelection(), "");
    EXPECT_EQ(alt(R), "");
}

TEST_F(ToolsTest, ARightClickDeselectsOrElseStepsTheMode) {
    makePickable();
    click(-5.0f);
    ntest::LogCapture log;
    tools->rightMouseClick();
    EXPECT_EQ(log.text(), "(delesect)\n");
    EXPECT_EQ(tools->getMode(), 0);
    EXPECT_EQ(tools->getSelection(), "");
    EXPECT_EQ(alt(L), "");
    const char* lines[] = {"> sel nShaderNode\n", "> sel nTexArrayNode\n", "> Move Avatar Toward Selection\n",
                           "> sel n3DNode\n"};
    for (int i = 0; i < 4; ++i) {
        log.clear();
        tools->rightMouseClick();
        EXPECT_EQ(log.text(), lines[i]);
        EXPECT_EQ(tools->getMode(), (i + 1) % 4);
    }
}

TEST_F(ToolsTest, ShadersAndTexturesReachedThroughALinkBecomeTheCurrentObject) {
    kernel->New("nshadernode", "/usr/local/matlib/red", "nroot");
    kernel->New("ntexarraynode", "/usr/local/matlib/bricks", "nroot");
    static_cast<nLinkNode*>(kernel->New("nlinknode", "/usr/local/scene/world/left/shader", "n3dnode"))
        ->SetTarget("/usr/local/matlib/red");
    static_cast<nLinkNode*>(kernel->New("nlinknode", "/usr/local/scene/world/left/tex", "n3dnode"))
        ->SetTarget("/usr/local/matlib/bricks");
    makePickable();
    struct Case {
        int rightClicks;  // from mode 0, nothing selected
        const char* cwd;
    };
    const Case cases[] = {{0, L}, {1, "/usr/local/matlib/red"}, {1, "/usr/local/matlib/bricks"}};
    for (const Case& c : cases) {
        for (int i = 0; i < c.rightClicks; ++i) tools->rightMouseClick();
        kernel->SetCwd(kernel->GetRoot());
        ntest::LogCapture log;
        click(-5.0f);
        EXPECT_EQ(kernel->GetCwd()->GetFullName(), c.cwd) << tools->getMode();
        EXPECT_TRUE(log.contains("     nlinknode :  shader\n       nshadernode :  /usr/local/matlib/red\n"))
            << log.text();
        tools->rightMouseClick();  // deselect
    }
}

TEST_F(ToolsTest, ASelectionThatIsNoThreeDNodeIsReportedAndNotHighlighted) {
    kernel->New("nroot", "/usr/local/scene/world/g1", "n3dnode");
    kernel->New("nroot", "/usr/local/scene/world/g1/g2", "n3dnode");
    mesh("/usr/local/scene/world/g1/g2/mesh");  // at the origin
    makePickable();
    ntest::LogCapture log;
    click(0.0f);
    EXPECT_EQ(tools->getSelection(), "/usr/local/scene/world/g1/g2");
    EXPECT_TRUE(log.contains("NON-N3D!  /usr/local/scene/world/g1/g2\n")) << log.text();
    EXPECT_FALSE(log.contains("T:  "));
}

TEST_F(ToolsTest, ALinkThatLeadsBackEndsThePrintout) {
    static_cast<nLinkNode*>(kernel->New("nlinknode", "/usr/local/scene/world/left/loop", "n3dnode"))
        ->SetTarget("/usr/local/scene/world/left");
    makePickable();
    ntest::LogCapture log;
    click(-5.0f);
    EXPECT_TRUE(log.contains("     nlinknode :  loop\n       n3dnode :  /usr/local/scene/world/left\n")) << log.text();
    EXPECT_EQ(tools->getSelection(), L);
}

TEST_F(ToolsTest, InModeThreeEveryClickMovesTheAvatarHalfWayTowardThePoint) {
    auto* avatar = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/share/avatar", "n3dnode"));
    // The chair stands at (0, 0, 10) facing -z; the right box's front face
    // is hit at (5, 0, 1).
    avatar->Txyz(0.0f, 0.0f, 10.0f);
    makePickable();
    for (int i = 0; i < 3; ++i) tools->rightMouseClick();
    ASSERT_EQ(tools->getMode(), 3);
    click(5.0f);
    const vector3 c = static_cast<hxPickServer*>(kernel->Lookup("/sys/servers/pick"))->getPrevContact();
    EXPECT_NEAR(c.z, 1.0f, 1e-3);
    matrix44 m = avatar->GetM();
    const float dist = (vector3(0.0f, 0.0f, 10.0f) - c).len();
    EXPECT_NEAR((m.pos_component() - vector3(0.0f, 0.0f, 10.0f)).len(), dist * 0.5f, 1e-3);
    // Turned toward the point: it lies ahead (-z) of the chair now.
    vector3 ahead = m.z_component() * -1.0f;
    vector3 toPoint = c - m.pos_component();
    EXPECT_GT(ahead.dot(toPoint) / toPoint.len(), 0.99f);
    // The same selection again: it moves once more.
    click(5.0f);
    EXPECT_GT((avatar->GetM().pos_component() - m.pos_component()).len(), 0.5f);

    // A chair whose z axis came out a little long, straight behind the
    // point: the angle's cosine goes beyond 1, and the move stays finite.
    matrix44 a;
    a.m[2][2] = 1.0001f;
    a.set_translation(c + vector3(0.0f, 0.0f, 10.0f));
    avatar->M(a);
    click(5.0f);
    m = avatar->GetM();
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(m.m[r][k])) << r << k;
    EXPECT_NEAR(m.m[3][2], c.z + 5.0f, 1e-2);
}

}  // namespace
