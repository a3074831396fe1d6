// The dialog model, the window timers and the loop, shared by the backends.

#include "dialog/ndialog.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialog/ndialoguser.h"
#include "dialog/ndlgsystem.h"
#include "kernel/ntypes.h"

// Keeps each dialog as plain records in memory and pushes changes to a backend that draws them or
// simulates them. Setters on a dialog look a control up by id, change the record and then sync it,
// so the model holds the state and the backend follows. One layer object, reached through a static
// pointer, owns the dialogs, timers, mouse capture, cursor and quit flag. The loops call Pump,
// which lets the backend process input, fires due timers and then frees dead dialogs. The layer
// must be opened before dialogs can be created, and it cannot be closed from inside a pump.
std::unique_ptr<nDlgBackend> nMakeFltkBackend();
std::unique_ptr<nDlgBackend> nMakeHeadlessBackend();

namespace {

// Null means the layer is closed. Open sets it only after the backend has opened, and Close clears
// it after the last callbacks, so OnDestroy handlers can still reach the layer.
nDlgSystem* theSystem = nullptr;

// Cut a UTF-8 text after maxChars characters.
std::string utf8Prefix(const std::string& s, size_t maxChars) {
    if (maxChars == std::string::npos) return s;
    size_t chars = 0, i = 0;
    while (i < s.size() && chars < maxChars) {
        i += nUtf8CharBytes(s, i);
        ++chars;
    }
    return s.substr(0, i);
}

bool isList(nCtl k) { return k == nCtl::ListBox || k == nCtl::DropDown; }

// Sorted lists order as the window system does: without regard to case
// first, then by bytes.
bool sortsBefore(const std::string& a, const std::string& b) {
    int c = strcasecmp(a.c_str(), b.c_str());
    if (c != 0) return c < 0;
    return a < b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Units, UTF-8 text, handler defaults
// ---------------------------------------------------------------------------

size_t nUtf8CharBytes(const std::string& s, size_t i) {
    unsigned char c = (unsigned char)s[i];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off at the end of the text is shortened to the bytes that remain, so callers
    // never step past the end.
    return std::min(len, s.size() - i);
}

// 4 units make 6 pixels, and lround takes halves away from zero: 50 units give 75 pixels, 7 units
// give 10.5 and so 11.
int nDluToPixelsX(int du) { return (int)std::lround(du * 6.0 / 4.0); }
// 8 units make 13 pixels: a height of 14 units gives 22.75, rounded to 23.
int nDluToPixelsY(int du) { return (int)std::lround(du * 13.0 / 8.0); }

nDialogHandler::~nDialogHandler() = default;

void nDialogHandler::OnClose(nDialog& d) {
    if (d.IsModal())
        d.EndDialog(nIdCancel);
    else
        d.Destroy();
}

nDlgBackend::~nDlgBackend() = default;

void nDlgBackend::UserError(const std::string& what) { n_printf("WARN dialog: %s\n", what.c_str()); }

// ---------------------------------------------------------------------------
// nDialog: controls
// ---------------------------------------------------------------------------

nDialog::~nDialog() = default;

// Searches in template order, so with duplicate ids the first control wins. The id -1 is refused
// because several unaddressed controls may share it. The result points into the controls vector
// and holds only while that vector is not resized.
nDialog::Control* nDialog::find(int id) {
    if (id == -1) return nullptr;
    for (auto& c : controls)
        if (c.def.id == id) return &c;
    return nullptr;
}

const nDialog::Control* nDialog::find(int id) const { return const_cast<nDialog*>(this)->find(id); }

// Does nothing while the layer is closed or the window has no view. The record has already been
// changed by then, so the model stays correct without a backend widget.
void nDialog::syncControl(const Control& c) {
    nDlgSystem* s = nDlgSystem::Get();
    if (s && view) s->Backend().SyncControl(*this, const_cast<Control&>(c));
}

// Works out whether the window is on the screen now and takes a new showing number only on the
// change from off to on. A title or bounds change on a shown window keeps its number; otherwise
// TakePress would take it for a new window and could drop the second press of a double click.
void nDialog::syncWindow() {
    nDlgSystem* s = nDlgSystem::Get();
    const bool shown = visible && !minimized && !dead;
    if (shown && !onScreenNow && s) showing = s->NextShowing();
    onScreenNow = shown;
    if (s && view) s->Backend().SyncWindow(*this);
}

// An unknown id also answers Static, so a caller that must tell the two apart has to ask
// HasControl first.
nCtl nDialog::GetKind(int id) const {
    const Control* c = find(id);
    return c ? c->def.kind : nCtl::Static;
}

void nDialog::SetTitle(const std::string& t) {
    title = t;
    syncWindow();
}

bool nDialog::SetText(int id, const std::string& text) {
    Control* c = find(id);
    if (!c) return false;
    c->text = text;
    syncControl(*c);
    // Status lines are also reported as text of their own. This call does not depend on the window
    // having a view, unlike syncControl.
    if (c->def.kind == nCtl::StatusLine) {
        if (nDlgSystem* s = nDlgSystem::Get()) s->Backend().StatusText(*this, id, text);
    }
    return true;
}

std::string nDialog::GetText(int id, size_t maxChars) const {
    const Control* c = find(id);
    return c ? utf8Prefix(c->text, maxChars) : std::string();
}

// Changes only the limit, with negative values taken as 0. Text already in the field is not
// shortened, even when it is longer than the new limit.
bool nDialog::SetTextLimit(int id, int maxChars) {
    Control* c = find(id);
    if (!c || c->def.kind != nCtl::Edit) return false;
    c->limit = std::max(0, maxChars);
    syncControl(*c);
    return true;
}

bool nDialog::Show(int id, bool v) {
    Control* c = find(id);
    if (!c) return false;
    c->visible = v;
    syncControl(*c);
    return true;
}

bool nDialog::IsVisible(int id) const {
    const Control* c = find(id);
    return c && c->visible;
}

bool nDialog::Enable(int id, bool e) {
    Control* c = find(id);
    if (!c) return false;
    c->enabled = e;
    syncControl(*c);
    return true;
}

bool nDialog::IsEnabled(int id) const {
    const Control* c = find(id);
    return c && c->enabled;
}

// Sets the flag of this one control and does not consult its radio group here. A program that
// checks one radio button should clear the others itself if it relies on IsChecked.
bool nDialog::Check(int id, bool checked) {
    Control* c = find(id);
    if (!c || (c->def.kind != nCtl::CheckBox && c->def.kind != nCtl::Radio)) return false;
    c->checked = checked;
    syncControl(*c);
    return true;
}

bool nDialog::IsChecked(int id) const {
    const Control* c = find(id);
    return c && c->checked;
}

// The selection is reset together with the entries, because an index left behind would point past
// the end of the empty list.
bool nDialog::ListClear(int id) {
    Control* c = find(id);
    if (!c || !isList(c->def.kind)) return false;
    c->items.clear();
    c->selection = -1;
    syncControl(*c);
    return true;
}

int nDialog::ListAdd(int id, const std::string& text) {
    Control* c = find(id);
    if (!c || !isList(c->def.kind)) return -1;
    size_t pos = c->items.size();
    if (c->def.style & nStyle::Sorted) {
        // upper_bound puts the new entry after equal ones, so duplicates keep the order they were
        // added in. It relies on the list already being in sortsBefore order.
        pos = std::upper_bound(c->items.begin(), c->items.end(), text, sortsBefore) - c->items.begin();
    }
    c->items.insert(c->items.begin() + pos, text);
    // Keeps the same entry selected when the new one lands at or before it: with entry 1 selected,
    // an insert at 0 makes the selection 2. The cast to int matters, since -1 (no selection)
    // compared as unsigned would count as larger than every position.
    if (c->selection >= (int)pos) ++c->selection;
    syncControl(*c);
    return (int)pos;
}

int nDialog::ListCount(int id) const {
    const Control* c = find(id);
    return c && isList(c->def.kind) ? (int)c->items.size() : -1;
}

std::string nDialog::ListText(int id, int index) const {
    const Control* c = find(id);
    if (!c || index < 0 || index >= (int)c->items.size()) return std::string();
    return c->items[index];
}

int nDialog::ListFindExact(int id, const std::string& text) const {
    const Control* c = find(id);
    if (!c || !isList(c->def.kind)) return -1;
    for (size_t i = 0; i < c->items.size(); ++i)
        if (c->items[i] == text) return (int)i;
    return -1;
}

bool nDialog::ListSelect(int id, int index) {
    Control* c = find(id);
    if (!c || !isList(c->def.kind) || index < -1 || index >= (int)c->items.size()) return false;
    c->selection = index;
    syncControl(*c);
    return true;
}

// The match is on exact bytes even in a sorted list, whose order ignores case first: "beta" does
// not select "Beta".
int nDialog::ListSelectExact(int id, const std::string& text) {
    int i = ListFindExact(id, text);
    if (i >= 0) ListSelect(id, i);
    return i;
}

int nDialog::ListSelection(int id) const {
    const Control* c = find(id);
    return c && isList(c->def.kind) ? c->selection : -1;
}

std::string nDialog::ListSelectedText(int id, size_t maxChars) const {
    const Control* c = find(id);
    if (!c || !isList(c->def.kind) || c->selection < 0) return std::string();
    // Indexing without an upper check relies on the rule that a selection is -1 or a valid index,
    // which ListClear, ListAdd and ListSelect keep.
    return utf8Prefix(c->items[c->selection], maxChars);
}

bool nDialog::TrackSetRange(int id, int lo, int hi) {
    Control* c = find(id);
    if (!c || c->def.kind != nCtl::Trackbar) return false;
    // Reversed ends are swapped because std::clamp below needs its low bound not above its high
    // one. A position outside the new range moves to the nearest end: 0 becomes 10 for the range
    // 10 to 20.
    if (hi < lo) std::swap(lo, hi);
    c->tmin = lo;
    c->tmax = hi;
    c->tpos = std::clamp(c->tpos, lo, hi);
    syncControl(*c);
    return true;
}

bool nDialog::TrackSetPage(int id, int page) {
    Control* c = find(id);
    if (!c || c->def.kind != nCtl::Trackbar) return false;
    c->tpage = std::max(1, page);
    syncControl(*c);
    return true;
}

bool nDialog::TrackAddTick(int id, int pos) {
    Control* c = find(id);
    if (!c || c->def.kind != nCtl::Trackbar) return false;
    // A tick that is already there is not added twice, and the list is kept ascending: 0, 50 plus
    // 25 becomes 0, 25, 50. Positions are stored as given, not clamped to the range.
    if (std::find(c->ticks.begin(), c->ticks.end(), pos) == c->ticks.end()) {
        c->ticks.push_back(pos);
        std::sort(c->ticks.begin(), c->ticks.end());
    }
    syncControl(*c);
    return true;
}

bool nDialog::TrackClearTicks(int id) {
    Control* c = find(id);
    if (!c || c->def.kind != nCtl::Trackbar) return false;
    c->ticks.clear();
    syncControl(*c);
    return true;
}

bool nDialog::TrackSetPos(int id, int pos) {
    Control* c = find(id);
    if (!c || c->def.kind != nCtl::Trackbar) return false;
    c->tpos = std::clamp(pos, c->tmin, c->tmax);
    syncControl(*c);
    return true;
}

int nDialog::TrackPos(int id) const {
    const Control* c = find(id);
    return c && c->def.kind == nCtl::Trackbar ? c->tpos : 0;
}
// Unlike TrackPos, this does not check the kind, so another control answers with its default of 0.
// TrackMax, TrackPage and TrackTicks likewise answer from the defaults.
int nDialog::TrackMin(int id) const {
    const Control* c = find(id);
    return c ? c->tmin : 0;
}
int nDialog::TrackMax(int id) const {
    const Control* c = find(id);
    return c ? c->tmax : 0;
}
int nDialog::TrackPage(int id) const {
    const Control* c = find(id);
    return c ? c->tpage : 0;
}
std::vector<int> nDialog::TrackTicks(int id) const {
    const Control* c = find(id);
    return c ? c->ticks : std::vector<int>();
}

bool nDialog::SetPicture(int id, const std::string& file, std::string* error) {
    Control* c = find(id);
    if (!c || c->def.kind != nCtl::Picture) {
        if (error) *error = "no picture control " + std::to_string(id);
        return false;
    }
    // Loads into a fresh image, so a failed load leaves the control's old picture and size
    // untouched. On success only width and height change; the top left corner stays where the
    // template put it.
    auto img = std::make_shared<nBmpImage>();
    if (!nLoadBmp(file, *img, error)) return false;
    c->rect.w = img->width;
    c->rect.h = img->height;
    c->picture = std::move(img);
    syncControl(*c);
    return true;
}

// Shares the caller's image instead of copying its pixels. A null image is refused; ClearPicture
// is the way to remove one.
bool nDialog::SetPictureImage(int id, std::shared_ptr<const nBmpImage> image) {
    Control* c = find(id);
    if (!c || c->def.kind != nCtl::Picture || !image) return false;
    c->rect.w = image->width;
    c->rect.h = image->height;
    c->picture = std::move(image);
    syncControl(*c);
    return true;
}

// Drops the image but leaves the rectangle at the last picture's size.
bool nDialog::ClearPicture(int id) {
    Control* c = find(id);
    if (!c || c->def.kind != nCtl::Picture) return false;
    c->picture.reset();
    syncControl(*c);
    return true;
}

bool nDialog::HasPicture(int id) const {
    const Control* c = find(id);
    return c && c->picture;
}

nRect nDialog::GetControlRect(int id) const {
    const Control* c = find(id);
    return c ? c->rect : nRect{};
}

// Answers false for an unknown id or a closed layer, since there is no backend to measure with.
bool nDialog::TextFits(int id, const std::string& text) const {
    const Control* c = find(id);
    nDlgSystem* s = nDlgSystem::Get();
    return c && s && s->Backend().TextFits(*c, text);
}

// Runs the handler before returning, and passes the id on without checking that such a control
// exists. The handler may end or destroy this dialog during the call.
void nDialog::SendCommand(int id, nNotify code) {
    nDlgSystem* s = nDlgSystem::Get();
    if (s) s->Call(*this, [&](nDialogHandler& h) { h.OnCommand(*this, id, code); });
}

// ---------------------------------------------------------------------------
// nDialog: the window
// ---------------------------------------------------------------------------

void nDialog::ShowWindow() {
    if (dead) return;
    visible = true;
    syncWindow();
}

void nDialog::HideWindow() {
    visible = false;
    syncWindow();
}

void nDialog::Minimize() {
    if (dead) return;
    minimized = true;
    syncWindow();
}

void nDialog::Restore() {
    if (dead) return;
    minimized = false;
    visible = true;
    syncWindow();
}

void nDialog::SetForeground() {
    nDlgSystem* s = nDlgSystem::Get();
    if (s && view && !dead) s->Backend().Raise(*this);
}

void nDialog::EnableWindow(bool e) {
    enabled = e;
    syncWindow();
}

void nDialog::SetBounds(const nRect& r) {
    bounds = r;
    bounds.w = std::max(1, r.w);
    bounds.h = std::max(1, r.h);
    syncWindow();
}

bool nDialog::SetIcon(const std::string& file, std::string* error) {
    auto img = std::make_shared<nBmpImage>();
    if (!nLoadBmp(file, *img, error)) return false;
    icon = std::move(img);
    syncWindow();
    return true;
}

// For a modal dialog the first code wins: EndDialog(1) followed by EndDialog(2) leaves 1. It only
// sets flags; the loop in RunModal notices them after the current pump and does the teardown.
void nDialog::EndDialog(int code) {
    if (ended && modal) return;
    ended = true;
    endCode = code;
    if (!modal) HideWindow();
}

void nDialog::Destroy() {
    nDlgSystem* s = nDlgSystem::Get();
    // A modal dialog is only ended here, because RunModal is still using the object further up the
    // call stack and takes it down itself.
    if (modal) {
        EndDialog(0);
        return;
    }
    if (s) s->Destroy(this);
}

bool nDialog::SetTimer(int id, unsigned periodMs) {
    nDlgSystem* s = nDlgSystem::Get();
    return s && !dead && s->SetTimer(this, id, periodMs);
}

bool nDialog::KillTimer(int id) {
    nDlgSystem* s = nDlgSystem::Get();
    return s && s->KillTimer(this, id);
}

bool nDialog::HasTimer(int id) const {
    nDlgSystem* s = nDlgSystem::Get();
    return s && s->HasTimer(this, id);
}

// The layer has a single capture slot, so a later caller takes it from the holder before.
// ReleaseCapture lets go only when this dialog is the holder.
void nDialog::SetCapture() {
    if (nDlgSystem* s = nDlgSystem::Get(); s && !dead) s->capture = this;
}

void nDialog::ReleaseCapture() {
    if (nDlgSystem* s = nDlgSystem::Get(); s && s->capture == this) s->capture = nullptr;
}

bool nDialog::HasCapture() const {
    nDlgSystem* s = nDlgSystem::Get();
    return s && s->capture == this;
}

// ---------------------------------------------------------------------------
// The system
// ---------------------------------------------------------------------------

nDlgSystem* nDlgSystem::Get() { return theSystem; }

// If the backend fails to open, theSystem is left unset and the unique_ptr frees the backend. The
// caller must make sure that no layer is open already, as nDialogOpen does.
bool nDlgSystem::Open(std::unique_ptr<nDlgBackend> b, std::string* error) {
    if (!b->Open(error)) return false;
    theSystem = new nDlgSystem;
    theSystem->backend = std::move(b);
    nInstallMessageBoxHook(true);
    return true;
}

void nDlgSystem::Close() {
    nDlgSystem* s = theSystem;
    if (!s) return;
    // A running pump still uses this object after its callbacks return, so deleting it now would
    // leave that pump with freed memory.
    if (s->active > 0) {
        n_printf("WARN dialog: the dialog layer cannot close from inside its own loop or callbacks\n");
        return;
    }
    // Owned dialogs go with their owners; destroy the newest first.
    for (size_t i = s->dialogs.size(); i-- > 0;) {
        nDialog* d = s->dialogs[i].get();
        // Destroying an owner may already have marked its owned dialogs dead, so they are skipped
        // and not told twice.
        if (d->dead) continue;
        if (d->modal) {
            s->Call(*d, [&](nDialogHandler& h) { h.OnDestroy(*d); });
            s->KillTimers(d);
            s->backend->DestroyView(*d);
            d->dead = true;
        } else {
            s->Destroy(d);
        }
    }
    s->dialogs.clear();
    nInstallMessageBoxHook(false);
    s->backend->Close();
    theSystem = nullptr;
    delete s;
}

// Builds the records and the backend view but calls no handler. The callers run OnInit afterwards,
// when the controls can be reached by id. An owner that is not live is dropped.
nDialog* nDlgSystem::Create(const nDlgTemplate& t, nDialogHandler* h, nDialog* owner, bool modal) {
    std::unique_ptr<nDialog> d(new nDialog);
    d->name = t.name.empty() ? t.title : t.name;
    d->title = t.title;
    d->handler = h;
    d->owner = IsLive(owner) ? owner : nullptr;
    d->modal = modal;
    auto px = [&](int v) { return t.pixels ? v : nDluToPixelsX(v); };
    auto py = [&](int v) { return t.pixels ? v : nDluToPixelsY(v); };
    int group = 0;
    bool prevRadio = false;
    for (const nCtlDef& def : t.controls) {
        nDialog::Control c;
        c.def = def;
        c.rect = {px(def.x), py(def.y), px(def.w), py(def.h)};
        c.visible = !(def.style & nStyle::Hidden);
        c.enabled = !(def.style & nStyle::Disabled);
        c.checked = (def.style & nStyle::Checked) != 0;
        c.limit = def.kind == nCtl::Edit ? std::max(0, def.limit) : 0;
        bool radio = def.kind == nCtl::Radio;
        // A group is a run of radio buttons in template order, broken by another kind of control
        // or by the Group style. The sequence Radio, Radio, Static, Radio gets the numbers 1, 1,
        // 0, 2, where 0 means no group.
        if (radio && (!prevRadio || (def.style & nStyle::Group))) ++group;
        c.group = radio ? group : 0;
        prevRadio = radio;
        if (def.kind == nCtl::Picture) {
            if (!def.text.empty()) {
                auto img = std::make_shared<nBmpImage>();
                std::string why;
                // A picture that cannot be loaded only logs a warning. The dialog is still made,
                // with the control empty and at its template size.
                if (nLoadBmp(def.text, *img, &why)) {
                    c.rect.w = img->width;
                    c.rect.h = img->height;
                    c.picture = std::move(img);
                } else {
                    n_printf("WARN dialog: picture %d of \"%s\": %s\n", def.id, d->name.c_str(), why.c_str());
                }
            }
        } else if (!isList(def.kind) && def.kind != nCtl::Trackbar) {
            c.text = def.text;
        }
        d->controls.push_back(std::move(c));
    }
    // Centred on a shown owner, else on the screen.
    int w = std::max(1, px(t.w)), hgt = std::max(1, py(t.h));
    nRect area = backend->Screen();
    if (d->owner && d->owner->visible && !d->owner->minimized) area = d->owner->bounds;
    // An owner at x 100 and 400 wide, with a dialog 200 wide, gives 100 + (400 - 200) / 2 = 200.
    d->bounds = {area.x + (area.w - w) / 2, area.y + (area.h - hgt) / 2, w, hgt};
    nRect screen = backend->Screen();
    // Moves the window back onto the screen: at width 300 on a screen 1280 wide from 0, x is at
    // most 980. The inner max keeps the bounds in order when the dialog is larger than the screen;
    // it then starts at the left or top edge.
    d->bounds.x = std::clamp(d->bounds.x, screen.x, std::max(screen.x, screen.x + screen.w - w));
    d->bounds.y = std::clamp(d->bounds.y, screen.y, std::max(screen.y, screen.y + screen.h - hgt));
    nDialog* raw = d.get();
    dialogs.push_back(std::move(d));
    backend->CreateView(*raw);
    return raw;
}

// Compares the pointer with the live list and does not read through it until a match is found, so
// it can be asked about a dialog that may already have been freed.
bool nDlgSystem::IsLive(const nDialog* d) const {
    if (!d) return false;
    for (const auto& p : dialogs)
        if (p.get() == d) return !d->dead;
    return false;
}

// Searches from the newest, so when several live dialogs share a name, the one created last is
// found.
nDialog* nDlgSystem::FindByName(const std::string& name) const {
    for (size_t i = dialogs.size(); i-- > 0;)
        if (!dialogs[i]->dead && dialogs[i]->name == name) return dialogs[i].get();
    return nullptr;
}

void nDlgSystem::Destroy(nDialog* d) {
    if (!IsLive(d)) return;
    tearDown(d);
}

// Takes a dialog down: the dialogs it owns first (modal ones are ended,
// the others destroyed), then its handler is told, its timers and the
// mouse capture go, and its view.  The record stays (dead) until reaped.
void nDlgSystem::tearDown(nDialog* d) {
    for (size_t i = dialogs.size(); i-- > 0;) {
        nDialog* o = dialogs[i].get();
        if (o->owner == d && !o->dead) {
            // An owned modal dialog has its own RunModal waiting on the stack, which needs the
            // object. It gets the code -1 and is taken down when that loop unwinds.
            if (o->modal)
                o->EndDialog(-1);
            else
                Destroy(o);
        }
    }
    Call(*d, [&](nDialogHandler& h) { h.OnDestroy(*d); });
    KillTimers(d);
    if (capture == d) capture = nullptr;
    d->visible = false;
    backend->DestroyView(*d);
    d->dead = true;
    // Dialogs still in the list, such as owned modal ones that are still unwinding, must not keep
    // a pointer to a dialog that will be freed.
    for (auto& p : dialogs)
        if (p->owner == d) p->owner = nullptr;
}

// Runs OnInit first. If that already ends the dialog, it is never shown and the owner never
// disabled. Otherwise it pumps until the dialog ends, a quit is posted or the backend stops. The
// dialog is freed before this returns, so callers must not keep d.
int nDlgSystem::RunModal(nDialog* d) {
    Call(*d, [&](nDialogHandler& h) { h.OnInit(*d); });
    nDialog* owner = d->owner;
    // Remembered so that a modal dialog opened over an already disabled owner leaves it disabled
    // at the end.
    bool ownerWasEnabled = owner && IsLive(owner) && owner->enabled;
    if (!d->ended && !quit && backend->Running()) {
        if (ownerWasEnabled) owner->EnableWindow(false);
        d->ShowWindow();
        backend->ModalStarting(*d);
        while (!d->ended && !quit && backend->Running()) Pump(true);
        // The owner may have been destroyed during the nested loop, so it is looked up again
        // before each later use.
        if (ownerWasEnabled && IsLive(owner)) owner->EnableWindow(true);
    }
    // Read before teardown, since reap may delete d. A loop left because of a quit yields -1, and
    // the quit flag stays set for the outer loop.
    int code = d->ended ? d->endCode : -1;
    tearDown(d);
    if (owner && IsLive(owner) && owner->visible && !owner->minimized) owner->SetForeground();
    reap();
    return code;
}

// A dead dialog is deleted only when none of its callbacks is running and its view slot is empty.
// Until then its record stays in the list, so code up the stack can still read it.
void nDlgSystem::reap() {
    dialogs.erase(std::remove_if(dialogs.begin(), dialogs.end(),
                                 [](const std::unique_ptr<nDialog>& p) { return p->dead && p->busy == 0 && !p->view; }),
                  dialogs.end());
}

bool nDlgSystem::SetTimer(nDialog* d, int id, unsigned periodMs) {
    if (!IsLive(d)) return false;
    double period = std::max(1u, periodMs);
    double now = backend->NowMs();
    // Restarting an existing timer keeps its entry, including the running mark, so a timer that
    // resets itself in its callback is still not nested. The new sequence number makes it count as
    // a different timer for a firing pass already under way.
    for (Timer& t : timers) {
        if (t.dlg == d && t.id == id) {
            t.period = period;
            t.due = now + period;
            t.seq = ++timerSeq;
            return true;
        }
    }
    timers.push_back({d, id, period, now + period, ++timerSeq, false});
    return true;
}

bool nDlgSystem::KillTimer(nDialog* d, int id) {
    auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.dlg == d && t.id == id; });
    if (it == timers.end()) return false;
    timers.erase(it);
    return true;
}

