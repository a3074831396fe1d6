/*
 * Turns raw input events into an event list for a reader and into named buttons recomputed on each
 * tick. Events enter through PutEvent into a queue; Trigger swaps the queue out, updates the held
 * state per device, matches changes against the mappings, and then appends the same events to the
 * list. Three mutexes guard the queue, the mapping and device state, and the list, with a fourth
 * for pending script lines, which RunScripts later executes. The script commands at the end inject
 * events or call the same public methods, so scripted input takes the same path as input from a
 * window.
 */
#include "input/ninputserver.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "gfx/ngfxserver.h"
#include "input/nkeys.h"
#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"
#include "script/nscriptserver.h"

nKernelServer* nInputServer::kernelServer = nullptr;

namespace {

// kMaxQueued bounds the queue when nobody calls Trigger, kMaxListed the event list when nobody
// unlinks or flushes. In both cases the oldest events go first.
const size_t kMaxQueued = 4096;
const int kMaxListed = 4096;

// The steady clock does not jump when the wall clock is set, so the double press test can subtract
// two times. Its zero point is arbitrary: only differences between these values mean anything.
double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Accepts plain digits only, so signs and blanks fail, and the limit of four characters keeps atoi
// from overflowing. With maxValue 15, "07" gives 7, while "16" returns false although out has
// already been set to 16; callers must go by the return value.
bool parseSmallInt(const std::string& s, int maxValue, int& out) {
    if (s.empty() || s.size() > 4) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    out = atoi(s.c_str());
    return out <= maxValue;
}

// Characters that become character events: printable Latin-1, backspace,
// return.
bool isCharAccepted(int c) { return c == 8 || c == 13 || (c >= 32 && c < 127) || (c >= 160 && c <= 255); }

}  // namespace

nInputServer::nInputServer() = default;

nInputServer::~nInputServer() {
    // FlushEvents takes listMutex itself and moves the listed events to flushedEvents, so the loop
    // after it frees both groups. Events taken with UnlinkEvent are in none of these containers
    // and stay with their holder.
    FlushEvents();
    for (nInputEvent* e : flushedEvents) delete e;
    flushedEvents.clear();
    std::lock_guard<std::mutex> lock(inMutex);
    for (nInputEvent* e : incoming) delete e;
    incoming.clear();
}

// ---------------------------------------------------------------------------
// Parsing input names

bool nInputServer::ParseInput(const std::string& text, Input& out, std::string& error) {
    // The result is built in a local and copied to out only on success, so a failed parse leaves
    // out untouched. For example "joy1:-y.down" gives device 0x40001, kind 2, code 2 and event 1.
    Input in;
    size_t colon = text.find(':');
    if (colon == std::string::npos) {
        error = "missing ':' after the device";
        return false;
    }
    std::string dev = text.substr(0, colon);
    std::string rest = text.substr(colon + 1);
    int base = 0;
    std::string num;
    // Only the prefix is compared and the remainder must be a number, so "keyb" alone means device
    // 0 and "keybx" fails below.
    if (dev.compare(0, 4, "keyb") == 0) { base = N_INPUT_KEYBOARD_BASE; num = dev.substr(4); }
    else if (dev.compare(0, 5, "mouse") == 0) { base = N_INPUT_MOUSE_BASE; num = dev.substr(5); }
    else if (dev.compare(0, 3, "joy") == 0) { base = N_INPUT_JOYSTICK_BASE; num = dev.substr(3); }
    else {
        error = "unknown device '" + dev + "'";
        return false;
    }
    int n = 0;
    // Numbers up to 15 stay within the low 16 bits, so base + n keeps the high bits that
    // IsKeyboard, IsMouse and IsJoystick test.
    if (!num.empty() && !parseSmallInt(num, 15, n)) {
        error = "bad device number in '" + dev + "'";
        return false;
    }
    in.device = base + n;
    std::string channel = rest;
    // Whatever follows the last dot must be an event name. Without a dot, in.event keeps its
    // default 0, pressed.
    size_t dot = rest.rfind('.');
    if (dot != std::string::npos) {
        std::string ev = rest.substr(dot + 1);
        channel = rest.substr(0, dot);
        if (ev == "pressed") in.event = 0;
        else if (ev == "down") in.event = 1;
        else if (ev == "up") in.event = 2;
        else if (ev == "double") in.event = 3;
        else {
            error = "unknown event '" + ev + "'";
            return false;
        }
    }
    if (channel.empty()) {
        error = "missing input name";
        return false;
    }
    if (base == N_INPUT_KEYBOARD_BASE) {
        in.kind = 0;
        in.code = n_key_by_name(channel.c_str());
        if (in.code == N_KEY_NONE) {
            error = "unknown key '" + channel + "'";
            return false;
        }
    } else if (channel.compare(0, 3, "btn") == 0) {
        // Mouse and joystick share this branch, and the device id tells their buttons apart. A
        // bare "btn" fails because parseSmallInt rejects an empty string.
        in.kind = 1;
        if (!parseSmallInt(channel.substr(3), 63, in.code)) {
            error = "bad button '" + channel + "'";
            return false;
        }
    } else if (base == N_INPUT_JOYSTICK_BASE) {
        in.kind = 2;
        // The axisN case at the end of this chain has an empty body because parseSmallInt, called
        // in its condition, has already stored the number in in.code. "axis2" and "-y" therefore
        // name the same half-axis.
        if (channel == "-x") in.code = 0;
        else if (channel == "+x") in.code = 1;
        else if (channel == "-y") in.code = 2;
        else if (channel == "+y") in.code = 3;
        else if (channel.compare(0, 4, "axis") == 0 && parseSmallInt(channel.substr(4), 63, in.code)) {
        } else {
            error = "unknown joystick input '" + channel + "'";
            return false;
        }
    } else {
        error = "unknown mouse input '" + channel + "'";
        return false;
    }
    out = in;
    return true;
}

