#ifndef EW_AVTEACHER_H
#define EW_AVTEACHER_H
// ewAvTeacher ("ewavteacher", superclass "ewavatar", at
// "/sys/ew/avteacher"): the teacher's avatar, the trial control and the
// tools that build a lesson's sound scene with the mouse.
//
// Trials: toggleevalmode starts an evaluation (mode 1) or ends one;
// setevalmode sets a pre-trial (-n) or an evaluation trial (n).  Each
// (re)set clears the sound objects, and at the next frame a "Cricket" sound
// object is placed as the target: pre-trials at 10 ft, straight ahead,
// 30 degrees left or 30 degrees right in turn; evaluation trials at 40 ft
// in a random direction.  continuetrial releases the student to walk (and
// starts the timer), or after a finished trial goes on to the next one;
// after trial 6 the evaluation ends.  The student's summary (foundtarget)
// shows in the trial window.
//
// Tools (idle or pre-trial only; in an evaluation trial the mouse does
// nothing): hovering highlights a sound object and shows its type; a right
// click opens a popup menu ("menu_popup_sound", "menu_popup_teacher" over
// the avatar, "menu_popup_root" elsewhere) and marks where a new object
// goes; dragging moves an object over the ground; a double click starts or
// stops it; the browser (a separate scene with one object per type) places
// the type clicked at the marked point, in place of the current object.
// The GUI is built by the world's scripts ("world:gui_toolbar.tcl").
//
// Script commands (besides ewavatar's): startsoundbrowsing,
// finishsoundbrowsing, delallsndobj, muteallsndobj, delcursndobj,
// toggleplay, setcurastarget, endmenu, setevalmode N, toggleevalmode,
// continuetrial, resettrial, foundtarget SUMMARY, datanotsaved REPORT (the
// student's log was not saved), takestudentdataproblems; setseed N (the
// random directions of evaluation trials, for tests).
//
// The world holds at most MaxPlacedSoundObjects placed sound objects (as
// many as the student takes from its partner): the browser adds no more,
// and says so.

#include <cstdint>
#include <random>
#include <string>

#include "echowalk/ewavatar.h"
#include "math/vector.h"

class ewRenderHandler;
class ewSndObj;
class hxPickServer;
class hxGUIServer;
class hxWidget;
class nRoot;

class ewAvTeacher : public ewAvatar {
public:
    ewAvTeacher();
    ~ewAvTeacher() override;

    void Initialize() override;

    void trigger() override;
    void footstep() override;
    void partnerStep(int foot) override;
    void partnerLeft() override;
    void partnerJoined() override;
    void foundTarget(const char* summary) override;
    void setTarget(std::string path) override;
    void setEvalMode(int mode) override;
    void stopFootsteps() override;
    void resetAvatar() override;

    virtual void initAvatars();
    virtual void initLocalAvatar();
    virtual void initRemoteAvatar();
    // The student's trial log was not saved (what and why, one line): said
    // on screen and kept for the session's end.
    virtual void dataNotSaved(std::string report);
    // What the student said was not saved since the last call ("" when
    // nothing), one report a line.
    std::string takeStudentDataProblems();
    // ---- tools ----
    virtual void highlightSndObj(std::string path, bool on);
    virtual void endMenu();
    virtual void startSoundBrowsing();
    virtual void finishSoundBrowsing();
    virtual void delCurSndObj();
    virtual void delAllSndObj();
    virtual void muteAllSndObj();
    virtual void setCurAsTarget();
    virtual void togglePlay();
    // ---- trials ----
    // The target becomes the node (toggle: choosing the current target
    // again clears it).
    virtual void setTargetNode(nRoot* node, bool toggle);
    virtual void setTarget(std::string path, bool toggle);
    virtual void newTrial();
    virtual void continueTrial();
    virtual void resetTrial();
    virtual void toggleEvalMode();

    // The most placed sound objects (ewClient::MaxPartnerSoundObjects).
    static constexpr int MaxPlacedSoundObjects = 64;

    // The random directions of evaluation trials.
    void setSeed(uint32_t seed) { rng.seed(seed); }
    // 0..32767, uniformly.
    int drawAngleStep();

    // ---- state (tests) ----
    bool isNewTrialPending() const { return newTrialPending; }
    bool isTrialDone() const { return trialDone; }
    ewSndObj* getCurrentObject();
    const std::string& getLastPicked() const { return lastPicked; }
    vector3 getPlacementPoint() const { return placementPoint; }
    // The open popup menu's widget (null when none).
    hxWidget* getOpenMenu();

    static nKernelServer* kernelServer;

protected:
    // The mouse step of the frame (tools).
    void mouseStep();
    void closeMenu();
    // A GUI line on "/usr/share/gui/<widget>/widget": settext "TEXT", show
    // or hide.
    void guiText(const std::string& widget, const std::string& text);
    void guiShow(const std::string& widget, bool show);
    // The sound object at the path (exactly of class ewsndobj), or null.
    ewSndObj* sndObjAt(const std::string& path);
    // Releases every placed sound object, telling the partner.
    void deleteAllPlaced();
    // The placed sound objects now.
    int numPlaced();
    hxGUIServer* gui();

    nAutoRef<ewRenderHandler> refRender;
    nAutoRef<nRoot> refGui;
    nAutoRef<hxPickServer> refPick;
    bool newTrialPending = false;
    bool trialDone = true;
    float lastShownAimError = 0.0f;
    float placeHeight = 2.0f;

    // ---- tool state ----
    bool pickChanged = false;
    std::string lastPicked;
    std::string previousPicked;
    // By path: an object released meanwhile (a script, the partner) is
    // simply gone.  An empty path is none.
    nAutoRef<ewSndObj> refCurrent;
    nAutoRef<ewSndObj> refReplaced;
    bool replacedIsTarget = false;
    bool replacedWasPlaying = false;
    vector3 dragOffset{0.0f, 0.0f, 0.0f};
    bool grabPending = false;
    vector3 placementPoint{0.0f, 0.0f, 0.0f};
    // The open menu by name ("menu_popup_sound", ...); "" when none.
    std::string openMenu;
    // The student's reports of what was not saved, not yet taken.
    std::string studentDataProblems;

    std::mt19937 rng{5489u};
};

#endif
