#ifndef N_OS_H
#define N_OS_H
// Operating-system services: starting programs, opening a web page, the
// small registry look-up table, a single-instance lock and the message box.
//
// Programs are always started from an argument vector, never through a
// shell: every argument reaches the program exactly as given, whatever
// blanks, quotes, ";" or "$" it holds.  argv[0] names the program; without a
// "/" it is looked up in PATH.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Processes
// ---------------------------------------------------------------------------

// Start a program as a child process and return its pid, or -1 when it
// cannot be started (empty argv, program missing or not executable); then
// *error (when given) holds the reason.  The child must be waited for with
// nWaitProcess.
// env holds "NAME=value" words set for the child only, over this process's
// environment.
pid_t nSpawn(const std::vector<std::string>& argv, std::string* error = nullptr,
             const std::vector<std::string>& env = {});

// Wait for a child started by nSpawn.  Returns its exit status (0..255),
// 128 + the signal number when a signal ended it, or -1 when pid is not a
// child of this process.
int nWaitProcess(pid_t pid);

// Start a program and wait for it: its exit status as nWaitProcess, or -1
// when it cannot be started.
int nSpawnAndWait(const std::vector<std::string>& argv, std::string* error = nullptr,
                  const std::vector<std::string>& env = {});

// Start a program that runs on its own (in a new session, not a child of
// this process, so nothing has to wait for it).  True when it was started,
// that is, the program was found and executed; false with *error otherwise.
bool nSpawnDetached(const std::vector<std::string>& argv, std::string* error = nullptr);

// Open a web page (or file) in the user's preferred program: runs
// "xdg-open URL" detached.  The url is one argument, never parsed.
bool nOpenWebPage(const std::string& url, std::string* error = nullptr);

// The full path of a program found in PATH (or the name itself when it holds
// a "/" and is executable); empty when there is none.
std::string nFindProgram(const std::string& name);

// ---------------------------------------------------------------------------
// Registry look-up table
// ---------------------------------------------------------------------------
//
// A tiny in-memory stand-in for the few registry keys that opening a web page
// reads: under the classes root, ".htm" names the file type ("htmlfile") and
// "htmlfile\shell\open\command" holds the command that opens web pages,
// "\"<path of xdg-open>\" \"%1\"".  The command key is present only when
// xdg-open is installed.  Key names compare without regard to ASCII case,
// with "\" between the levels.  The table is filled on first use and guarded
// by a mutex.

enum class nRegRoot { ClassesRoot, CurrentUser, LocalMachine };

// Error codes of nRegOpenKey (as the system's "file not found").
constexpr long N_REG_OK = 0;
constexpr long N_REG_NOT_FOUND = 2;

// N_REG_OK when the key exists, else N_REG_NOT_FOUND.
long nRegOpenKey(nRegRoot root, const std::string& subkey);
// The key's default value; nullopt when the key does not exist.
std::optional<std::string> nRegGetValue(nRegRoot root, const std::string& subkey);
// Set (or add) a key's default value.
void nRegSetValue(nRegRoot root, const std::string& subkey, const std::string& value);
// Remove a key; false when it was not there.
bool nRegRemoveKey(nRegRoot root, const std::string& subkey);
// Put the table back to its initial contents.
void nRegReset();

// ---------------------------------------------------------------------------
// Single-instance lock
// ---------------------------------------------------------------------------
//
// An advisory lock (flock) on the file "<folder>/hx-<name>.lock".  The
// folder defaults to $XDG_RUNTIME_DIR, else $TMPDIR, else "/tmp"; in a
// folder shared by all users (the latter two) the file name carries the user
// id: "hx-<uid>-<name>.lock".  The lock belongs to this process while the
// object holds it and is freed by Unlock, by the destructor or when the
// process ends (also when it crashes).  Child processes started by nSpawn do
// not inherit it.  The lock is held per object: a second object for the same
// name does not get it, even in the same process.
class nInstanceLock {
public:
    // name: one path component (not empty, no "/", no "\", not beginning
    // with "."); folder: "" for the default.
    explicit nInstanceLock(const std::string& name, const std::string& folder = "");
    ~nInstanceLock();
    nInstanceLock(const nInstanceLock&) = delete;
    nInstanceLock& operator=(const nInstanceLock&) = delete;

    // Take the lock without waiting.  True when this process holds it (also
    // when it already did); false when another process holds it or the lock
    // file cannot be opened (GetError tells why).
    bool TryLock();
    void Unlock();
    bool IsHeld() const { return fd >= 0; }
    // The last TryLock failed because another holder has the lock (not
    // because the lock file could not be opened or locked at all).
    bool HeldElsewhere() const { return heldElsewhere; }

    // The lock file's path ("" when the name is not allowed).
    const std::string& GetPath() const { return path; }
    const std::string& GetError() const { return error; }

private:
    std::string path;
    std::string error;
    int fd = -1;
    bool heldElsewhere = false;
};

// ---------------------------------------------------------------------------
// Message box
// ---------------------------------------------------------------------------

enum class nMessageIcon { None, Information, Warning, Error, Question };

// Show a message box without owner, with an OK button.  While the dialog
// layer is open (dialog/ndialog.h) the box is its message box: a window, or
// the headless transcript.  Otherwise the box is written to the engine log
// and to standard error as
//   "*** <title> *** [information]\n<text>\n"
// (the icon's name in brackets, left out for None).
void nShowMessageBox(const std::string& title, const std::string& text, nMessageIcon icon);

// The dialog layer installs its box here when it opens and removes it (null)
// when it closes.
typedef void (*nMessageBoxHook)(const std::string& title, const std::string& text, nMessageIcon icon);
void nSetMessageBoxHook(nMessageBoxHook hook);

#endif
