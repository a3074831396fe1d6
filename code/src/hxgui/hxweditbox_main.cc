/*
 * Edits one line of text by keeping two parallel sequences in step: the characters, guarded by
 * textMutex, and one glyph per character, used without the lock. Key events change both at the
 * caret, while a replaced text is picked up by Compute, which rebuilds the glyphs when textChanged
 * is set. Until then the two lengths may differ, so each index is clamped or checked before use.
 * Compute then chooses the first visible glyph and draws the text with the caret bar.
 */
#include "hxgui/hxweditbox.h"

#include <algorithm>

#include "gfx/ngfxserver.h"
#include "hxgui/hxglyphquad.h"
#include "input/ninputevent.h"
#include "input/nkeys.h"
#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"

nKernelServer* hxwEditBox::kernelServer = nullptr;

namespace {
nClass* editBoxClass = nullptr;
}

hxwEditBox::hxwEditBox(float w) : boxWidth(w) {
    width = w;
    centred = false;
    // Makes the first Compute build the glyphs.
    textChanged.store(true);
}

hxwEditBox::~hxwEditBox() {
    delete caretGlyph;
    caretGlyph = nullptr;
}

bool hxwEditBox::takesInput(bool) { return true; }

std::string hxwEditBox::getText() { return hxwLabel::getText(); }

size_t hxwEditBox::getCaret() {
    clampCaret();
    return caret;
}

void hxwEditBox::clampCaret() {
    std::lock_guard<std::mutex> lock(textMutex);
    caret = std::min(caret, text.size());
}

void hxwEditBox::clearText() {
    {
        // The lock ends with this block, leaving the rebuild below free to take it.
        std::lock_guard<std::mutex> lock(textMutex);
        text.clear();
    }
    caret = 0;
    regenerateGlyphs();
}

void hxwEditBox::onFocus() {
    hxwLabel::onFocus();
    clearText();
}

// Inserting 'b' into "ac" with the caret at 1 gives "abc" and moves the caret to 2, behind the new
// character. The glyph goes in at the same index, so no full rebuild is needed.
void hxwEditBox::insertAtCaret(char32_t c) {
    {
        std::lock_guard<std::mutex> lock(textMutex);
        caret = std::min(caret, text.size());
        text.insert(text.begin() + (long)caret, c);
    }
    // Clamped separately, since the glyphs can be fewer than the characters while a rebuild is
    // pending.
    size_t at = std::min(caret, glyphs.size());
    glyphs.insert(glyphs.begin() + (long)at, makeGlyph(c, 0.0f, color));
    ++caret;
}

// The caret is left alone: Back has to step it down itself, whereas Delete keeps it in place. The
// box owns its glyphs, so the removed one is deleted before its slot is erased.
void hxwEditBox::eraseAt(size_t index) {
    {
        std::lock_guard<std::mutex> lock(textMutex);
        if (index >= text.size()) return;
        text.erase(text.begin() + (long)index);
    }
    if (index < glyphs.size()) {
        delete glyphs[index];
        glyphs.erase(glyphs.begin() + (long)index);
    }
}

bool hxwEditBox::handleInput(nInputEvent* e) {
    if (!e) return false;
    if (e->GetType() == N_INPUT_KEY_DOWN) {
        clampCaret();
        size_t len;
        {
            // The length is copied in a block of its own because eraseAt and clearText lock the
            // same mutex, which a thread must not lock twice.
            std::lock_guard<std::mutex> lock(textMutex);
            len = text.size();
        }
        switch (e->GetKey()) {
            case N_KEY_BACK:
                if (caret > 0) {
                    eraseAt(caret - 1);
                    --caret;
                }
                break;
            case N_KEY_RETURN:
                notify(CHANGED);
                break;
            case N_KEY_ESCAPE:
                // The field is emptied first, so observers that read the text on CHANGED find it
                // empty.
                clearText();
                notify(CHANGED);
                break;
            case N_KEY_END: caret = len; break;
            case N_KEY_HOME: caret = 0; break;
            case N_KEY_LEFT:
                if (caret > 0) --caret;
                break;
            case N_KEY_RIGHT:
                if (caret < len) ++caret;
                break;
            case N_KEY_DELETE:
                if (caret < len) eraseAt(caret);
                break;
            default: break;
        }
        return true;
    }
    if (e->GetType() == N_INPUT_KEY_CHAR) {
        int c = e->GetChar();
        // Backspace and Return come as keys; other control codes are not
        // text either.
        if (c < 32 || c == 127 || c > 0x10FFFF) return false;
        insertAtCaret((char32_t)c);
        return true;
    }
    return false;
}

