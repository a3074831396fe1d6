// The headless dialog backend: state in memory, a virtual clock, a
// transcript and a scripted user.

#include "dialog/nheadlessdialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "dialog/ndlgsystem.h"
#include "kernel/ntypes.h"

// Drives dialogs from a queue of scripted steps and a list of prepared box answers, filled by
// calls or by parsing script text. Each pass of a waiting loop enters the backend, which runs at
// most the front step; if none can run, it may jump the clock to the nearest timer or step time.
// Boxes take their answers from the list and, like status texts, end up in the transcript. All
// failures meet in one place that sets a stop flag, and passes then do nothing until a reset. The
// backend can be reached globally only between a successful open and its close.
class nHeadlessBackend;

namespace {

// The switch has no default, so a compiler with switch warnings can report an enumerator added
// later; a value outside the enumerators falls through to "?".
const char* iconName(nBoxIcon i) {
    switch (i) {
        case nBoxIcon::NoIcon: return "none";
        case nBoxIcon::Error: return "error";
        case nBoxIcon::Warning: return "warning";
        case nBoxIcon::Information: return "information";
        case nBoxIcon::Question: return "question";
    }
    return "?";
}

const char* buttonsName(nBoxButtons b) {
    switch (b) {
        case nBoxButtons::Ok: return "ok";
        case nBoxButtons::OkCancel: return "ok/cancel";
        case nBoxButtons::YesNo: return "yes/no";
    }
    return "?";
}

// These are the same four words that an "answer" line of a script accepts, so a failure message
// names an answer the way the script wrote it.
const char* answerName(nBoxResult r) {
    switch (r) {
        case nBoxResult::Ok: return "ok";
        case nBoxResult::Cancel: return "cancel";
        case nBoxResult::Yes: return "yes";
        case nBoxResult::No: return "no";
    }
    return "?";
}

// Tells whether a box with buttons b can return r. With OkCancel, for example, Ok and Cancel pass
// but Yes does not. MessageBox applies it only to queued answers, since an Ok box never takes one.
bool fits(nBoxButtons b, nBoxResult r) {
    switch (b) {
        case nBoxButtons::Ok: return r == nBoxResult::Ok;
        case nBoxButtons::OkCancel: return r == nBoxResult::Ok || r == nBoxResult::Cancel;
        case nBoxButtons::YesNo: return r == nBoxResult::Yes || r == nBoxResult::No;
    }
    return false;
}

// Set at the end of a successful Open and reset by Close. It does not own the backend; the
// unique_ptr from nMakeHeadlessBackend does.
nHeadlessBackend* current = nullptr;

}  // namespace

// Gives, for instance, "status login/1024: Connecting" for a status line. The virtual time appears
// in neither form, and the box form also leaves out the owner dialog; a test that needs them must
// read the fields. record writes this text to the transcript file, so a changed format also
// changes what readers of that file see.
std::string nTranscriptEntry::ToString() const {
    if (kind == StatusLine) return "status " + dialog + "/" + std::to_string(id) + ": " + text;
    return "box \"" + title + "\" [" + iconName(icon) + "] " + buttonsName(buttons) + ": " + text + " -> " +
           answerName(answer);
}

// ---------------------------------------------------------------------------
// The scripted user
// ---------------------------------------------------------------------------

nScriptedUser& nScriptedUser::When(const std::string& dialog, Action action) {
    // An empty Ready means no extra condition: stepDialog tests the function before it calls it.
    return When(dialog, Ready(), std::move(action));
}

nScriptedUser& nScriptedUser::When(const std::string& dialog, Ready ready, Action action) {
    // The wait of a step begins when it reaches the front. Here that happens only if the queue was
    // empty; for later steps runStep restarts headSince when the step before them runs.
    if (steps.empty() && now) headSince = now();
    steps.push_back({dialog, std::move(ready), std::move(action), 0});
    return *this;
}

// The delay is set on the step just appended, so When must come first. Added to an empty queue at
// clock 100 with ms 30, the step is due at 130.
nScriptedUser& nScriptedUser::After(unsigned ms, const std::string& dialog, Action action) {
    When(dialog, Ready(), std::move(action));
    steps.back().delayMs = ms;
    return *this;
}

