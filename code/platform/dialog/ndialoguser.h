#ifndef N_DIALOGUSER_H
#define N_DIALOGUSER_H
// What a person does to a dialog: type, click, choose, slide, close, move
// and click the mouse.  The FLTK backend turns real input into these calls;
// the headless backend's scripted user calls them directly.  Each one checks
// that a person could do it (the dialog is shown, not minimised, not
// disabled by a modal dialog; the control exists, is visible and enabled
// and is of the right kind), applies the field's rules and then delivers the
// event to the dialog's handler.  What a person could not do is reported
// (in the headless backend the test fails) and returns false.

#include <string>

#include "dialog/ndialog.h"

class nDialogUser {
public:
    explicit nDialogUser(nDialog& d) : dlg(d) {}
    nDialog& Dialog() { return dlg; }

    // Replace an edit field's text as if typed: a digits field drops what is
    // not a digit, an upper-case field raises letters, the limit cuts.
    bool Type(int id, const std::string& text);
    // Button: a command.  Check box: toggles, then a command.  Radio button:
    // checks itself and unchecks its group, then a command.  A click that
    // continues a click gesture begun before the dialog came on the screen
    // (nDlgSystem::TakePress) does nothing and returns false.
    bool Click(int id);
    // Choose the entry equal to text (or by index) in a list or drop-down.
    bool Select(int id, const std::string& text);
    bool SelectIndex(int id, int index);
    // Move a trackbar (clamped to its range); OnScroll follows.
    bool Slide(int id, int pos);
    // The window's close button.
    bool Close();
    // Enter: the default button if one is usable, else command nIdOk.
    bool PressEnter();
    // Escape: command nIdCancel.
    bool PressEscape();
    // Pointer on the dialog itself, client pixels.  ClickMouse is screened
    // as Click is.
    bool MoveMouse(int x, int y);
    bool ClickMouse(int x, int y);
    // A click where the pointer is, without moving it (the next click of a
    // double click): on the control under it that takes clicks, else on the
    // dialog itself.  Needs a backend that knows the pointer (headless).
    bool ClickAgain();

    // The text an edit field holds after the user typed `typed` into it.
    static std::string Filter(const nDialog::Control& c, const std::string& typed);
    // The field now holds `text` (already filtered by Filter); the handler
    // hears EditChange.  For the FLTK view, which keeps its own text.
    bool Edited(int id, const std::string& text);

private:
    nDialog::Control* usable(int id, const char* what);
    bool windowUsable(const char* what);
    // The backend's say on a click at client rect target.
    bool reaches(const nRect& target);
    // A button, check box or radio button pressed (by a click or a key).
    bool press(nDialog::Control& c);
    // A click on control id at client rect *at (null: the control's own).
    bool clickAt(int id, const nRect* at);
    nDialog& dlg;
    bool again = false;  // the click being made is a click again
};

#endif
