/*
 * Lays out and draws a line of text as one quad per character, and registers the class with its
 * script commands. The setters store their value and raise textChanged. getSize() and Compute()
 * test that mark and call regenerateGlyphs(), which replaces all quads using the current text,
 * font, size and colour. Compute() then hands the quads to the glyph sheet and renders them with
 * the label's shader. The string is guarded by textMutex, because another thread may replace it
 * while the main thread rebuilds.
 */
#include "hxgui/hxwlabel.h"

#include <SDL_ttf.h>

#include <cstring>

#include "file/nfileserver2.h"
#include "gfx/ngfxserver.h"
#include "hxgui/hxglyphquad.h"
#include "hxgui/hxguitext.h"
#include "hxgui/hxwwindow.h"
#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"

nKernelServer* hxwLabel::kernelServer = nullptr;

namespace {
nClass* labelClass = nullptr;

// Clamps before the cast, since converting a float outside the byte's range is undefined. The
// first test is negated so that NaN also gives 0. The fraction is dropped: 0.5 gives 127.5 and so
// 127.
Uint8 toByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return (Uint8)(v * 255.0f);
}
}  // namespace

// ---------------------------------------------------------------------------
// Colours

const hxwLabel::Color hxwLabel::Color::Red(0.7f, 0.1f, 0.1f);
const hxwLabel::Color hxwLabel::Color::Orange(0.8f, 0.4f, 0.1f);
const hxwLabel::Color hxwLabel::Color::Yellow(0.7f, 0.7f, 0.1f);
const hxwLabel::Color hxwLabel::Color::Green(0.1f, 0.7f, 0.1f);
const hxwLabel::Color hxwLabel::Color::Blue(0.1f, 0.1f, 0.7f);
const hxwLabel::Color hxwLabel::Color::Violet(0.6f, 0.1f, 0.7f);
const hxwLabel::Color hxwLabel::Color::White(1.0f, 1.0f, 1.0f);
const hxwLabel::Color hxwLabel::Color::Black(0.0f, 0.0f, 0.0f);

// Only the two listed spellings match, so "RED" ends in the warning, as does a null name.
hxwLabel::Color hxwLabel::Color::getColorByName(const char* name) {
    struct Named {
        const char* upper;
        const char* lower;
        const Color* color;
    };
    static const Named table[] = {
        {"Red", "red", &Red},          {"Orange", "orange", &Orange}, {"Yellow", "yellow", &Yellow},
        {"Green", "green", &Green},    {"Blue", "blue", &Blue},       {"Violet", "violet", &Violet},
        {"White", "white", &White},    {"Black", "black", &Black},
    };
    if (name) {
        for (const Named& n : table) {
            if (strcmp(name, n.upper) == 0 || strcmp(name, n.lower) == 0) return *n.color;
        }
    }
    n_warn_at("hxwlabel_main", 56, "hxwLabel::Color - Invalid color specified, using Red\n");
    return Red;
}

SDL_Color hxwLabel::Color::toSDL() const {
    SDL_Color c;
    c.r = toByte(r);
    c.g = toByte(g);
    c.b = toByte(b);
    c.unused = 0;
    return c;
}

// ---------------------------------------------------------------------------
// Label

hxwLabel::hxwLabel() : _ref_gfx("/sys/servers/gfx") { setFont("fonts:arial.ttf", 28); }

// The quads were made with the label's font, so they go first and the font is closed last.
hxwLabel::~hxwLabel() {
    deleteGlyphs();
    sheet.reset();
    if (shader) shader->Release();
    shader = nullptr;
    hxgui_close_font(font);
    font = nullptr;
}

// Decodes before taking the lock to keep the locked part short. After the swap chars holds the old
// text, which is freed once the lock is released, as locals are destroyed in reverse order.
void hxwLabel::setText(std::string t) {
    std::u32string chars = hxgui_utf8_decode(t);
    std::lock_guard<std::mutex> lock(textMutex);
    text.swap(chars);
    textChanged.store(true);
}

