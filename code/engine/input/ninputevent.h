#ifndef N_INPUTEVENT_H
#define N_INPUTEVENT_H
// nInputEvent: one event from a keyboard, mouse or joystick.
//
// Types (GetType):
//   1 key down       key code (GetKey, see nkeys.h); repeats while held
//   2 key up         key code
//   3 character      GetChar: a printable character, 8 (backspace) or 13 (return)
//   4 pointer moved  GetAbsPos (window pixels) and GetRelPos (0..1 from the
//                    window's top left)
//   5 axis moved     GetAxis, GetAxisValue; a joystick reports each stick
//                    direction as a half-axis in 0..1: 0 left, 1 right,
//                    2 up (forward), 3 down (back); further sticks 4.., two
//                    half-axes each
//   6 button down    GetButton: mouse 0 left, 1 right, 2 middle, 3 wheel
//                    up, 4 wheel down; joystick buttons from 0.  Mouse
//                    button events also carry the pointer position.
//   7 button up
// Devices (GetDeviceId): keyboard 0x10000, mouse 0x20000, joystick
// 0x40000 (the n-th of a kind adds n).
//
// Events are made with new and belong to whoever holds them: the input
// server until they are unlinked from its list (UnlinkEvent), then the
// caller, who deletes them or hands them on.

#include <cstdint>

enum nInputType {
    N_INPUT_NONE = 0,
    N_INPUT_KEY_DOWN = 1,
    N_INPUT_KEY_UP = 2,
    N_INPUT_KEY_CHAR = 3,
    N_INPUT_MOUSE_MOVE = 4,
    N_INPUT_AXIS_MOVE = 5,
    N_INPUT_BUTTON_DOWN = 6,
    N_INPUT_BUTTON_UP = 7,
};

const int N_INPUT_KEYBOARD_BASE = 0x10000;
const int N_INPUT_MOUSE_BASE = 0x20000;
const int N_INPUT_JOYSTICK_BASE = 0x40000;
inline int N_INPUT_KEYBOARD(int n) { return N_INPUT_KEYBOARD_BASE + n; }
inline int N_INPUT_MOUSE(int n) { return N_INPUT_MOUSE_BASE + n; }
inline int N_INPUT_JOYSTICK(int n) { return N_INPUT_JOYSTICK_BASE + n; }

class nInputServer;

class nInputEvent {
public:
    nInputEvent() = default;
    nInputEvent(const nInputEvent& o) { copyFrom(o); }
    nInputEvent& operator=(const nInputEvent& o) {
        copyFrom(o);
        return *this;
    }

    int GetType() const { return type; }
    void SetType(int t) { type = t; }
    int GetDeviceId() const { return deviceId; }
    void SetDeviceId(int d) { deviceId = d; }
    int GetKey() const { return key; }
    void SetKey(int k) { key = k; }
    int GetChar() const { return chr; }
    void SetChar(int c) { chr = c; }
    int GetButton() const { return button; }
    void SetButton(int b) { button = b; }
    int GetAxis() const { return axis; }
    void SetAxis(int a) { axis = a; }
    float GetAxisValue() const { return axisValue; }
    void SetAxisValue(float v) { axisValue = v; }
    int GetAbsPosX() const { return absX; }
    int GetAbsPosY() const { return absY; }
    void GetAbsPos(int& x, int& y) const { x = absX; y = absY; }
    void SetAbsPos(int x, int y) { absX = x; absY = y; }
    float GetRelPosX() const { return relX; }
    float GetRelPosY() const { return relY; }
    void GetRelPos(float& x, float& y) const { x = relX; y = relY; }
    void SetRelPos(float x, float y) { relX = x; relY = y; }
    // Seconds on the monotonic clock when the event was queued.
    double GetTime() const { return time; }
    void SetTime(double t) { time = t; }

    bool IsKeyboard() const { return (deviceId & 0xFFFF0000) == N_INPUT_KEYBOARD_BASE; }
    bool IsMouse() const { return (deviceId & 0xFFFF0000) == N_INPUT_MOUSE_BASE; }
    bool IsJoystick() const { return (deviceId & 0xFFFF0000) == N_INPUT_JOYSTICK_BASE; }
    // "keydown", "keyup", "char", "move", "axis", "btndown", "btnup" or
    // "none" (logs and tests).
    const char* TypeName() const;

private:
    friend class nInputServer;
    void copyFrom(const nInputEvent& o) {
        type = o.type; deviceId = o.deviceId; key = o.key; chr = o.chr; button = o.button; axis = o.axis;
        axisValue = o.axisValue; absX = o.absX; absY = o.absY; relX = o.relX; relY = o.relY; time = o.time;
        next = prev = nullptr;
        listed = false;
        flushed = false;
    }
    int type = N_INPUT_NONE;
    int deviceId = 0;
    int key = 0;
    int chr = 0;
    int button = 0;
    int axis = 0;
    float axisValue = 0.0f;
    int absX = 0, absY = 0;
    float relX = 0.0f, relY = 0.0f;
    double time = 0.0;
    // The input server's list.
    nInputEvent* next = nullptr;
    nInputEvent* prev = nullptr;
    bool listed = false;
    // Flushed while perhaps still held by a reader (see FlushEvents).
    bool flushed = false;
};

#endif
