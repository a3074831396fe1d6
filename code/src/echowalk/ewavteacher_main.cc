/*
 * Runs the teacher's side of the trials and the mouse tools that place and move sound objects.
 * setEvalMode clears the world and sets or clears newTrialPending; trigger waits for the placed
 * list to be empty and then lets newTrial make the target. continueTrial either releases the
 * student or moves to the next mode, depending on trialDone, which newTrial clears and foundTarget
 * sets. The tools share refCurrent, normally the object under the cursor: hovering sets it, and
 * dragging, the menus and the browser act on it. Loads, deletions and target changes also go
 * through the link, so that the student's world follows.
 */
#include "echowalk/ewavteacher.h"

#include <cmath>
#include <vector>

#include "echowalk/ewclient.h"
#include "echowalk/ewinputhandler.h"
#include "echowalk/ewlink.h"
#include "echowalk/ewrenderhandler.h"
#include "echowalk/ewsndobj.h"
#include "echowalk/ewsndobjloader.h"
#include "gfx/ngfxserver.h"
#include "hxcore/hxcollhierarchy.h"
#include "hxcore/hxpickserver.h"
#include "hxgui/hxguiserver.h"
#include "hxgui/hxwidget.h"
#include "hxgui/hxwmenu.h"
#include "hxformat.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "script/nscriptserver.h"

nKernelServer* ewAvTeacher::kernelServer = nullptr;

static_assert(ewAvTeacher::MaxPlacedSoundObjects == ewClient::MaxPartnerSoundObjects,
              "the student takes every sound object the teacher may place");

namespace {

const char* const kPlaced = "/usr/local/scene/sndobj";
const char* const kOwnFeet = "/usr/share/scene/avatar/feet";
const char* const kOwnAvatar = "/usr/share/scene/avatar";
const char* const kPartnerFeet = "/usr/share/scene/partner/feet";
const char* const kStatus = "toolbar_win/status_lbl";
const char* const kModeButton = "toolbar_win/mode_btn";
const char* const kTrialLabel = "toolbar_win/trial_lbl";
const char* const kResetButton = "toolbar_win/reset_btn";
const char* const kTrialInfo = "trial_info_win";
// Pi / 6, in radians as sin and cos in newTrial take it.
const float kThirtyDegrees = 0.5235988f;

// A text as one double-quoted script word (the GUI lines take their text
// in double quotes): characters the script language would read are escaped.
std::string quoted(const std::string& text) {
    std::string q = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '$' || c == '[' || c == ']') q += '\\';
        q += c;
    }
    return q + "\"";
}

// Empty fields are kept, and there is at least one field: two tabs in a row give an empty field
// between them, and an empty text gives a single empty field.
std::vector<std::string> splitTabs(const std::string& s) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == '\t') out.emplace_back();
        else out.back() += c;
    }
    return out;
}

}  // namespace

ewAvTeacher::ewAvTeacher() : refRender("/observer"), refGui("/sys/servers/gui"), refPick("/sys/servers/pick") {}

ewAvTeacher::~ewAvTeacher() = default;

void ewAvTeacher::Initialize() {
    ewAvatar::Initialize();
    std::string owner = GetFullName();
    for (nAutoRefBase* r : {(nAutoRefBase*)&refRender, (nAutoRefBase*)&refGui, (nAutoRefBase*)&refPick,
                            (nAutoRefBase*)&refCurrent, (nAutoRefBase*)&refReplaced})
        r->setowner(owner.c_str());
    runScript("world:avatar_audio.tcl");
    if (nGfxServer* gfx = refGfx.getOrNull()) gfx->SetTitle("Echowalk:  Teacher");
}

// ---------------------------------------------------------------------------
// Helpers

hxGUIServer* ewAvTeacher::gui() {
    nRoot* o = refGui.getOrNull();
    return o && o->IsA("hxguisrv") ? static_cast<hxGUIServer*>(o) : nullptr;
}

