/*
 * Translates between engine key codes, the names used in input mappings, and short words for event
 * types. A code indexes the name table directly, while a name is searched for first in that table
 * and then among the aliases, ignoring case. The two directions are not symmetric: an alias is
 * accepted as input, but a code gives back its table name.
 */
#include "input/nkeys.h"

#include <strings.h>

#include <cstdio>
#include <string>

#include "input/ninputevent.h"

namespace {

// Indexed by nKey value, so the order must follow the enum: entry 16 is "home" because N_KEY_HOME
// is 16. A surplus entry fails to compile, but a missing one shifts the names after it and leaves
// a null at the end, which strcasecmp must not be given.
const char* const kNames[N_KEY_COUNT] = {
    "",          "lbutton",   "rbutton",  "back",     "tab",      "return",   "shift",    "ctrl",
    "alt",       "pause",     "capslock", "esc",      "space",    "pageup",   "pagedown", "end",
    "home",      "left",      "up",       "right",    "down",     "select",   "print",    "execute",
    "snapshot",  "insert",    "delete",   "help",     "0",        "1",        "2",        "3",
    "4",         "5",         "6",        "7",        "8",        "9",        "a",        "b",
    "c",         "d",         "e",        "f",        "g",        "h",        "i",        "j",
    "k",         "l",         "m",        "n",        "o",        "p",        "q",        "r",
    "s",         "t",         "u",        "v",        "w",        "x",        "y",        "z",
    "lwin",      "rwin",      "apps",     "num0",     "num1",     "num2",     "num3",     "num4",
    "num5",      "num6",      "num7",     "num8",     "num9",     "multiply", "add",      "separator",
    "subtract",  "decimal",   "divide",   "f1",       "f2",       "f3",       "f4",       "f5",
    "f6",        "f7",        "f8",       "f9",       "f10",      "f11",      "f12",      "f13",
    "f14",       "f15",       "f16",      "f17",      "f18",      "f19",      "f20",      "f21",
    "f22",       "f23",       "f24",      "numlock",  "scroll",   "semicolon", "equal",   "comma",
    "minus",     "period",    "slash",    "grave",    "lbracket", "backslash", "rbracket", "quote",
};

struct Alias {
    const char* name;
    int key;
};
// "pgup" is not in the table and resolves here to 13, whose table name is "pageup".
const Alias kAliases[] = {
    {"escape", N_KEY_ESCAPE}, {"enter", N_KEY_RETURN},  {"backspace", N_KEY_BACK}, {"pgup", N_KEY_PRIOR},
    {"pgdn", N_KEY_NEXT},     {"prior", N_KEY_PRIOR},   {"next", N_KEY_NEXT},      {"control", N_KEY_CONTROL},
    {"menu", N_KEY_MENU},     {"del", N_KEY_DELETE},    {"ins", N_KEY_INSERT},     {"capital", N_KEY_CAPITAL},
};

}  // namespace

const char* n_key_name(int key) {
    if (key < 0 || key >= N_KEY_COUNT) return "";
    return kNames[key];
}

int n_key_by_name(const char* name) {
    if (!name || !*name) return N_KEY_NONE;
    // Starts at 1 because entry 0 is the empty name of N_KEY_NONE.
    for (int i = 1; i < N_KEY_COUNT; ++i)
        if (strcasecmp(kNames[i], name) == 0) return i;
    for (const auto& a : kAliases)
        if (strcasecmp(a.name, name) == 0) return a.key;
    return N_KEY_NONE;
}

const char* nInputEvent::TypeName() const {
    switch (type) {
        case N_INPUT_KEY_DOWN: return "keydown";
        case N_INPUT_KEY_UP: return "keyup";
        case N_INPUT_KEY_CHAR: return "char";
        case N_INPUT_MOUSE_MOVE: return "move";
        case N_INPUT_AXIS_MOVE: return "axis";
        case N_INPUT_BUTTON_DOWN: return "btndown";
        case N_INPUT_BUTTON_UP: return "btnup";
        default: return "none";
    }
}