// ---------------------------------------------------------------------------
// Events in

void nInputServer::PutEvent(nInputEvent* e) {
    if (!e) return;
    // A rejected event is deleted here, as the server owns it from the moment of the call. The
    // caller must not touch the pointer after PutEvent, whatever became of the event.
    if (e->IsJoystick() && !windowFocus.load() && !joyBackground.load()) {
        delete e;
        return;
    }
    if (e->GetType() == N_INPUT_KEY_CHAR && !isCharAccepted(e->GetChar())) {
        delete e;
        return;
    }
    // A time of 0.0 counts as unset. A time the caller has already filled in is kept, and the
    // double press test then works with that time.
    if (e->time == 0.0) e->time = nowSeconds();
    // The links are reset before the event is published under the lock; Trigger sets them again
    // when it appends the event to the list.
    e->next = e->prev = nullptr;
    e->listed = false;
    std::lock_guard<std::mutex> lock(inMutex);
    incoming.push_back(e);
    while (incoming.size() > kMaxQueued) {
        delete incoming.front();
        incoming.pop_front();
    }
}

// This and the following Put methods fill in a fresh event and leave its time at 0, so PutEvent
// stamps it and applies its filters.
void nInputServer::PutKey(int type, int key, int device) {
    nInputEvent* e = new nInputEvent;
    e->SetType(type);
    e->SetDeviceId(device);
    e->SetKey(key);
    PutEvent(e);
}

void nInputServer::PutChar(int chr, int device) {
    nInputEvent* e = new nInputEvent;
    e->SetType(N_INPUT_KEY_CHAR);
    e->SetDeviceId(device);
    e->SetChar(chr);
    PutEvent(e);
}

void nInputServer::PutMouseMove(int ax, int ay, float rx, float ry, int device) {
    nInputEvent* e = new nInputEvent;
    e->SetType(N_INPUT_MOUSE_MOVE);
    e->SetDeviceId(device);
    e->SetAbsPos(ax, ay);
    e->SetRelPos(rx, ry);
    PutEvent(e);
}

// The event carries no pointer position: both position pairs stay 0. c_mousebutton builds its own
// event for that reason.
void nInputServer::PutButton(int type, int button, int device) {
    nInputEvent* e = new nInputEvent;
    e->SetType(type);
    e->SetDeviceId(device);
    e->SetButton(button);
    PutEvent(e);
}