void ewAvTeacher::guiText(const std::string& widget, const std::string& text) {
    std::string path = "/usr/share/gui/" + widget + "/widget";
    nKernelServer* ks = nKernelServer::ks;
    // A widget that does not exist is skipped silently, so text set before the toolbar script has
    // built the GUI is lost.
    if (ks && ks->Lookup(path.c_str())) run(path + ".settext " + quoted(text));
}

void ewAvTeacher::guiShow(const std::string& widget, bool show) {
    std::string path = "/usr/share/gui/" + widget + "/widget";
    nKernelServer* ks = nKernelServer::ks;
    if (ks && ks->Lookup(path.c_str())) run(path + (show ? ".show" : ".hide"));
}

ewSndObj* ewAvTeacher::sndObjAt(const std::string& path) {
    nKernelServer* ks = nKernelServer::ks;
    nRoot* o = ks && !path.empty() ? ks->Lookup(path.c_str()) : nullptr;
    // Compares the class name itself instead of using IsA, so an object of a derived class is
    // refused too. An empty path gives null, which lets callers pass one freely.
    if (!o || std::string(o->GetClass()->GetName()) != "ewsndobj") return nullptr;
    return static_cast<ewSndObj*>(o);
}

ewSndObj* ewAvTeacher::getCurrentObject() { return refCurrent.getOrNull(); }

hxWidget* ewAvTeacher::getOpenMenu() {
    hxGUIServer* g = gui();
    return g && !openMenu.empty() ? g->getWidget(openMenu) : nullptr;
}

void ewAvTeacher::closeMenu() {
    if (openMenu.empty()) return;
    hxGUIServer* g = gui();
    if (hxWidget* menu = g ? g->getWidget(openMenu) : nullptr) g->setFocusedAndVisible(menu, false);
    // Cleared even when the widget is gone, because a name left here would keep mouseStep from
    // hovering and dragging.
    openMenu.clear();
}

// Both ends are included. The engine is the only state carried from one draw to the next, so the
// same seed repeats the same directions.
int ewAvTeacher::drawAngleStep() { return std::uniform_int_distribution<int>(0, 32767)(rng); }

// ---------------------------------------------------------------------------
// Avatar

void ewAvTeacher::initAvatars() {
    n_printf("ewAvTeacher::initAvatars()\n");
    if (ewSndObjLoader* loader = refLoader.getOrNull()) loader->loadBrowseObjects();
    runScript("scripts:inputmap_teacher.tcl");
    runScript("world:gui_toolbar.tcl");
    // In local mode the student's avatar owns the feet, so the teacher only aims by them.
    // Otherwise it makes its own feet here, and the aim is set to the partner's feet in
    // initRemoteAvatar.
    if (isLocal()) refAimFeet.set(kOwnFeet);
    else initLocalAvatar();
    resetAvatar();
    // Has to follow the toolbar script, since guiText drops text for a widget that is not there
    // yet.
    guiText(kModeButton, "Begin Evaluation");
}

void ewAvTeacher::initLocalAvatar() {
    n3DNode* feet = ensureNode(kOwnFeet);
    ensureNode("/usr/share/scene/avatar/head");
    runScript("world:teacher_avatar.tcl", feet);
    bindFootsteps(kOwnFeet, false);
}

void ewAvTeacher::initRemoteAvatar() {
    makePartnerFeet("world:student_avatar.tcl");
    refAimFeet.set(kPartnerFeet);
}

void ewAvTeacher::resetAvatar() {
    // In local mode the feet are the student's: the student places them.
    if (isLocal()) return;
    placeAvatar(1.0f, 2.0f);
}

void ewAvTeacher::partnerJoined() {
    initRemoteAvatar();
    guiText(kStatus, "Student has joined.");
    guiShow(kModeButton, true);
}

void ewAvTeacher::partnerLeft() {
    releasePartnerFeet();
    // Leaves whatever trial is under way, which also clears the placed objects and the trial
    // widgets. The mode button then stays hidden until partnerJoined shows it.
    setEvalMode(0);
    guiShow(kModeButton, false);
}

