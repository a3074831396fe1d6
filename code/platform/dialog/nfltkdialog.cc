// The FLTK 1.3 dialog backend: real windows for people.
//
// The model (nDialog) holds the state; each dialog has one FLTK window with
// one widget per control, updated after every change of the model.  Input
// goes the other way through nDialogUser, so real and scripted input follow
// the same rules.  Widgets are deleted with Fl::delete_widget, never inside
// their own callbacks.
//
// Texts are drawn as they stand: labels do not interpret FLTK's "@" symbols,
// list entries neither, and drop-down entries show "/", "&" and "_" as
// themselves.  A label's text is always shown whole: it wraps at blanks (a
// word longer than a line is broken), and when that does not fit the
// label's box the font gets smaller, down to kMinFontSize.  A label clears
// its box before it draws, so a changed text never lies over the old one.

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/Fl_Slider.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dialog/ndialoguser.h"
#include "dialog/ndlgsystem.h"

namespace {

// About the window system's 8-point dialog font, which dialog units assume.
constexpr int kFontSize = 11;
// The smallest size a label shrinks its font to so that its text fits.
constexpr int kMinFontSize = 8;

// Message boxes: the widest line of text, the margins and buttons.
constexpr int kBoxTextWidth = 480;
// Shared by boxHeight() and MessageBox(), so the height test and the real box use the same
// spacing. All are pixels.
constexpr int margin = 14, bw = 80, bh = 26, gap = 10;
// Three margins and one button row come on top of the text: a text area 32 high gives 14 + 32 + 14
// + 26 + 14 = 100.
int boxHeight(int textH) { return margin + textH + margin + bh + margin; }

// A text broken into lines that fit a width.
struct TextLayout {
    // The font size the lines were measured at. Drawing them at another size would make the breaks
    // and the width wrong.
    int size = kFontSize;
    std::vector<std::string> lines;
    int lineHeight = 0;
    int width = 0;   // of the widest line
    // With no height limit this speaks of the width alone.
    bool fits = true;
};

// UTF-8 continuation bytes have the top bits 10: in the pair C3 A9 the second byte gives A9 & C0 =
// 80, the first gives C0. The line breaker uses this so that it doesn't split a character.
bool isUtf8Continuation(char c) { return ((unsigned char)c & 0xC0) == 0x80; }

// Lays text out in lines no wider than w at the current font: a line ends
// at a line feed, or before a word that would not fit (the blanks there are
// dropped); a word wider than a whole line is broken between characters.
std::vector<std::string> wrapLines(const std::string& text, int w) {
    // Measures with whatever font fl_font() set last, so the caller must choose the font first.
    // The result has at least one line, since an empty text gives one empty line.
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        // Each pass takes one paragraph. A line feed at the very end leaves start at text.size(),
        // which gives one more, empty paragraph.
        size_t nl = text.find('\n', start);
        const std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        std::string line;
        size_t i = 0;
        while (i < para.size()) {
            // Blanks before the first word are dropped with an empty line, and blanks after the
            // last word end the loop here.
            size_t wordStart = para.find_first_not_of(' ', i);
            if (wordStart == std::string::npos) break;
            size_t wordEnd = para.find(' ', wordStart);
            if (wordEnd == std::string::npos) wordEnd = para.size();
            std::string word = para.substr(wordStart, wordEnd - wordStart);
            // The blanks between two words are kept as they stand: i is the end of the word
            // before, so para.substr(i, wordStart - i) is just those blanks.
            std::string candidate = line.empty() ? word : line + para.substr(i, wordStart - i) + word;
            if (fl_width(candidate.c_str(), (int)candidate.size()) <= w) {
                line = candidate;
            } else {
                // The word doesn't fit behind what is there, so the line ends without it. When
                // line is empty the word alone is too wide, and no empty line is pushed.
                if (!line.empty()) lines.push_back(line);
                line.clear();
                // Break a word that no line can hold.
                while (fl_width(word.c_str(), (int)word.size()) > w) {
                    size_t cut = word.size();
                    // Shortens the piece one whole character at a time until it fits. The inner
                    // loop steps back over continuation bytes, and cut stays at 1 or more.
                    while (cut > 1 && fl_width(word.c_str(), (int)cut) > w) {
                        --cut;
                        while (cut > 1 && isUtf8Continuation(word[cut])) --cut;
                    }
                    // A line narrower than one character still takes it whole.
                    while (cut < word.size() && isUtf8Continuation(word[cut])) ++cut;
                    // cut is at least 1, so each pass shortens word and the loop ends.
                    lines.push_back(word.substr(0, cut));
                    word.erase(0, cut);
                }
                // What is left of a broken word opens the next line, and the words after it may
                // still join it there.
                line = word;
            }
            i = wordEnd;
        }
        // Pushed even when empty, which keeps blank lines: "a\n\nb" becomes "a", "" and "b".
        lines.push_back(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

// The text at the largest size from kFontSize down to kMinFontSize whose
// lines fit w x h (h 0: any height); the smallest size when none does.
TextLayout layoutText(const std::string& text, Fl_Font font, int w, int h) {
    TextLayout l;
    // Tries 11, 10, 9 and 8 in turn. The fields are overwritten on each pass, so when no size fits
    // the result describes the last one, with fits false.
    for (int size = kFontSize; size >= kMinFontSize; --size) {
        // fl_width() and fl_height() answer for the current font, so this must come before the
        // wrapping and the measuring.
        fl_font(font, size);
        l.size = size;
        // A label whose frame takes up its whole width may give w of 0 or less; wrapping still
        // needs a positive width.
        l.lines = wrapLines(text, std::max(1, w));
        l.lineHeight = fl_height();
        l.width = 0;
        for (const auto& s : l.lines) l.width = std::max(l.width, (int)std::ceil(fl_width(s.c_str(), (int)s.size())));
        // The width can fail even after wrapping, because a character wider than the line is kept
        // whole. For the height, three lines of 14 need 42 pixels and fail in a box of 40.
        l.fits = l.width <= w && (h <= 0 || (int)l.lines.size() * l.lineHeight <= h);
        // Without a height limit the first pass is final: the text stays at kFontSize and is not
        // shrunk.
        if (l.fits || h <= 0) break;
    }
    return l;
}

// Label text with FLTK's symbol marker made literal.
std::string literalLabel(const std::string& s) {
    // FLTK draws "@@" as one "@", so "a@b" is passed on as "a@@b".
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '@') out += '@';
    }
    return out;
}

// Menu entry text: also "&" (shortcut marker) made literal.
std::string literalMenu(const std::string& s) {
    // "R&D" becomes "R&&D", which a menu shows as "R&D" with no underlined shortcut letter.
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '@' || c == '&') out += c;
    }
    return out;
}