nScriptedUser& nScriptedUser::Answer(nBoxResult answer, const std::string& title) {
    answers.push_back({answer, title});
    return *this;
}

bool nScriptedUser::HasStepFor(const std::string& dialog) const {
    return std::any_of(steps.begin(), steps.end(), [&](const Step& s) { return s.dialog == dialog; });
}

// Leaves now and headSince alone. The clock source is still needed, and the next step added finds
// an empty queue and sets headSince anew.
void nScriptedUser::Clear() {
    steps.clear();
    answers.clear();
}

// ---------------------------------------------------------------------------
// Script files
// ---------------------------------------------------------------------------

namespace {

// Splits at blanks, tabs and carriage returns, so lines ending in CR LF work too. A quote opens a
// quoted word only where a word begins; inside a bare word it is an ordinary character. Thus a"b
// is one word, while "ab"cd gives the two words ab and cd. An empty pair of quotes still yields a
// word, which lets a script type an empty text.
bool splitWords(const std::string& line, std::vector<std::string>& words, std::string& why) {
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string w;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash escapes only a quote or another backslash. Before anything else it
                // stays in the word, so "C:\temp" keeps its single backslash.
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) c = line[i++];
                w += c;
            }
            if (!closed) {
                why = "unclosed quote";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
        }
        words.push_back(w);
    }
    return true;
}

// Accepts the whole word or nothing: "12x" stops at x and is refused. The bound of one billion
// either way fits an int, and it also rejects the extreme value strtol returns on overflow. out is
// written only on success.
bool toInt(const std::string& s, int& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    long v = strtol(s.c_str(), &end, 10);
    if (*end || v < -1000000000L || v > 1000000000L) return false;
    out = (int)v;
    return true;
}

// One action from words[0..]: the function a step runs.
bool makeAction(const std::vector<std::string>& w, nScriptedUser::Action& act, std::string& why) {
    if (w.empty()) {
        why = "missing action";
        return false;
    }
    const std::string& a = w[0];
    // Checks the exact number of arguments after the action word and fills why if it differs.
    // "click" with two arguments, for example, has w.size() 3 instead of 2.
    auto need = [&](size_t n) {
        if (w.size() == n + 1) return true;
        why = "\"" + a + "\" takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s");
        return false;
    };
    int x = 0, y = 0;
    // Parses one or two numbers into x and y. The count is checked first, so w[1] and w[2] exist
    // when they are read.
    auto ints = [&](size_t n) {
        if (!need(n)) return false;
        if (!toInt(w[1], x) || (n > 1 && !toInt(w[2], y))) {
            why = "\"" + a + "\" needs whole numbers";
            return false;
        }
        return true;
    };
    if (a == "type" || a == "select") {
        if (!need(2) || !toInt(w[1], x)) {
            if (why.empty()) why = "\"" + a + "\" needs a control id";
            return false;
        }
        // The action runs long after this function has returned, so the lambdas capture copies of
        // the text and id, not references to w or x.
        std::string text = w[2];
        int id = x;
        if (a == "type")
            act = [id, text](nDialogUser& u) { u.Type(id, text); };
        else
            act = [id, text](nDialogUser& u) { u.Select(id, text); };
        return true;
    }
    if (a == "click" && ints(1)) {
        act = [x](nDialogUser& u) { u.Click(x); };
        return true;
    }
    // If ints fails, control drops past the remaining tests to the end of the function. There why
    // is already set, so the specific reason is not replaced by "unknown action".
    if ((a == "selectindex" || a == "slide" || a == "mousemove" || a == "mouseclick") && ints(2)) {
        if (a == "selectindex") act = [x, y](nDialogUser& u) { u.SelectIndex(x, y); };
        if (a == "slide") act = [x, y](nDialogUser& u) { u.Slide(x, y); };
        if (a == "mousemove") act = [x, y](nDialogUser& u) { u.MoveMouse(x, y); };
        if (a == "mouseclick") act = [x, y](nDialogUser& u) { u.ClickMouse(x, y); };
        return true;
    }
    if ((a == "close" || a == "enter" || a == "escape" || a == "clickagain") && need(0)) {
        if (a == "close") act = [](nDialogUser& u) { u.Close(); };
        if (a == "clickagain") act = [](nDialogUser& u) { u.ClickAgain(); };
        if (a == "enter") act = [](nDialogUser& u) { u.PressEnter(); };
        if (a == "escape") act = [](nDialogUser& u) { u.PressEscape(); };
        return true;
    }
    if (why.empty()) why = "unknown action \"" + a + "\"";
    return false;
}

}  // namespace