void ewAvTeacher::dataNotSaved(std::string report) {
    n_printf("***************       ewAvTeacher::dataNotSaved\n");
    if (report.empty()) return;
    // Reports are joined by newlines, with none in front of the first, until
    // takeStudentDataProblems collects them.
    studentDataProblems += (studentDataProblems.empty() ? "" : "\n") + report;
    showNotice("data", "Data Not Saved on the student's machine: " + report);
}

std::string ewAvTeacher::takeStudentDataProblems() {
    std::string out;
    // The swap hands the text out and leaves the member empty, so no report is taken twice.
    out.swap(studentDataProblems);
    return out;
}

void ewAvTeacher::footstep() { footstepHeardThere(true, "teacher"); }

void ewAvTeacher::stopFootsteps() { footstepsStopped(true, "teacher"); }

void ewAvTeacher::partnerStep(int foot) { partnerFootstep(foot, "student"); }

// ---------------------------------------------------------------------------
// Trials

void ewAvTeacher::setEvalMode(int mode) {
    n_printf("***************       ewAvTeacher::setEvalMode  t=%i\n", mode);
    guiText(kStatus, "");
    // Also while the browser is open: a trial must start from an empty
    // world, or its target never comes.
    deleteAllPlaced();
    resetAvatar();
    if (mode < 0) {
        guiText(kModeButton, "End Pre-Trial");
        guiShow(kTrialLabel, true);
        // Pre-trials count downwards, so mode -2 is shown as trial 2.
        guiText(kTrialLabel, hxFormat("Trial: %i", -mode));
        // The target is not made here: trigger does that once no placed object is left.
        newTrialPending = true;
    } else if (mode > 0) {
        guiText(kModeButton, "Cancel Evaluation");
        guiShow(kTrialLabel, true);
        guiShow(kResetButton, true);
        guiShow(kTrialInfo, true);
        guiText(std::string(kTrialInfo) + "/info1_lbl", "Student should now");
        guiText(std::string(kTrialInfo) + "/info2_lbl", "be instructed to");
        guiText(std::string(kTrialInfo) + "/info3_lbl", "face the target");
        guiText(kTrialLabel, hxFormat("Trial: %i", mode));
        newTrialPending = true;
    } else {
        guiText(kModeButton, "Begin Evaluation");
        guiShow(kTrialLabel, false);
        guiShow(kResetButton, false);
        guiShow(kTrialInfo, false);
        newTrialPending = false;
    }
    // The student gets the same mode and does its own reset and logging from it.
    if (ewLink* link = refLink.getOrNull()) link->runCmd(hxFormat("/sys/ew/avstudent.setevalmode %i", mode));
    ewAvatar::setEvalMode(mode);
}

void ewAvTeacher::toggleEvalMode() { setEvalMode(getEvalMode() == 0 ? 1 : 0); }

// Setting the same mode again restarts the trial: the objects go and a new target is placed, in an
// evaluation trial in a newly drawn direction.
void ewAvTeacher::resetTrial() { setEvalMode(getEvalMode()); }

void ewAvTeacher::newTrial() {
    // Cleared before anything can fail, so a sound type that does not load gives one warning and
    // not one every frame.
    newTrialPending = false;
    trialDone = false;
    ewSndObjLoader* loader = refLoader.getOrNull();
    std::string path = loader ? loader->load("Cricket", false) : std::string();
    ewSndObj* obj = sndObjAt(path);
    if (!obj) {
        n_warn("No target for the trial: the sound type Cricket could not be loaded.");
        return;
    }
    int mode = getEvalMode();
    float a = 0.0f, r = 0.0f;
    if (mode < 0) {
        int n = -mode;
        r = 10.0f;
        // The remainder picks the direction: trials 1 and 4 are straight ahead, 2 and 5 to the
        // left, 3 and 6 to the right.
        a = n % 3 == 1 ? 0.0f : n % 3 == 2 ? -kThirtyDegrees : kThirtyDegrees;
    } else {
        r = targetDistance;
        // 6.28 is just under two pi, so the draws cover nearly the whole circle; a draw of 16384
        // gives about 3.14, directly behind.
        a = (float)drawAngleStep() * 6.28f / 32767.0f;
    }
    // Angle 0 points along -z and positive angles turn towards +x. Pre-trial 2, at -30 degrees and
    // a radius of 10, lands at x = -5, z = -8.66.
    obj->Txyz(std::sin(a) * r, placeHeight, -std::cos(a) * r);
    obj->SetActive(true);
    if (ewLink* link = refLink.getOrNull()) {
        // The partner is told to load the object under this path before the play state and the
        // target refer to it by that path.
        link->sendLoadSndObj("Cricket", path);
        link->sendSetSndObjPlaying(path, true);
    }
    obj->setPlaying(true);
    setTargetNode(obj, false);
    refCurrent.set(path);
}

