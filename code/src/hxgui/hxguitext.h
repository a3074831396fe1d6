#ifndef HX_GUITEXT_H
#define HX_GUITEXT_H
// Text helpers of the GUI: UTF-8 conversion and the shared fonts.
//
// Labels keep their text as characters (Unicode code points).  Text comes
// in and goes out as UTF-8; a byte that does not start a valid UTF-8
// sequence is taken as the Latin-1 character of that value, so older
// single-byte texts still show.
//
// Fonts are opened once per file and point size and shared by every label
// that uses them (SDL_ttf is initialised on first use).  Main thread.

#include <string>

typedef struct _TTF_Font TTF_Font;

std::u32string hxgui_utf8_decode(const std::string& text);
std::string hxgui_utf8_encode(const std::u32string& text);
std::string hxgui_utf8_encode(char32_t c);

// Make sure SDL_ttf is initialised; false (with SDL's reason in the log)
// when it cannot be.
bool hxgui_ttf_init();
// Open (or share) the font file at the point size; null when it cannot be
// opened (TTF_GetError tells why).
TTF_Font* hxgui_open_font(const std::string& path, int points);
// Give back a font from hxgui_open_font (null is ignored).
void hxgui_close_font(TTF_Font* font);
// A number that names an open font for as long as it is open and is never
// given to another one (a font opened again gets a new one); 0 for null or
// a font not opened by hxgui_open_font.
unsigned long hxgui_font_serial(TTF_Font* font);

#endif