bool nParseDialogScript(const std::string& text, nScriptedUser& user, std::string* error) {
    // Everything is parsed into a separate user first, so an error on a late line leaves the
    // caller's queue without the steps of the earlier lines.
    nScriptedUser parsed;
    parsed.now = user.now;
    size_t start = 0;
    int lineNo = 0;
    // The comparison is <= and the last line moves start to size + 1, so a last line without a
    // newline is still read and the loop then ends. For "a\nb", start goes 0, 2, 4.
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = nl == std::string::npos ? text.size() + 1 : nl + 1;
        ++lineNo;
        std::vector<std::string> w;
        std::string why;
        size_t first = line.find_first_not_of(" \t\r");
        // Skipping blank lines here also guarantees that a line which splits successfully has a
        // first word, so w[0] below is valid. A "#" counts as a comment only as the first
        // non-blank character.
        if (first == std::string::npos || line[first] == '#') continue;
        bool ok = splitWords(line, w, why);
        if (ok) {
            const std::string& kind = w[0];
            if (kind == "when" && w.size() >= 3) {
                nScriptedUser::Action act;
                ok = makeAction(std::vector<std::string>(w.begin() + 2, w.end()), act, why);
                if (ok) parsed.When(w[1], act);
            } else if (kind == "after" && w.size() >= 4) {
                int ms = 0;
                nScriptedUser::Action act;
                ok = toInt(w[1], ms) && ms >= 0;
                if (!ok) why = "\"after\" needs milliseconds";
                if (ok) ok = makeAction(std::vector<std::string>(w.begin() + 3, w.end()), act, why);
                if (ok) parsed.After((unsigned)ms, w[2], act);
            } else if (kind == "answer" && (w.size() == 2 || w.size() == 3)) {
                const std::string& a = w[1];
                nBoxResult r = nBoxResult::Ok;
                if (a == "ok") r = nBoxResult::Ok;
                else if (a == "cancel") r = nBoxResult::Cancel;
                else if (a == "yes") r = nBoxResult::Yes;
                else if (a == "no") r = nBoxResult::No;
                else {
                    ok = false;
                    why = "unknown answer \"" + a + "\"";
                }
                // A missing title becomes the empty string, which MessageBox takes as a match for
                // any title.
                if (ok) parsed.Answer(r, w.size() == 3 ? w[2] : "");
            } else {
                ok = false;
                why = "expected \"when <dialog> <action>\", \"after <ms> <dialog> <action>\" or \"answer <button> [<title>]\"";
            }
        }
        if (!ok) {
            if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        }
    }
    for (auto& st : parsed.steps) {
        // When is bypassed here, so its rule is repeated: the wait begins now if the first moved
        // step lands at the front of an empty queue. Steps already waiting keep their start time,
        // and the parsed ones queue behind them.
        if (user.steps.empty() && user.now) user.headSince = user.now();
        user.steps.push_back(std::move(st));
    }
    for (auto& a : parsed.answers) user.answers.push_back(std::move(a));
    return true;
}

// ---------------------------------------------------------------------------
// Transcript helpers
// ---------------------------------------------------------------------------

std::vector<nTranscriptEntry> nHeadlessDialogs::Boxes() const {
    std::vector<nTranscriptEntry> out;
    for (const auto& e : Transcript())
        if (e.kind == nTranscriptEntry::Box) out.push_back(e);
    return out;
}

// An id of zero or less selects every status line. The texts come in the order they were set, and
// repeated texts are kept.
std::vector<std::string> nHeadlessDialogs::StatusTexts(int id) const {
    std::vector<std::string> out;
    for (const auto& e : Transcript())
        if (e.kind == nTranscriptEntry::StatusLine && (id <= 0 || e.id == id)) out.push_back(e.text);
    return out;
}

