/*
 * Builds a fresh kernel with its servers and scene nodes for each test, then takes it down again,
 * so that tests share no node tree. A test calls makeAvatar, which hooks the new avatar to the
 * recording links, then sends keys or script lines and advances the timer by hand through
 * firetimer. What the avatar asks of its neighbours ends up in the links' lists, and the links'
 * public fields decide the answers, so a test sets those before the step that reads them.
 */
#ifndef RW_AVATAR_TEST_H
#define RW_AVATAR_TEST_H
// Shared fixture: a headless engine with everything the avatar requires
// (null graphics with an open display, scene graph, input, console, the
// scene root and the avatar nodes), manual time and the manual timer, and
// links that record the calls to the neighbours and can play them.

#include <gtest/gtest.h>
#include <tcl.h>

#include <functional>
#include <string>
#include <vector>

#include "gfx/nconserver.h"
#include "gfx/ngfxserver.h"
#include "input/ninputserver.h"
#include "input/nkeys.h"
#include "kernel/nenv.h"
#include "kernel/nkernelserver.h"
#include "rwavatar.h"
#include "rwavatarlinks.h"
#include "rwcolmapfile.h"
#include "scene/n3dnode.h"
#include "scene/nscenegraph2.h"
#include "script/ntclserver.h"
#include "time/ntimeserver.h"
#include "timer/nmmtimer.h"
#include "timer/nticktarget.h"

// Writes the collision map of a picture (the map maker's text form) as
// base.cmi and base.cmb.
inline void writeColMapPicture(const std::string& picture, const std::string& base) {
    // The asserts return from this function only; the calling test goes on unless it checks for a
    // fatal failure itself. The header is derived from the parsed picture, and the cells need
    // both, so the order is fixed.
    rwColMapPicture p;
    rwColMapHeader hdr;
    std::string error;
    ASSERT_TRUE(rwParseColMapPicture(picture, p, error)) << error;
    ASSERT_TRUE(rwPictureHeader(p, hdr, error)) << error;
    std::vector<uint16_t> cells = rwPictureCells(p, hdr);
    ASSERT_TRUE(rwWriteColMapHeader(base + ".cmi", hdr));
    ASSERT_TRUE(rwWriteColMapCells(base + ".cmb", cells.data(), cells.size()));
}

// Links that note every call and let a test play a neighbour.
class RecordingLinks : public rwAvatarLinks {
public:
    // Holds the calls in the order they came. Input events and adopted bodies are not in here;
    // they go to eventTypes and adopted.
    std::vector<std::string> calls;
    bool cursorVisible = false;
    bool guiTakesEvents = false;
    std::vector<int> eventTypes;
    int netCode = -1;  // -1: no network session
    // Receives the caller's matrix and both floats by reference, so a test can change them as a
    // collision would. While it is empty they stay as they were.
    std::function<void(matrix44&, float&, float&)> onColmapCheck;
    std::vector<matrix44> adopted;

    ~RecordingLinks() override {
        for (nInputEvent* e : taken) delete e;
    }
    bool guiIsCursorVisible(nRoot*, bool& v) override {
        calls.push_back("gui.isCursorVisible");
        v = cursorVisible;
        return true;
    }
    bool guiHandleInput(nRoot*, nInputEvent* e) override {
        // The type is noted before the decision, so refused events show up in eventTypes too.
        eventTypes.push_back(e->GetType());
        if (!guiTakesEvents) return false;
        // Returning true keeps the pointer, which the destructor deletes; the caller must not
        // delete it as well. After false the event stays with the caller.
        taken.push_back(e);
        return true;
    }
    bool guiCheckFocusRequest(nRoot*) override {
        calls.push_back("gui.checkFocusRequest");
        return true;
    }
    bool guiRender(nRoot*) override {
        calls.push_back("gui.render");
        return true;
    }
    bool menuTrigger(nRoot*) override {
        calls.push_back("menu.trigger");
        return true;
    }
    bool chatTrigger(nRoot*) override {
        calls.push_back("chat.trigger");
        return true;
    }
    bool collMgrTrigger(nRoot*) override {
        calls.push_back("collmgr.trigger");
        return true;
    }
    bool collMgrVisualize(nRoot*) override {
        calls.push_back("collmgr.visualize");
        return true;
    }
    bool netRenderFrame(nRoot*) override {
        calls.push_back("net.render_frame");
        return true;
    }
    bool netTick(nRoot*, matrix44&, float, int& code) override {
        // Without a session nothing is recorded and code is left untouched. Zero counts as a
        // session and is handed on as a code.
        if (netCode < 0) return false;
        calls.push_back("net.tick");
        code = netCode;
        return true;
    }
    bool colmapCheck(nRoot*, matrix44& m, float& lin, float& ang) override {
        calls.push_back("colmap.check");
        if (onColmapCheck) onColmapCheck(m, lin, ang);
        return true;
    }
    bool colmapAdoptBody(nRoot*, const matrix44& m) override {
        adopted.push_back(m);
        return true;
    }
    bool colmapRender(nRoot*, nGfxServer*, matrix44&) override {
        calls.push_back("colmap.render");
        return true;
    }
    bool colmapSetEditEnable(nRoot*, bool on) override {
        // The flag is part of the recorded text, so switching on and switching off are counted
        // separately.
        calls.push_back(on ? "colmap.edit true" : "colmap.edit false");
        return true;
    }
    // What a save tells the user ("" when it succeeds).
    std::string saveFailure;
    bool colmapSave(nRoot*, std::string& failure) override {
        calls.push_back("colmap.save");
        failure = saveFailure;
        return true;
    }
    bool colmapLoad(nRoot*) override {
        calls.push_back("colmap.load");
        return true;
    }
    bool toolsLeftClick(nRoot*, matrix44&, float x, float y) override {
        // std::to_string writes six decimals: a click at 0.5, 0.25 is recorded as "tools.left
        // 0.500000 0.250000".
        calls.push_back("tools.left " + std::to_string(x) + " " + std::to_string(y));
        return true;
    }
    bool toolsRightClick(nRoot*) override {
        calls.push_back("tools.right");
        return true;
    }
    int count(const std::string& call) const {
        int n = 0;
        // Only whole strings match, so counting "tools.left" finds no click, as its entries carry
        // coordinates.
        for (const auto& c : calls) n += (c == call);
        return n;
    }

private:
    std::vector<nInputEvent*> taken;
};

class AvatarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because every server and node below is created through it.
        kernel = new nKernelServer;
        script = static_cast<nTclServer*>(kernel->New("ntclserver", "/sys/servers/script", "nroot"));
        script->SetFailOnError(false);
        kernel->GetTimeServer()->SetManual(true);
        nTimerSetManual(true);
        gfx = static_cast<nGfxServer*>(kernel->New("nnullgfxserver", "/sys/servers/gfx", "nroot"));
        gfx->OpenDisplay();
        kernel->New("nscenegraph2", "/sys/servers/sgraph2", "nroot");
        input = static_cast<nInputServer*>(kernel->New("ninputserver", "/sys/servers/input", "nroot"));
        kernel->New("nconserver", "/sys/servers/console", "nroot");
        kernel->New("n3dnode", "/usr/share/scene", "nroot");
        // The parent node is made before the camera and lookat nodes whose paths lie beneath it.
        avatarNode = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/share/avatar", "nroot"));
        cameraNode = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/share/avatar/camera", "nroot"));
        lookNode = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/share/avatar/lookat", "nroot"));
        // These are static calls on the class: the state they reset belongs to no single avatar
        // and would otherwise carry over from the previous test.
        rwAvatar::ResetTickState();
        rwAvatar::ResetPortalState();
        Tcl_CreateObjCommand(script->GetInterp(), "firetimer", fireTimer, nullptr, nullptr);
    }
    void TearDown() override {
        avatar = nullptr;
        // The exchange reads the timer id and zeroes it in one step, so one id is killed once;
        // zero means there is none. This happens before the kernel is deleted, so that no timer
        // callback can reach objects that are gone.
        if (unsigned id = nProcessTimerId().exchange(0)) nTimeKillEvent(id);
        delete kernel;
        kernel = nullptr;
        nTimerSetManual(false);
    }
    // "firetimer ?N?": runs the manual timer's callbacks N times.
    static int fireTimer(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
        // A plain "firetimer" runs one round; the script gets back whatever number
        // nTimerFireManual returns.
        int n = 1;
        if (objc > 1) Tcl_GetIntFromObj(interp, objv[1], &n);
        Tcl_SetObjResult(interp, Tcl_NewIntObj(nTimerFireManual(n)));
        return TCL_OK;
    }
    rwAvatar* makeAvatar(const char* path = "/observer") {
        avatar = static_cast<rwAvatar*>(kernel->New("rwavatar", path, "nroot"));
        // The links are set after creation, so a test sees only calls made from here on. A second
        // makeAvatar moves the avatar pointer to the newer object.
        avatar->SetLinks(&links);
        return avatar;
    }
    std::string run(const std::string& line) {
        std::string r;
        // An expectation rather than an assert, because a gtest assert cannot be used in a
        // function that returns a value. A failing line marks the test as failed and the test
        // continues.
        EXPECT_TRUE(script->Run(line, r)) << line << " -> " << r;
        return r;
    }
    void map(const char* in, const char* button) { ASSERT_TRUE(input->Map(in, button)); }
    void keyDown(int key) { input->PutKey(N_INPUT_KEY_DOWN, key); }
    void keyUp(int key) { input->PutKey(N_INPUT_KEY_UP, key); }
    float var(const char* name) {
        nRoot* o = kernel->Lookup((std::string("/sys/var/") + name).c_str());
        // A missing variable gives a value no test is likely to expect, so a mistyped name does
        // not pass for zero.
        return o ? static_cast<nEnv*>(o)->GetF() : -12345.0f;
    }
    // The four arrow keys drive.
    void mapArrows() {
        map("keyb0:up.pressed", "forward");
        map("keyb0:down.pressed", "backward");
        map("keyb0:left.pressed", "left");
        map("keyb0:right.pressed", "right");
    }

    nKernelServer* kernel = nullptr;
    nTclServer* script = nullptr;
    nGfxServer* gfx = nullptr;
    nInputServer* input = nullptr;
    n3DNode* avatarNode = nullptr;
    n3DNode* cameraNode = nullptr;
    n3DNode* lookNode = nullptr;
    rwAvatar* avatar = nullptr;
    // Being a member, it outlives TearDown, so the avatar's pointer to it stays valid while the
    // kernel is deleted.
    RecordingLinks links;
};

#endif