void nInputServer::PutAxis(int axis, float value, int device) {
    nInputEvent* e = new nInputEvent;
    e->SetType(N_INPUT_AXIS_MOVE);
    e->SetDeviceId(device);
    e->SetAxis(axis);
    e->SetAxisValue(value);
    PutEvent(e);
}

// Counts events still waiting for Trigger; those already on the list are counted by GetNumEvents.
int nInputServer::GetNumQueued() {
    std::lock_guard<std::mutex> lock(inMutex);
    return (int)incoming.size();
}

// ---------------------------------------------------------------------------
// The tick

bool nInputServer::isDown(const Input& in) {
    // The caller must hold stateMutex, as for value and report, which do not lock it either. Using
    // find rather than operator[] keeps a mere query from creating device entries.
    auto d = devices.find(in.device);
    if (d == devices.end()) return false;
    if (in.kind == 2) {
        auto a = d->second.axes.find(in.code);
        return a != d->second.axes.end() && a->second > 0.5f;
    }
    // Keys and buttons share one map, so the kind is folded into the index: key 27 is stored at
    // 27, button 5 at 1005. Trigger must build the index in the same way, and key codes must stay
    // below 1000 for the two ranges not to meet.
    int key = in.kind * 1000 + in.code;
    auto k = d->second.down.find(key);
    return k != d->second.down.end() && k->second;
}

float nInputServer::value(const Input& in) {
    // An axis gives its last reported value without the 0.5 threshold; a key or button gives 1 or
    // 0.
    if (in.kind == 2) {
        auto d = devices.find(in.device);
        if (d == devices.end()) return 0.0f;
        auto a = d->second.axes.find(in.code);
        return a == d->second.axes.end() ? 0.0f : a->second;
    }
    return isDown(in) ? 1.0f : 0.0f;
}

void nInputServer::report(const Mapping& m) {
    // The prefix is 7 characters long, so substr(7) leaves just the script line. It is only queued
    // here: Trigger calls this with stateMutex held, and running a script that calls Map would
    // lock that mutex a second time. The lock order is stateMutex, then scriptMutex.
    if (m.button.compare(0, 7, "script:") == 0) {
        std::lock_guard<std::mutex> lock(scriptMutex);
        pendingScripts.push_back(m.button.substr(7));
        return;
    }
    reported[m.button] = true;
}

