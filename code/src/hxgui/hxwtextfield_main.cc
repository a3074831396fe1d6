/*
 * Lays out a label's text as several lines by making one glyph at a time and placing it to the
 * right of the previous one until the maximum width is passed. Setters only mark the text as
 * changed; regenerateGlyphs does the work, and getHeight runs it at once when a change is pending.
 * The glyph list, width and height it fills belong to the label base class.
 */
#include "hxgui/hxwtextfield.h"

#include <algorithm>

#include "hxgui/hxglyphquad.h"
#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"

nKernelServer* hxwTextField::kernelServer = nullptr;

namespace {
nClass* textFieldClass = nullptr;
}  // namespace

hxwTextField::hxwTextField(float w) : maxWidth(w) {
    centred = false;
    textChanged.store(true);
}

void hxwTextField::setMaxWidth(float w) {
    maxWidth = w;
    textChanged.store(true);
}

// Lays out pending changes first, so a script can set the width and ask for the height without
// waiting for a draw.
float hxwTextField::getHeight() {
    if (textChanged.load()) regenerateGlyphs();
    return height == 0.0f ? size : height;
}

void hxwTextField::regenerateGlyphs() {
    if (!font) {
        n_printf("hxwTextField::regenerateGlyphs() - No font specified, can't draw text!\n");
        // Clears the mark although nothing was laid out, so the message is not repeated by every
        // getHeight call until the next change.
        textChanged.store(false);
        return;
    }
    deleteGlyphs();
    width = 0.0f;
    height = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    // Index of the first glyph of the current line.
    size_t lineStart = 0;
    std::u32string chars = takeText();
    for (size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        hxGlyphQuad* g = makeGlyph(c, 0.0f, color);
        float gw = g->getWidth();
        // The first line counts with the height of the first glyph, and each further line adds one
        // step: three lines are that height plus two steps.
        if (i == 0) height += g->height;
        // Worked example with glyphs 1 wide and a maximum of 5: in "ab cde" the e would end at 6.
        // The walk back finds the blank with bx = 2, c and d move to 0 and 1 of the next line, and
        // e follows at 2.
        if (x + gw > maxWidth) {
            float step = lineSpacing >= 0.0f ? lineSpacing : g->lineAdvance;
            y -= step;
            height += step;
            bool moved = false;
            if (wordWrap) {
                // Walk back over the placed glyphs of this line, by their
                // own characters, to the last blank.
                float bx = x;
                size_t blank = 0;
                bool found = false;
                // Tests before decrementing, so the unsigned k runs from the last glyph down to
                // lineStart without wrapping below zero.
                for (size_t k = glyphs.size(); k-- > lineStart;) {
                    if (k == 0) break;  // the first glyph of the text stays
                    float w = glyphs[k]->getWidth();
                    if (bx - w < 0.0f) break;
                    bx -= w;
                    if (glyphs[k]->character == U' ') {
                        blank = k;
                        found = true;
                        break;
                    }
                }
                if (found) {
                    // bx is now the left edge of the blank, so the blank does not count towards
                    // the width of the finished line.
                    width = std::max(width, bx);
                    x = 0.0f;
                    for (size_t k = blank + 1; k < glyphs.size(); ++k) {
                        glyphs[k]->place(x, y);
                        x += glyphs[k]->getWidth();
                    }
                    // The blank stays in the list at the end of the old line; the next walk back
                    // must not reach it.
                    lineStart = blank + 1;
                    moved = true;
                }
            }
            if (!moved) {
                width = std::max(width, x);
                x = 0.0f;
                lineStart = glyphs.size();
            }
        }
        if (c == U' ' && x == 0.0f) {
            // The glyph has not joined the list yet, so nothing else would free it. Blanks at the
            // very start of the text are dropped here too.
            delete g;
            continue;
        }
        g->place(x, y);
        x += gw;
        glyphs.push_back(g);
    }
    // The last line never reaches a break, so its width is counted here.
    width = std::max(width, x);
}

namespace {

hxwTextField* self(void* o) { return n_self<hxwTextField>(o); }
void c_setmaxwidth(void* o, nCmd* c) { self(o)->setMaxWidth(c->In()->GetF()); }
void c_gettextheight(void* o, nCmd* c) { c->Out()->SetF(self(o)->getHeight()); }

}  // namespace

bool n_hxwtextfield_init(nClass* cl, nKernelServer* ks) {
    hxwTextField::kernelServer = ks;
    textFieldClass = cl;
    ks->AddClass("hxwlabel", cl);
    cl->BeginCmds();
    cl->AddCmd("v_setmaxwidth_f", N_FOURCC('S', 'M', 'X', 'W'), c_setmaxwidth);
    cl->AddCmd("f_gettextheight_v", N_FOURCC('G', 'T', 'H', 'T'), c_gettextheight);
    cl->EndCmds();
    return true;
}

void n_hxwtextfield_fini() {
    if (hxwTextField::kernelServer && textFieldClass) hxwTextField::kernelServer->RemClass(textFieldClass);
}

// A void* carries no type, so the pointer is converted to nRoot first; code that casts it back has
// to use nRoot as well.
void* n_hxwtextfield_new() { return static_cast<void*>(static_cast<nRoot*>(new hxwTextField(1.0f))); }