// ---------------------------------------------------------------------------
// The backend
// ---------------------------------------------------------------------------

class nHeadlessBackend : public nDlgBackend, public nHeadlessDialogs {
public:
    nHeadlessBackend() {
        // The lambda holds this, so the backend must stay at one address while user can call it.
        // The virtual clock, not real time, thus stamps the steps.
        user.now = [this] { return clock; };
    }

    nDialogBackendKind Kind() const override { return nDialogBackendKind::Headless; }
    // Loads the script before it opens the transcript, and publishes the backend only when both
    // have worked. An environment variable that is set but empty counts as unset.
    bool Open(std::string* error) override {
        const char* script = getenv("HX_DIALOG_SCRIPT");
        if (script && *script) {
            std::ifstream f(script);
            if (!f) {
                if (error) *error = std::string("cannot read the dialog script \"") + script + "\"";
                return false;
            }
            std::stringstream text;
            text << f.rdbuf();
            std::string why;
            if (!nParseDialogScript(text.str(), user, &why)) {
                if (error) *error = std::string("dialog script \"") + script + "\", " + why;
                return false;
            }
        }
        const char* out = getenv("HX_DIALOG_TRANSCRIPT");
        if (out && *out) {
            // Append mode keeps what the file already holds, so several runs can write to one
            // transcript.
            transcriptFile = fopen(out, "a");
            if (!transcriptFile) {
                if (error) *error = std::string("cannot write the dialog transcript \"") + out + "\"";
                return false;
            }
        }
        current = this;
        return true;
    }
    void Close() override {
        if (transcriptFile) fclose(transcriptFile);
        transcriptFile = nullptr;
        // The test keeps the closing of one backend from hiding another that was opened after it.
        if (current == this) current = nullptr;
    }
    nRect Screen() override { return {0, 0, 1280, 1024}; }
    void CreateView(nDialog&) override {}
    void DestroyView(nDialog&) override {}
    void SyncControl(nDialog&, nDialog::Control&) override {}
    void SyncWindow(nDialog&) override {}
    void SyncCursor(nCursor) override {}
    double NowMs() override { return clock; }
    bool VirtualClock() const override { return true; }
    bool Running() const override { return !stopped; }

    // The order matters. A step that ran ends the pass, so the loop can handle its effects before
    // the next step. The clock stays put while the loop has other work, and otherwise jumps to the
    // earlier of timer and step. With the clock at 100, a timer due at 150 and a step due at 130,
    // it becomes 130 and the step runs in a later pass.
    void Process(bool idle, double nextDueMs) override {
        if (stopped) return;
        if (runStep()) return;
        if (!idle) return;
        double next = nextDueMs;
        double stepAt = nextStepTime();
        next = std::min(next, stepAt);
        // Neither a timer nor a usable step is left, so no later pass could change anything. This
        // is tested before the limit so that such a wait gets its own message.
        if (next == nDlgSystem::kNever) {
            fail("the dialogs wait for the user and the script has nothing more to do" + nextStepNote());
            return;
        }
        if (next > limit) {
            fail("the virtual clock passed its limit of " + std::to_string((long long)limit) +
                 " ms while the dialogs waited" + nextStepNote());
            return;
        }
        // A due time may already lie in the past, for example when a dialog opens after its step's
        // delay has run out. The maximum keeps the clock from going backwards.
        clock = std::max(clock, next);
    }

    // Gives 0 when a later pass can make progress, even if the step's delay is still running,
    // because ProcessForScript can jump over that delay. Gives -1 when stopped, or when there is
    // neither a usable step nor a timer.
    double ScriptBlockMs(double nextDueMs) override {
        if (stopped) return -1;
        if (stepDialog() || nextDueMs != nDlgSystem::kNever) return 0;
        return -1;
    }

    void ProcessForScript(double nextDueMs) override {
        if (stopped) return;
        if (runStep()) return;
        double next = std::min(nextDueMs, nextStepTime());
        // Unlike in Process, having nothing to wait for is not a failure here; the clock just
        // stays where it is.
        if (next == nDlgSystem::kNever) return;
        if (next > limit) {
            fail("the virtual clock passed its limit of " + std::to_string((long long)limit) +
                 " ms while a script waited" + nextStepNote());
            return;
        }
        clock = std::max(clock, next);
    }

