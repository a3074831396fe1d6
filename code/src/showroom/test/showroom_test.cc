// Showroom's render handler: switching scenes and cameras between frames,
// going back, and switches that cannot be made.

#include "looptest.h"
#include "showroom/srrenderhandler.h"
#include "test/ntestsupport.h"

using namespace looptest;

namespace {

// Fixture that drives the handler one iteration at a time, so a test can place requests exactly
// between two frames.
class ShowroomTest : public LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        sr = make<srRenderHandler>("srrenderhandler", "/observer");
        sr->StartSingleStep();
    }
    // One iteration; the scene tree the frame attached.
    std::string frame() {
        // Cleared first so that a frame which attaches no scene returns "nothing" and not the
        // scene of the frame before.
        sg->lastAttached = nullptr;
        EXPECT_TRUE(sr->RenderSingleStep());
        return sg->lastAttached ? sg->lastAttached->GetFullName() : std::string("nothing");
    }
    void sceneAtUsrScene() {
        make<n3DNode>("n3dnode", "/usr/scene");
        make<n3DNode>("n3dnode", "/usr/scene/camera");
    }

    srRenderHandler* sr = nullptr;
};

TEST_F(ShowroomTest, StartsOnUsrSceneWithoutGrid) {
    EXPECT_EQ(sr->GetScenePath(), "/usr/scene");
    EXPECT_EQ(sr->GetCameraPath(), "/usr/scene/camera");
    EXPECT_FALSE(sr->GetGrid());
    EXPECT_TRUE(sr->IsA("hxrenderhandler"));
    sceneAtUsrScene();
    EXPECT_EQ(frame(), "/usr/scene");
    EXPECT_EQ(gfx->CountCalls("Begin 3"), 0) << "no floor grid";
}

TEST_F(ShowroomTest, AThenBThenResetTwiceShowsAEachTime) {
    sr->setScene("/usr/scenes/a");
    EXPECT_EQ(frame(), "/usr/scenes/a");
    EXPECT_EQ(sr->GetCameraPath(), "/usr/scenes/a/camera");
    sr->setScene("/usr/scenes/b");
    EXPECT_EQ(frame(), "/usr/scenes/b");
    sr->resetScene();
    EXPECT_EQ(frame(), "/usr/scenes/a");
    EXPECT_EQ(sr->GetCameraPath(), "/usr/scenes/a/camera");
    // The first reset did not make b the scene to go back to, so a second one leads to a again
    // instead of swapping the two.
    sr->resetScene();
    EXPECT_EQ(frame(), "/usr/scenes/a") << "the previous scene stays a, never back to /usr/scene";
}

TEST_F(ShowroomTest, TwoSwitchesBeforeOneFrameOnlyTheSecondIsMade) {
    sceneAtUsrScene();
    sr->setScene("/usr/scenes/a");
    sr->setScene("/usr/scenes/b");
    // The way back is taken from the scene on show, not from the request that was replaced, so it
    // is still /usr/scene.
    EXPECT_EQ(sr->GetSceneSwitch().getPreviousPath(), "/usr/scene") << "a was never shown";
    EXPECT_EQ(frame(), "/usr/scenes/b");
    sr->resetScene();
    EXPECT_EQ(frame(), "/usr/scene");
}

TEST_F(ShowroomTest, SetSceneMakesTheSceneAndItsCameraOnceAndUsesWhatExists) {
    sr->setScene("/usr/scenes/new");
    // Looked up without a frame in between: setScene() makes the nodes at once, and only the
    // switch waits for the next iteration.
    nRoot* node = kernel->Lookup("/usr/scenes/new");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetClass()->GetName(), "n3dnode");
    nRoot* cam = kernel->Lookup("/usr/scenes/new/camera");
    ASSERT_NE(cam, nullptr);
    EXPECT_STREQ(cam->GetClass()->GetName(), "n3dnode");
    sr->setScene("/usr/scenes/new");
    EXPECT_EQ(node->GetNumChildren(), 1) << "nothing more the second time";

    // Something already there is used as it is: no camera is added.
    make<n3DNode>("n3dnode", "/usr/scenes/plain");
    // This request could not be carried out for want of a camera, but no frame is run here; only
    // the node tree matters.
    sr->setScene("/usr/scenes/plain");
    EXPECT_EQ(kernel->Lookup("/usr/scenes/plain/camera"), nullptr);
}

