/*
 * Hooks the dialog system into Tcl's event loop. Before a blocking wait setupProc caps how long
 * Tcl may sleep; after it checkProc queues one event, and eventProc pumps the dialogs when Tcl
 * services that event. Two flags record whether the source is registered and whether an event is
 * still waiting.
 */
#include "dialog/ndialogtcl.h"

#include <tcl.h>

#include <cmath>

#include "dialog/ndlgsystem.h"

namespace {

bool attached = false;
bool queued = false;

bool blocking(int flags) { return !(flags & TCL_DONT_WAIT) && (flags & TCL_WINDOW_EVENTS); }

void setupProc(ClientData, int flags) {
    if (!blocking(flags)) return;
    nDlgSystem* s = nDlgSystem::Get();
    if (!s || s->QuitPosted()) return;
    double ms = s->Backend().ScriptBlockMs(s->NextDueMs());
    if (ms < 0) return;
    Tcl_Time t;
    // Whole seconds and the remainder in microseconds: 1500 ms gives sec 1 and usec 500000.
    t.sec = (long)(ms / 1000.0);
    t.usec = (long)(std::fmod(ms, 1000.0) * 1000.0);
    Tcl_SetMaxBlockTime(&t);
}

int eventProc(Tcl_Event*, int) {
    // Cleared before pumping, so a wait nested inside a dialog handler can queue its own event.
    queued = false;
    if (nDlgSystem* s = nDlgSystem::Get(); s && !s->QuitPosted()) s->PumpForScript();
    return 1;
}

void checkProc(ClientData, int flags) {
    if (!blocking(flags) || queued) return;
    nDlgSystem* s = nDlgSystem::Get();
    if (!s || s->QuitPosted()) return;
    if (s->Backend().ScriptBlockMs(s->NextDueMs()) < 0) return;
    // Tcl frees a serviced event itself, so it must come from ckalloc.
    Tcl_Event* ev = (Tcl_Event*)ckalloc(sizeof(Tcl_Event));
    ev->proc = eventProc;
    ev->nextPtr = nullptr;
    Tcl_QueueEvent(ev, TCL_QUEUE_TAIL);
    queued = true;
}

}  // namespace

void nDialogAttachTcl() {
    if (attached) return;
    Tcl_CreateEventSource(setupProc, checkProc, nullptr);
    attached = true;
}

void nDialogDetachTcl() {
    if (!attached) return;
    Tcl_DeleteEventSource(setupProc, checkProc, nullptr);
    attached = false;
}

bool nDialogTclAttached() { return attached; }
