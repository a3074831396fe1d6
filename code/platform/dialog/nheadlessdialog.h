#ifndef N_HEADLESSDIALOG_H
#define N_HEADLESSDIALOG_H
// The headless dialog backend: dialogs without windows, for tests and for
// runs without a person.
//
// Control state lives in memory (nDialog answers as usual).  Window timers
// run on a virtual clock that moves only when every loop is idle: it jumps
// to the next due timer (or the next timed step of the script), so timers
// fire in due order and a test never sleeps.
//
// A scripted user plays the person.  Its steps run strictly in order, one
// per pass of the loop, each as soon as its dialog is open, shown, not
// minimised and not disabled by a modal dialog (and its condition holds and
// its delay has passed).  A step runs inside whatever loop is pumping at the
// time: the main loop, a modal loop, or a script's wait (ndialogtcl.h).
//
//   nHeadlessDialogs* h = nHeadlessDialogs::Get();
//   h->User()
//       .When("login", [](nDialogUser& u) { u.Type(1016, "anna"); u.Click(1001); })
//       .After(30, "login", [](nDialogUser& u) { u.Click(1021); })   // Cancel Login
//       .Answer(nBoxResult::Yes, "Delete user requested");
//
// Message boxes are not shown but written to the transcript with their
// owner, title, text, icon, buttons and answer; status lines (nCtl::StatusLine)
// are written there too whenever the program sets their text.  An OK box is
// answered OK; a box with two buttons takes the first queued answer whose
// title matches.
//
// The script fails (the failure handler runs, the failure is kept, and a
// quit is posted so that every loop ends) when
//   - a modal dialog starts and no remaining step names it,
//   - a box with two buttons finds no answer (it is answered Cancel or No),
//     or the answer is not one of its buttons,
//   - the scripted user does what a person could not (a hidden or disabled
//     control, a dialog behind a modal one, an entry that is not there),
//   - the loops wait and nothing can happen any more (no runnable step, no
//     timer), or the virtual clock passes the time limit.
// So a test fails instead of hanging.
//
// A program started by a test (its own process) is scripted through the
// environment when the headless backend opens:
//   HX_DIALOG_SCRIPT=<file>      steps and answers, one per line (below)
//   HX_DIALOG_TRANSCRIPT=<file>  the transcript, one line per entry as
//                                nTranscriptEntry::ToString writes it, and
//                                "failure: <why>" lines; appended as it grows
// Script lines (a line beginning with "#" is a comment; words are separated
// by blanks, a word in double quotes may hold blanks, \" and \\):
//   when <dialog> <action>            a step
//   after <ms> <dialog> <action>      a step with a delay
//   answer ok|cancel|yes|no [<title>] an answer for a box
// Actions: type <id> <text> | click <id> | select <id> <text> |
//   selectindex <id> <n> | slide <id> <pos> | close | enter | escape |
//   mousemove <x> <y> | mouseclick <x> <y> | clickagain
//
// The scripted user has a pointer.  A click moves it onto the middle of
// what is clicked and presses there; "clickagain" presses where it is, as
// the next click of a double click, and is screened as real presses are
// (nDlgSystem::TakePress): within 500 ms of virtual time after the click
// before, on a dialog that came on the screen in between, it does nothing.
// Steps run as soon as they can, not at a person's pace, so a click of a
// step never continues the one before.
// A script that cannot be read or parsed makes the backend refuse to open
// (nDialogOpen reports file, line and reason).  The transcript holds box
// texts as shown: keep it out of places where a box may show a secret.

#include <functional>
#include <string>
#include <vector>

#include "dialog/ndialog.h"
#include "dialog/ndialoguser.h"

struct nTranscriptEntry {
    enum Kind { Box, StatusLine } kind = Box;
    std::string dialog;  // owner of the box / dialog of the status line ("" without owner)
    std::string title;   // box title
    std::string text;    // box text / status text
    nBoxIcon icon = nBoxIcon::NoIcon;
    nBoxButtons buttons = nBoxButtons::Ok;
    nBoxResult answer = nBoxResult::Ok;
    int id = 0;          // status line control
    double timeMs = 0;   // virtual time

    // One line for test output: box "Title" [error] ok: text -> ok,
    // or status dialog/1024: text.
    std::string ToString() const;
};

class nScriptedUser {
public:
    using Action = std::function<void(nDialogUser&)>;
    using Ready = std::function<bool(const nDialog&)>;

    // Next step: act on the dialog with that name once it is usable.
    nScriptedUser& When(const std::string& dialog, Action action);
    // The same, once ready(dialog) is also true.
    nScriptedUser& When(const std::string& dialog, Ready ready, Action action);
    // The same, not before ms of virtual time passed since the step before
    // ran (or since this step was added, when it is the first one waiting).
    nScriptedUser& After(unsigned ms, const std::string& dialog, Action action);
    // Answer for the next box with two buttons whose title equals title
    // (empty: any title).
    nScriptedUser& Answer(nBoxResult answer, const std::string& title = "");

    size_t StepsLeft() const { return steps.size(); }
    size_t AnswersLeft() const { return answers.size(); }
    bool HasStepFor(const std::string& dialog) const;
    void Clear();

private:
    friend class nHeadlessBackend;
    friend bool nParseDialogScript(const std::string&, nScriptedUser&, std::string*);
    struct Step {
        std::string dialog;
        Ready ready;
        Action action;
        double delayMs = 0;
    };
    struct Answered {
        nBoxResult answer;
        std::string title;
    };
    std::vector<Step> steps;  // front first
    std::vector<Answered> answers;
    double headSince = 0;     // when the first step began to wait
    std::function<double()> now;
};

// Parse script lines (format above) into steps and answers of user.  False
// with "line N: reason" in *error; user is then unchanged.
bool nParseDialogScript(const std::string& text, nScriptedUser& user, std::string* error = nullptr);

class nHeadlessDialogs {
public:
    // The open headless backend, or null.
    static nHeadlessDialogs* Get();

    virtual nScriptedUser& User() = 0;
    virtual const std::vector<nTranscriptEntry>& Transcript() const = 0;
    // Only the boxes / only the status texts (of one status line when id > 0).
    std::vector<nTranscriptEntry> Boxes() const;
    std::vector<std::string> StatusTexts(int id = 0) const;
    virtual void ClearTranscript() = 0;

    // The virtual clock (ms since the backend opened).
    virtual double Now() const = 0;
    // Let virtual time pass (timers fire as it passes).
    virtual void Advance(double ms) = 0;
    // Virtual time at which a waiting loop gives up (default 10 minutes).
    virtual void SetTimeLimit(double ms) = 0;

    // Failures of the script (see above).  The handler runs for each one;
    // the default writes it to the log.
    virtual void SetFailureHandler(std::function<void(const std::string&)> handler) = 0;
    virtual const std::vector<std::string>& Failures() const = 0;
    // Forget failures and let the loops run again.
    virtual void Reset() = 0;

protected:
    virtual ~nHeadlessDialogs() = default;
};

#endif
