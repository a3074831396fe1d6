/*
 * Carries the launchers through start-up, the message loop and shutdown: dialog layer, script
 * server, graphics server, then their release in a fixed order. The functions keep no state of
 * their own; ownLayer, told, the saved cursor and the engine pointers belong to the caller and are
 * passed by reference where a step changes them. A caller hands the ownLayer it got from
 * launcherOpenDialogLayer to the function that ends its run, so a layer opened elsewhere stays
 * open.
 */
#include "rollway/shared/launcherpaths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dialog/ndialog.h"
#include "dialog/ndialogtcl.h"
#include "file/nfileserver2.h"
#include "gfx/ngfxserver.h"
#include "kernel/nkernelserver.h"
#include "os/nendsignal.h"
#include "rollway/shared/displaysettings.h"
#include "rollway/shared/userfolders.h"
#include "script/nscriptserver.h"

bool launcherOpenDialogLayer(const char* program, bool& ownLayer) {
    ownLayer = nDialogBackend() == nDialogBackendKind::Closed;
    std::string error;
    if (ownLayer && !nDialogOpen(nDialogBackendKind::Auto, &error)) {
        fprintf(stderr, "%s: %s\n", program, error.c_str());
        return false;
    }
    return true;
}

int launcherDialogFailed(bool ownLayer) {
    // The box needs the dialog layer, so it comes before the close. EINVAL stands in when errno
    // holds no error, as strerror(0) would report success.
    nMessageBox(nullptr, strerror(errno ? errno : EINVAL), "Error", nBoxIcon::Warning);
    if (ownLayer) nDialogClose();
    return 1;
}

int launcherRunMessageLoop(nDialog*& mainDialog, bool ownLayer) {
    int rc = nRunMessageLoop();
    // The reference shows the pointer's value after the loop, so a dialog that went during it and
    // was cleared by its owner is not destroyed again.
    if (mainDialog) mainDialog->Destroy();
    if (ownLayer) nDialogClose();
    return rc;
}

std::string launcherExpand(nKernelServer* kernel, const std::string& path) {
    if (!kernel || !kernel->GetFileServer()) return path;
    return kernel->GetFileServer()->ManglePath(path);
}

std::string launcherRunLine(nScriptServer* script, const std::string& line) {
    std::string result;
    if (script) script->Run(line, result);
    return result;
}

std::string launcherRunWords(nScriptServer* script, const std::vector<std::string>& words) {
    std::string result;
    if (script) script->RunWords(words, result);
    return result;
}

bool launcherRunScript(nScriptServer* script, const std::string& file) {
    std::string result;
    return script && script->RunScript(file, result);
}

nScriptServer* launcherNewScriptServer(nKernelServer* kernel) {
    auto* script = static_cast<nScriptServer*>(kernel->NewNoFail("ntclserver", "/sys/servers/script", "nroot"));
    if (!script) return nullptr;
    // A failing script line is reported and the program goes on.
    script->SetFailOnError(false);
    nDialogAttachTcl();
    return script;
}

nGfxServer* launcherNewGfxServer(nKernelServer* kernel, const DisplaySettings& settings, const char* barfFile) {
    // Both classes draw with OpenGL here: the log names what draws.
    n_printf("Creating %s gfx server\n", "OpenGL");
    const std::string type = settings.getGfxServerType();
    if (type != "OpenGL") n_printf("gfx-server-type \"%s\": this system draws with OpenGL\n", type.c_str());
    // The class still follows the setting: "Direct3D" asks for nd3d8server, anything else for
    // nglserver.
    auto* gfx = static_cast<nGfxServer*>(kernel->NewNoFail(settings.getGfxServerClass().c_str(), "/sys/servers/gfx", "nroot"));
    if (!gfx) n_barf("g_gfxServer", barfFile, __LINE__);
    const std::string mode = settings.getDisplayMode();
    n_printf("Setting gfx display mode to %s\n", mode.c_str());
    gfx->SetDisplayMode(mode.c_str());
    return gfx;
}

void launcherStopEngine(nKernelServer*& kernel, nScriptServer*& script, nGfxServer*& gfx) {
    if (script) {
        // Tcl is detached from the dialog layer while the script server still exists. The kernel
        // goes last, since both servers were made through it. As each pointer is cleared, a second
        // call does nothing.
        nDialogDetachTcl();
        script->Release();
        script = nullptr;
    }
    if (gfx) {
        gfx->Release();
        gfx = nullptr;
    }
    delete kernel;
    kernel = nullptr;
}

void launcherCloseInterruptedLogs(nKernelServer* kernel, nScriptServer* script, nDialog* owner) {
    // The command is sent to the data server by its path, so the lookup makes sure that something
    // is there to answer.
    if (!kernel || !script || !kernel->Lookup("/sys/servers/data")) return;
    const std::string told = launcherRunLine(script, "/sys/servers/data.closeinterruptedlogs");
    // An empty answer means nothing to tell, and no box appears.
    if (told.empty()) return;
    n_printf("%s\n", told.c_str());
    nMessageBox(owner, told, "Session Log Interrupted", nBoxIcon::Warning);
}

bool launcherEndOnSignal(const char* program, bool inWorld, bool& told) {
    const int sig = nEndSignal();
    if (!sig) return false;
    // A world's loop ends its session first; its end comes back here.
    if (inWorld || told) return true;
    told = true;
    n_printf("%s: %s: the program ends\n", program, nEndSignalName(sig));
    nPostQuitMessage(0);
    return true;
}

int launcherExitStatus(int rc, bool unsavedData) {
    // Unsaved data outranks the signal: after SIGTERM (15) the status is 1 with unsaved data,
    // otherwise 143.
    if (unsavedData) return 1;
    return nEndSignalExitStatus(rc);
}

void launcherShowWaitCursor(nCursor& saved) {
    nCursor before = nSetCursor(nCursor::Wait);
    // On a second call the cursor before is already Wait, and saving it would lose the one to
    // return to. saved may thus stay untouched, so the caller gives it a starting value.
    if (before != nCursor::Wait) saved = before;
}

void launcherEndStartup(nDialog*& progress, nCursor saved) {
    nSetCursor(saved);
    if (progress) progress->Destroy();
    progress = nullptr;
}
