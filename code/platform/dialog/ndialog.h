#ifndef N_DIALOG_H
#define N_DIALOG_H
// The dialog layer: small desktop dialogs for the launchers and the
// configuration program.
//
// A dialog is declared as a table (nDlgTemplate) of controls (nCtlDef: id,
// kind, text, geometry, style).  Its behaviour is an nDialogHandler whose
// callbacks receive what a window procedure would: init, commands by control
// id with a notification, trackbar movement, timers, mouse moves and clicks
// on the dialog itself, close and destroy.  The program works on the
// controls by id through nDialog.
//
//   static const nDlgTemplate kAsk = {"ask", "Your name", 160, 60, {
//       {-1,   nCtl::Static,    "Name:", 7, 9, 30, 8},
//       {1000, nCtl::Edit,      "", 40, 7, 110, 12, nStyle::Plain, 40},
//       {nIdOk, nCtl::DefButton, "OK", 40, 40, 50, 14},
//       {nIdCancel, nCtl::Button, "Cancel", 100, 40, 50, 14}}};
//   struct Ask : nDialogHandler {
//       std::string name;
//       void OnCommand(nDialog& d, int id, nNotify) override {
//           if (id == nIdOk) { name = d.GetText(1000, 39); d.EndDialog(nIdOk); }
//           if (id == nIdCancel) d.EndDialog(nIdCancel);
//       }
//   } ask;
//   if (nDialogBox(kAsk, &ask) == nIdOk) ...
//
// Geometry is in dialog units (a quarter of the average character width
// across, an eighth of the character height down: 4 units = 6 pixels across,
// 8 units = 13 pixels down) unless the template says pixels.  Bounds,
// mouse positions and picture sizes are in pixels.
//
// Backends.  nDialogOpen chooses one for the process:
//   - FLTK 1.3 for people.  It needs an X display: nDialogOpen checks for one
//     first and fails with a clear message instead of letting FLTK end the
//     process.
//   - Headless, for tests and runs without a person: control state in
//     memory, a transcript of message boxes and status lines, a scripted
//     user (nheadlessdialog.h) and window timers on a virtual clock.
// With nDialogBackendKind::Auto the environment variable HX_DIALOG
// ("fltk" or "headless") decides; without it FLTK is used when a display can
// be opened.
//
// Threads: every call belongs to the thread that opened the layer (the main
// thread).
//
// Event loop.  nRunMessageLoop runs until nPostQuitMessage; nDialogBox runs
// a nested loop until the dialog ends; message boxes run one too.  All of
// them deliver every dialog's timers and input, like the window system's
// own modal loops.  A quit posted inside a nested loop ends it and stays
// posted for the loop outside.
//
// Clicks.  The person's presses are screened in the layer for every
// backend (nDlgSystem::TakePress): a dialog that came on the screen while a
// double or triple click was being made takes none of that gesture's
// presses.  So the second click of a double click on a button that opens a
// dialog never presses a button of the new dialog that happens to lie
// under the pointer; a click made afterwards is a click.
//
// Working with the script server.  The dialog layer knows nothing of Tcl
// except through ndialogtcl.h, and the two loops keep each other alive:
//   - While the dialogs wait, Tcl is serviced by the program: a window timer
//     (the login dialog's 10 ms timer) calls the script server's Trigger,
//     which services Tcl's events without blocking.
//   - While a script waits (a command run from a dialog callback blocks in
//     "vwait", as "net::connect" and "net::login" do), Tcl's event loop runs
//     and the dialog layer's event source (nDialogAttachTcl) keeps pumping
//     the dialogs from inside it: input, commands and timers arrive as they
//     would in nRunMessageLoop.  So a click on "Cancel Login" reaches its
//     handler during the wait; the handler sets the variable the script
//     waits on, and the waiting command returns.  The pumping happens only
//     for Tcl's blocking waits, never for the non-blocking service of
//     Trigger, so a timer calling Trigger cannot recurse into the dialogs.
// A timer is never delivered again while its own callback runs (a callback
// that makes a script wait does not see its own timer nested inside).
//
// Lifetime: nDialog objects belong to the layer.  A modeless dialog lives
// until Destroy (or nDialogClose); a modal one until nDialogBox returns.
// A pointer to a dialog must not be used after that.  A handler must outlive
// its dialog (OnDestroy is its last call).

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dialog/nbmpimage.h"

class nDialog;

// ---------------------------------------------------------------------------
// Templates
// ---------------------------------------------------------------------------

