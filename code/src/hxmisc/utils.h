#ifndef HX_UTILS_H
#define HX_UTILS_H
// Small helpers shared by the programs and packages: path formatting with
// assign expansion, string splitting, opening a web page in the default
// browser, printing a matrix to the log, and the graphics check that the
// launchers make before they start.

#include <cstddef>
#include <string>
#include <vector>

#include "os/nos.h"

class nKernelServer;
class matrix44;

// ---- pathate ----------------------------------------------------------------

// Size of pathate's buffers: a formatted text or its expansion must stay
// below this many characters.
constexpr size_t PATHATE_BUFSIZE = 512;

// Formats the arguments with the printf format and expands the path assigns
// of the result with the kernel's file server ("users:anna" -> ".../users/anna").
// Returns one static buffer that every call overwrites: copy the result before
// the next call; use from one thread.  A text that is itself a path is passed
// as the argument of "%s", never as the format.
//
// Errors give the result "pathate_error":
//   - no kernel (or no file server);
//   - the formatted text or its expansion has PATHATE_BUFSIZE characters or
//     more; nothing is truncated, and the log gets
//     "WARN pathate/<line>: path too long (<n> characters, at most 511): <start>..."
//     with the first 64 characters of the text.
char* pathate(nKernelServer* ks, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- splitString ------------------------------------------------------------

// Appends the pieces of text between separator characters to out (which is
// not cleared).  Runs of separators are skipped: no piece is empty.
void splitString(const std::string& text, std::string separators, std::vector<std::string>& out);

// ---- web pages ----------------------------------------------------------------

// Size of GetRegKey's out buffer (the longest value it copies is one less).
constexpr size_t REGKEY_VALUE_SIZE = 260;

// Looks a key up in the registry table (os/nos.h).  A missing key returns
// its error code (N_REG_NOT_FOUND) and leaves out unchanged; otherwise copies
// the key's value into out (out must hold REGKEY_VALUE_SIZE bytes; a value
// that does not fit gives "") and returns 0.
long GetRegKey(nRegRoot root, const char* subkey, char* out);

// The browser's command built from the registered command line and a url:
// the command is cut at a quoted "%1" (at its opening quotation mark), else
// at a plain "%1", else used whole; then a blank and the url are appended.
// commandLine is that text; argv is what is started: the words of the cut
// command (blanks separate, double quotes group and are removed, backslashes
// are ordinary characters) followed by the url as one argument of its own.
struct BrowserCommand {
    std::string commandLine;
    std::vector<std::string> argv;
};
BrowserCommand buildBrowserCommand(const std::string& registered, const std::string& url);

// Result of GotoURL when the browser was started (any value above 31 means
// started).
constexpr int GOTOURL_STARTED = 32;
// Result when the registered program could not be started.
constexpr int GOTOURL_START_FAILED = 2;

// Opens url in the default browser: reads ".htm" under the classes root, then
// "<type>\shell\open\command", builds the command (buildBrowserCommand) and
// starts it directly, without a shell, running on its own.  Returns 0 when
// the registry look-up fails (no browser registered, or url is null),
// GOTOURL_START_FAILED when the program cannot be started, GOTOURL_STARTED
// otherwise.  showCommand has no meaning here and is ignored.
int GotoURL(const char* url, int showCommand);

// ---- dumpMatrix -----------------------------------------------------------------

// Prints "***** <name> ******\n \n", four lines of four "%f" separated by
// tabs (line i holds column i of m, rows 1 to 4) and "*******\n" to the log
// in one call.
void dumpMatrix(const std::string& name, const matrix44& m);

// ---- graphics check -------------------------------------------------------------

// The graphics version the launchers check for: 0x801 when the graphics
// stack can be opened, 0 when not.  It can when HX_GFX is "null" (the null
// graphics backend), or when a display is set (DISPLAY), SDL's video driver
// is unset or "x11", and the OpenGL library (libGL.so.1) loads.  No window
// is opened.  Why it cannot is written to the log.
int probeDirectXVersion();

// The name shown for a version code ("no DirectX", "DirectX 6.1", ...).
const char* directXVersionName(int version);

// True when version is 0x801; otherwise shows the box "System upgrade
// required:" (information icon) with the text
// "This application requires DirectX version 8.1 or higher.  \n\nCurrently you have <name> installed."
// and returns false.
bool assertDX8Version(int version);

// The text of the box "No display": that there is no display, and how to
// run program without one.
std::string noDisplayText(const std::string& program);

// Without a display (DISPLAY unset or empty, and HX_GFX not "null") shows
// the box "No display" (warning icon) with noDisplayText(the program as it
// was started) and returns false; otherwise
// assertDX8Version(probeDirectXVersion()).
bool assertDX8();

// For the programs' "--help": true when an argument is "--help", "-help",
// "-h", "-?" or "/?"; then usage (a program's text, ending in a newline)
// has been printed on standard output.  Nothing else is touched (no
// display, no engine), so it answers on any machine.
bool printUsageWhenAsked(int argc, char** argv, const char* usage);

// A word of a command line that the program does not know, as a refusal
// says it: "unknown option \"<word>\"" (a word beginning with "-") or
// "unexpected argument \"<word>\"".
std::string unknownWord(const std::string& word);

// Refuses a command line: "<program>: <why>\n" and then usage on standard
// error; returns 2, the program's exit status.  Nothing else is touched.
int refuseCommandLine(const char* program, const std::string& word, const char* usage);

#endif
