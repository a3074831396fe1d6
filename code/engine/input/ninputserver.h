#ifndef N_INPUTSERVER_H
#define N_INPUTSERVER_H
// nInputServer ("ninputserver" at "/sys/servers/input"): input events and
// named buttons.
//
// Events come in from the graphics server's window pump (main thread), from
// scripts ("keydown", "mousemove", ... below) or from any other thread with
// PutEvent; they wait in a locked queue.  The input tick (the 10 ms timer
// thread, or whoever drives the loop) calls Trigger(time), which moves them
// onto the event list and works out the named buttons of this tick; it then
// reads the list (FirstEvent/NextEvent, UnlinkEvent takes an event over)
// and calls FlushEvents.  Each queued event appears on the list exactly
// once.  FlushEvents may also come from another thread while the tick reads
// the list (the GUI grabbing the keyboard on the main thread): an event the
// reader was handed stays valid until the reader's next Trigger, and
// UnlinkEvent still hands it over, so the reader never touches freed memory
// and nothing is deleted twice.
//
// Input mappings name device inputs as buttons:
//   map keyb0:up.pressed forward        held key: "forward" in every tick
//                                       in which the key is (or went) down
//   map keyb0:esc.down shutdown         reported in the tick it goes down
//   map keyb0:space.up jump_released    reported in the tick it comes up
//   map mouse0:btn0.double left_mouse_btn_double_clicked
//                                       a second press within the double-
//                                       click time (0.3 s)
//   map joy0:-y forward                 a joystick half-axis beyond 0.5
//   map keyb0:f12.down script:/sys/servers/gfx.screenshot shot.bmp
//                                       a button name beginning "script:"
//                                       queues the rest as a script line,
//                                       run by RunScripts on the main thread
// Inputs are DEVICE:CHANNEL[.EVENT]: devices keyb0, mouse0, joy0 (a digit
// selects the n-th); channels are key names (nkeys.h: a..z, 0..9, up, down,
// left, right, space, return, esc, f1.., shift, ctrl, alt, ...) for the
// keyboard, btn0.. for mouse and joystick buttons, -x, +x, -y, +y (half-axes
// 0, 1, 2, 3) or axisN for joystick axes; events pressed (the default),
// down, up, double.  Several inputs may name the same button; "map" with an
// input already mapped to that button does nothing more.
//
// GetButton(name) is true after a Trigger in which the mapping reported the
// button; GetSlider(name) gives the value of an axis mapping (or 1 / 0).
// While the GUI holds the keyboard it calls SaveMapping (keeps the table
// and drops every keyboard mapping, so typed text drives no button) and
// RestoreMapping afterwards.  LoseFocus forgets every held key and button
// (the window lost the focus, or the keyboard changed hands).
//
// Joystick events are taken only while the window has the input focus,
// unless "setjoybg true" lets them in from the background.

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "input/ninputevent.h"
#include "kernel/nroot.h"

class nInputServer : public nRoot {
public:
    nInputServer();
    ~nInputServer() override;

    // ---- events in (any thread) ----------------------------------------
    // Queue an event; the server owns it from now on.  Its time is set when
    // it is 0.  Dropped: joystick events while the window has no focus and
    // the joystick background flag is off.  The queue holds at most 4096
    // events; beyond that the oldest are dropped.
    void PutEvent(nInputEvent* e);
    // Convenience: queue events of each kind.
    void PutKey(int type, int key, int device = N_INPUT_KEYBOARD_BASE);
    void PutChar(int chr, int device = N_INPUT_KEYBOARD_BASE);
    void PutMouseMove(int absX, int absY, float relX, float relY, int device = N_INPUT_MOUSE_BASE);
    void PutButton(int type, int button, int device = N_INPUT_MOUSE_BASE);
    void PutAxis(int axis, float value, int device = N_INPUT_JOYSTICK_BASE);
    // The window's input focus (the graphics server's pump sets it).
    void SetWindowFocus(bool focus) { windowFocus = focus; }
    bool GetWindowFocus() const { return windowFocus.load(); }
    void SetJoyBackground(bool b) { joyBackground = b; }
    bool GetJoyBackground() const { return joyBackground.load(); }

    // ---- the input tick ----------------------------------------------
    // Move queued events onto the event list (oldest first) and work out
    // this tick's buttons and script lines.  time is not used (events carry
    // their own time).  The list keeps at most 4096 events; unflushed older
    // ones are dropped.
    void Trigger(double time);
    nInputEvent* FirstEvent();
    nInputEvent* NextEvent(nInputEvent* e);
    // Take an event off the list; it now belongs to the caller.
    void UnlinkEvent(nInputEvent* e);
    // Delete every event on the list (they are freed at the next Trigger:
    // a reader on the tick thread may still hold one; UnlinkEvent on such an
    // event takes it over).
    void FlushEvents();
    int GetNumEvents();
    int GetNumQueued();

    // ---- buttons (any thread) ------------------------------------------
    bool GetButton(const char* name);
    float GetSlider(const char* name);

    // ---- mappings (any thread) -----------------------------------------
    // False (with a warning) for a malformed input or an empty button name.
    bool Map(const char* input, const char* button);
    // Remove every mapping of this input; false when there was none.
    bool Unmap(const char* input);
    void ClearMap();
    // (input, button) pairs in the order they were made.
    std::vector<std::pair<std::string, std::string>> GetMappings();
    void SaveMapping();
    // Back to the table saved last; a warning when none was saved.
    void RestoreMapping();
    void LoseFocus();
    void SetDoubleClickTime(double s) { doubleClickTime = s; }
    double GetDoubleClickTime() const { return doubleClickTime.load(); }

    // ---- main thread -------------------------------------------------
    // Run the script lines that script mappings produced since the last
    // call, oldest first, through "/sys/servers/script" (results ignored).
    void RunScripts();
    int GetNumPendingScripts();

    bool SaveCmds(nPersistServer* ps) override;

    static nKernelServer* kernelServer;

    // Parse an input name; exposed for tests.
    struct Input {
        int kind = 0;   // 0 key, 1 button, 2 axis
        int device = 0; // device id
        int code = 0;   // key code, button or axis number
        int event = 0;  // 0 pressed, 1 down, 2 up, 3 double
    };
    static bool ParseInput(const std::string& text, Input& out, std::string& error);

private:
    struct Mapping {
        std::string inputText;
        Input input;
        std::string button;
    };
    struct DeviceState {
        std::map<int, bool> down;        // key or button -> held
        std::map<int, double> lastDown;  // key or button -> time of the last press
        std::map<int, float> axes;       // axis -> value
    };
    bool isDown(const Input& in);
    float value(const Input& in);
    void report(const Mapping& m);

    std::mutex inMutex;
    std::deque<nInputEvent*> incoming;

    std::mutex stateMutex;
    std::vector<Mapping> mappings;
    std::vector<std::vector<Mapping>> savedMappings;
    std::map<int, DeviceState> devices;
    std::map<std::string, bool> reported;

    std::mutex listMutex;
    nInputEvent* head = nullptr;
    nInputEvent* tail = nullptr;
    int numListed = 0;
    // Flushed events, freed by the next Trigger (listMutex).
    std::vector<nInputEvent*> flushedEvents;

    std::mutex scriptMutex;
    std::vector<std::string> pendingScripts;

    std::atomic<bool> windowFocus{true};
    std::atomic<bool> joyBackground{false};
    std::atomic<double> doubleClickTime{0.3};
};

bool n_inputserver_init(nClass* cl, nKernelServer* ks);
void* n_inputserver_new();

#endif