enum class nCtl {
    Static,     // text label
    StatusLine, // text label that reports progress (recorded in the
                // headless transcript)
    Picture,    // BMP picture at its own size; text: the file, may be empty
    Edit,       // one-line edit field
    Button,     // push button
    DefButton,  // default push button (Enter)
    CheckBox,   // check box (toggles when clicked)
    Radio,      // radio button (checks itself, unchecks its group)
    DropDown,   // drop-down list, selection only
    ListBox,    // list box, single selection
    Trackbar,   // horizontal trackbar (slider)
    GroupBox,   // frame with a caption
};

// Control style bits.
namespace nStyle {
constexpr unsigned Plain = 0;
constexpr unsigned Password = 1u << 0;   // Edit: shows bullets
constexpr unsigned Digits = 1u << 1;     // Edit: the user can type 0-9 only
constexpr unsigned UpperCase = 1u << 2;  // Edit: typed letters become upper case
constexpr unsigned ReadOnly = 1u << 3;   // Edit: the user cannot change it
constexpr unsigned Hidden = 1u << 4;     // not visible at first
constexpr unsigned Disabled = 1u << 5;   // not enabled at first
constexpr unsigned Sorted = 1u << 6;     // ListBox/DropDown: keeps entries sorted
constexpr unsigned Group = 1u << 7;      // Radio: starts a new group
constexpr unsigned Sunken = 1u << 8;     // Static/StatusLine: sunken frame
constexpr unsigned Center = 1u << 9;     // Static/StatusLine: centred text
constexpr unsigned Checked = 1u << 10;   // CheckBox/Radio: checked at first
}  // namespace nStyle

struct nCtlDef {
    int id;                // -1 for controls that are never addressed
    nCtl kind;
    std::string text;      // caption, initial text, or picture file
    int x, y, w, h;        // dialog units (pixels when the template says so)
    unsigned style = nStyle::Plain;
    int limit = 0;         // Edit: most characters a user can type (0: none)
};

struct nDlgTemplate {
    std::string name;      // stable name, used by the scripted user ("login")
    std::string title;     // window title
    int w = 0, h = 0;      // client size, units as the controls
    std::vector<nCtlDef> controls;
    bool pixels = false;   // geometry in pixels instead of dialog units
};

// Dialog units to pixels (rounded as the window system does).
int nDluToPixelsX(int du);
int nDluToPixelsY(int du);

// Standard command ids: OK and Cancel buttons, Enter without a default
// button (OK), Escape (Cancel).
constexpr int nIdOk = 1;
constexpr int nIdCancel = 2;

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

enum class nNotify {
    Clicked,     // button, check box or radio button clicked
    SelChange,   // list or drop-down selection changed by the user
    EditChange,  // edit text changed by the user
};

enum class nMouse { Move, LeftDown };

class nDialogHandler {
public:
    virtual ~nDialogHandler();
    // The dialog and its controls exist, nothing is shown yet.
    virtual void OnInit(nDialog&) {}
    // A control (or Enter/Escape, or SendCommand) sends a command.
    virtual void OnCommand(nDialog&, int /*id*/, nNotify /*code*/) {}
    // The user moved a trackbar to pos (already set on the control).
    virtual void OnScroll(nDialog&, int /*id*/, int /*pos*/) {}
    // A window timer of this dialog is due.
    virtual void OnTimer(nDialog&, int /*timerId*/) {}
    // Pointer moved or left button pressed on the dialog itself (not on an
    // input control), client pixels.  While the dialog has the mouse
    // captured, leaving the window reports a move to (-1, -1).
    virtual void OnMouse(nDialog&, nMouse, int /*x*/, int /*y*/) {}
    // The user asked to close the window.  Default: a modal dialog ends
    // with nIdCancel, a modeless one is destroyed.
    virtual void OnClose(nDialog&);
    // The dialog is being destroyed (its controls still answer).
    virtual void OnDestroy(nDialog&) {}
};

// ---------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------

struct nRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const nRect&) const = default;
};

enum class nCursor { Arrow, Wait, Hand };

// Make a modeless dialog (not shown until ShowWindow).  Null when the layer
// is not open.
nDialog* nCreateDialog(const nDlgTemplate& tmpl, nDialogHandler* handler, nDialog* owner = nullptr);

// Run a modal dialog: OnInit, then (unless it ended already) show it,
// disable the owner and run a nested loop until EndDialog.  Returns the end
// code; -1 when the dialog could not run (layer not open, no scripted step
// in the headless backend) or the loop ended because of a quit.
int nDialogBox(const nDlgTemplate& tmpl, nDialogHandler* handler, nDialog* owner = nullptr);