void ewAvTeacher::setTargetNode(nRoot* node, bool toggle) {
    setTarget(node ? node->GetFullName() : std::string(), toggle);
}

void ewAvTeacher::setTarget(std::string path) { setTarget(path, false); }

void ewAvTeacher::setTarget(std::string path, bool toggle) {
    // Choosing the current target again leaves an empty path, which goes to the base class and to
    // the student alike, so both clear it.
    if (toggle && path == getTargetPath()) path.clear();
    ewAvatar::setTarget(path);
    if (ewLink* link = refLink.getOrNull()) link->sendSetTarget(path);
}

void ewAvTeacher::continueTrial() {
    int mode = getEvalMode();
    if (mode == 0) return;
    // One command serves two moments: with the trial done it sets up the next one, otherwise it
    // releases the student into the current one.
    if (trialDone) {
        if (mode < 0) {
            --mode;
            guiShow(kTrialInfo, false);
        } else {
            ++mode;
            guiText(kStatus, "Alligning to target...");
        }
        // Only evaluation trials can pass the limit, as 6 going to 7 does and ends the evaluation.
        // Pre-trials grow more negative, so they go on until the teacher ends them.
        if (mode > numTrials) mode = 0;
        setEvalMode(mode);
    } else {
        if (ewLink* link = refLink.getOrNull()) {
            // Walking comes first, because the student records its alignment on this command; the
            // clock starts after that.
            link->runCmd("/sys/ew/avstudent.setwalkenabled true");
            link->runCmd("/sys/ew/avstudent.starttrialtimer");
        }
        guiText(kStatus, "Locating target...");
        guiShow(kTrialInfo, false);
    }
}

void ewAvTeacher::foundTarget(const char* summary) {
    n_printf("***************       ewAvTeacher::foundTarget\n");
    deleteAllPlaced();
    trialDone = true;
    guiText(kStatus, "Done with trial.");
    guiShow(kTrialInfo, true);
    // Pre-trials show this fixed text and ignore the summary.
    std::vector<std::string> lines = {"", "Target Acquired.", ""};
    if (getEvalMode() > 0) {
        lines = splitTabs(summary ? summary : "");
        // The loop below reads exactly three lines, so a shorter summary is padded with empty ones
        // and further fields are dropped.
        lines.resize(3);
    }
    for (int i = 0; i < 3; ++i) guiText(std::string(kTrialInfo) + "/info" + std::to_string(i + 1) + "_lbl", lines[i]);
}

void ewAvTeacher::trigger() {
    if (newTrialPending) {
        nKernelServer* ks = nKernelServer::ks;
        nRoot* placed = ks ? ks->Lookup(kPlaced) : nullptr;
        // A missing parent node counts as an empty world. While an object is still there, the
        // trial stays pending and is tried again at the next call.
        if (!placed || !placed->GetHead()) newTrial();
    }
    float e = getAimError();
    // Compared with the last value shown and not with the last frame's, so slow drift still gets
    // through: after 1.00, a value of 1.08 is held back and 1.12 is shown.
    if (std::fabs(e - lastShownAimError) > 0.1f) {
        guiText("toolbar_win/angle_lbl/data", hxFormat("%.1f", e));
        lastShownAimError = e;
    }
    ewAvatar::trigger();
    mouseStep();
}

// ---------------------------------------------------------------------------
// Tools