std::unique_ptr<Fl_RGB_Image> toFl(const nBmpImage& img) {
    // Fl_RGB_Image keeps the pointer it is given and doesn't copy the pixels. With a buffer of its
    // own the result can outlive img. The data is taken as three bytes per pixel without row
    // padding.
    auto* copy = new uchar[img.rgb.size()];
    memcpy(copy, img.rgb.data(), img.rgb.size());
    auto fl = std::make_unique<Fl_RGB_Image>(copy, img.width, img.height, 3);
    fl->alloc_array = 1;  // the image frees the copy
    return fl;
}

// Plain text, wrapped, top aligned, shown whole (see layoutText).
class TextBox : public Fl_Widget {
public:
    TextBox(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {
        box(FL_NO_BOX);
        labelsize(kFontSize);
    }
    std::string text;
    bool center = false;
    // The inset of the text from the widget's edge: the frame's own width and 2 pixels of air, or
    // nothing without a frame. layout() and draw() both subtract it on both sides, so they must go
    // on sharing it.
    int dx() const { return box() == FL_NO_BOX ? 0 : Fl::box_dx(box()) + 2; }
    int dy() const { return box() == FL_NO_BOX ? 0 : Fl::box_dy(box()); }
    // Used for drawing and for the backend's TextFits(), so that the answer about a text agrees
    // with how it would be drawn.
    TextLayout layout(const std::string& t) const { return layoutText(t, labelfont(), w() - 2 * dx(), h() - 2 * dy()); }
    void draw() override {
        // The label has no box of its own: clear what the last text left.
        if (box() == FL_NO_BOX) {
            // The label shows no frame, so it is filled with the colour of the window around it.
            fl_color(parent() ? parent()->color() : color());
            fl_rectf(x(), y(), w(), h());
        } else {
            draw_box();
        }
        const int left = x() + dx(), top = y() + dy(), width = w() - 2 * dx();
        // Laid out afresh on each draw: a change of text or size needs a redraw but no stored
        // layout to be renewed.
        TextLayout l = layout(text);
        // Keeps a text that doesn't fit at the smallest size inside the widget. It must be paired
        // with the fl_pop_clip() below.
        fl_push_clip(left, top, width, h() - 2 * dy());
        fl_font(labelfont(), l.size);
        fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
        // fl_draw() places text by its baseline. With top 10, a font height of 14 and a descent of
        // 3, the first baseline is at 21.
        int base = top + fl_height() - fl_descent();
        for (const auto& line : l.lines) {
            int lw = (int)std::ceil(fl_width(line.c_str(), (int)line.size()));
            // A line narrower than the box is moved in by half the spare width: 60 in a box of 100
            // starts 20 pixels from the left.
            int lx = center ? left + (width - lw) / 2 : left;
            fl_draw(line.c_str(), (int)line.size(), lx, base);
            base += l.lineHeight;
        }
        fl_pop_clip();
    }
};

// An engraved frame with its title set into the top edge. It takes no input and has no callback;
// the controls it surrounds are its siblings in the window, not its children.
class GroupFrame : public Fl_Widget {
public:
    GroupFrame(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) { labelsize(kFontSize); }
    std::string text;
    void draw() override {
        // The top edge lies half a font size down (5 pixels) so that the title sits across it. The
        // height is cut by the same amount, so the bottom edge stays at y() + h().
        int top = y() + kFontSize / 2;
        fl_draw_box(FL_ENGRAVED_FRAME, x(), top, w(), h() - (top - y()), color());
        if (text.empty()) return;
        fl_font(labelfont(), labelsize());
        int tw = 0, th = 0;
        // The last argument turns FLTK's "@" symbols off, here and in fl_draw() below; the two
        // must agree or the gap would not match the title. A starting tw of 0 means no wrapping.
        fl_measure(text.c_str(), tw, th, 0);
        // Paints over the frame line behind the title, with 2 pixels to spare on each side: the
        // gap starts at x() + 6, the text at x() + 8.
        fl_color(parent() ? parent()->color() : color());
        fl_rectf(x() + 6, y(), tw + 4, th);
        fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
        fl_draw(text.c_str(), x() + 8, y(), tw, th, FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr, 0);
    }
};

// The default button: a dark outline, and Enter presses it.
class DefaultButton : public Fl_Button {
public:
    DefaultButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {}
    int handle(int e) override {
        // FLTK sends FL_SHORTCUT once the focused widget has left the key unused, so a widget that
        // needs Enter for itself gets it first. A disabled or hidden button lets the key pass on.
        if (e == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) && active_r() &&
            visible_r()) {
            // Shows the button pressed for a moment, as a key press doesn't draw it down by
            // itself. The callback then takes the same path as a mouse click.
            simulate_key_action();
            do_callback();
            return 1;
        }
        return Fl_Button::handle(e);
    }
    void draw() override {
        Fl_Button::draw();
        // Drawn after the button itself, which would otherwise paint over the outline.
        fl_color(active_r() ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
        fl_rect(x(), y(), w(), h());
    }
};

class PictureBox : public Fl_Widget {
public:
    PictureBox(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) { box(FL_NO_BOX); }
    std::unique_ptr<Fl_RGB_Image> image;
    // Which model picture image was made from. It is compared as a pointer and not read through,
    // and it tells SyncControl() whether a new copy is needed.
    const nBmpImage* source = nullptr;
    void draw() override {
        if (image) image->draw(x(), y(), w(), h());
    }
};

// A horizontal slider with tick marks below it and page keys. Range, position, ticks and page size
// come from the model through SyncControl().
class Trackbar : public Fl_Slider {
public:
    Trackbar(int x, int y, int w, int h) : Fl_Slider(x, y, w, h) {
        type(FL_HOR_NICE_SLIDER);
        // Whole positions, since the model counts in integers.
        step(1);
    }
    std::vector<int> ticks;
    int page = 10;
    int handle(int e) override {
        if (e == FL_KEYBOARD && (Fl::event_key() == FL_Page_Up || Fl::event_key() == FL_Page_Down)) {
            // Page Down moves towards the maximum. At 95 with a page of 10 and a maximum of 100,
            // the sum 105 is clamped to 100.
            double v = value() + (Fl::event_key() == FL_Page_Down ? page : -page);
            // handle_drag() sets the value and runs the callback, so the keys reach the model
            // through sliderCb() as dragging does.
            handle_drag(clamp(v));
            return 1;
        }
        return Fl_Slider::handle(e);
    }
    void draw() override {
        // The slider gets the upper two thirds and the ticks the rest: of 30 pixels, 20 are slider
        // and the ticks run from row 21 to row 28.
        int sh = h() * 2 / 3;
        // The strip with the ticks lies outside what Fl_Slider paints, so a full redraw has to
        // clear it here.
        if (damage() & FL_DAMAGE_ALL) {
            fl_color(parent() ? parent()->color() : color());
            fl_rectf(x(), y(), w(), h());
        }
        Fl_Slider::draw(x(), y(), w(), sh);
        double lo = minimum(), hi = maximum();
        // An empty range has no places for ticks, and the scaling below would divide by zero.
        if (hi <= lo) return;
        int knob = sh;  // the nice slider's knob is about as wide as it is high
        // Ticks line up with the middle of the knob, which at either end of its travel is half a
        // knob inside the frame.
        int left = x() + Fl::box_dx(box()) + knob / 2, right = x() + w() - Fl::box_dx(box()) - knob / 2;
        fl_color(active_r() ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
        auto tick = [&](double v) {
            // Linear scaling: with left 10, right 110 and a range of 0 to 10, the value 5 lands on
            // pixel 60.
            int tx = left + (int)std::lround((v - lo) / (hi - lo) * (right - left));
            fl_line(tx, y() + sh + 1, tx, y() + h() - 2);
        };
        tick(lo);
        tick(hi);
        // The two ends are drawn already, so ticks on them or outside the range are skipped.
        for (int t : ticks)
            if (t > lo && t < hi) tick(t);
    }
};

struct WinView;

// One control's widget and what it needs beside the widget.
struct CtlView {
    // Widget callbacks find their dialog through this and its dlg, which becomes null when the
    // dialog goes.
    WinView* win = nullptr;
    // The place of the control in the dialog's control list, and of this view in WinView::ctls.
    int index = 0;
    Fl_Widget* widget = nullptr;
    // Owns the strings that the entries of menu point into. Change the two together.
    std::vector<std::string> menuText;
    // Fl_Choice uses this array in place, so it has to live as long as the widget shows it. The
    // last entry is all zero and marks the end.
    std::vector<Fl_Menu_Item> menu;
    // The entries last put into the widget. Comparing with them avoids rebuilding a list that has
    // not changed.
    std::vector<std::string> shownItems;
};

class DlgWindow;

// What one window needs beside its widgets. The window owns it, so it outlasts the dialog until
// FLTK deletes the window; callbacks that come in between find dlg null.
struct WinView {
    nDialog* dlg = nullptr;  // null once the dialog is gone
    DlgWindow* window = nullptr;
    std::vector<std::unique_ptr<CtlView>> ctls;
    bool shownOnce = false;
    // The state last applied to the window. SyncWindow() compares it with the model, so that it
    // shows, hides or minimises on a change alone.
    bool wasVisible = false;
    bool wasMinimized = false;
    std::unique_ptr<Fl_RGB_Image> icon;
    const nBmpImage* iconSource = nullptr;
};

class DlgWindow : public Fl_Double_Window {
public:
    DlgWindow(int x, int y, int w, int h) : Fl_Double_Window(x, y, w, h) {}
    std::unique_ptr<WinView> view;  // deleted with the window

