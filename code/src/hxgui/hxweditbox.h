#ifndef HX_WEDITBOX_H
#define HX_WEDITBOX_H
// hxwEditBox ("hxweditbox"): a one-line text entry field.
//
// While it has the focus the GUI grabs the keyboard for it.  Characters
// are inserted before the caret (a red bar); Back and Delete remove, Left,
// Right, Home and End move the caret, Return notifies CHANGED, Escape
// empties the field and notifies CHANGED.  Every key-down event is taken,
// so keys typed into the box never reach the widgets above it.  The text
// scrolls left so that the caret stays inside the box.  Taking the focus
// empties the field.
//
// The caret is an index into the text, kept inside it whatever replaces
// the text (setText, a rebuild of the glyphs).  Main thread, except the
// label's setText/getText.

#include "hxgui/hxwlabel.h"

class hxwEditBox : public hxwLabel {
public:
    explicit hxwEditBox(float boxWidth = 1.0f);
    ~hxwEditBox() override;

    bool handleInput(nInputEvent* event) override;
    bool takesInput(bool recurse) override;
    void onFocus() override;
    std::string getText() override;
    void Compute(nSceneGraph2* sg) override;

    // Inspection (tools and tests).
    size_t getCaret();
    float getBoxWidth() const { return boxWidth; }
    // Index of the first glyph drawn by the last draw.
    size_t getFirstVisible() const { return firstVisible; }
    hxGlyphQuad* getCaretGlyph() const { return caretGlyph; }

    static nKernelServer* kernelServer;

private:
    void clampCaret();
    void insertAtCaret(char32_t c);
    void eraseAt(size_t index);
    void clearText();

    size_t caret = 0;
    hxGlyphQuad* caretGlyph = nullptr;
    float boxWidth;
    size_t firstVisible = 0;
};

bool n_hxweditbox_init(nClass* cl, nKernelServer* ks);
void n_hxweditbox_fini();
void* n_hxweditbox_new();

#endif