void nInputServer::Trigger(double) {
    // The queue is swapped out whole, so threads calling PutEvent wait only for the swap. Until
    // the list section below, the batch belongs to this call alone.
    std::deque<nInputEvent*> batch;
    {
        std::lock_guard<std::mutex> lock(inMutex);
        batch.swap(incoming);
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // Reported buttons last for one tick, so each Trigger starts from an empty set.
        reported.clear();
        // Read once, so the whole batch is judged by the same limit even if another thread changes
        // it meanwhile.
        const double dbl = doubleClickTime.load();
        for (nInputEvent* e : batch) {
            // Pointer moves and characters keep kind -1 and skip the button work, but they still
            // reach the event list further down.
            int kind = -1, code = 0;
            bool downNow = false;
            switch (e->GetType()) {
                case N_INPUT_KEY_DOWN: kind = 0; code = e->GetKey(); downNow = true; break;
                case N_INPUT_KEY_UP: kind = 0; code = e->GetKey(); downNow = false; break;
                case N_INPUT_BUTTON_DOWN: kind = 1; code = e->GetButton(); downNow = true; break;
                case N_INPUT_BUTTON_UP: kind = 1; code = e->GetButton(); downNow = false; break;
                case N_INPUT_AXIS_MOVE: kind = 2; code = e->GetAxis(); downNow = e->GetAxisValue() > 0.5f; break;
                default: break;
            }
            if (kind < 0) continue;
            DeviceState& ds = devices[e->GetDeviceId()];
            bool was;
            int key = kind * 1000 + code;
            // An axis acts as a button that is down above 0.5. Going 0.3, 0.7, 0.9, 0.2 gives one
            // press at 0.7 and one release at 0.2. The value is stored even without a crossing,
            // because GetSlider reads it.
            if (kind == 2) {
                auto it = ds.axes.find(code);
                was = it != ds.axes.end() && it->second > 0.5f;
                ds.axes[code] = e->GetAxisValue();
            } else {
                was = ds.down[key];
                ds.down[key] = downNow;
            }
            // Only changes of state go on. A held key that repeats its down event finds was
            // already true, so it neither reports a down mapping again nor counts as a double
            // press.
            if (was == downNow) continue;
            bool isDouble = false;
            // With the limit at 0.3, presses at 1.0 and 1.2 make a double. The stored time then
            // becomes -1.0e9, so a press at 1.3 is single again, and one at 1.5 pairs with it.
            if (downNow) {
                auto ld = ds.lastDown.find(key);
                isDouble = ld != ds.lastDown.end() && e->GetTime() - ld->second <= dbl;
            }
            for (const Mapping& m : mappings) {
                if (m.input.kind != kind || m.input.device != e->GetDeviceId() || m.input.code != code) continue;
                int ev = m.input.event;
                // A pressed mapping is reported here as well as in the loop after the batch, so a
                // key that goes down and up within one batch still shows for this tick.
                if (downNow && (ev == 0 || ev == 1)) report(m);
                else if (downNow && ev == 3 && isDouble) report(m);
                else if (!downNow && ev == 2) report(m);
            }
            // A double press starts counting afresh, so a third press is
            // not a second double.
            if (downNow) ds.lastDown[key] = isDouble ? -1.0e9 : e->GetTime();
        }
        // Keys held since earlier ticks produce no change in this batch, so pressed mappings are
        // checked against the current state.
        for (const Mapping& m : mappings) {
            if (m.input.event == 0 && isDown(m.input)) report(m);
        }
    }
    // Taken only after stateMutex has been released, so no thread holds both. The events are
    // appended last because the loop above still reads them; once listed, another thread could
    // unlink and delete them.
    std::lock_guard<std::mutex> lock(listMutex);
    // Events flushed since the last tick: no reader holds them any more.
    for (nInputEvent* e : flushedEvents) delete e;
    flushedEvents.clear();
    for (nInputEvent* e : batch) {
        e->prev = tail;
        e->next = nullptr;
        e->listed = true;
        if (tail) tail->next = e;
        else head = e;
        tail = e;
        ++numListed;
    }
    // Surplus events are deleted at once rather than parked in flushedEvents, so a pointer
    // obtained from the list must not be kept across a Trigger.
    while (numListed > kMaxListed && head) {
        nInputEvent* e = head;
        head = e->next;
        if (head) head->prev = nullptr;
        else tail = nullptr;
        --numListed;
        delete e;
    }
}

nInputEvent* nInputServer::FirstEvent() {
    // The returned event stays on the list and still belongs to the server; UnlinkEvent is needed
    // to keep it.
    std::lock_guard<std::mutex> lock(listMutex);
    return head;
}

nInputEvent* nInputServer::NextEvent(nInputEvent* e) {
    std::lock_guard<std::mutex> lock(listMutex);
    // An event that has been unlinked or flushed has no successor, so a reader's loop ends there.
    // To unlink events while walking the list, fetch the next one first.
    if (!e || !e->listed) return nullptr;
    return e->next;
}

void nInputServer::UnlinkEvent(nInputEvent* e) {
    std::lock_guard<std::mutex> lock(listMutex);
    if (!e) return;
    if (e->flushed) {
        // Flushed by another thread after the reader was handed it: the
        // reader takes it over after all.
        for (size_t i = 0; i < flushedEvents.size(); ++i) {
            if (flushedEvents[i] == e) {
                flushedEvents.erase(flushedEvents.begin() + (long)i);
                break;
            }
        }
        e->flushed = false;
        return;
    }
    // Unlinking an event that is not on the list does nothing, so a repeated call does not upset
    // the links or the count.
    if (!e->listed) return;
    // A missing neighbour means e was at that end of the list, so head or tail moves instead. For
    // a single event both become null.
    if (e->prev) e->prev->next = e->next;
    else head = e->next;
    if (e->next) e->next->prev = e->prev;
    else tail = e->prev;
    e->prev = e->next = nullptr;
    e->listed = false;
    --numListed;
}