    int handle(int e) override {
        nDialog* d = view ? view->dlg : nullptr;
        // Comes before the test for a disabled window, because presses there have to be recorded
        // too.
        if (d && dropsPress(e, *d)) return 1;
        if (d && !d->IsWindowEnabled()) {
            // Input to a disabled dialog is swallowed by reporting it as used. Other events, such
            // as focus, showing and hiding, still reach FLTK.
            switch (e) {
                case FL_PUSH:
                case FL_RELEASE:
                case FL_DRAG:
                case FL_KEYBOARD:
                case FL_KEYUP:
                case FL_SHORTCUT:
                case FL_MOUSEWHEEL: return 1;
                default: break;
            }
        }
        // The controls get the event first. A result of 0 means that none of them used it.
        int r = Fl_Double_Window::handle(e);
        if (!d) return r;
        switch (e) {
            // FLTK sends FL_MOVE to a window that has accepted FL_ENTER, so this must return 1.
            case FL_ENTER: return 1;
            case FL_MOVE: mouse(nMouse::Move, Fl::event_x(), Fl::event_y()); return 1;
            case FL_PUSH:
                // Just a left press that no control took counts as a click on the dialog itself.
                // Returning 1 makes this window receive the drags and the release.
                if (!r && Fl::event_button() == FL_LEFT_MOUSE) {
                    mouse(nMouse::LeftDown, Fl::event_x(), Fl::event_y());
                    return 1;
                }
                break;
            case FL_LEAVE:
                // A dialog that holds the capture learns by the point (-1, -1), outside its area,
                // that the pointer has left.
                if (d->HasCapture()) mouse(nMouse::Move, -1, -1);
                break;
            default: break;
        }
        return r;
    }

private:
    // Every press is shown to the layer (nDlgSystem::TakePress), also on a
    // window that takes no input; one that continues a click gesture begun
    // before this window came on the screen is dropped, with its drags and
    // its release.  Times are the X server's (milliseconds, wrapping).
    bool dropping = false;
    bool dropsPress(int e, nDialog& d) {
        switch (e) {
            case FL_PUSH: {
                nDlgSystem* s = nDlgSystem::Get();
                // The cast makes the wrapping server time an unsigned 32-bit number, so it is not
                // negative as a double. Root coordinates are screen pixels and stay comparable
                // between windows.
                dropping = s && !s->TakePress(d, (double)(uint32_t)fl_event_time, Fl::event_x_root(),
                                              Fl::event_y_root());
                return dropping;
            }
            case FL_DRAG: return dropping;
            case FL_RELEASE: {
                const bool dropped = dropping;
                // Dropping ends when the last button is up: with two held, the first release
                // leaves it on. The copy taken before makes the last release count as dropped as
                // well.
                if (Fl::event_buttons() == 0) dropping = false;
                return dropped;
            }
            default: return false;
        }
    }

