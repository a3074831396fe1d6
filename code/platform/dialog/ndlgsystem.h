#ifndef N_DLGSYSTEM_H
#define N_DLGSYSTEM_H
// Inside the dialog layer: the backend interface and the one system object
// that owns the dialogs, the window timers, the quit state and the cursor.
// Programs use ndialog.h; backends and the user side use this.

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dialog/ndialog.h"

class nDlgBackend {
public:
    virtual ~nDlgBackend();
    virtual nDialogBackendKind Kind() const = 0;
    virtual bool Open(std::string* error) = 0;
    virtual void Close() = 0;
    // The screen (or a virtual one) in pixels.
    virtual nRect Screen() = 0;
    // Widgets of a dialog: made after the model is complete, updated after
    // every change of the model, removed before the model goes.
    virtual void CreateView(nDialog& d) = 0;
    virtual void DestroyView(nDialog& d) = 0;
    virtual void SyncControl(nDialog& d, nDialog::Control& c) = 0;
    virtual void SyncWindow(nDialog& d) = 0;
    virtual void SyncCursor(nCursor c) = 0;
    // Bring the window to the front.
    virtual void Raise(nDialog&) {}
    // One round of input.  idle: the caller has nothing to do before
    // nextDueMs (the next timer; infinity when none): FLTK may wait for input
    // until then, the headless backend runs a scripted step or moves its
    // clock on.  Not idle: handle what is there without waiting.
    virtual void Process(bool idle, double nextDueMs) = 0;
    // While a script waits (ndialogtcl.h): how long the script's event loop
    // may block before the dialogs need service (ms; negative: as long as it
    // likes), and one round of service without waiting.  Unlike Process,
    // having nothing to do here is no stall: the script waits for its own
    // events.
    virtual double ScriptBlockMs(double nextDueMs) = 0;
    virtual void ProcessForScript(double nextDueMs) { Process(false, nextDueMs); }
    virtual double NowMs() = 0;
    // True when the clock is virtual (time passes only when idle).
    virtual bool VirtualClock() const = 0;
    // A modal dialog is about to run its loop (it is shown, not ended).
    virtual void ModalStarting(nDialog&) {}
    // The user clicks a control of d, or d itself, at target (screen
    // pixels); again: without moving the pointer, the next click of a double
    // click.  True when the click reaches it.  The FLTK backend screens
    // real presses as they come (nDlgSystem::TakePress) and lets every click
    // that gets here through; the headless backend moves its pointer onto
    // the middle of target and presses there.
    virtual bool UserClick(nDialog&, const nRect& /*target*/, bool /*again*/) { return true; }
    // Where the pointer is (screen pixels); false when the backend does not
    // know.
    virtual bool PointerAt(int& /*x*/, int& /*y*/) { return false; }
    virtual nBoxResult MessageBox(nDialog* owner, const std::string& text, const std::string& title, nBoxIcon icon,
                                  nBoxButtons buttons) = 0;
    // True when text shows whole in the label or status line c, or in a
    // message box.
    virtual bool TextFits(const nDialog::Control&, const std::string&) { return true; }
    virtual bool BoxTextFits(const std::string&) { return true; }
    // The program set the text of a status line.
    virtual void StatusText(nDialog&, int /*id*/, const std::string&) {}
    // The scripted or real user tried something a person could not do.
    virtual void UserError(const std::string& what);
    // False once the backend stopped (a headless script failed): loops end.
    virtual bool Running() const { return true; }
};

// Bytes of the UTF-8 character that begins at s[i]: a stray byte counts as
// one, a sequence cut by the end of s ends there.
size_t nUtf8CharBytes(const std::string& s, size_t i);

// The answer of a box that no one answered (closed, or never shown): OK,
// Cancel or No, as its buttons allow.
nBoxResult nBoxUnanswered(nBoxButtons buttons);

// Route nShowMessageBox (os/nos.h) to nMessageBox, or back to its printout.
void nInstallMessageBoxHook(bool on);

// A 32x32 message box icon on the given background colour (0xRRGGBB).
nBmpImage nMakeBoxIcon(nBoxIcon icon, uint32_t background);

class nDlgSystem {
public:
    static constexpr double kNever = std::numeric_limits<double>::infinity();

    // The open system, or null.
    static nDlgSystem* Get();
    static bool Open(std::unique_ptr<nDlgBackend> backend, std::string* error);
    static void Close();

    nDlgBackend& Backend() { return *backend; }

    nDialog* Create(const nDlgTemplate& t, nDialogHandler* h, nDialog* owner, bool modal);
    int RunModal(nDialog* d);
    void Destroy(nDialog* d);
    bool IsLive(const nDialog* d) const;
    // Most recently made live dialog with that name, or null.
    nDialog* FindByName(const std::string& name) const;
    const std::vector<std::unique_ptr<nDialog>>& Dialogs() const { return dialogs; }

    // Callbacks: run f(handler) unless the dialog is gone.
    template <class F>
    void Call(nDialog& d, F&& f) {
        if (d.dead || !d.handler) return;
        ++d.busy;
        ++active;
        f(*d.handler);
        --active;
        --d.busy;
    }

    // Timers.
    bool SetTimer(nDialog* d, int id, unsigned periodMs);
    bool KillTimer(nDialog* d, int id);
    bool HasTimer(const nDialog* d, int id) const;
    void KillTimers(nDialog* d);
    double NextDueMs() const;
    void FireDueTimers();

    // The loop.
    void Pump(bool idle);
    void PumpForScript();
    void PostQuit(int code);
    bool QuitPosted() const { return quit; }
    int TakeQuit();

    nCursor SetCursor(nCursor c);
    nCursor GetCursor() const { return cursor; }

    // Pointer presses.  A click gesture is a run of presses at one place
    // (within kGesturePx), each within kGestureMs of the one before: a
    // double or triple click.  A dialog that came on the screen after a
    // gesture began takes none of its presses: the second click of the
    // double click whose first click opened a dialog falls on that dialog,
    // on whatever lies under the pointer, and is dropped.  TakePress records
    // a press of the person's at screen pixel (x, y), at ms on the
    // backend's input clock, on dialog d (also one that takes no input),
    // and says whether d takes it; the backend drops a press it refuses,
    // with the drags and the release that follow it.  A press that may not
    // continue a gesture begins a new one.
    static constexpr double kGestureMs = 500.0;
    static constexpr int kGesturePx = 5;
    bool TakePress(const nDialog& d, double ms, int x, int y, bool mayContinue = true);
    // A new showing number (nDialog::showing).
    uint64_t NextShowing() { return ++showings; }
    nDialog* capture = nullptr;
    // Callbacks and loop passes running now (nDialogClose refuses then).
    int active = 0;

private:
    nDlgSystem() = default;
    void reap();
    void tearDown(nDialog* d);

    std::unique_ptr<nDlgBackend> backend;
    std::vector<std::unique_ptr<nDialog>> dialogs;
    struct Timer {
        nDialog* dlg;
        int id;
        double period;
        double due;
        uint64_t seq;
        bool running;
    };
    std::vector<Timer> timers;
    uint64_t timerSeq = 0;
    bool quit = false;
    int quitCode = 0;
    nCursor cursor = nCursor::Arrow;
    uint64_t showings = 0;
    struct Press {
        bool valid = false;
        double ms = 0;
        int x = 0, y = 0;
        uint64_t showing = 0;  // of the dialog pressed
        bool dropped = false;
    };
    Press lastPress;
};

#endif
