#ifndef N_DIALOGTCL_H
#define N_DIALOGTCL_H
// Keeps the dialogs alive while a script waits.
//
// A dialog callback that runs a script command which waits in "vwait"
// (the network login waits for the server's answer, or for 9 in
// net::wv_connect / net::ack_login when the user cancels) blocks inside
// Tcl's event loop.  nDialogAttachTcl adds the dialog layer to Tcl's event
// sources on this thread: whenever Tcl is about to block, it blocks at most
// until the dialogs need service (10 ms with FLTK, the next timer or step
// of the headless backend) and then pumps the dialogs once, so clicks,
// commands and window timers arrive during the wait.
//
// Only blocking waits pump the dialogs.  Non-blocking service
// (nScriptServer::Trigger, Tcl's "update") does not, so the dialog timer that
// calls Trigger never recurses into the dialogs.
//
// Call nDialogAttachTcl on the main thread after the script server exists
// (Tcl is initialised then) and nDialogDetachTcl before it goes.  Both may be
// called more than once.

void nDialogAttachTcl();
void nDialogDetachTcl();
bool nDialogTclAttached();

#endif
