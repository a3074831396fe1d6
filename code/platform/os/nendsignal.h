#ifndef N_ENDSIGNAL_H
#define N_ENDSIGNAL_H
// The signals that ask a program to end: SIGINT (Ctrl-C), SIGTERM (kill, a
// desktop logout) and SIGHUP (a closed terminal).
//
// A person's session is ended, saved and told the same way whatever ends
// it.  So while an nEndSignalScope lives these signals do not end the
// process: the handler only notes the first one (an atomic store, which is
// async-signal-safe) and the program's own loops, which look at
// nEndSignal(), end the session as Esc does, then the program, in order.
// The launchers hold a scope for their whole run, the main loops
// (hxRenderHandler, rwAvatar) while they run: in the engine shell a
// signal outside a main loop ends the shell as it always did.
//
//   nEndSignalScope scope;            // from here on the program ends itself
//   while (...) { if (nEndSignal()) break; ... }
//   return nEndSignalExitStatus(0);   // 128 + the signal, as shells report it
//
// A signal that the process ignored when the first scope began (nohup
// ignores SIGHUP) stays ignored.  When the last scope ends, every
// disposition is the one from before the first.  The note stays once made:
// a loop started after it ends at once, for the program is ending.  A
// second signal changes nothing (kill -9 remains for a program that hangs;
// the session logs it leaves are closed at the next start).
//
// Threads: scopes are made and ended on the main thread; nEndSignal() may
// be read from any thread.

// Holds the handlers while it lives (scopes nest).
class nEndSignalScope {
public:
    nEndSignalScope();
    ~nEndSignalScope();
    nEndSignalScope(const nEndSignalScope&) = delete;
    nEndSignalScope& operator=(const nEndSignalScope&) = delete;
};

// The first end signal received while a scope lived, 0 when none.
int nEndSignal();
// "SIGINT", "SIGTERM", "SIGHUP" ("signal N" for any other number).
const char* nEndSignalName(int sig);
// status when no end signal came; else 128 + the signal's number.
int nEndSignalExitStatus(int status);
// Forgets the note (tests that signal their own process).
void nEndSignalClear();

#endif
