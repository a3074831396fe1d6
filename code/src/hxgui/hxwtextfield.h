#ifndef HX_WTEXTFIELD_H
#define HX_WTEXTFIELD_H
// hxwTextField ("hxwtextfield"): a label of several lines.  The text is
// broken into lines no wider than the maximum width, at the last blank
// before the edge where there is one (word wrap), else between characters;
// a blank that would begin a line is dropped.  Lines go down from the
// origin, one line skip of the font apart (or the line spacing, when set).
// Main thread, except the label's setText/getText.

#include "hxgui/hxwlabel.h"

class hxwTextField : public hxwLabel {
public:
    explicit hxwTextField(float maxWidth = 1.0f);

    virtual void setMaxWidth(float w);
    // Height of the laid-out text; the text size for an empty text.
    virtual float getHeight();

    // Distance between lines; negative: the font's line skip.
    void setLineSpacing(float s) {
        lineSpacing = s;
        textChanged.store(true);
    }
    // Break at blanks (true) or anywhere.
    void setWordWrap(bool b) {
        wordWrap = b;
        textChanged.store(true);
    }
    float getMaxWidth() const { return maxWidth; }

    static nKernelServer* kernelServer;

protected:
    void regenerateGlyphs() override;

    float maxWidth;
    float lineSpacing = -1.0f;
    bool wordWrap = true;
};

bool n_hxwtextfield_init(nClass* cl, nKernelServer* ks);
void n_hxwtextfield_fini();
void* n_hxwtextfield_new();

#endif