class nDialog {
public:
    // ---- identity ----
    const std::string& GetName() const { return name; }
    const std::string& GetTitle() const { return title; }
    void SetTitle(const std::string& t);
    nDialog* GetOwner() const { return owner; }
    bool IsModal() const { return modal; }
    nDialogHandler* GetHandler() const { return handler; }

    // ---- controls by id (unknown ids: false / empty / -1) ----
    bool HasControl(int id) const { return find(id) != nullptr; }
    nCtl GetKind(int id) const;
    // Text of a label, button, edit field or status line.  Program calls
    // set any text (an edit field's limit binds only the user).
    bool SetText(int id, const std::string& text);
    // The text, at most maxChars characters (UTF-8 sequences kept whole).
    std::string GetText(int id, size_t maxChars = std::string::npos) const;
    // Most characters the user can type into an edit field (0: no limit).
    bool SetTextLimit(int id, int maxChars);
    bool Show(int id, bool visible);
    bool IsVisible(int id) const;
    bool Enable(int id, bool enabled);
    bool IsEnabled(int id) const;
    bool Check(int id, bool checked);
    bool IsChecked(int id) const;

    // Lists (ListBox, DropDown).
    bool ListClear(int id);
    // Adds an entry (in sorted position for a sorted list); its index or -1.
    int ListAdd(int id, const std::string& text);
    int ListCount(int id) const;
    std::string ListText(int id, int index) const;
    // Index of the entry equal to text (bytes, case included), or -1.
    int ListFindExact(int id, const std::string& text) const;
    // Select by index (-1 clears the selection); false when out of range.
    bool ListSelect(int id, int index);
    // Select the entry equal to text; its index, or -1 (selection unchanged).
    int ListSelectExact(int id, const std::string& text);
    int ListSelection(int id) const;
    std::string ListSelectedText(int id, size_t maxChars = std::string::npos) const;

    // Trackbars: range, page size, tick marks, position (clamped to range).
    bool TrackSetRange(int id, int minPos, int maxPos);
    bool TrackSetPage(int id, int page);
    bool TrackAddTick(int id, int pos);
    bool TrackClearTicks(int id);
    bool TrackSetPos(int id, int pos);
    int TrackPos(int id) const;
    int TrackMin(int id) const;
    int TrackMax(int id) const;
    int TrackPage(int id) const;
    std::vector<int> TrackTicks(int id) const;

    // Pictures: load a BMP file and show it at its own size.  False (with
    // the reason in *error) when it cannot be loaded; the control then keeps
    // what it showed.
    bool SetPicture(int id, const std::string& bmpFile, std::string* error = nullptr);
    // Show an image already in memory.
    bool SetPictureImage(int id, std::shared_ptr<const nBmpImage> image);
    bool ClearPicture(int id);
    bool HasPicture(int id) const;
    // Control bounds in client pixels (a picture takes its image's size).
    nRect GetControlRect(int id) const;
    // True when text, put into the label or status line id, would show
    // whole (wrapped, the font made smaller where needed) in the backend's
    // window; the headless backend draws nothing and says true.
    bool TextFits(int id, const std::string& text) const;

    // Deliver a command to the handler now, as a click would.
    void SendCommand(int id, nNotify code = nNotify::Clicked);

    // ---- the window ----
    void ShowWindow();
    void HideWindow();
    bool IsWindowVisible() const { return visible; }
    // Minimise without activating; Restore shows it again (also when hidden).
    void Minimize();
    void Restore();
    bool IsMinimized() const { return minimized; }
    void SetForeground();
    // A disabled window takes no input (its owner while a modal runs).
    void EnableWindow(bool enabled);
    bool IsWindowEnabled() const { return enabled; }
    // Client area in screen pixels.
    nRect GetBounds() const { return bounds; }
    void SetBounds(const nRect& r);
    // Window icon from a BMP file; false when it cannot be loaded.
    bool SetIcon(const std::string& bmpFile, std::string* error = nullptr);

    // End a modal dialog with a code (nDialogBox returns it).  On a
    // modeless dialog it hides the window.
    void EndDialog(int code);
    bool IsEnded() const { return ended; }
    int GetEndCode() const { return endCode; }
    // Destroy a modeless dialog (OnDestroy runs; the object goes away once
    // no callback of it runs any more).  On a modal dialog: EndDialog(0).
    void Destroy();
    bool IsDestroyed() const { return dead; }