void ewAvTeacher::deleteAllPlaced() {
    refCurrent.set("");
    nKernelServer* ks = nKernelServer::ks;
    nRoot* placed = ks ? ks->Lookup(kPlaced) : nullptr;
    if (!placed) return;
    std::vector<nRoot*> children;
    // Collected first, because releasing a node takes it out of the list being walked.
    for (nRoot* c = placed->GetHead(); c; c = c->GetSucc()) children.push_back(c);
    ewLink* link = refLink.getOrNull();
    for (nRoot* c : children) {
        // The path has to be read before Release, after which the node may no longer exist.
        if (link) link->sendDeleteSndObj(c->GetFullName());
        c->Release();
    }
}

int ewAvTeacher::numPlaced() {
    nKernelServer* ks = nKernelServer::ks;
    nRoot* placed = ks ? ks->Lookup(kPlaced) : nullptr;
    int n = 0;
    for (nRoot* c = placed ? placed->GetHead() : nullptr; c; c = c->GetSucc()) ++n;
    return n;
}

void ewAvTeacher::delAllSndObj() {
    // The world's objects are left alone while the browser is open, since one of them may be
    // waiting to be replaced. setEvalMode gets past this by calling deleteAllPlaced directly.
    if (browsing) return;
    deleteAllPlaced();
}

void ewAvTeacher::muteAllSndObj() {
    if (browsing) return;
    refCurrent.set("");
    nKernelServer* ks = nKernelServer::ks;
    nRoot* placed = ks ? ks->Lookup(kPlaced) : nullptr;
    if (!placed) return;
    for (nRoot* c = placed->GetHead(); c; c = c->GetSucc()) {
        if (c->IsA("ewsndobj")) static_cast<ewSndObj*>(c)->setPlaying(false);
    }
}

void ewAvTeacher::delCurSndObj() {
    ewSndObj* cur = getCurrentObject();
    // While browsing, the current object belongs to the browser and not to the world, so it must
    // not be deleted here.
    if (!cur || browsing) return;
    if (ewLink* link = refLink.getOrNull()) link->sendDeleteSndObj(cur->GetFullName());
    cur->Release();
    refCurrent.set("");
}

void ewAvTeacher::togglePlay() {
    ewSndObj* cur = getCurrentObject();
    if (!cur || browsing) return;
    bool playing = !cur->isPlaying();
    cur->setPlaying(playing);
    if (ewLink* link = refLink.getOrNull()) link->sendSetSndObjPlaying(cur->GetFullName(), playing);
}

void ewAvTeacher::setCurAsTarget() {
    if (browsing) return;
    // Works from the picked path and not from refCurrent, so that the avatar can be chosen too.
    // Picking gives the avatar's parent node, while the target has to be its feet.
    setTarget(lastPicked == kOwnAvatar ? std::string(kOwnFeet) : lastPicked, true);
}

void ewAvTeacher::highlightSndObj(std::string path, bool on) {
    ewSndObj* obj = sndObjAt(path);
    if (!obj) return;
    obj->setHighlight(on);
    refCurrent.set(on ? path : std::string());
    // In the browser an object sounds while it is highlighted, which gives a preview of the type
    // under the cursor.
    if (browsing) obj->setPlaying(obj->isHighlighted());
}

void ewAvTeacher::endMenu() {
    openMenu.clear();
    // Makes the next hover highlight again even if the cursor is still over the same thing;
    // otherwise an unchanged pick would leave no current object.
    pickChanged = true;
    ewSndObj* cur = getCurrentObject();
    if (cur && !browsing) {
        cur->setHighlight(false);
        refCurrent.set("");
    }
}