void nInputServer::FlushEvents() {
    std::lock_guard<std::mutex> lock(listMutex);
    // The successor is saved before the links are cleared. The events are only parked with their
    // flushed mark, which is how UnlinkEvent recognises them. Events still in the incoming queue
    // are not affected.
    for (nInputEvent* e = head; e;) {
        nInputEvent* n = e->next;
        e->prev = e->next = nullptr;
        e->listed = false;
        e->flushed = true;
        flushedEvents.push_back(e);
        e = n;
    }
    head = tail = nullptr;
    numListed = 0;
}

int nInputServer::GetNumEvents() {
    std::lock_guard<std::mutex> lock(listMutex);
    return numListed;
}

// ---------------------------------------------------------------------------
// Buttons and mappings

bool nInputServer::GetButton(const char* name) {
    // Gives the result of the latest Trigger. A key that went down since then does not show until
    // the next one, and LoseFocus or ClearMap resets the answer to false.
    if (!name) return false;
    std::lock_guard<std::mutex> lock(stateMutex);
    auto it = reported.find(name);
    return it != reported.end() && it->second;
}

float nInputServer::GetSlider(const char* name) {
    if (!name) return 0.0f;
    std::lock_guard<std::mutex> lock(stateMutex);
    // The largest value among the mappings of this name wins, and the event part of a mapping is
    // ignored. With an axis at 0.4 and a held key on the same name the result is 1. Starting from
    // 0 means it is never negative.
    float v = 0.0f;
    for (const Mapping& m : mappings) {
        if (m.button == name) v = std::max(v, value(m.input));
    }
    return v;
}

bool nInputServer::Map(const char* input, const char* button) {
    std::string in = input ? input : "", b = button ? button : "";
    Input parsed;
    std::string err;
    // A bare "script:" is refused too, as it would queue an empty line. Parsing needs no shared
    // state and is done before the lock is taken.
    if (b.empty() || b == "script:") err = "empty button name";
    else ParseInput(in, parsed, err);
    if (!err.empty()) {
        std::string msg = "nInputServer: cannot map '" + in + "': " + err;
        n_warn_at("ninputserver", __LINE__, msg.c_str());
        return false;
    }
    std::lock_guard<std::mutex> lock(stateMutex);
    // Duplicates are found by the text as written: "keyb0:up" and "keyb0:up.pressed" mean the same
    // but are kept as two mappings.
    for (const Mapping& m : mappings)
        if (m.inputText == in && m.button == b) return true;
    mappings.push_back(Mapping{in, parsed, b});
    return true;
}

bool nInputServer::Unmap(const char* input) {
    std::string in = input ? input : "";
    std::lock_guard<std::mutex> lock(stateMutex);
    size_t before = mappings.size();
    std::vector<Mapping> keep;
    // Inputs are compared as text, so the spelling must be the one given to Map. All buttons
    // mapped to that spelling go together.
    for (const Mapping& m : mappings)
        if (m.inputText != in) keep.push_back(m);
    mappings.swap(keep);
    return mappings.size() != before;
}

void nInputServer::ClearMap() {
    std::lock_guard<std::mutex> lock(stateMutex);
    // Tables stored by SaveMapping are kept, so a later RestoreMapping can still bring one back.
    // The held state of the devices is kept as well.
    mappings.clear();
    reported.clear();
}

std::vector<std::pair<std::string, std::string>> nInputServer::GetMappings() {
    std::lock_guard<std::mutex> lock(stateMutex);
    std::vector<std::pair<std::string, std::string>> v;
    for (const Mapping& m : mappings) v.emplace_back(m.inputText, m.button);
    return v;
}

void nInputServer::SaveMapping() {
    std::lock_guard<std::mutex> lock(stateMutex);
    // Saved tables form a stack, so nested saves need as many restores. The full table is pushed
    // before the keyboard mappings, whose ids run from 0x10000 up to below 0x20000, are filtered
    // out.
    savedMappings.push_back(mappings);
    std::vector<Mapping> keep;
    for (const Mapping& m : mappings)
        if (m.input.device < N_INPUT_KEYBOARD_BASE || m.input.device >= N_INPUT_MOUSE_BASE) keep.push_back(m);
    mappings.swap(keep);
}