bool nDlgSystem::HasTimer(const nDialog* d, int id) const {
    return std::any_of(timers.begin(), timers.end(), [&](const Timer& t) { return t.dlg == d && t.id == id; });
}

void nDlgSystem::KillTimers(nDialog* d) {
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.dlg == d; }), timers.end());
}

double nDlgSystem::NextDueMs() const {
    double next = kNever;
    for (const Timer& t : timers)
        if (!t.running) next = std::min(next, t.due);
    return next;
}

void nDlgSystem::FireDueTimers() {
    double now = backend->NowMs();
    // The due ones in due order (ties: the older timer first); each fires
    // once per pass, and never inside its own callback.
    struct Due {
        nDialog* dlg;
        int id;
        double due;
        uint64_t seq;
    };
    // A copy of what is due, because callbacks may start, restart or kill timers and so move or
    // remove entries of the timers vector.
    std::vector<Due> due;
    for (const Timer& t : timers)
        if (!t.running && t.due <= now) due.push_back({t.dlg, t.id, t.due, t.seq});
    std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    for (const Due& x : due) {
        if (quit) break;
        // Looked up again by dialog, id and sequence number: an earlier callback in this pass may
        // have killed or restarted this timer, and a restarted one has to wait its new period.
        auto it = std::find_if(timers.begin(), timers.end(),
                               [&](const Timer& t) { return t.dlg == x.dlg && t.id == x.id && t.seq == x.seq; });
        if (it == timers.end() || it->running) continue;
        // The next period; periods that were missed are skipped.
        it->due += it->period;
        // Period 10, due at 100: fired at 105, the next is 110, which keeps the rhythm. Fired at
        // 135, 110 has already passed, so the next is 145 and there is no burst of late calls.
        if (it->due <= now) it->due = now + it->period;
        it->running = true;
        nDialog* d = x.dlg;
        Call(*d, [&](nDialogHandler& h) { h.OnTimer(*d, x.id); });
        // The iterator from before the call may be invalid now. The sequence number is left out
        // this time, because the callback may have restarted its own timer and the running mark
        // must still be cleared.
        auto again = std::find_if(timers.begin(), timers.end(),
                                  [&](const Timer& t) { return t.dlg == x.dlg && t.id == x.id; });
        if (again != timers.end()) again->running = false;
    }
}