std::string hxwLabel::getText() {
    std::lock_guard<std::mutex> lock(textMutex);
    return hxgui_utf8_encode(text);
}

// Copy and clear share one lock with setText(), so a text that arrives later raises the mark again
// and is not lost.
std::u32string hxwLabel::takeText() {
    std::lock_guard<std::mutex> lock(textMutex);
    textChanged.store(false);
    return text;
}

bool hxwLabel::setFont(std::string name, int points) {
    if (name.empty()) {
        n_printf("hxwLabel::setFont() - no font name given, font unchanged\n");
        return false;
    }
    if (points < 1) {
        n_printf("hxwLabel::setFont() - point size %d too small, font unchanged\n", points);
        return false;
    }
    // Without a file server the name is passed on as it stands.
    std::string path = name;
    if (kernelServer && kernelServer->GetFileServer()) path = kernelServer->GetFileServer()->ManglePath(path);
    // From here the old font is gone, whatever the outcome. The refusals above must therefore stay
    // ahead of this line to leave the font unchanged.
    hxgui_close_font(font);
    font = hxgui_open_font(path, points);
    if (!font) {
        n_printf("Couldn't load font \"%s\"  -  %s\n", path.c_str(), TTF_GetError());
        return false;
    }
    TTF_SetFontStyle(font, TTF_STYLE_NORMAL);
    textChanged.store(true);
    return true;
}

void hxwLabel::setCentered(bool b) {
    centred = b;
    textChanged.store(true);
}

void hxwLabel::setSize(float s) {
    size = s;
    textChanged.store(true);
}

void hxwLabel::setColor(hxwLabel::Color c) {
    color = c.toSDL();
    textChanged.store(true);
}

// Leaves the fourth field of color as it was, while the Color overload replaces the whole struct.
void hxwLabel::setColor(float r, float g, float b) {
    color.r = toByte(r);
    color.g = toByte(g);
    color.b = toByte(b);
    textChanged.store(true);
}

void hxwLabel::getSize(float* w, float* h) {
    if (textChanged.load()) regenerateGlyphs();
    if (w) *w = width;
    if (h) *h = height;
}

// Shifts by half the width to give the left edge of centred text. The width is that of the last
// rebuild; unlike getSize(), this call does not start one.
void hxwLabel::getPos(float* x, float* y) {
    float px, py;
    hxWidget::getPos(&px, &py);
    if (centred) px -= width * 0.5f;
    if (x) *x = px;
    if (y) *y = py;
}

void hxwLabel::deleteGlyphs() {
    for (hxGlyphQuad* g : glyphs) delete g;
    glyphs.clear();
}

void hxwLabel::releaseGlyphs() {
    deleteGlyphs();
    if (sheet) sheet->clear();
    // clear() keeps the vector's capacity; swapping with an empty temporary gives that memory back
    // too.
    std::vector<hxGlyphQuad*>().swap(glyphs);
    textChanged.store(true);
}

// The caller owns the new quad; regenerateGlyphs() stores it in glyphs, and deleteGlyphs() frees
// it.
hxGlyphQuad* hxwLabel::makeGlyph(char32_t c, float x, SDL_Color col) {
    hxGlyphQuad* g = new hxGlyphQuad(kernelServer, this, font, size);
    g->setCharacter(c, x, col);
    return g;
}