    void mouse(nMouse m, int x, int y) {
        // Read again here because the handling of the event by the controls may have closed the
        // dialog and cleared dlg.
        nDialog* d = view->dlg;
        // A dialog that waits (disabled under a modal box, or minimised where
        // no window manager hides it) takes no pointer input.
        if (!d || !d->IsWindowVisible() || d->IsMinimized() || !d->IsWindowEnabled()) return;
        nDialogUser u(*d);
        if (m == nMouse::Move)
            u.MoveMouse(x, y);
        else
            u.ClickMouse(x, y);
    }
};

// Finds the dialog and control id behind a widget. id is set only when the result isn't null, so
// callers must test that first.
nDialog* dialogOf(Fl_Widget* w, int& id) {
    auto* cv = static_cast<CtlView*>(w->user_data());
    if (!cv || !cv->win || !cv->win->dlg) return nullptr;
    nDialog* d = cv->win->dlg;
    id = d->GetControls()[cv->index].def.id;
    return d;
}

// Serves push buttons, check boxes and radio buttons. FLTK may already have flipped the mark; the
// model decides, and SyncControl() sets the widget to match.
void buttonCb(Fl_Widget* w, void*) {
    int id;
    if (nDialog* d = dialogOf(w, id)) nDialogUser(*d).Click(id);
}

void inputCb(Fl_Widget* w, void*) {
    int id;
    nDialog* d = dialogOf(w, id);
    if (!d) return;
    auto* in = static_cast<Fl_Input*>(w);
    const nDialog::Control& c = d->GetControls()[static_cast<CtlView*>(w->user_data())->index];
    std::string typed = in->value();
    std::string kept = nDialogUser::Filter(c, typed);
    if (kept != typed) {
        // Worked out before value(), which moves the cursor. If "12a" with the cursor at 3 is
        // filtered to "12", one byte is gone and the cursor goes to 2.
        int pos = in->position() - (int)(typed.size() - kept.size());
        in->value(kept.c_str());
        in->position(std::clamp(pos, 0, (int)kept.size()));
    }
    // The model gets the filtered text, which is also what the field now shows.
    nDialogUser(*d).Edited(id, kept);
}

void choiceCb(Fl_Widget* w, void*) {
    int id;
    nDialog* d = dialogOf(w, id);
    if (!d) return;
    int i = static_cast<Fl_Choice*>(w)->value();
    // -1 means that no entry is chosen. Picking the entry that is already selected is not
    // reported.
    if (i >= 0 && i != d->ListSelection(id)) nDialogUser(*d).SelectIndex(id, i);
}

void browserCb(Fl_Widget* w, void*) {
    int id;
    nDialog* d = dialogOf(w, id);
    if (!d) return;
    // Browser lines count from 1 and 0 means none, so "none" becomes -1 and fails the test below.
    int i = static_cast<Fl_Hold_Browser*>(w)->value() - 1;
    if (i >= 0 && i != d->ListSelection(id)) nDialogUser(*d).SelectIndex(id, i);
}

void sliderCb(Fl_Widget* w, void*) {
    int id;
    nDialog* d = dialogOf(w, id);
    if (!d) return;
    // The slider holds a double while the model holds whole positions. Moves that round to the
    // present position are not passed on.
    int pos = (int)std::lround(static_cast<Fl_Slider*>(w)->value());
    if (pos != d->TrackPos(id)) nDialogUser(*d).Slide(id, pos);
}

void windowCb(Fl_Widget* w, void*) {
    auto* win = static_cast<DlgWindow*>(w);
    nDialog* d = win->view ? win->view->dlg : nullptr;
    if (!d) return;
    // FLTK runs a window's callback for the Escape key as well as for the close button, and the
    // current event tells them apart.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
        nDialogUser(*d).PressEscape();
    else
        nDialogUser(*d).Close();
}

Fl_Cursor flCursor(nCursor c) {
    switch (c) {
        case nCursor::Wait: return FL_CURSOR_WAIT;
        case nCursor::Hand: return FL_CURSOR_HAND;
        default: return FL_CURSOR_DEFAULT;
    }
}

// ---------------------------------------------------------------------------
// Message boxes: a small modal dialog built from a pixel template.
// ---------------------------------------------------------------------------

class BoxHandler : public nDialogHandler {
public:
    explicit BoxHandler(nBoxButtons b) : buttons(b) {}
    void OnCommand(nDialog& d, int id, nNotify) override {
        // The buttons carry the result values as their ids, so the id of a pressed button is also
        // the code the box ends with.
        if (id == (int)nBoxResult::Ok || id == (int)nBoxResult::Cancel || id == (int)nBoxResult::Yes ||
            id == (int)nBoxResult::No) {
            // An id counts if the box has such a button. The exception is Cancel on a box with OK
            // alone, which ends it as OK; a Yes/No box ignores Cancel.
            if (d.HasControl(id) || (id == nIdCancel && buttons == nBoxButtons::Ok)) {
                d.EndDialog(id == nIdCancel && buttons == nBoxButtons::Ok ? nIdOk : id);
            }
        }
    }
    void OnClose(nDialog& d) override {
        // Closing the window answers a box with OK alone as OK and an OK/Cancel box as Cancel. A
        // Yes/No box stays open until a button is pressed.
        if (buttons == nBoxButtons::Ok) d.EndDialog(nIdOk);
        if (buttons == nBoxButtons::OkCancel) d.EndDialog(nIdCancel);
    }
    void OnInit(nDialog& d) override {
        // 100 is the id MessageBox() gives the icon's picture control; the two must agree.
        if (icon) d.SetPictureImage(100, icon);
    }
    nBoxButtons buttons;
    std::shared_ptr<const nBmpImage> icon;
};

// ---------------------------------------------------------------------------
// The backend
// ---------------------------------------------------------------------------

class nFltkBackend : public nDlgBackend {
public:
    nDialogBackendKind Kind() const override { return nDialogBackendKind::Fltk; }