    // ---- timers and the mouse ----
    // Start (or restart) window timer timerId with a period in milliseconds
    // (at least 1).  False when the dialog is destroyed.
    bool SetTimer(int timerId, unsigned periodMs);
    bool KillTimer(int timerId);
    bool HasTimer(int timerId) const;
    // Mouse capture: OnMouse keeps coming while the pointer is outside.
    void SetCapture();
    void ReleaseCapture();
    bool HasCapture() const;

    // ---- state for the backends and the user side ----
    struct Control {
        nCtlDef def;
        nRect rect;                       // client pixels
        std::string text;
        bool visible = true, enabled = true, checked = false;
        int limit = 0;
        int group = 0;                    // radio group number
        std::vector<std::string> items;   // lists
        int selection = -1;
        int tmin = 0, tmax = 100, tpage = 10, tpos = 0;
        std::vector<int> ticks;
        std::shared_ptr<const nBmpImage> picture;
        void* view = nullptr;             // backend widget
    };
    const std::vector<Control>& GetControls() const { return controls; }
    const Control* find(int id) const;
    std::shared_ptr<const nBmpImage> GetIcon() const { return icon; }
    // For the backends: the controls with their widget slots, and the
    // window's slot.
    std::vector<Control>& BackendControls() { return controls; }
    void* view = nullptr;

    ~nDialog();
    nDialog(const nDialog&) = delete;
    nDialog& operator=(const nDialog&) = delete;

private:
    friend class nDlgSystem;
    friend class nDialogUser;
    nDialog() = default;
    Control* find(int id);
    void syncControl(const Control& c);
    void syncWindow();
    // A rect in client pixels on the screen.
    nRect onScreen(const nRect& client) const { return {bounds.x + client.x, bounds.y + client.y, client.w, client.h}; }

    std::string name;
    std::string title;
    nDialogHandler* handler = nullptr;
    nDialog* owner = nullptr;
    bool modal = false;
    bool visible = false;
    bool minimized = false;
    bool enabled = true;
    bool ended = false;
    bool dead = false;
    int endCode = 0;
    int busy = 0;  // callbacks running
    // The showing the window is in: a number of the layer's, new each time
    // the window comes on the screen (shown, or restored from minimised).
    uint64_t showing = 0;
    bool onScreenNow = false;
    nRect bounds;
    std::vector<Control> controls;
    std::shared_ptr<const nBmpImage> icon;
};

// ---------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------

enum class nBoxIcon { NoIcon, Error, Warning, Information, Question };
enum class nBoxButtons { Ok, OkCancel, YesNo };
enum class nBoxResult { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

// Show a modal message box over owner (null: no owner) and return the
// button chosen.  Closing the box counts as Cancel (OK for an OK box); a
// Yes/No box cannot be closed.  When the loop ends for a quit, the answer is
// Cancel, No or OK.  Without an open layer the box is written to standard
// error and answered like that.
nBoxResult nMessageBox(nDialog* owner, const std::string& text, const std::string& title,
                       nBoxIcon icon = nBoxIcon::NoIcon, nBoxButtons buttons = nBoxButtons::Ok);

// True when a message box would show the whole text (the FLTK backend:
// its lines, at most 480 pixels wide, fit on the screen; headless: true).
bool nMessageBoxTextFits(const std::string& text);

// ---------------------------------------------------------------------------
// The layer and its loop
// ---------------------------------------------------------------------------

enum class nDialogBackendKind { Closed, Auto, Fltk, Headless };

// Open the layer on this thread.  False (with the reason) when the backend
// cannot be used, e.g. FLTK without a display.
bool nDialogOpen(nDialogBackendKind kind = nDialogBackendKind::Auto, std::string* error = nullptr);
// Destroy every dialog and close the backend.  Refused (with a warning)
// from inside a dialog callback or loop.
void nDialogClose();
// The backend in use (Closed when closed).
nDialogBackendKind nDialogBackend();
// True when an X display can be opened (*why says why not).
bool nDisplayAvailable(std::string* why = nullptr);

// Run until nPostQuitMessage; returns its code (and takes the quit away).
int nRunMessageLoop();
void nPostQuitMessage(int code);
bool nQuitPosted();
// One pass without waiting: input, due timers, clean-up.  False once a
// quit is posted.
bool nPumpDialogEvents();

// The current cursor of all dialog windows; returns the one before.
nCursor nSetCursor(nCursor c);
nCursor nGetCursor();

// Milliseconds on the layer's clock (the virtual clock when headless).
double nDialogNowMs();

#endif