void ewAvTeacher::startSoundBrowsing() {
    closeMenu();
    guiShow("toolbar_win/cancel_btn", true);
    guiShow(kModeButton, false);
    guiShow("toolbar_win/angle_lbl", false);
    guiShow("camera_height_win", false);
    ewSndObj* cur = getCurrentObject();
    // An empty path means that the browser adds a new object. Otherwise the choice replaces this
    // one and takes over its play state and its role as target.
    refReplaced.set(cur ? cur->GetFullName() : std::string());
    replacedWasPlaying = false;
    replacedIsTarget = false;
    if (cur) {
        replacedWasPlaying = cur->isPlaying();
        n3DNode* target = refTarget.getOrNull();
        replacedIsTarget = target && std::string(target->GetName()) == cur->GetName();
        // From here on the current object is the browse object under the
        // cursor: finishing at once (the cancel button, before the pointer
        // picked anything in the browser) must not take the world's object
        // for the choice.
        cur->setHighlight(false);
        refCurrent.set("");
        lastPicked.clear();
    }
    browsing = true;
    if (ewRenderHandler* render = refRender.getOrNull()) {
        if (render->IsA("ewrenderhandler")) render->setScene("/usr/share/browser");
    }
    if (ewSndObjLoader* loader = refLoader.getOrNull()) loader->updateGUI();
}

void ewAvTeacher::finishSoundBrowsing() {
    // Null when nothing in the browser is under the cursor, as on a cancel; the rest then only
    // restores the scene and the toolbar.
    ewSndObj* chosen = getCurrentObject();
    if (chosen) chosen->setPlaying(false);
    if (ewRenderHandler* render = refRender.getOrNull()) {
        if (render->IsA("ewrenderhandler")) render->resetScene();
    }
    ewSndObjLoader* loader = refLoader.getOrNull();
    // A new object (one that replaces none) only while there is room.
    if (chosen && !refReplaced.getOrNull() && numPlaced() >= MaxPlacedSoundObjects) {
        guiText(kStatus, hxFormat("At most %i sounds: delete one first.", MaxPlacedSoundObjects));
        // Drops the choice instead of returning, so that the closing steps below still run.
        // Replacing is allowed at the limit, because the count ends where it was.
        chosen = nullptr;
    }
    if (loader && chosen) {
        std::string type = chosen->getObjectTypeName();
        std::string path = loader->load(type, false);
        if (ewSndObj* obj = sndObjAt(path)) {
            obj->Txyz(placementPoint.x, placementPoint.y, placementPoint.z);
            obj->SetActive(true);
            ewLink* link = refLink.getOrNull();
            if (link) link->sendLoadSndObj(type, path);
            if (replacedWasPlaying) obj->setPlaying(true);
            // The toggle sets the target and does not clear it only because the new object's path
            // differs from the old one's, which still exists at this point.
            if (replacedIsTarget) setTargetNode(obj, true);
            // The old object goes only after the new one is in place, so a type that fails to load
            // leaves the old one standing.
            if (ewSndObj* old = refReplaced.getOrNull()) {
                if (link) link->sendDeleteSndObj(old->GetFullName());
                old->Release();
            }
        }
    }
    refCurrent.set("");
    refReplaced.set("");
    browsing = false;
    guiShow("toolbar_win/cancel_btn", false);
    guiShow("toolbar_win/angle_lbl", true);
    guiShow("camera_height_win", true);
    guiShow("sol_prev_btn", false);
    guiShow("sol_next_btn", false);
    guiShow(kModeButton, true);
}