void nInputServer::RestoreMapping() {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (savedMappings.empty()) {
        n_warn_at("ninputserver", __LINE__, "nInputServer: RestoreMapping without a saved mapping");
        return;
    }
    // The saved table replaces the current one, so mappings made since the matching SaveMapping
    // are lost.
    mappings = savedMappings.back();
    savedMappings.pop_back();
}

void nInputServer::LoseFocus() {
    std::lock_guard<std::mutex> lock(stateMutex);
    // No release is reported for what was held. A key up arriving later finds the key already up
    // and is ignored, while a repeated key down counts as a new press.
    for (auto& d : devices) {
        d.second.down.clear();
        d.second.axes.clear();
    }
    reported.clear();
}

// ---------------------------------------------------------------------------
// Script mappings

void nInputServer::RunScripts() {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(scriptMutex);
        // The lines are taken out under the lock and run without it, so a tick can go on queueing
        // meanwhile. Lines queued during the run wait for the next call.
        lines.swap(pendingScripts);
    }
    if (lines.empty()) return;
    nKernelServer* ks = nKernelServer::ks;
    nRoot* o = ks ? ks->Lookup("/sys/servers/script") : nullptr;
    // The IsA test is what makes the static_cast below valid. On failure the lines have already
    // left the queue, so they are dropped with a single warning.
    if (!o || !o->IsA("nscriptserver")) {
        n_warn_at("ninputserver", __LINE__, "nInputServer: no script server for input scripts");
        return;
    }
    nScriptServer* script = static_cast<nScriptServer*>(o);
    for (const std::string& l : lines) {
        std::string result;
        script->Run(l, result);
    }
}

int nInputServer::GetNumPendingScripts() {
    std::lock_guard<std::mutex> lock(scriptMutex);
    return (int)pendingScripts.size();
}

