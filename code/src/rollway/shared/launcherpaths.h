#ifndef RW_LAUNCHERPATHS_H
#define RW_LAUNCHERPATHS_H
// The engine steps that the launchers (Rollway, Echowalk, the research
// worlds) take alike; where they find their home is homefolder.h.

#include <string>
#include <vector>

#include "dialog/ndialog.h"
#include "rollway/shared/homefolder.h"

class nKernelServer;
class nScriptServer;
class nGfxServer;
class DisplaySettings;

// Opens the dialog layer unless it is open already (ownLayer tells whether
// this call opened it, so that the caller closes it again); false, with
// "<program>: <why>" on standard error, when it cannot be opened.
bool launcherOpenDialogLayer(const char* program, bool& ownLayer);
// A launcher's main dialog that could not be made: the system's error in a
// box titled "Error", the dialog layer closed when ownLayer; returns 1, the
// program's exit code.
int launcherDialogFailed(bool ownLayer);
// The rest of a launcher's run: the dialogs' message loop, then the main
// dialog (when it still stands) and the dialog layer (when ownLayer) go;
// returns the loop's exit code.
int launcherRunMessageLoop(nDialog*& mainDialog, bool ownLayer);

// ---- the engine a launcher starts ----
// Expands assigns ("home:n_runlog.txt" -> ".../home/n_runlog.txt"); the
// path unchanged without a kernel.
std::string launcherExpand(nKernelServer* kernel, const std::string& path);
// Runs a script line / words / file and returns the result text ("" without
// a script server); launcherRunScript tells whether the file ran.
std::string launcherRunLine(nScriptServer* script, const std::string& line);
std::string launcherRunWords(nScriptServer* script, const std::vector<std::string>& words);
bool launcherRunScript(nScriptServer* script, const std::string& file);
// The Tcl script server at "/sys/servers/script", reporting a failing line
// and going on, with the dialog layer attached to Tcl's events; null when it
// cannot be made.
nScriptServer* launcherNewScriptServer(nKernelServer* kernel);
// The graphics server of the settings at "/sys/servers/gfx" in their
// display mode, with "Creating OpenGL gfx server" (both classes draw with
// OpenGL; a gfx-server-type other than "OpenGL" is named on a line of its
// own) and "Setting gfx display mode to <mode>" in the log; a server that
// cannot be made is fatal (the failure names barfFile).
nGfxServer* launcherNewGfxServer(nKernelServer* kernel, const DisplaySettings& settings, const char* barfFile);
// Takes the engine down in order (Tcl off the dialog layer, the script
// server, the graphics server, the kernel) and clears the three.
void launcherStopEngine(nKernelServer*& kernel, nScriptServer*& script, nGfxServer*& gfx);

// ---- session logs left unfinished ----
// The logs that programs left unfinished (a crash, a kill, a power cut)
// are closed as interrupted by the data server at "/sys/servers/data"
// (its "closeinterruptedlogs") and told once, when the launcher starts: a
// box titled "Session Log Interrupted" owned by owner, naming them.  The
// next session's encryption and upload take them with the others.
void launcherCloseInterruptedLogs(nKernelServer* kernel, nScriptServer* script, nDialog* owner);

// ---- the end signals ----
// A launcher holds an nEndSignalScope (os/nendsignal.h) for its whole run:
// SIGINT, SIGTERM and SIGHUP end it as its own Quit would.  While a world
// runs, the world's main loop ends the session first, as Esc does, and the
// session is saved as after any other; otherwise (the launcher's 10 ms
// timer calls this with inWorld) the signal is told once
// ("<program>: SIGTERM: the program ends") and a quit is posted, which
// ends every dialog and box that waits.  told keeps the "once".  True when
// an end signal has come.
bool launcherEndOnSignal(const char* program, bool inWorld, bool& told);
// A launcher's exit status: 1 when data of a session was not saved (that
// matters most), else 128 + the number of an end signal that ended the
// program, else rc.
int launcherExitStatus(int rc, bool unsavedData);

// ---- the wait cursor and the start-up progress ----
// Shows the wait cursor; saved keeps the one to come back to (shown twice
// in a row, it stays the first one).
void launcherShowWaitCursor(nCursor& saved);
// Ends the start-up: the saved cursor comes back, the progress dialog goes.
void launcherEndStartup(nDialog*& progress, nCursor saved);

#endif