void ewAvTeacher::mouseStep() {
    // Pre-trials have negative modes and so keep the tools. A menu still open from before is
    // closed, as nothing below would attend to it.
    if (getEvalMode() >= 1) {
        closeMenu();
        return;
    }
    hxPickServer* pick = refPick.getOrNull();
    nRoot* renderObj = refRender.getOrNull();
    ewInputHandler* input = refInput.getOrNull();
    if (!pick || !renderObj || !input || !pick->IsA("hxpickserver") || !renderObj->IsA("ewrenderhandler") ||
        !input->IsA("ewinputhandler"))
        return;
    ewRenderHandler* render = static_cast<ewRenderHandler*>(renderObj);
    matrix44 viewer = render->getViewer();
    const vector3 up(0.0f, 1.0f, 0.0f);
    ewMouseState* m = input->getMouseState();
    // Read once for the whole step, so that picking, placing and dragging in one frame use the
    // same cursor position.
    float mx = m->x.load(), my = m->y.load();
    bool held = m->leftPressed.load();
    hxGUIServer* g = gui();

    // 3. A right click marks where a new object goes.
    if (m->rightClicked.load()) {
        closeMenu();
        placementPoint = vector3(0.0f, placeHeight, 0.0f);
        pick->getPointOnPlane(placementPoint, up, mx, my, viewer);
    }
    // 4. A double click starts or stops the current object.
    if (m->leftDoubleClicked.exchange(false)) togglePlay();
    // 5. A left click: a choice in the browser, or a grab (or closing a menu).
    if (m->leftClicked.load()) {
        // Finishing empties the current object, so the grab requested below finds nothing and the
        // click that chose a sound does not also drag it.
        if (browsing && getCurrentObject()) finishSoundBrowsing();
        m->leftClicked = false;
        if (!openMenu.empty() && !(g && g->getCursorIsOverWidget())) {
            closeMenu();
            // The press that dismisses a menu must not go on to drag an object in the same frame.
            held = false;
        } else {
            grabPending = true;
        }
    }
    // 6. The grab: where on the object the cursor took hold.
    if (grabPending) {
        grabPending = false;
        ewSndObj* cur = getCurrentObject();
        if (!cur) return;
        vector3 p = cur->GetT();
        vector3 q = p;
        // Keeps the object from jumping to the cursor: taken at x = 3 with the cursor's point at
        // 2.5, the offset is 0.5, and a later point at 6 puts the object at 6.5.
        if (pick->getPointOnPlane(q, up, mx, my, viewer)) dragOffset = p - q;
        return;
    }
    // 7. Dragging over the ground, at the object's own height.
    if (held && openMenu.empty()) {
        ewSndObj* cur = getCurrentObject();
        if (!cur || browsing) return;
        vector3 q = cur->GetT();
        // The point goes in as a point of the horizontal plane and comes out where the cursor
        // meets that plane, so the object's height does not change.
        if (pick->getPointOnPlane(q, up, mx, my, viewer)) {
            vector3 t = q + dragOffset;
            cur->Txyz(t.x, t.y, t.z);
        }
        return;
    }
    // 8.1 Hovering.
    if (m->moved.load() && openMenu.empty()) {
        m->moved = false;
        hxCollHierarchy* h = pick->getSelectedObject(browsing ? "browse_pick" : "gui_pick", mx, my, viewer);
        if (h && h->getName() != lastPicked) {
            previousPicked = lastPicked;
            lastPicked = h->getName();
            pickChanged = true;
        } else if (!h && !lastPicked.empty()) {
            previousPicked = lastPicked;
            lastPicked.clear();
            pickChanged = true;
        }
        if (pickChanged) {
            pickChanged = false;
            // The old object has to be turned off first: turning one off also empties refCurrent,
            // which would wipe out the new choice if the order were reversed.
            highlightSndObj(previousPicked, false);
            highlightSndObj(lastPicked, true);
            ewSndObj* cur = getCurrentObject();
            guiText(kStatus, cur ? cur->getObjectTypeName() : std::string());
        }
    }
    // 8.2 The popup menus.
    if (m->rightClicked.exchange(false)) {
        // The flag is already taken, so a right click in the browser does not open a menu later,
        // when the browser closes.
        if (browsing || !g) return;
        ewSndObj* cur = getCurrentObject();
        std::string name;
        if (cur) {
            name = "menu_popup_sound";
            hxWidget* w = g->getWidget(name);
            if (w && w->IsA("hxwmenu")) {
                hxwMenu* menu = static_cast<hxwMenu*>(w);
                // The labels are set at each opening, because the play state and the target can
                // change between two openings.
                menu->setButtonText("play", cur->isPlaying() ? "Stop Playing Sound" : "Play Sound");
                menu->setButtonText("target", cur->GetFullName() == getTargetPath() ? "Turn Ding Off" : "Set Ding");
            }
        } else {
            name = lastPicked == kOwnAvatar ? "menu_popup_teacher" : "menu_popup_root";
        }
        if (hxWidget* w = g->getWidget(name)) {
            // Set only once the widget is found; a name without a menu behind it would stop
            // hovering and dragging.
            openMenu = name;
            w->placeUnderCursor();
            g->setFocusedAndVisible(w, true);
        }
    }
}