bool nInputServer::SaveCmds(nPersistServer* ps) {
    if (!nRoot::SaveCmds(ps)) return false;
    // GetMappings returns a copy, so stateMutex is not held while the persist server works. Each
    // pair is written under the code that n_inputserver_init registers for "map", with the
    // arguments in the order c_map reads them. Tables on the save stack are not written.
    for (const auto& m : GetMappings()) {
        if (nCmd* c = ps->GetCmd(this, N_FOURCC('M', 'A', 'P', '_'))) {
            c->In()->SetS(m.first);
            c->In()->SetS(m.second);
            ps->PutCmd(c);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Script commands

namespace {

nInputServer* self(void* o) { return n_self<nInputServer>(o); }

// Returns N_KEY_NONE after the warning, and the key commands then queue nothing.
int keyArg(const char* name) {
    int k = n_key_by_name(name);
    if (k == N_KEY_NONE) {
        std::string msg = std::string("nInputServer: unknown key '") + (name ? name : "") + "'";
        n_warn_at("ninputserver", __LINE__, msg.c_str());
    }
    return k;
}

// The 640 by 480 default applies when no graphics server is found, so pointer commands still get
// usable pixel positions without one.
void displaySize(int& w, int& h) {
    w = 640;
    h = 480;
    nKernelServer* ks = nKernelServer::ks;
    nRoot* g = ks ? ks->Lookup("/sys/servers/gfx") : nullptr;
    if (g && g->IsA("ngfxserver")) {
        int x, y;
        static_cast<nGfxServer*>(g)->GetDisplayDesc(x, y, w, h);
    }
}

// Last injected pointer position, for button events.
std::mutex pointerMutex;
// Guarded by pointerMutex. Only c_mousemove writes these, so pointer moves that reach PutEvent by
// another route do not change them.
int lastAbsX = 0, lastAbsY = 0;
float lastRelX = 0.0f, lastRelY = 0.0f;

// Arguments are read one per statement because each read advances to the next one, and C++ does
// not fix the order in which function arguments are evaluated.
void c_map(void* o, nCmd* c) {
    std::string in = c->In()->GetS();
    std::string b = c->In()->GetS();
    c->Out()->SetB(self(o)->Map(in.c_str(), b.c_str()));
}
void c_unmap(void* o, nCmd* c) { c->Out()->SetB(self(o)->Unmap(c->In()->GetS())); }
void c_clearmap(void* o, nCmd*) { self(o)->ClearMap(); }
// Each pair is merged into one word and the pairs are merged again, giving a list of two-element
// lists.
void c_getmappings(void* o, nCmd* c) {
    std::vector<std::string> words;
    for (const auto& m : self(o)->GetMappings()) words.push_back(nScriptServer::MergeWords({m.first, m.second}));
    c->Out()->SetS(nScriptServer::MergeWords(words));
}
void c_getbutton(void* o, nCmd* c) { c->Out()->SetB(self(o)->GetButton(c->In()->GetS())); }
void c_getslider(void* o, nCmd* c) { c->Out()->SetF(self(o)->GetSlider(c->In()->GetS())); }
void c_savemapping(void* o, nCmd*) { self(o)->SaveMapping(); }
void c_restoremapping(void* o, nCmd*) { self(o)->RestoreMapping(); }
void c_losefocus(void* o, nCmd*) { self(o)->LoseFocus(); }
void c_flushevents(void* o, nCmd*) { self(o)->FlushEvents(); }
void c_trigger(void* o, nCmd* c) { self(o)->Trigger(c->In()->GetF()); }
void c_runscripts(void* o, nCmd*) { self(o)->RunScripts(); }
void c_getnumevents(void* o, nCmd* c) { c->Out()->SetI(self(o)->GetNumEvents()); }
void c_setjoybg(void* o, nCmd* c) { self(o)->SetJoyBackground(c->In()->GetB()); }
void c_getjoybg(void* o, nCmd* c) { c->Out()->SetB(self(o)->GetJoyBackground()); }
void c_setdoubleclicktime(void* o, nCmd* c) { self(o)->SetDoubleClickTime(c->In()->GetF()); }
// The test of k relies on N_KEY_NONE being 0.
void c_keydown(void* o, nCmd* c) {
    int k = keyArg(c->In()->GetS());
    if (k) self(o)->PutKey(N_INPUT_KEY_DOWN, k);
}
void c_keyup(void* o, nCmd* c) {
    int k = keyArg(c->In()->GetS());
    if (k) self(o)->PutKey(N_INPUT_KEY_UP, k);
}
void c_char(void* o, nCmd* c) { self(o)->PutChar(c->In()->GetI()); }
// Sends character events only, without key down or up. The cast to unsigned char matters where
// char is signed: byte 0xE9 must arrive as 233, as -23 would be refused by isCharAccepted.
void c_typetext(void* o, nCmd* c) {
    for (const char* p = c->In()->GetS(); *p; ++p) self(o)->PutChar((unsigned char)*p);
}
// Takes relative coordinates and derives the pixels, truncating toward zero: 0.5 and 0.25 on a 640
// by 480 display give 320 and 120.
void c_mousemove(void* o, nCmd* c) {
    float rx = c->In()->GetF(), ry = c->In()->GetF();
    int w, h;
    displaySize(w, h);
    int ax = (int)(rx * (float)w), ay = (int)(ry * (float)h);
    {
        std::lock_guard<std::mutex> l(pointerMutex);
        lastAbsX = ax; lastAbsY = ay; lastRelX = rx; lastRelY = ry;
    }
    self(o)->PutMouseMove(ax, ay, rx, ry);
}
void c_mousebutton(void* o, nCmd* c) {
    int b = c->In()->GetI();
    bool down = c->In()->GetB();
    nInputEvent* e = new nInputEvent;
    e->SetType(down ? N_INPUT_BUTTON_DOWN : N_INPUT_BUTTON_UP);
    e->SetDeviceId(N_INPUT_MOUSE_BASE);
    // The position comes from the last scripted move, so scripts should move the pointer before
    // pressing; until then it is 0, 0.
    e->SetButton(b);
    {
        std::lock_guard<std::mutex> l(pointerMutex);
        e->SetAbsPos(lastAbsX, lastAbsY);
        e->SetRelPos(lastRelX, lastRelY);
    }
    self(o)->PutEvent(e);
}
void c_joyaxis(void* o, nCmd* c) {
    int a = c->In()->GetI();
    float v = c->In()->GetF();
    self(o)->PutAxis(a, v);
}
// The device is passed explicitly because PutButton defaults to the mouse. As with c_joyaxis,
// PutEvent drops the event when the window has no focus and the background flag is off.
void c_joybutton(void* o, nCmd* c) {
    int b = c->In()->GetI();
    bool down = c->In()->GetB();
    self(o)->PutButton(down ? N_INPUT_BUTTON_DOWN : N_INPUT_BUTTON_UP, b, N_INPUT_JOYSTICK_BASE);
}

}  // namespace

bool n_inputserver_init(nClass* cl, nKernelServer* ks) {
    nInputServer::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    // A prototype gives the result type, the name and the argument types, here b for the result
    // and two s arguments. It has to agree with what the handler reads from In and writes to Out.
    // The code of this command must also stay equal to the one in SaveCmds.
    cl->AddCmd("b_map_ss", N_FOURCC('M', 'A', 'P', '_'), c_map);
    cl->AddCmd("b_unmap_s", N_FOURCC('U', 'M', 'A', 'P'), c_unmap);
    cl->AddCmd("v_clearmap_v", N_FOURCC('C', 'M', 'A', 'P'), c_clearmap);
    cl->AddCmd("s_getmappings_v", N_FOURCC('G', 'M', 'A', 'P'), c_getmappings);
    cl->AddCmd("b_getbutton_s", N_FOURCC('G', 'B', 'T', 'N'), c_getbutton);
    cl->AddCmd("f_getslider_s", N_FOURCC('G', 'S', 'L', 'D'), c_getslider);
    cl->AddCmd("v_savemapping_v", N_FOURCC('S', 'M', 'A', 'P'), c_savemapping);
    cl->AddCmd("v_restoremapping_v", N_FOURCC('R', 'M', 'A', 'P'), c_restoremapping);
    cl->AddCmd("v_losefocus_v", N_FOURCC('L', 'F', 'O', 'C'), c_losefocus);
    cl->AddCmd("v_flushevents_v", N_FOURCC('F', 'L', 'S', 'H'), c_flushevents);
    // The float must be supplied although Trigger ignores its value.
    cl->AddCmd("v_trigger_f", N_FOURCC('T', 'R', 'I', 'G'), c_trigger);
    cl->AddCmd("v_runscripts_v", N_FOURCC('R', 'U', 'N', 'S'), c_runscripts);
    cl->AddCmd("i_getnumevents_v", N_FOURCC('G', 'N', 'E', 'V'), c_getnumevents);
    cl->AddCmd("v_setjoybg_b", N_FOURCC('S', 'J', 'B', 'G'), c_setjoybg);
    cl->AddCmd("b_getjoybg_v", N_FOURCC('G', 'J', 'B', 'G'), c_getjoybg);
    cl->AddCmd("v_setdoubleclicktime_f", N_FOURCC('S', 'D', 'C', 'T'), c_setdoubleclicktime);
    cl->AddCmd("v_keydown_s", N_FOURCC('K', 'D', 'W', 'N'), c_keydown);
    cl->AddCmd("v_keyup_s", N_FOURCC('K', 'E', 'Y', 'U'), c_keyup);
    cl->AddCmd("v_char_i", N_FOURCC('C', 'H', 'A', 'R'), c_char);
    cl->AddCmd("v_typetext_s", N_FOURCC('T', 'Y', 'P', 'E'), c_typetext);
    cl->AddCmd("v_mousemove_ff", N_FOURCC('M', 'M', 'O', 'V'), c_mousemove);
    cl->AddCmd("v_mousebutton_ib", N_FOURCC('M', 'B', 'T', 'N'), c_mousebutton);
    cl->AddCmd("v_joyaxis_if", N_FOURCC('J', 'A', 'X', 'S'), c_joyaxis);
    cl->AddCmd("v_joybutton_ib", N_FOURCC('J', 'B', 'T', 'N'), c_joybutton);
    cl->EndCmds();
    return true;
}

void* n_inputserver_new() { return n_new_object<nInputServer>(); }
