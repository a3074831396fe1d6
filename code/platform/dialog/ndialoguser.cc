/*
 * Carries out a user's actions on a dialog in a fixed sequence: check the window and control,
 * change the control's state, show it through syncControl, then tell the handler through
 * nDlgSystem::Call. State is changed before the handler runs, so a handler that reads the control
 * finds the new value. Clicks also have to pass the backend's screening in reaches, while key
 * presses, typing and list choices do not. The flag `again` is the only state kept between
 * methods, and it lasts for the one click that ClickAgain makes.
 */
#include "dialog/ndialoguser.h"

#include <algorithm>

#include "dialog/ndlgsystem.h"

namespace {

// The result is false in every case, so a check can report and fail in one return statement.
// Without a dialog system the message is dropped.
bool userError(const std::string& what) {
    if (nDlgSystem* s = nDlgSystem::Get()) s->Backend().UserError(what);
    return false;
}

const char* kindName(nCtl k) {
    switch (k) {
        case nCtl::Static: return "static text";
        case nCtl::StatusLine: return "status line";
        case nCtl::Picture: return "picture";
        case nCtl::Edit: return "edit field";
        case nCtl::Button: return "button";
        case nCtl::DefButton: return "default button";
        case nCtl::CheckBox: return "check box";
        case nCtl::Radio: return "radio button";
        case nCtl::DropDown: return "drop-down list";
        case nCtl::ListBox: return "list box";
        case nCtl::Trackbar: return "trackbar";
        case nCtl::GroupBox: return "group box";
    }
    return "control";
}

// The controls a click works on.
bool clickable(nCtl k) {
    return k == nCtl::Button || k == nCtl::DefButton || k == nCtl::CheckBox || k == nCtl::Radio;
}

// Characters of a UTF-8 text (whole sequences).
std::vector<std::string> characters(const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        // Stepping by the length of the sequence keeps a multi-byte character together in one
        // element.
        size_t len = nUtf8CharBytes(s, i);
        out.push_back(s.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace

// The first failing check is the one reported. `what` is the verb phrase that follows "cannot" in
// the message.
bool nDialogUser::windowUsable(const char* what) {
    nDlgSystem* s = nDlgSystem::Get();
    std::string where = "dialog \"" + dlg.GetName() + "\"";
    if (!s || !s->IsLive(&dlg)) return userError(std::string("cannot ") + what + ": " + where + " is gone");
    if (!dlg.IsWindowVisible()) return userError(std::string("cannot ") + what + ": " + where + " is not shown");
    if (dlg.IsMinimized()) return userError(std::string("cannot ") + what + ": " + where + " is minimised");
    if (!dlg.IsWindowEnabled()) return userError(std::string("cannot ") + what + ": " + where + " is disabled");
    return true;
}

// A null result has already been reported, so callers just return false without a second message.
nDialog::Control* nDialogUser::usable(int id, const char* what) {
    if (!windowUsable(what)) return nullptr;
    nDialog::Control* c = dlg.find(id);
    std::string where = "control " + std::to_string(id) + " of dialog \"" + dlg.GetName() + "\"";
    if (!c) {
        userError(std::string("cannot ") + what + ": there is no " + where);
        return nullptr;
    }
    if (!c->visible) {
        userError(std::string("cannot ") + what + ": " + where + " is hidden");
        return nullptr;
    }
    if (!c->enabled) {
        userError(std::string("cannot ") + what + ": " + where + " is disabled");
        return nullptr;
    }
    return c;
}

// The limit counts characters kept, not bytes and not characters typed; zero or less means no
// limit. In a digits field with limit 3, "1a234" becomes "123": the "a" is skipped without being
// counted, and the loop stops before the "4".
std::string nDialogUser::Filter(const nDialog::Control& c, const std::string& typed) {
    std::string out;
    int count = 0;
    for (const std::string& ch : characters(typed)) {
        if (c.limit > 0 && count >= c.limit) break;
        if (c.def.style & nStyle::Digits) {
            if (ch.size() != 1 || ch[0] < '0' || ch[0] > '9') continue;
        }
        // Only a to z are raised; multi-byte characters such as accented letters pass unchanged.
        if ((c.def.style & nStyle::UpperCase) && ch.size() == 1 && ch[0] >= 'a' && ch[0] <= 'z') {
            out += (char)(ch[0] - 'a' + 'A');
        } else {
            out += ch;
        }
        ++count;
    }
    return out;
}

bool nDialogUser::Type(int id, const std::string& text) {
    nDialog::Control* c = usable(id, "type");
    if (!c) return false;
    if (c->def.kind != nCtl::Edit || (c->def.style & nStyle::ReadOnly))
        return userError("cannot type into " + std::string(kindName(c->def.kind)) + " " + std::to_string(id));
    return Edited(id, Filter(*c, text));
}

// Needs only that the control exists: visibility, kind and filtering are left to the caller, as
// Type does before coming here.
bool nDialogUser::Edited(int id, const std::string& text) {
    nDialog::Control* c = dlg.find(id);
    if (!c) return false;
    c->text = text;
    dlg.syncControl(*c);
    nDlgSystem::Get()->Call(dlg, [&](nDialogHandler& h) { h.OnCommand(dlg, id, nNotify::EditChange); });
    return true;
}

// Passing `again` lets the backend tell a repeated click from a first one. The target is converted
// from client to screen position first.
bool nDialogUser::reaches(const nRect& target) {
    return nDlgSystem::Get()->Backend().UserClick(dlg, dlg.onScreen(target), again);
}

bool nDialogUser::Click(int id) { return clickAt(id, nullptr); }

bool nDialogUser::clickAt(int id, const nRect* at) {
    nDialog::Control* c = usable(id, "click");
    if (!c) return false;
    // The kind is checked before the backend is asked, so a click on, say, a static text is
    // reported as an error and never reaches the screening.
    if (!clickable(c->def.kind))
        return userError("cannot click " + std::string(kindName(c->def.kind)) + " " + std::to_string(id));
    if (!reaches(at ? *at : c->rect)) return false;
    return press(*c);
}

bool nDialogUser::press(nDialog::Control& control) {
    nDialog::Control* c = &control;
    // Copied out so that delivering the command does not depend on the control.
    const int id = c->def.id;
    switch (c->def.kind) {
        case nCtl::Button:
        case nCtl::DefButton: break;
        case nCtl::CheckBox:
            c->checked = !c->checked;
            dlg.syncControl(*c);
            break;
        case nCtl::Radio: {
            int group = c->group;
            for (auto& o : dlg.BackendControls()) {
                if (o.def.kind == nCtl::Radio && o.group == group) {
                    bool want = &o == c;
                    // Only buttons whose state changes are synced. With A checked, clicking B in
                    // the same group syncs both; clicking B once more syncs none, yet Clicked is
                    // still sent below.
                    if (o.checked != want) {
                        o.checked = want;
                        dlg.syncControl(o);
                    }
                }
            }
            break;
        }
        default: break;
    }
    nDlgSystem::Get()->Call(dlg, [&](nDialogHandler& h) { h.OnCommand(dlg, id, nNotify::Clicked); });
    return true;
}

bool nDialogUser::Select(int id, const std::string& text) {
    nDialog::Control* c = usable(id, "choose");
    if (!c) return false;
    // Turns the text into an index, negative when nothing matches; SelectIndex then checks the
    // kind and range.
    int i = dlg.ListFindExact(id, text);
    if (i < 0) return userError("cannot choose \"" + text + "\": no such entry in control " + std::to_string(id));
    return SelectIndex(id, i);
}

bool nDialogUser::SelectIndex(int id, int index) {
    nDialog::Control* c = usable(id, "choose");
    if (!c) return false;
    if (c->def.kind != nCtl::ListBox && c->def.kind != nCtl::DropDown)
        return userError("cannot choose in " + std::string(kindName(c->def.kind)) + " " + std::to_string(id));
    if (index < 0 || index >= (int)c->items.size())
        return userError("cannot choose entry " + std::to_string(index) + " of control " + std::to_string(id));
    // Choosing the entry that is already selected still sends SelChange.
    c->selection = index;
    dlg.syncControl(*c);
    nDlgSystem::Get()->Call(dlg, [&](nDialogHandler& h) { h.OnCommand(dlg, id, nNotify::SelChange); });
    return true;
}

bool nDialogUser::Slide(int id, int pos) {
    nDialog::Control* c = usable(id, "slide");
    if (!c) return false;
    if (c->def.kind != nCtl::Trackbar)
        return userError("cannot slide " + std::string(kindName(c->def.kind)) + " " + std::to_string(id));
    // With a range of 0 to 10, 15 becomes 10 and -3 becomes 0, and the handler gets the clamped
    // value. std::clamp requires tmin not to exceed tmax.
    c->tpos = std::clamp(pos, c->tmin, c->tmax);
    dlg.syncControl(*c);
    int p = c->tpos;
    nDlgSystem::Get()->Call(dlg, [&](nDialogHandler& h) { h.OnScroll(dlg, id, p); });
    return true;
}

// Only the handler is told; nothing here hides or ends the dialog, so that decision rests with
// OnClose.
bool nDialogUser::Close() {
    if (!windowUsable("close")) return false;
    nDlgSystem::Get()->Call(dlg, [&](nDialogHandler& h) { h.OnClose(dlg); });
    return true;
}

bool nDialogUser::PressEnter() {
    if (!windowUsable("press Enter")) return false;
    // A key, not a press of the pointer: nothing to screen.
    for (auto& c : dlg.BackendControls()) {
        // The first visible, enabled default button in control order wins. A hidden or disabled
        // one is passed over, and if none is left the handler gets nIdOk below.
        if (c.def.kind == nCtl::DefButton && c.visible && c.enabled) return press(c);
    }
    nDlgSystem::Get()->Call(dlg, [&](nDialogHandler& h) { h.OnCommand(dlg, nIdOk, nNotify::Clicked); });
    return true;
}

bool nDialogUser::PressEscape() {
    if (!windowUsable("press Escape")) return false;
    // Sent without looking for a control with this id, so a dialog without a cancel button hears
    // it too.
    nDlgSystem::Get()->Call(dlg, [&](nDialogHandler& h) { h.OnCommand(dlg, nIdCancel, nNotify::Clicked); });
    return true;
}

bool nDialogUser::MoveMouse(int x, int y) {
    if (!windowUsable("move the mouse")) return false;
    // The position is passed on as given, without a check against the dialog's bounds.
    nDlgSystem::Get()->Call(dlg, [&](nDialogHandler& h) { h.OnMouse(dlg, nMouse::Move, x, y); });
    return true;
}

bool nDialogUser::ClickMouse(int x, int y) {
    if (!windowUsable("click")) return false;
    // A one-pixel target, since a click on the dialog itself has no control rectangle to offer.
    if (!reaches({x, y, 1, 1})) return false;
    nDlgSystem::Get()->Call(dlg, [&](nDialogHandler& h) { h.OnMouse(dlg, nMouse::LeftDown, x, y); });
    return true;
}

bool nDialogUser::ClickAgain() {
    if (!windowUsable("click again")) return false;
    int px = 0, py = 0;
    if (!nDlgSystem::Get()->Backend().PointerAt(px, py))
        return userError("cannot click again: the pointer has not been anywhere yet");
    const nRect b = dlg.GetBounds();
    // Screen to client position: a pointer at 130,90 over a dialog at 100,50 gives 30,40. Valid
    // values run from 0 to width or height minus one.
    const int x = px - b.x, y = py - b.y;
    if (x < 0 || y < 0 || x >= b.w || y >= b.h)
        return userError("cannot click again: the pointer is not over dialog \"" + dlg.GetName() + "\"");
    // The topmost control there that takes a click (later ones lie above).
    const auto& controls = dlg.GetControls();
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        const nRect& r = it->rect;
        // The right and bottom edges are excluded: x 10 with width 20 covers 10 to 29, so
        // adjoining controls never both match.
        const bool under = x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
        // A control that fails this test does not block the search, so a button beneath a static
        // text still gets the click.
        if (under && it->visible && it->enabled && clickable(it->def.kind)) {
            // The backend screens the pointer's own pixel rather than the whole control.
            const nRect here{x, y, 1, 1};
            // Set only around the call, with the result held in `done`, so that a later Click or
            // ClickMouse counts as a first click again.
            again = true;
            const bool done = clickAt(it->def.id, &here);
            again = false;
            return done;
        }
    }
    again = true;
    // No control took the click, so it goes to the dialog's OnMouse at the client position worked
    // out above.
    const bool done = ClickMouse(x, y);
    again = false;
    return done;
}