TEST_F(ShowroomTest, ASwitchThatCannotBeMadeKeepsTheSceneShownSoFar) {
    ntest::LogCapture log;
    sr->setScene("/usr/scenes/a");
    EXPECT_EQ(frame(), "/usr/scenes/a");
    // With b on show and a as the way back, each failed case can be checked for leaving both
    // alone.
    sr->setScene("/usr/scenes/b");
    EXPECT_EQ(frame(), "/usr/scenes/b");

    struct Case {
        const char* name;
        std::function<void()> request;
    };
    Case cases[] = {
        {"a scene without a camera",
         [&] {
             // Making the child also makes nocam above it, so setScene() finds the path taken and
             // adds no camera.
             make<n3DNode>("n3dnode", "/usr/scenes/nocam/thing");
             sr->setScene("/usr/scenes/nocam");
         }},
        {"a scene released before the switch",
         [&] {
             sr->setScene("/usr/scenes/gone");
             // setScene() has just made the scene and its camera; releasing the scene before
             // frame() leaves the pending request without a target.
             kernel->Lookup("/usr/scenes/gone")->Release();
         }},
        {"a camera released before the switch",
         [&] {
             sr->setScene("/usr/scenes/blind");
             kernel->Lookup("/usr/scenes/blind/camera")->Release();
         }},
        {"a scene that is no scene node",
         [&] {
             // Only the camera is asked for here; plain comes into being as its parent and is the
             // node the switch refuses.
             make<nRoot>("nroot", "/usr/scenes/plain/camera");
             sr->setScene("/usr/scenes/plain");
         }},
        {"a camera that is no scene node",
         [&] {
             make<n3DNode>("n3dnode", "/usr/scenes/odd");
             make<nRoot>("nroot", "/usr/scenes/odd/camera");
             sr->setScene("/usr/scenes/odd");
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The warnings checked below must come from this case and not from an earlier one.
        log.clear();
        c.request();
        EXPECT_EQ(frame(), "/usr/scenes/b");
        EXPECT_EQ(sr->GetScenePath(), "/usr/scenes/b");
        EXPECT_EQ(sr->GetCameraPath(), "/usr/scenes/b/camera");
        EXPECT_TRUE(log.contains("WARN hxsceneswitch/")) << log.text();
        EXPECT_TRUE(log.contains("Scene switch to '/usr/scenes/")) << log.text();
        // A failed request is dropped, not tried again at the next iteration.
        EXPECT_FALSE(sr->GetSceneSwitch().isPending());
    }
    // The failed requests did not take the way back: it still leads to a.
    sr->resetScene();
    EXPECT_EQ(frame(), "/usr/scenes/a");
}

TEST_F(ShowroomTest, ResetBeforeAnySwitchDoesNothing) {
    sceneAtUsrScene();
    sr->resetScene();
    // With no switch made there is no scene to return to, so no request is left for the next
    // frame.
    EXPECT_FALSE(sr->GetSceneSwitch().isPending());
    EXPECT_EQ(frame(), "/usr/scene");
}

TEST_F(ShowroomTest, ViewerIsTheSwitchedCamera) {
    sr->setScene("/usr/scenes/a");
    n3DNode* cam = static_cast<n3DNode*>(kernel->Lookup("/usr/scenes/a/camera"));
    // The camera is moved after the request but before the frame, so the viewer has to come from
    // its matrix at the time of the frame.
    cam->Txyz(0.0f, 1.7f, 4.0f);
    cam->Ry(20.0f);
    frame();
    EXPECT_TRUE(gfx->GetMatrix(N_MXM_VIEWER).isequal(cam->GetM(), 1e-6f));
    EXPECT_TRUE(sr->getViewer().isequal(cam->GetM(), 1e-6f));
}

TEST_F(ShowroomTest, SetSceneScriptCommand) {
    run("/observer.setscene /usr/scenes/scripted");
    // The camera is there before any frame, as with a direct call of setScene().
    EXPECT_EQ(run("exists /usr/scenes/scripted/camera"), "1");
    EXPECT_EQ(frame(), "/usr/scenes/scripted");
}

}  // namespace