    void ModalStarting(nDialog& d) override {
        // Looks through the whole queue, not just its front, since steps for other dialogs may
        // have to run first.
        if (!user.HasStepFor(d.GetName())) {
            fail("modal dialog \"" + d.GetName() + "\" opened and the script has no step for it");
            d.EndDialog(-1);
        }
    }

    nBoxResult MessageBox(nDialog* owner, const std::string& text, const std::string& title, nBoxIcon icon,
                          nBoxButtons buttons) override {
        nTranscriptEntry e;
        e.kind = nTranscriptEntry::Box;
        e.dialog = owner ? owner->GetName() : "";
        e.title = title;
        e.text = text;
        e.icon = icon;
        e.buttons = buttons;
        e.timeMs = clock;
        nBoxResult safe = nBoxUnanswered(buttons);
        e.answer = safe;
        // An Ok box has one possible result, so it leaves the queued answers for the boxes that
        // need them.
        if (buttons == nBoxButtons::Ok) {
            e.answer = nBoxResult::Ok;
        } else {
            // The first match in queue order wins. With Yes for "Delete" queued before No without
            // a title, a box titled "Save" takes the No and leaves the Yes.
            auto it = std::find_if(user.answers.begin(), user.answers.end(), [&](const nScriptedUser::Answered& a) {
                return a.title.empty() || a.title == title;
            });
            if (it == user.answers.end()) {
                record(e);
                fail("message box \"" + title + "\" asks " + buttonsName(buttons) + " and the script has no answer");
                return safe;
            }
            // Copied out first because erase invalidates the iterator. The answer is used up even
            // if it turns out not to fit the box.
            nBoxResult a = it->answer;
            user.answers.erase(it);
            if (!fits(buttons, a)) {
                // Recorded before fail, so the transcript file shows the box ahead of the failure
                // it caused.
                record(e);
                fail(std::string("answer \"") + answerName(a) + "\" is not a button of message box \"" + title + "\"");
                return safe;
            }
            e.answer = a;
        }
        record(e);
        return e.answer;
    }

    void StatusText(nDialog& d, int id, const std::string& text) override {
        nTranscriptEntry e;
        e.kind = nTranscriptEntry::StatusLine;
        e.dialog = d.GetName();
        e.text = text;
        e.id = id;
        e.timeMs = clock;
        record(e);
    }

    void UserError(const std::string& what) override { fail("scripted user: " + what); }

    // The scripted user's pointer: a click moves it onto the middle of its
    // target and presses there now (a click again targets the pixel where
    // the pointer is).  Steps run as soon as they can, not at a person's
    // pace: only a click again continues the gesture of the click before.
    bool UserClick(nDialog& d, const nRect& target, bool again) override {
        // Integer halves: a target at x 10 with width 75 puts the pointer at 10 + 37 = 47. The
        // position is stored before the press is delivered, so code run by the press already sees
        // the new pointer.
        pointerX = target.x + target.w / 2;
        pointerY = target.y + target.h / 2;
        pointerKnown = true;
        return nDlgSystem::Get()->TakePress(d, clock, pointerX, pointerY, again);
    }
    bool PointerAt(int& x, int& y) override {
        x = pointerX;
        y = pointerY;
        return pointerKnown;
    }

