#ifndef N_KEYS_H
#define N_KEYS_H
// Engine key codes (the key numbers of key-down and key-up events) and
// their names in input mappings ("keyb0:<name>").
//
// Fixed numbers the code relies on: back 3, return 5, escape 11, end 15,
// home 16, left 17, right 19, delete 26.

enum nKey {
    N_KEY_NONE = 0,
    N_KEY_LBUTTON = 1,
    N_KEY_RBUTTON = 2,
    N_KEY_BACK = 3,
    N_KEY_TAB = 4,
    N_KEY_RETURN = 5,
    N_KEY_SHIFT = 6,
    N_KEY_CONTROL = 7,
    N_KEY_MENU = 8,  // alt
    N_KEY_PAUSE = 9,
    N_KEY_CAPITAL = 10,
    N_KEY_ESCAPE = 11,
    N_KEY_SPACE = 12,
    N_KEY_PRIOR = 13,  // page up
    N_KEY_NEXT = 14,   // page down
    N_KEY_END = 15,
    N_KEY_HOME = 16,
    N_KEY_LEFT = 17,
    N_KEY_UP = 18,
    N_KEY_RIGHT = 19,
    N_KEY_DOWN = 20,
    N_KEY_SELECT = 21,
    N_KEY_PRINT = 22,
    N_KEY_EXECUTE = 23,
    N_KEY_SNAPSHOT = 24,
    N_KEY_INSERT = 25,
    N_KEY_DELETE = 26,
    N_KEY_HELP = 27,
    N_KEY_0 = 28,  // .. N_KEY_9 = 37
    N_KEY_A = 38,  // .. N_KEY_Z = 63
    N_KEY_LWIN = 64,
    N_KEY_RWIN = 65,
    N_KEY_APPS = 66,
    N_KEY_NUMPAD0 = 67,  // .. N_KEY_NUMPAD9 = 76
    N_KEY_MULTIPLY = 77,
    N_KEY_ADD = 78,
    N_KEY_SEPARATOR = 79,
    N_KEY_SUBTRACT = 80,
    N_KEY_DECIMAL = 81,
    N_KEY_DIVIDE = 82,
    N_KEY_F1 = 83,  // .. N_KEY_F24 = 106
    N_KEY_NUMLOCK = 107,
    N_KEY_SCROLL = 108,
    N_KEY_SEMICOLON = 109,
    N_KEY_EQUAL = 110,
    N_KEY_COMMA = 111,
    N_KEY_MINUS = 112,
    N_KEY_PERIOD = 113,
    N_KEY_SLASH = 114,
    N_KEY_GRAVE = 115,
    N_KEY_LBRACKET = 116,
    N_KEY_BACKSLASH = 117,
    N_KEY_RBRACKET = 118,
    N_KEY_QUOTE = 119,
    N_KEY_COUNT = 120,
};

// Mapping name of a key ("esc", "return", "a", "f1", "up", "num0", ...);
// "" for an unknown code.
const char* n_key_name(int key);
// Key code of a mapping name (case-insensitive; a few aliases such as
// "escape", "enter", "pgup", "ctrl", "alt" are accepted); N_KEY_NONE when
// unknown.
int n_key_by_name(const char* name);

#endif