    bool Open(std::string* error) override {
        std::string why;
        // Checked before any FLTK call that needs the display, so a missing one is reported
        // through error instead of by FLTK itself.
        if (!nDisplayAvailable(&why)) {
            if (error) *error = why + " (set DISPLAY, or HX_DIALOG=headless for runs without a person)";
            return false;
        }
        // Widgets take their default text size from this when they are made, so it is set before
        // the first window.
        FL_NORMAL_SIZE = kFontSize;
        Fl::scheme("gtk+");
        // Measuring text needs an open display, and layoutText() may be called before any window
        // has been shown.
        fl_open_display();
        start = std::chrono::steady_clock::now();
        return true;
    }

    void Close() override {
        // Let FLTK delete what is pending.
        Fl::check();
    }

    nRect Screen() override {
        int x, y, w, h;
        // The work area leaves out panels that the window manager reports, so x and y need not be
        // 0.
        Fl::screen_work_area(x, y, w, h);
        return {x, y, w, h};
    }

    double NowMs() override {
        // A steady clock doesn't jump when the system time is changed, so timer periods stay
        // right.
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    bool VirtualClock() const override { return false; }

    void CreateView(nDialog& d) override {
        nRect b = d.GetBounds();
        // Constructing a window makes it FLTK's current group: widgets made from here to
        // win->end() become its children, in the order they are made.
        auto* win = new DlgWindow(b.x, b.y, b.w, b.h);
        win->view = std::make_unique<WinView>();
        WinView* v = win->view.get();
        v->dlg = &d;
        v->window = win;
        win->copy_label(d.GetTitle().c_str());
        win->callback(windowCb);
        // The same smallest and largest size: the user can't resize the window.
        win->size_range(b.w, b.h, b.w, b.h);
        // Must be set before the window is shown to take effect.
        if (d.IsModal()) win->set_modal();
        auto& controls = d.BackendControls();
        // Group frames first, so that they lie beneath the controls they hold.
        std::vector<size_t> order;
        for (size_t i = 0; i < controls.size(); ++i)
            if (controls[i].def.kind == nCtl::GroupBox) order.push_back(i);
        for (size_t i = 0; i < controls.size(); ++i)
            if (controls[i].def.kind != nCtl::GroupBox) order.push_back(i);
        // Sized first because the views are filled in drawing order, while each one sits at its
        // control's own index.
        v->ctls.resize(controls.size());
        for (size_t i : order) {
            auto cv = std::make_unique<CtlView>();
            cv->win = v;
            cv->index = (int)i;
            cv->widget = makeWidget(controls[i]);
            // The widget and the model keep plain pointers to the view. They stay valid when cv is
            // moved into ctls, since only the owner changes and not the object.
            cv->widget->user_data(cv.get());
            controls[i].view = cv.get();
            v->ctls[i] = std::move(cv);
        }
        // Without this, widgets made later elsewhere would land in this window.
        win->end();
        win->resizable(nullptr);
        d.view = v;
        // makeWidget() leaves texts, lists and states empty; this fills them from the model. The
        // window itself is shown later by SyncWindow().
        for (auto& c : controls) SyncControl(d, c);
        // SyncCursor() reaches windows that exist at the time, so a new one has to fetch the
        // current shape itself.
        win->cursor(flCursor(nDlgSystem::Get() ? nDlgSystem::Get()->GetCursor() : nCursor::Arrow));
    }

    void DestroyView(nDialog& d) override {
        auto* v = static_cast<WinView*>(d.view);
        if (!v) return;
        // With the pointers cleared, a later SyncControl() on this dialog returns at once.
        for (auto& c : d.BackendControls()) c.view = nullptr;
        // Done before hiding, so that events and callbacks that still reach the window find no
        // dialog.
        v->dlg = nullptr;
        v->window->hide();
        // The deletion is put off until FLTK is back in its event loop, which matters when a
        // button in this very window ended the dialog.
        Fl::delete_widget(v->window);
        d.view = nullptr;
        // Off the screen now: the program may not serve the dialogs again
        // for a long time (a modal box answered while a world runs).
        Fl::flush();
    }

    // Model to widget. FLTK's setters don't run callbacks, so nothing done here comes back as user
    // input.
    void SyncControl(nDialog& d, nDialog::Control& c) override {
        auto* cv = static_cast<CtlView*>(c.view);
        if (!cv) return;
        Fl_Widget* w = cv->widget;
        if (c.visible)
            w->show();
        else
            w->hide();
        if (c.enabled)
            w->activate();
        else
            w->deactivate();
        switch (c.def.kind) {
            case nCtl::Static:
            case nCtl::StatusLine: {
                auto* t = static_cast<TextBox*>(w);
                t->text = c.text;
                break;
            }
            case nCtl::GroupBox: static_cast<GroupFrame*>(w)->text = c.text; break;
            case nCtl::Picture: {
                auto* p = static_cast<PictureBox*>(w);
                // Compared by identity: a new image object is copied, the same one is left alone.
                if (p->source != c.picture.get()) {
                    p->source = c.picture.get();
                    p->image = c.picture ? toFl(*c.picture) : nullptr;
                    // The widget takes the picture's size. The parent is redrawn below because a
                    // smaller picture uncovers ground that the old one had covered.
                    if (c.picture) p->size(c.picture->width, c.picture->height);
                    if (p->parent()) p->parent()->redraw();
                }
                break;
            }
            case nCtl::Edit: {
                auto* in = static_cast<Fl_Input*>(w);
                // Setting the value moves the cursor, so it is left alone when the text already
                // matches, as it does after the user's own typing.
                if (c.text != in->value()) in->value(c.text.c_str());
                in->maximum_size(c.limit > 0 ? c.limit : 32767);
                break;
            }
            case nCtl::Button:
            // literalLabel() returns a temporary, so the widget has to keep its own copy.
            case nCtl::DefButton: w->copy_label(literalLabel(c.text).c_str()); break;
            case nCtl::CheckBox:
            case nCtl::Radio:
                w->copy_label(literalLabel(c.text).c_str());
                static_cast<Fl_Button*>(w)->value(c.checked ? 1 : 0);
                break;
            case nCtl::DropDown: {
                auto* ch = static_cast<Fl_Choice*>(w);
                if (cv->shownItems != c.items) {
                    cv->shownItems = c.items;
                    cv->menuText.clear();
                    // All strings are in place before any c_str() is taken: growing the vector
                    // would move them and leave the menu with stale pointers.
                    for (const auto& s : c.items) cv->menuText.push_back(literalMenu(s));
                    // One entry more than there are items, for the end mark: three items need four
                    // entries.
                    cv->menu.assign(cv->menuText.size() + 1, Fl_Menu_Item{});
                    for (size_t i = 0; i < cv->menuText.size(); ++i) {
                        memset(&cv->menu[i], 0, sizeof(Fl_Menu_Item));
                        // Filling the entries directly avoids FLTK's add(), which would read "/"
                        // as a submenu and "_" as a divider.
                        cv->menu[i].text = cv->menuText[i].c_str();
                    }
                    memset(&cv->menu.back(), 0, sizeof(Fl_Menu_Item));
                    // assign() may have moved the array, so the widget is given its address again
                    // after each rebuild.
                    ch->menu(cv->menu.data());
                }
                // A selection outside the list, such as -1, shows the field without an entry.
                if (c.selection >= 0 && c.selection < (int)cv->menuText.size())
                    ch->value(c.selection);
                else
                    ch->value((const Fl_Menu_Item*)nullptr);
                break;
            }
            case nCtl::ListBox: {
                auto* br = static_cast<Fl_Hold_Browser*>(w);
                if (cv->shownItems != c.items) {
                    cv->shownItems = c.items;
                    br->clear();
                    for (const auto& s : c.items) br->add(s.c_str());
                }
                br->value(c.selection + 1);
                break;
            }
            case nCtl::Trackbar: {
                auto* tb = static_cast<Trackbar*>(w);
                tb->bounds(c.tmin, c.tmax);
                tb->value(c.tpos);
                tb->ticks = c.ticks;
                tb->page = c.tpage;
                break;
            }
        }
        // text, ticks and image are plain members whose change FLTK can't notice, so the redraw
        // has to be asked for.
        w->redraw();
        (void)d;
    }

    bool BoxTextFits(const std::string& text) override {
        TextLayout l = layoutText(text, FL_HELVETICA, kBoxTextWidth, 0);
        // Text 560 pixels high counts as a box of 628, which passes on a work area of 700 and
        // fails on one of 600. The width fails when a single character is wider than the limit.
        return l.width <= kBoxTextWidth && boxHeight((int)l.lines.size() * l.lineHeight) <= Screen().h;
    }

    bool TextFits(const nDialog::Control& c, const std::string& text) override {
        auto* cv = static_cast<CtlView*>(c.view);
        // Without a view there is nothing to measure, and other kinds of control are not checked;
        // both count as fitting.
        if (!cv || (c.def.kind != nCtl::Static && c.def.kind != nCtl::StatusLine)) return true;
        return static_cast<TextBox*>(cv->widget)->layout(text).fits;
    }

    void SyncWindow(nDialog& d) override {
        auto* v = static_cast<WinView*>(d.view);
        if (!v) return;
        DlgWindow* win = v->window;
        // label() may be null, which compares as an empty title. copy_label() gives the window its
        // own copy.
        if (d.GetTitle() != (win->label() ? win->label() : "")) win->copy_label(d.GetTitle().c_str());
        nRect b = d.GetBounds();
        if (win->x() != b.x || win->y() != b.y || win->w() != b.w || win->h() != b.h) {
            // The old range allows just the old size, so it has to change before the resize.
            win->size_range(b.w, b.h, b.w, b.h);
            win->resize(b.x, b.y, b.w, b.h);
        }
        if (d.GetIcon().get() != v->iconSource) {
            v->iconSource = d.GetIcon().get();
            v->icon = v->iconSource ? toFl(*v->iconSource) : nullptr;
            win->icon(v->icon.get());
        }
        bool vis = d.IsWindowVisible(), mini = d.IsMinimized();
        // Calls that change something else must not get here, as show() also brings a window that
        // is already open to the front.
        if (vis != v->wasVisible || mini != v->wasMinimized) {
            if (!vis) {
                win->hide();
            } else {
                // Needed for a window not on the screen yet or coming back from minimised. One
                // that is only being minimised skips it and goes straight to iconize().
                if (!win->shown() || !v->wasVisible || (v->wasMinimized && !mini)) win->show();
                if (mini) win->iconize();
            }
            v->wasVisible = vis;
            v->wasMinimized = mini;
            // Off (or on) the screen now, not when the dialogs are next
            // served.
            Fl::flush();
        }
    }

    void Raise(nDialog& d) override {
        auto* v = static_cast<WinView*>(d.view);
        // show() on an open window raises it. It would also bring back a hidden or minimised one,
        // so those are left out.
        if (v && d.IsWindowVisible() && !d.IsMinimized()) v->window->show();
    }

    void SyncCursor(nCursor c) override {
        nDlgSystem* s = nDlgSystem::Get();
        if (!s) return;
        for (const auto& d : s->Dialogs()) {
            auto* v = static_cast<WinView*>(d->view);
            if (v) v->window->cursor(flCursor(c));
        }
        // Sends the change to the display at once, so a wait cursor set before long work is seen
        // while that work runs.
        Fl::flush();
    }

    void Process(bool idle, double nextDueMs) override {
        if (!idle) {
            Fl::wait(0.0);
            return;
        }
        // Waits until the next timer but no longer than a second: due at 5250 and now 5000 gives
        // 0.25 s, and an overdue timer gives 0. Input ends the wait early.
        double waitMs = nextDueMs == nDlgSystem::kNever ? 1000.0 : std::clamp(nextDueMs - NowMs(), 0.0, 1000.0);
        Fl::wait(waitMs / 1000.0);
    }

    double ScriptBlockMs(double nextDueMs) override {
        // At most 10 ms, even without a timer, since the windows are not served while the script's
        // loop blocks. An overdue timer gives 0.
        double ms = nextDueMs == nDlgSystem::kNever ? 10.0 : std::clamp(nextDueMs - NowMs(), 0.0, 10.0);
        return ms;
    }

    nBoxResult MessageBox(nDialog* owner, const std::string& text, const std::string& title, nBoxIcon icon,
                          nBoxButtons buttons) override {
        // The box takes the size its text needs, lines at most
        // kBoxTextWidth pixels wide, laid out as its label will draw it.
        TextLayout l = layoutText(text, FL_HELVETICA, kBoxTextWidth, 0);
        int tw = l.width, th = (int)l.lines.size() * l.lineHeight;
        // The icon and the margin after it take 46 pixels, and the text moves right by as much.
        int iconW = icon == nBoxIcon::NoIcon ? 0 : 32 + margin;
        int nButtons = buttons == nBoxButtons::Ok ? 1 : 2;
        int rowW = nButtons * bw + (nButtons - 1) * gap;
        // The widest of the text row, the button row and 220. With an icon and text 300 wide the
        // text row needs 14 + 46 + 300 + 4 + 14 = 378; a short text with one button gets 220.
        int w = std::max({margin + iconW + tw + 4 + margin, rowW + 2 * margin, 220});
        // At least as high as the icon, so that a single line doesn't let the buttons run into it.
        int textH = std::max(th + 4, icon == nBoxIcon::NoIcon ? 0 : 32);
        int h = boxHeight(textH);
        nDlgTemplate t;
        t.name = "message box";
        t.title = title;
        t.w = w;
        t.h = h;
        t.pixels = true;
        if (icon != nBoxIcon::NoIcon) t.controls.push_back({100, nCtl::Picture, "", margin, margin, 32, 32});
        // The text is centred against the icon's height: one line of 14 beside an icon of 32
        // starts (32 - 14 - 4) / 2 = 7 pixels below the margin.
        t.controls.push_back({-1, nCtl::Static, text, margin + iconW, margin + (textH - th - 4) / 2, tw + 4, th + 4});
        // The button row is centred: one button in a width of 220 starts at 70. It stands one
        // margin above the lower edge.
        int bx = (w - rowW) / 2, by = h - margin - bh;
        switch (buttons) {
            case nBoxButtons::Ok: t.controls.push_back({nIdOk, nCtl::DefButton, "OK", bx, by, bw, bh}); break;
            case nBoxButtons::OkCancel:
                t.controls.push_back({nIdOk, nCtl::DefButton, "OK", bx, by, bw, bh});
                t.controls.push_back({nIdCancel, nCtl::Button, "Cancel", bx + bw + gap, by, bw, bh});
                break;
            case nBoxButtons::YesNo:
                t.controls.push_back({(int)nBoxResult::Yes, nCtl::DefButton, "Yes", bx, by, bw, bh});
                t.controls.push_back({(int)nBoxResult::No, nCtl::Button, "No", bx + bw + gap, by, bw, bh});
                break;
        }
        // Lives on the stack across the modal call below, which uses it through a plain pointer.
        BoxHandler handler(buttons);
        if (icon != nBoxIcon::NoIcon) {
            uchar r, g, b;
            // The icon is plain RGB without transparency, so it is drawn on the window's own
            // background colour to blend in.
            Fl::get_color(FL_BACKGROUND_COLOR, r, g, b);
            // Packed as 0xRRGGBB: 192 for all three parts gives 0xC0C0C0.
            handler.icon = std::make_shared<nBmpImage>(nMakeBoxIcon(icon, ((uint32_t)r << 16) | ((uint32_t)g << 8) | b));
        }
        int code = nDialogBox(t, &handler, owner);
        // Codes other than the four answers mean the box ended unanswered, and its buttons decide
        // what is returned.
        switch (code) {
            case (int)nBoxResult::Ok: return nBoxResult::Ok;
            case (int)nBoxResult::Cancel: return nBoxResult::Cancel;
            case (int)nBoxResult::Yes: return nBoxResult::Yes;
            case (int)nBoxResult::No: return nBoxResult::No;
            default: return nBoxUnanswered(buttons);
        }
    }

private:
    // Makes the bare widget with its style and callback. The window under construction becomes its
    // parent, so this must be called between the window's creation and its end().
    Fl_Widget* makeWidget(const nDialog::Control& c) {
        const nRect& r = c.rect;
        // A control with no width or height still gets a widget of at least one pixel.
        int x = r.x, y = r.y, w = std::max(1, r.w), h = std::max(1, r.h);
        switch (c.def.kind) {
            case nCtl::Static:
            case nCtl::StatusLine: {
                auto* t = new TextBox(x, y, w, h);
                t->center = (c.def.style & nStyle::Center) != 0;
                if (c.def.style & nStyle::Sunken) t->box(FL_THIN_DOWN_BOX);
                return t;
            }
            case nCtl::GroupBox: return new GroupFrame(x, y, w, h);
            case nCtl::Picture: return new PictureBox(x, y, w, h);
            case nCtl::Edit: {
                Fl_Input* in = (c.def.style & nStyle::Password) ? new Fl_Secret_Input(x, y, w, h) : new Fl_Input(x, y, w, h);
                in->textsize(kFontSize);
                // Runs inputCb() on each change, so unwanted characters are filtered as they are
                // typed and not when the field is left.
                in->when(FL_WHEN_CHANGED);
                in->callback(inputCb);
                if (c.def.style & nStyle::ReadOnly) in->readonly(1);
                return in;
            }
            case nCtl::Button:
            case nCtl::DefButton: {
                Fl_Button* b = c.def.kind == nCtl::DefButton ? new DefaultButton(x, y, w, h) : new Fl_Button(x, y, w, h);
                b->labelsize(kFontSize);
                b->callback(buttonCb);
                return b;
            }
            case nCtl::CheckBox:
            case nCtl::Radio: {
                Fl_Button* b = c.def.kind == nCtl::CheckBox ? (Fl_Button*)new Fl_Check_Button(x, y, w, h)
                                                            : (Fl_Button*)new Fl_Round_Button(x, y, w, h);
                // Radio buttons are toggles to FLTK too, so it doesn't clear the others in the
                // window; the marks come from the model through SyncControl().
                b->type(FL_TOGGLE_BUTTON);
                b->labelsize(kFontSize);
                b->callback(buttonCb);
                return b;
            }
            case nCtl::DropDown: {
                // A drop-down's template height includes its open list.
                auto* ch = new Fl_Choice(x, y, w, std::min(h, nDluToPixelsY(14)));
                ch->textsize(kFontSize);
                ch->callback(choiceCb);
                return ch;
            }
            case nCtl::ListBox: {
                auto* br = new Fl_Hold_Browser(x, y, w, h);
                // "@" is the default format character and would turn the start of an entry into a
                // style code; 0 switches that off.
                br->format_char(0);
                br->textsize(kFontSize);
                br->when(FL_WHEN_CHANGED);
                br->callback(browserCb);
                return br;
            }
            case nCtl::Trackbar: {
                auto* tb = new Trackbar(x, y, w, h);
                // Reports while the knob is being dragged, not just on release.
                tb->when(FL_WHEN_CHANGED);
                tb->callback(sliderCb);
                return tb;
            }
        }
        // A kind not handled above gets an empty box, so CreateView() has a widget to work with
        // for each control.
        return new Fl_Box(x, y, w, h);
    }

    // The zero point of NowMs(), set by Open().
    std::chrono::steady_clock::time_point start;
};

}  // namespace

// Only constructs the backend. The display is not touched until Open(), which can still fail.
std::unique_ptr<nDlgBackend> nMakeFltkBackend() { return std::make_unique<nFltkBackend>(); }