    // ---- nHeadlessDialogs ----
    nScriptedUser& User() override { return user; }
    // Returns the live vector. Recording another entry can move its elements, so copy what must
    // outlast further dialog activity.
    const std::vector<nTranscriptEntry>& Transcript() const override { return transcript; }
    void ClearTranscript() override { transcript.clear(); }
    double Now() const override { return clock; }
    // Moves from one due time to the next, so each timer fires with the clock at its own time.
    // From 100, Advance(50) with timers due at 120 and 160 stops at 120, fires, then ends at 150
    // with the second still pending. Scripted steps do not run from this loop, and a negative ms
    // counts as zero.
    void Advance(double ms) override {
        double end = clock + std::max(0.0, ms);
        nDlgSystem* s = nDlgSystem::Get();
        while (s && !stopped) {
            double next = s->NextDueMs();
            if (next > end) break;
            clock = std::max(clock, next);
            s->FireDueTimers();
        }
        // A timer's handler may itself have moved the clock past end, so the later of the two is
        // kept.
        clock = std::max(clock, end);
    }
    void SetTimeLimit(double ms) override { limit = ms; }
    void SetFailureHandler(std::function<void(const std::string&)> h) override { onFailure = std::move(h); }
    const std::vector<std::string>& Failures() const override { return failures; }
    // Clears only the failures and the stop flag. Steps, answers, transcript and clock carry on
    // from where they were.
    void Reset() override {
        failures.clear();
        stopped = false;
    }

private:
    // The next step's dialog, if it is usable now.
    nDialog* stepDialog() {
        // Only the front step is considered; one whose dialog is unusable holds back all behind
        // it. Process can ask twice in one pass, through runStep and nextStepTime, so a ready
        // condition should have no side effects. The delay is left to the callers.
        if (user.steps.empty()) return nullptr;
        nDlgSystem* s = nDlgSystem::Get();
        nDialog* d = s ? s->FindByName(user.steps.front().dialog) : nullptr;
        if (!d || !d->IsWindowVisible() || d->IsMinimized() || !d->IsWindowEnabled()) return nullptr;
        const auto& st = user.steps.front();
        if (st.ready && !st.ready(*d)) return nullptr;
        return d;
    }

    double nextStepTime() {
        // A step whose dialog is not usable has no time of its own, so it must not draw the clock
        // forward; only a timer can do that meanwhile.
        if (!stepDialog()) return nDlgSystem::kNever;
        return user.headSince + user.steps.front().delayMs;
    }

    bool runStep() {
        nDialog* d = stepDialog();
        if (!d) return false;
        if (clock < user.headSince + user.steps.front().delayMs) return false;
        // The step leaves the queue and headSince restarts before the action runs. The action may
        // open a modal dialog whose loop comes back here, and that inner loop must find the next
        // step in front instead of running this one again.
        nScriptedUser::Step st = std::move(user.steps.front());
        user.steps.erase(user.steps.begin());
        user.headSince = clock;
        nDialogUser u(*d);
        st.action(u);
        return true;
    }

    std::string nextStepNote() const {
        if (user.steps.empty()) return " (no steps left)";
        return " (next step: dialog \"" + user.steps.front().dialog + "\")";
    }

    void record(const nTranscriptEntry& e) {
        transcript.push_back(e);
        if (transcriptFile) {
            fprintf(transcriptFile, "%s\n", e.ToString().c_str());
            // Flushed after each entry, so another process can read the transcript while this one
            // runs, and the lines survive an abrupt end of the program.
            fflush(transcriptFile);
        }
    }

    // Keeps the reason, reports it, then stops the loops. stopped is set after the handler
    // returns, so a Reset called inside the handler does not keep the loops running.
    void fail(const std::string& why) {
        failures.push_back(why);
        if (transcriptFile) {
            fprintf(transcriptFile, "failure: %s\n", why.c_str());
            fflush(transcriptFile);
        }
        if (onFailure)
            onFailure(why);
        else
            n_printf("ERROR dialog script: %s\n", why.c_str());
        stopped = true;
        if (nDlgSystem* s = nDlgSystem::Get()) s->PostQuit(-1);
    }

    nScriptedUser user;
    std::vector<nTranscriptEntry> transcript;
    std::vector<std::string> failures;
    std::function<void(const std::string&)> onFailure;
    double clock = 0;
    // 600000 ms. A jump to exactly this time is still allowed; only a later one fails.
    double limit = 10 * 60 * 1000.0;
    bool pointerKnown = false;
    int pointerX = 0, pointerY = 0;
    bool stopped = false;
    FILE* transcriptFile = nullptr;
};

nHeadlessDialogs* nHeadlessDialogs::Get() { return current; }

// The new backend has no effect on nHeadlessDialogs::Get until its Open succeeds.
std::unique_ptr<nDlgBackend> nMakeHeadlessBackend() { return std::make_unique<nHeadlessBackend>(); }