void nDlgSystem::Pump(bool idle) {
    // The count covers input and timers, and nested pumps add to it; Close refuses to run while it
    // is above 0.
    ++active;
    backend->Process(idle, NextDueMs());
    FireDueTimers();
    --active;
    reap();
}

void nDlgSystem::PumpForScript() {
    ++active;
    backend->ProcessForScript(NextDueMs());
    FireDueTimers();
    --active;
    reap();
}

// Only sets a flag that the loops test between pumps, so the callback that posts it runs to its
// end. A second post replaces the code.
void nDlgSystem::PostQuit(int code) {
    quit = true;
    quitCode = code;
}

int nDlgSystem::TakeQuit() {
    quit = false;
    return quitCode;
}

nCursor nDlgSystem::SetCursor(nCursor c) {
    nCursor prev = cursor;
    cursor = c;
    backend->SyncCursor(c);
    return prev;
}

// A press continues the gesture of the press before when it comes within
// kGestureMs of it, within kGesturePx of its place.  The gesture's first
// press decides: a dialog shown since then is new to the gesture, and the
// gesture's later presses are not for it (nor, once one is dropped, for any
// other dialog).
bool nDlgSystem::TakePress(const nDialog& d, double ms, int x, int y, bool mayContinue) {
    const double since = ms - lastPress.ms;
    const bool continues = mayContinue && lastPress.valid && since >= 0.0 && since <= kGestureMs &&
                           std::abs(x - lastPress.x) <= kGesturePx && std::abs(y - lastPress.y) <= kGesturePx;
    // If a press on one dialog opens another, the second press carries a different showing number
    // and is dropped. A third press is dropped too, even on the first dialog, because
    // lastPress.dropped is set.
    const bool drop = continues && (lastPress.dropped || lastPress.showing != d.showing);
    // Dropped presses are recorded as well, so each one extends the gesture and the time limit
    // runs from the latest press.
    lastPress = {true, ms, x, y, d.showing, drop};
    return !drop;
}