void hxwLabel::regenerateGlyphs() {
    if (!font) {
        n_printf("hxwLabel::updateGlyphs() - No font specified, can't draw text!\n");
        // Clearing the mark keeps the message from repeating at each draw. The old quads, width
        // and height stay.
        textChanged.store(false);
        return;
    }
    deleteGlyphs();
    std::u32string chars = takeText();
    float x = 0.0f;
    bool drawn = false;
    glyphs.reserve(chars.size());
    for (char32_t c : chars) {
        hxGlyphQuad* g = makeGlyph(c, x, color);
        // The right edge of one quad is the pen position of the next, so the last one gives the
        // text's width.
        x = g->x1;
        drawn = drawn || g->hasImage();
        glyphs.push_back(g);
    }
    width = x;
    // Text without a single glyph image, such as an empty string, has height 0 but keeps its
    // advance as width.
    height = drawn ? size : 0.0f;
    // Quads were laid out from 0. With edges 0, 0.2 and 0.6 the half width is 0.3, and they move
    // to -0.3, -0.1 and 0.3.
    if (centred) {
        float half = width * 0.5f;
        for (hxGlyphQuad* g : glyphs) {
            g->x0 -= half;
            g->x1 -= half;
        }
    }
}

void hxwLabel::init_shader() { shader = hxgui_new_quad_shader(_ref_gfx.get(), shaderDesc, "hxwlabel_main", 88); }

void hxwLabel::Compute(nSceneGraph2* sg) {
    if (!shouldRender()) return;
    hxWidget::Compute(sg);
    if (!_ref_gfx.getOrNull()) return;
    // The shader is made at the first draw, when the graphics server is present. If that fails,
    // shader stays null and the next draw tries again.
    if (!shader) {
        init_shader();
        textChanged.store(true);
    }
    if (textChanged.load()) regenerateGlyphs();
    if (!shader) return;
    // The sheet must hold the current quads before the loop renders them.
    prepareSheet(_ref_gfx.getOrNull());
    for (hxGlyphQuad* g : glyphs) g->render(shader);
}

void hxwLabel::prepareSheet(nGfxServer* gfx) {
    if (!sheet) sheet = std::make_unique<hxGlyphSheet>();
    sheet->update(gfx, glyphs);
}

// ---------------------------------------------------------------------------
// Script commands

namespace {

hxwLabel* self(void* o) { return n_self<hxwLabel>(o); }

void c_settext(void* o, nCmd* c) { self(o)->setText(c->In()->GetS()); }
void c_setfont(void* o, nCmd* c) {
    // Arguments are read into locals first, because C++ does not fix the order in which call
    // arguments are evaluated.
    std::string name = c->In()->GetS();
    int points = c->In()->GetI();
    self(o)->setFont(name, points);
}
void c_setsize(void* o, nCmd* c) { self(o)->setSize(c->In()->GetF()); }
void c_setcentered(void* o, nCmd* c) { self(o)->setCentered(c->In()->GetB()); }
void c_setcolor(void* o, nCmd* c) {
    float r = c->In()->GetF(), g = c->In()->GetF(), b = c->In()->GetF();
    self(o)->setColor(r, g, b);
}

}  // namespace

bool n_hxwlabel_init(nClass* cl, nKernelServer* ks) {
    hxwLabel::kernelServer = ks;
    labelClass = cl;
    ks->AddClass("hxwidget", cl);
    cl->BeginCmds();
    // The letters after the last underscore match the types and order in which the handler reads
    // its arguments.
    cl->AddCmd("v_settext_s", N_FOURCC('S', 'T', 'X', 'T'), c_settext);
    cl->AddCmd("v_setfont_si", N_FOURCC('S', 'F', 'N', 'T'), c_setfont);
    cl->AddCmd("v_setsize_f", N_FOURCC('S', 'S', 'I', 'Z'), c_setsize);
    cl->AddCmd("v_setcentered_b", N_FOURCC('S', 'C', 'N', 'T'), c_setcentered);
    cl->AddCmd("v_setcolor_fff", N_FOURCC('S', 'C', 'L', 'R'), c_setcolor);
    cl->EndCmds();
    return true;
}

void n_hxwlabel_fini() {
    // Does nothing if n_hxwlabel_init() never ran.
    if (hxwLabel::kernelServer && labelClass) hxwLabel::kernelServer->RemClass(labelClass);
}

void* n_hxwlabel_new() { return n_new_object<hxwLabel>(); }