void hxwEditBox::Compute(nSceneGraph2* sg) {
    nVisNode::Compute(sg);
    if (!shouldRender()) return;
    if (!_ref_gfx.getOrNull()) return;
    // Setting textChanged here forces the glyphs to be built again once the shader exists.
    if (!shader) {
        init_shader();
        textChanged.store(true);
    }
    if (textChanged.load()) {
        delete caretGlyph;
        caretGlyph = nullptr;
        regenerateGlyphs();
    }
    // The text may have become shorter since the last key, so the caret is brought back inside it
    // before it is used as an index.
    clampCaret();
    if (!caretGlyph) caretGlyph = makeGlyph(U'|', 0.0f, hxwLabel::Color::Red.toSDL());
    prepareSheet(_ref_gfx.getOrNull());
    const size_t n = glyphs.size();
    const size_t caretAt = std::min(caret, n);
    const float caretW = caretGlyph->getWidth();

    // Scroll: drop glyphs at the left until the rest (and the caret at the
    // end) fits, but never past the caret.
    float total = 0.0f;
    for (hxGlyphQuad* g : glyphs) total += g->getWidth();
    // Only a caret at the end needs room of its own; elsewhere the bar lies over a boundary
    // between glyphs. For example, ten glyphs of 0.15 plus a bar of 0.05 make 1.55; in a box of
    // 1.0 four are dropped, leaving 0.95. With the caret at 2, dropping stops after two.
    if (caretAt == n) total += caretW;
    size_t first = 0;
    while (total > boxWidth && first != caretAt && first < n) {
        total -= glyphs[first]->getWidth();
        ++first;
    }
    firstVisible = first;

    // Starting from the bar's height gives an empty field a height too.
    height = caretGlyph->height;
    float x = 0.0f;
    size_t i = first;
    for (; i < n && x <= boxWidth; ++i) {
        hxGlyphQuad* g = glyphs[i];
        g->place(x, 0.0f);
        x += g->getWidth();
        g->render(shader);
        if (i == caretAt) {
            // The bar is centred on the boundary before this character
            // (left edge = boundary - half the bar's width).  Offsetting it
            // by half the character's own width instead would draw it
            // inside the previous character, or before it when that one
            // is narrow, and the user would type somewhere else than the
            // bar shows.
            caretGlyph->place(g->x0 - 0.5f * caretW, 0.0f);
            caretGlyph->render(shader);
            height = std::max(height, caretGlyph->height);
        }
        height = std::max(height, g->height);
    }
    // A caret behind the last character has no glyph to trigger it in the loop. This also covers
    // empty text, where the bar stands at x = 0.
    if (i == caretAt) {
        caretGlyph->place(x, 0.0f);
        caretGlyph->render(shader);
    }
    width = boxWidth;
}

namespace {

void c_gettext(void* o, nCmd* c) { c->Out()->SetS(n_self<hxwEditBox>(o)->getText()); }

}  // namespace

bool n_hxweditbox_init(nClass* cl, nKernelServer* ks) {
    hxwEditBox::kernelServer = ks;
    editBoxClass = cl;
    ks->AddClass("hxwlabel", cl);
    cl->BeginCmds();
    cl->AddCmd("s_gettext_v", N_FOURCC('G', 'T', 'X', 'T'), c_gettext);
    cl->EndCmds();
    return true;
}

void n_hxweditbox_fini() {
    if (hxwEditBox::kernelServer && editBoxClass) hxwEditBox::kernelServer->RemClass(editBoxClass);
}

// Converting to nRoot* first fixes which base address the void* holds; code that turns it back
// must go through the same type.
void* n_hxweditbox_new() { return static_cast<void*>(static_cast<nRoot*>(new hxwEditBox(1.0f))); }