// ---------------------------------------------------------------------------
// Message box icons
// ---------------------------------------------------------------------------

nBmpImage nMakeBoxIcon(nBoxIcon icon, uint32_t background) {
    static const char* const glyphs[4][7] = {
        {".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "....."},  // error
        {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."},  // warning
        {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."},  // information
        {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."},  // question
    };
    uint32_t disc = 0, mark = 0xFFFFFF;
    int g = 0;
    switch (icon) {
        case nBoxIcon::Error: disc = 0xC82828; g = 0; break;
        case nBoxIcon::Warning: disc = 0xF0B400; mark = 0x000000; g = 1; break;
        case nBoxIcon::Information: disc = 0x2864C8; g = 2; break;
        case nBoxIcon::Question: disc = 0x2864C8; g = 3; break;
        case nBoxIcon::NoIcon: break;
    }
    nBmpImage img;
    img.width = img.height = 32;
    img.rgb.resize(32 * 32 * 3);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // The centre lies between pixels 15 and 16, so the disc is symmetric. The corner (0,
            // 0) has 240.25 + 240.25, above the limit of 240.25, and keeps the background.
            double dx = x - 15.5, dy = y - 15.5;
            uint32_t c = (icon != nBoxIcon::NoIcon && dx * dx + dy * dy <= 15.5 * 15.5) ? disc : background;
            int gx = (x - 8) / 3, gy = (y - 5) / 3;
            // The glyph covers x 8 to 22 and y 5 to 25. The tests on x and y are needed because
            // integer division rounds toward zero: x = 7 gives (7 - 8) / 3 = 0, which would repeat
            // part of the first column.
            if (icon != nBoxIcon::NoIcon && x >= 8 && y >= 5 && gx < 5 && gy < 7 && glyphs[g][gy][gx] == '#') c = mark;
            uint8_t* p = &img.rgb[(y * 32 + x) * 3];
            p[0] = (uint8_t)(c >> 16);
            p[1] = (uint8_t)(c >> 8);
            p[2] = (uint8_t)c;
        }
    }
    return img;
}

// ---------------------------------------------------------------------------
// Free functions
// ---------------------------------------------------------------------------

nDialog* nCreateDialog(const nDlgTemplate& t, nDialogHandler* h, nDialog* owner) {
    nDlgSystem* s = nDlgSystem::Get();
    if (!s) return nullptr;
    nDialog* d = s->Create(t, h, owner, false);
    s->Call(*d, [&](nDialogHandler& hh) { hh.OnInit(*d); });
    // OnInit may destroy the dialog. Callers then get null instead of a pointer to a dead record.
    return d->IsDestroyed() ? nullptr : d;
}

int nDialogBox(const nDlgTemplate& t, nDialogHandler* h, nDialog* owner) {
    nDlgSystem* s = nDlgSystem::Get();
    if (!s) return -1;
    return s->RunModal(s->Create(t, h, owner, true));
}

// The answer used when nobody can choose. It is the declining one where the box offers it, so a
// quit never counts as consent to an OK/Cancel or Yes/No question.
nBoxResult nBoxUnanswered(nBoxButtons buttons) {
    switch (buttons) {
        case nBoxButtons::Ok: return nBoxResult::Ok;
        case nBoxButtons::OkCancel: return nBoxResult::Cancel;
        case nBoxButtons::YesNo: break;
    }
    return nBoxResult::No;
}

nBoxResult nMessageBox(nDialog* owner, const std::string& text, const std::string& title, nBoxIcon icon,
                       nBoxButtons buttons) {
    nDlgSystem* s = nDlgSystem::Get();
    nBoxResult fallback = nBoxUnanswered(buttons);
    if (!s) {
        fprintf(stderr, "*** %s ***\n%s\n", title.c_str(), text.c_str());
        return fallback;
    }
    // No box is opened once a quit is posted or the backend has stopped, so callers get the
    // fallback at once and can unwind.
    if (s->QuitPosted() || !s->Backend().Running()) return fallback;
    if (!s->IsLive(owner)) owner = nullptr;
    return s->Backend().MessageBox(owner, text, title, icon, buttons);
}

bool nMessageBoxTextFits(const std::string& text) {
    nDlgSystem* s = nDlgSystem::Get();
    return !s || s->Backend().BoxTextFits(text);
}

// Opens a connection to the display and closes it again at once, so success says only that a
// display could be reached at this moment.
bool nDisplayAvailable(std::string* why) {
    const char* name = getenv("DISPLAY");
    if (!name || !*name) {
        if (why) *why = "no display: DISPLAY is not set";
        return false;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        if (why) *why = std::string("no display: cannot open X display \"") + name + "\"";
        return false;
    }
    XCloseDisplay(dpy);
    return true;
}

bool nDialogOpen(nDialogBackendKind kind, std::string* error) {
    if (kind == nDialogBackendKind::Closed) {
        if (error) *error = "no dialog backend chosen";
        return false;
    }
    // Auto is settled before the check for an open layer, so the comparison below is between
    // actual backends. An unset or empty HX_DIALOG selects FLTK.
    if (kind == nDialogBackendKind::Auto) {
        const char* env = getenv("HX_DIALOG");
        std::string e = env ? env : "";
        if (e.empty() || e == "fltk")
            kind = nDialogBackendKind::Fltk;
        else if (e == "headless")
            kind = nDialogBackendKind::Headless;
        else {
            if (error) *error = "HX_DIALOG must be \"fltk\" or \"headless\", not \"" + e + "\"";
            return false;
        }
    }
    // Opening again with the same backend succeeds and changes nothing. There is no count of
    // opens, so one nDialogClose closes the layer for everyone.
    if (nDlgSystem* s = nDlgSystem::Get()) {
        if (s->Backend().Kind() == kind) return true;
        if (error) *error = "the dialog layer is already open with another backend";
        return false;
    }
    std::unique_ptr<nDlgBackend> b = kind == nDialogBackendKind::Fltk ? nMakeFltkBackend() : nMakeHeadlessBackend();
    std::string why;
    if (!nDlgSystem::Open(std::move(b), &why)) {
        if (error) *error = why;
        return false;
    }
    return true;
}

void nDialogClose() { nDlgSystem::Close(); }

nDialogBackendKind nDialogBackend() {
    nDlgSystem* s = nDlgSystem::Get();
    return s ? s->Backend().Kind() : nDialogBackendKind::Closed;
}

// A quit posted before the call makes it return at once. A result of -1 can also mean that the
// layer is closed or the backend stopped; in that case no quit is taken.
int nRunMessageLoop() {
    nDlgSystem* s = nDlgSystem::Get();
    if (!s) return -1;
    while (!s->QuitPosted()) {
        if (!s->Backend().Running()) return -1;
        s->Pump(true);
    }
    return s->TakeQuit();
}

void nPostQuitMessage(int code) {
    if (nDlgSystem* s = nDlgSystem::Get()) s->PostQuit(code);
}

bool nQuitPosted() {
    nDlgSystem* s = nDlgSystem::Get();
    return s && s->QuitPosted();
}

// False also means that the layer is not open, so a caller's own loop ends in both cases. The quit
// is left posted for whoever takes it.
bool nPumpDialogEvents() {
    nDlgSystem* s = nDlgSystem::Get();
    if (!s) return false;
    s->Pump(false);
    return !s->QuitPosted();
}

nCursor nSetCursor(nCursor c) {
    nDlgSystem* s = nDlgSystem::Get();
    return s ? s->SetCursor(c) : nCursor::Arrow;
}

nCursor nGetCursor() {
    nDlgSystem* s = nDlgSystem::Get();
    return s ? s->GetCursor() : nCursor::Arrow;
}

double nDialogNowMs() {
    nDlgSystem* s = nDlgSystem::Get();
    return s ? s->Backend().NowMs() : 0.0;
}
