/*
 * Formats and expands paths, opens a url in the program registered for web pages, checks whether
 * graphics can be opened, and answers command lines. Opening a page runs two registry look-ups,
 * builds the command and starts it detached. The graphics check goes from environment variables
 * and a trial library load to a version code, and from there to a message box when the code is
 * refused. Path results share one static buffer, so a result lasts only until the next path call.
 * Failures come back as return values, not exceptions thrown here.
 */
#include "hxmisc/utils.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file/nfileserver2.h"
#include "kernel/nkernelserver.h"
#include "kernel/ntypes.h"
#include "math/matrix.h"

namespace {

// Errors are written here too, so a failed call also overwrites the result of the call before it.
char pathateBuffer[PATHATE_BUFSIZE];

char* pathateError() {
    strcpy(pathateBuffer, "pathate_error");
    return pathateBuffer;
}

// length is passed separately because text may already be cut to the buffer: a formatted text of
// 5000 characters arrives as 511, yet the message has to say 5000.
void warnTooLong(int line, const char* text, size_t length) {
    std::string start(text, strnlen(text, 64));
    std::string msg = "path too long (" + std::to_string(length) + " characters, at most " +
                      std::to_string(PATHATE_BUFSIZE - 1) + "): " + start + "...";
    n_warn_at("pathate", line, msg.c_str());
}

// Splits a command line into words: blanks and tabs separate, double quotes
// group (and are removed), backslashes are ordinary characters.
std::vector<std::string> commandWords(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    // inWord is kept apart from the word's content so that a pair of quotes with nothing between
    // them still counts as an empty word. A quote that is not closed runs to the end of the
    // command.
    bool inWord = false, quoted = false;
    for (char c : command) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

}  // namespace

char* pathate(nKernelServer* ks, const char* format, ...) {
    if (!format) return pathateError();
    // Formatting into a local buffer lets an argument point at an earlier pathate result, which
    // writing straight into pathateBuffer would overwrite while it is being read.
    char text[PATHATE_BUFSIZE];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    if (n < 0) return pathateError();
    // vsnprintf returns the full length without the NUL, even when it had to cut. So 511 passes
    // and 512 is refused.
    if ((size_t)n >= sizeof(text)) {
        warnTooLong(__LINE__, text, (size_t)n);
        return pathateError();
    }
    // Checked after formatting, so a text that is too long is logged even when there is no kernel.
    if (!ks || !ks->GetFileServer()) return pathateError();
    std::string expanded = ks->GetFileServer()->ManglePath(std::string(text));
    if (expanded.size() >= sizeof(pathateBuffer)) {
        warnTooLong(__LINE__, expanded.c_str(), expanded.size());
        return pathateError();
    }
    memcpy(pathateBuffer, expanded.c_str(), expanded.size() + 1);
    return pathateBuffer;
}

void splitString(const std::string& text, std::string separators, std::vector<std::string>& out) {
    // For "|lead|trail|" start is 1 and end 5, giving "lead", then 6 and 11, giving "trail"; after
    // that no other character is found and the loop ends.
    size_t start = text.find_first_not_of(separators);
    while (start != std::string::npos) {
        size_t end = text.find_first_of(separators, start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = text.find_first_not_of(separators, end);
    }
}

long GetRegKey(nRegRoot root, const char* subkey, char* out) {
    if (!subkey) return N_REG_NOT_FOUND;
    std::optional<std::string> value = nRegGetValue(root, subkey);
    if (!value) return N_REG_NOT_FOUND;
    // out may be null, which makes the call a plain test for the key.
    if (out) {
        if (value->size() < REGKEY_VALUE_SIZE)
            memcpy(out, value->c_str(), value->size() + 1);
        else
            out[0] = '\0';
    }
    return 0;
}

BrowserCommand buildBrowserCommand(const std::string& registered, const std::string& url) {
    std::string command = registered;
    // Both searches run before anything is cut. In b %1 "%1" the plain form is found at 2 and the
    // quoted one at 5, and the quoted one decides. erase drops everything from there to the end.
    size_t quoted = command.find("\"%1\"");
    size_t plain = command.find("%1");
    if (quoted != std::string::npos)
        command.erase(quoted);
    else if (plain != std::string::npos)
        command.erase(plain);
    BrowserCommand result;
    result.commandLine = command + " " + url;
    // Only the cut command is split into words; the url is added afterwards, so its blanks and
    // quotes cannot break it up.
    result.argv = commandWords(command);
    result.argv.push_back(url);
    return result;
}

int GotoURL(const char* url, int /*showCommand*/) {
    if (!url) return 0;
    char type[REGKEY_VALUE_SIZE];
    if (GetRegKey(nRegRoot::ClassesRoot, ".htm", type) != 0) return 0;
    // With ".htm" registered as "htmlfile" this asks for "htmlfile\shell\open\command".
    std::string key = std::string(type) + "\\shell\\open\\command";
    char command[REGKEY_VALUE_SIZE];
    if (GetRegKey(nRegRoot::ClassesRoot, key.c_str(), command) != 0) return 0;

    BrowserCommand browser = buildBrowserCommand(command, url);
    std::string error;
    // The url is always the last word, so fewer than two words means no program; without this
    // check the url itself would be started as one.
    if (browser.argv.size() < 2) error = "no program in the command '" + std::string(command) + "'";
    if (error.empty() && nSpawnDetached(browser.argv, &error)) return GOTOURL_STARTED;
    n_printf("GotoURL(): %s\n", error.c_str());
    return GOTOURL_START_FAILED;
}

void dumpMatrix(const std::string& name, const matrix44& m) {
    // The name goes in as an argument of %s, so percent signs in it print as they are. The first
    // index of M runs along a line, which puts one column on each line.
    n_printf("***** %s ******\n \n"
             "%f\t%f\t%f\t%f\n"
             "%f\t%f\t%f\t%f\n"
             "%f\t%f\t%f\t%f\n"
             "%f\t%f\t%f\t%f\n"
             "*******\n",
             name.c_str(),
             m.M(1, 1), m.M(2, 1), m.M(3, 1), m.M(4, 1),
             m.M(1, 2), m.M(2, 2), m.M(3, 2), m.M(4, 2),
             m.M(1, 3), m.M(2, 3), m.M(3, 3), m.M(4, 3),
             m.M(1, 4), m.M(2, 4), m.M(3, 4), m.M(4, 4));
}

int probeDirectXVersion() {
    const char* gfx = getenv("HX_GFX");
    // Must stay the value that assertDX8Version accepts; the end of this function returns the same
    // one.
    if (gfx && strcmp(gfx, "null") == 0) return 0x801;
    const char* display = getenv("DISPLAY");
    if (!display || !*display) {
        n_printf("probeDirectXVersion(): no display (DISPLAY is not set)\n");
        return 0;
    }
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (driver && *driver && strcmp(driver, "x11") != 0) {
        n_printf("probeDirectXVersion(): SDL video driver '%s' has no OpenGL\n", driver);
        return 0;
    }
    void* gl = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!gl) {
        // dlerror clears its message when read and may return null, so it is read once and
        // replaced by the library's name if there is none.
        const char* why = dlerror();
        n_printf("probeDirectXVersion(): cannot load the OpenGL library: %s\n", why ? why : "libGL.so.1");
        return 0;
    }
    // Only whether the library loads matters, so it is released at once.
    dlclose(gl);
    return 0x801;
}

const char* directXVersionName(int version) {
    switch (version) {
    case 0: return "no DirectX";
    case 0x100: return "DirectX 1";
    case 0x200: return "DirectX 2";
    case 0x300: return "DirectX 3";
    case 0x500: return "DirectX 5";
    case 0x600: return "DirectX 6";
    case 0x601: return "DirectX 6.1";
    case 0x700: return "DirectX 7";
    case 0x800: return "DirectX 8";
    default: return " an unknown version of DirectX";
    }
}

bool assertDX8Version(int version) {
    if (version == 0x801) return true;
    std::string text = std::string("This application requires DirectX version 8.1 or higher.  \n\nCurrently you have ") +
                       directXVersionName(version) + " installed.";
    nShowMessageBox("System upgrade required:", text, nMessageIcon::Information);
    return false;
}

std::string noDisplayText(const std::string& program) {
    return "There is no display (DISPLAY is not set): " + program +
           " opens its windows on an X display.\n\n"
           "To run it without one, start it on a virtual display:\n"
           "    xvfb-run -a " +
           program +
           "\n"
           "or headless: HX_GFX=null draws nothing, and HX_DIALOG=headless with a dialog script\n"
           "in HX_DIALOG_SCRIPT plays the user (see \"Dialogs\" in docs/engine.md).";
}

bool assertDX8() {
    const char* gfx = getenv("HX_GFX");
    const char* display = getenv("DISPLAY");
    // Repeats the first two tests of probeDirectXVersion so that a missing display gets its own
    // box. If the two drift apart, such a run would be told to upgrade DirectX.
    if (!(gfx && strcmp(gfx, "null") == 0) && (!display || !*display)) {
        // Not a missing DirectX: a run without a display, which can be
        // mended without installing anything.
        nShowMessageBox("No display", noDisplayText(program_invocation_name), nMessageIcon::Warning);
        return false;
    }
    return assertDX8Version(probeDirectXVersion());
}

std::string unknownWord(const std::string& word) {
    // The parentheses make the choice of wording come before the word is appended, and the empty
    // test guards the look at the first character.
    return (!word.empty() && word[0] == '-' ? "unknown option \"" : "unexpected argument \"") + word + "\"";
}

int refuseCommandLine(const char* program, const std::string& why, const char* usage) {
    fprintf(stderr, "%s: %s\n%s", program, why.c_str(), usage);
    fflush(stderr);
    return 2;
}

bool printUsageWhenAsked(int argc, char** argv, const char* usage) {
    // Starts after the program's name and looks at every argument, so a help word counts even
    // behind words the program does not know.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (strcmp(a, "--help") == 0 || strcmp(a, "-help") == 0 || strcmp(a, "-h") == 0 || strcmp(a, "-?") == 0 ||
            strcmp(a, "/?") == 0) {
            fputs(usage, stdout);
            fflush(stdout);
            return true;
        }
    }
    return false;
}
