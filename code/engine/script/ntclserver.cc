/*
 * Runs scripts in a Tcl interpreter and lets them work on the kernel's object tree. Commands such
 * as new, sel and delete handle the tree itself. A word Tcl does not know reaches cmdUnknown,
 * which reads it as PATH.CMD; dispatchObjectCommand then converts the arguments, calls the object
 * and turns its outputs into the Tcl result. Lines, word lists and files all end in finish, which
 * sorts the return codes. A quit travels as a Tcl error with its own error code, so it unwinds
 * nested scripts before finish takes it as success.
 */
#include "script/ntclserver.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "file/nfileserver2.h"
#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"

namespace {

nKernelServer* kernel() { return nKernelServer::ks; }

// Returns TCL_ERROR in every case, so a command can set its message and fail in one statement.
int setError(Tcl_Interp* interp, const std::string& msg) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(msg.c_str(), (int)msg.size()));
    return TCL_ERROR;
}

int cmdNew(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 3) return setError(interp, "usage: new CLASS PATH");
    const char* cls = Tcl_GetString(objv[1]);
    const char* path = Tcl_GetString(objv[2]);
    nRoot* o = kernel()->NewNoFail(cls, path);
    if (!o) return setError(interp, std::string("could not create object '") + path + "' of class '" + cls + "'");
    // The script gets the full name back, so it can keep using the object after the current
    // directory changes.
    std::string full = o->GetFullName();
    Tcl_SetObjResult(interp, Tcl_NewStringObj(full.c_str(), (int)full.size()));
    return TCL_OK;
}

int cmdSel(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 2) return setError(interp, "usage: sel PATH");
    const char* path = Tcl_GetString(objv[1]);
    nRoot* o = kernel()->Lookup(path);
    if (!o) return setError(interp, std::string("object '") + path + "' not found");
    // The current object is the one that ".CMD" words and a plain dir refer to.
    kernel()->SetCwd(o);
    std::string full = o->GetFullName();
    Tcl_SetObjResult(interp, Tcl_NewStringObj(full.c_str(), (int)full.size()));
    return TCL_OK;
}

int cmdDelete(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 2) return setError(interp, "usage: delete PATH");
    const char* path = Tcl_GetString(objv[1]);
    nRoot* o = kernel()->Lookup(path);
    if (!o) return setError(interp, std::string("object '") + path + "' not found");
    // The comparison is made on the object found and not on the text, so every spelling that
    // resolves to the root is refused.
    if (o == kernel()->GetRoot()) return setError(interp, "the root cannot be deleted");
    o->Release();
    return TCL_OK;
}

int cmdPsel(ClientData, Tcl_Interp* interp, int, Tcl_Obj* const[]) {
    std::string full = kernel()->GetCwd()->GetFullName();
    Tcl_SetObjResult(interp, Tcl_NewStringObj(full.c_str(), (int)full.size()));
    return TCL_OK;
}

int cmdExists(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 2) return setError(interp, "usage: exists PATH");
    Tcl_SetObjResult(interp, Tcl_NewIntObj(kernel()->Lookup(Tcl_GetString(objv[1])) ? 1 : 0));
    return TCL_OK;
}

int cmdDir(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    nRoot* o = (objc >= 2) ? kernel()->Lookup(Tcl_GetString(objv[1])) : kernel()->GetCwd();
    if (!o) return setError(interp, "object not found");
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    // Held for the whole walk, so no sibling is unlinked between two steps. The mutex is
    // recursive, so a thread that already holds it can enter.
    std::lock_guard<std::recursive_mutex> lock(kernel()->GetMutex());
    for (nRoot* c = o->GetHead(); c; c = c->GetSucc()) {
        Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(c->GetName(), -1));
    }
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

// Makes the running script unwind to its outermost caller, where the
// script server takes the error for what it is: a request to quit.
int exitUnwind(Tcl_Interp* interp) {
    // Tcl joins these words into the list "NEBULA EXIT", the exact text isExitUnwind compares
    // with. The closing null ends the argument list.
    Tcl_SetErrorCode(interp, "NEBULA", "EXIT", nullptr);
    Tcl_SetObjResult(interp, Tcl_NewStringObj("exit", -1));
    return TCL_ERROR;
}

int cmdExit(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    nTclServer* self = static_cast<nTclServer*>(cd);
    int code = 0;
    // A status that is not an integer fails here, before any quit state has changed.
    if (objc >= 2 && Tcl_GetIntFromObj(interp, objv[1], &code) != TCL_OK) return TCL_ERROR;
    // The first exit decides the status: a script that goes on unwinding
    // (or a later exit on the way out) does not replace it.
    if (!self->IsQuitRequested()) {
        // With "exit 3" followed by "exit 5" during the unwinding, the status stays 3.
        self->SetExitCode(code);
        self->SetQuitRequested(true);
    }
    return exitUnwind(interp);
}

// Tcl keeps errorCode after an error has been handled, so the answer only means something right
// after a failure; callers also check the quit flag.
bool isExitUnwind(Tcl_Interp* interp) {
    const char* ec = Tcl_GetVar2(interp, "errorCode", nullptr, TCL_GLOBAL_ONLY);
    return ec && strcmp(ec, "NEBULA EXIT") == 0;
}

int cmdBgError(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    nTclServer* self = static_cast<nTclServer*>(cd);
    // An exit inside a timer or socket script has no calling script to unwind to and arrives here
    // as an error, so it is dropped without a message.
    if (self->IsQuitRequested() && isExitUnwind(interp)) return TCL_OK;
    const char* msg = objc >= 2 ? Tcl_GetString(objv[1]) : "";
    n_printf("Tcl background error: %s\n", msg);
    return TCL_OK;
}

// True when a word spells NaN ("nan", "NaN", "-nan", ...), which Tcl does
// not take as a number.
bool isNaNWord(const char* word) {
    // Made once and kept. The fixed "C" locale keeps the parsing independent of the locale the
    // program runs in.
    static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    if (!c || !word || !*word) return false;
    char* end = nullptr;
    const double v = strtod_l(word, &end, c);
    // The whole word must be consumed: "nan" passes, "nanx" leaves a tail and fails, and "1.5"
    // parses fully but is not NaN.
    return end && *end == '\0' && std::isnan(v);
}

// Converts the script word to the argument's type; false sets an error.
// takesNaN: a float argument may be NaN (the command refuses it itself).
bool convertArg(Tcl_Interp* interp, Tcl_Obj* obj, nArg& arg, const std::string& cmdName, int index, bool takesNaN) {
    switch (arg.GetType()) {
        case nArg::Int: {
            int v;
            if (Tcl_GetIntFromObj(interp, obj, &v) != TCL_OK) break;
            arg.SetI(v);
            return true;
        }
        case nArg::Float: {
            double v;
            if (Tcl_GetDoubleFromObj(interp, obj, &v) != TCL_OK) {
                if (!takesNaN || !isNaNWord(Tcl_GetString(obj))) break;
                // The failed number conversion left an error message behind, which must not
                // survive an accepted argument.
                Tcl_ResetResult(interp);
                v = std::numeric_limits<double>::quiet_NaN();
            }
            arg.SetF((float)v);
            return true;
        }
        case nArg::Bool: {
            int v;
            if (Tcl_GetBooleanFromObj(interp, obj, &v) != TCL_OK) break;
            arg.SetB(v != 0);
            return true;
        }
        case nArg::String: arg.SetS(Tcl_GetString(obj)); return true;
        case nArg::Object: {
            const char* p = Tcl_GetString(obj);
            // An empty word or "null" stands for no object; any other word must name an existing
            // one.
            if (!*p || strcmp(p, "null") == 0) {
                arg.SetO(nullptr);
                return true;
            }
            nRoot* o = kernel()->Lookup(p);
            if (!o) {
                setError(interp, std::string("object '") + p + "' not found");
                break;
            }
            arg.SetO(o);
            return true;
        }
        default: break;
    }
    // The old message is copied first, because setError replaces the result it lives in. The index
    // counts from 0 and the message from 1, so index 0 reads "bad argument 1".
    std::string prev = Tcl_GetStringResult(interp);
    setError(interp, "bad argument " + std::to_string(index + 1) + " of command '" + cmdName + "': " + prev);
    return false;
}

// Splits "PATH.CMD", "PATH/.CMD" or ".CMD"; false when the word is not an
// object command.
bool splitObjectWord(const std::string& w, std::string& path, std::string& cmd) {
    size_t dot = w.rfind('.');
    if (dot == std::string::npos) return false;
    cmd = w.substr(dot + 1);
    if (cmd.empty() || cmd.find('/') != std::string::npos) return false;
    path = w.substr(0, dot);
    if (!path.empty() && path.back() == '/' && path.size() > 1) path.pop_back();
    return true;
}

int dispatchObjectCommand(nTclServer* server, Tcl_Interp* interp, nRoot* obj, const std::string& cmdName, int argc,
                          Tcl_Obj* const argv[]) {
    // The argument count takes part in the lookup but is still checked below, because the loop
    // indexes the command's inputs by argc.
    nCmdProto* proto = obj->GetClass() ? obj->GetClass()->FindCmdByName(cmdName, argc) : nullptr;
    if (!proto) {
        return setError(interp, std::string("object '") + obj->GetFullName() + "' of class '" +
                                    (obj->GetClass() ? obj->GetClass()->GetName() : "?") + "' has no command '" + cmdName + "'");
    }
    if (argc != proto->GetNumInArgs()) {
        return setError(interp, "wrong # args for '" + cmdName + "': expected " + std::to_string(proto->GetNumInArgs()) +
                                    ", got " + std::to_string(argc) + " (" + proto->GetProtoDef() + ")");
    }
    nCmd cmd(proto);
    // All arguments are converted before the dispatch, so a bad one fails the command before the
    // object has been touched.
    for (int i = 0; i < argc; ++i) {
        if (!convertArg(interp, argv[i], cmd.InArg(i), cmdName, i, proto->TakesNaN())) return TCL_ERROR;
    }
    // Only a quit that arises during this command unwinds the caller. If one was already pending,
    // for instance while a cleanup script runs, commands go on returning their normal results.
    const bool quitBefore = server->IsQuitRequested();
    {
        // The command may release its own object: deletion waits for the
        // next safe point.
        nDeferReleaseScope defer(kernel());
        obj->Dispatch(&cmd);
    }
    // A script that the command ran asked to quit ("exit" in a main loop's
    // heartbeat or in a key's script): the loop has ended and cleaned up;
    // now the script that started it unwinds too, as after a plain exit.
    if (!quitBefore && server->IsQuitRequested()) return exitUnwind(interp);
    // From here on only cmd is read, since the object may be gone once the deferral scope has
    // closed. An error set by the command wins over its outputs.
    if (!cmd.GetError().empty()) return setError(interp, cmd.GetError());
    int nout = cmd.GetNumOutArgs();
    // One output becomes a plain value and several become a list, so a command with four outputs
    // gives a list of four elements. With none, the result is cleared so that no earlier text
    // shows through.
    if (nout == 1) {
        std::string s = cmd.OutArg(0).ToString();
        Tcl_SetObjResult(interp, Tcl_NewStringObj(s.c_str(), (int)s.size()));
    } else if (nout > 1) {
        Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
        for (int i = 0; i < nout; ++i) {
            std::string s = cmd.OutArg(i).ToString();
            Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(s.c_str(), (int)s.size()));
        }
        Tcl_SetObjResult(interp, list);
    } else {
        Tcl_ResetResult(interp);
    }
    return TCL_OK;
}

// Tcl calls this with the original words after its own name. For "/cam.setfov 60" objc is 3,
// objv[1] is the object word and one argument is passed on.
int cmdUnknown(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc < 2) return setError(interp, "unknown: no command");
    std::string word = Tcl_GetString(objv[1]);
    std::string path, cmd;
    if (splitObjectWord(word, path, cmd)) {
        // An empty path, as in ".set", means the current object.
        nRoot* obj = path.empty() ? kernel()->GetCwd() : kernel()->Lookup(path.c_str());
        if (obj) return dispatchObjectCommand(static_cast<nTclServer*>(cd), interp, obj, cmd, objc - 2, objv + 2);
        // A word starting with a slash or dot is taken as an object path, so the missing object is
        // reported. Others, such as "foo.bar", may still be Tcl commands and fall through.
        if (word[0] == '/' || word[0] == '.') return setError(interp, "object '" + path + "' not found");
    }
    // Not an object command: Tcl's own unknown handling (auto-loading).
    Tcl_CmdInfo info;
    if (Tcl_GetCommandInfo(interp, "tcl_unknown", &info)) {
        // The words are copied because objv is not ours to change; only the first is replaced, so
        // Tcl's handler sees the call as if made under its new name. The new word needs a
        // reference of its own while it is evaluated.
        std::vector<Tcl_Obj*> args(objv, objv + objc);
        args[0] = Tcl_NewStringObj("tcl_unknown", -1);
        Tcl_IncrRefCount(args[0]);
        int rc = Tcl_EvalObjv(interp, objc, args.data(), 0);
        Tcl_DecrRefCount(args[0]);
        return rc;
    }
    return setError(interp, "invalid command name \"" + word + "\"");
}

}  // namespace

nTclServer::nTclServer() {
    static std::once_flag once;
    // Tcl wants this call before the first interpreter is created, and once per process is enough
    // however many servers are made.
    std::call_once(once, [] { Tcl_FindExecutable(nullptr); });
    interp = Tcl_CreateInterp();
    if (Tcl_Init(interp) != TCL_OK) {
        n_printf("nTclServer: Tcl_Init failed: %s\n", Tcl_GetStringResult(interp));
    }
    // This has to run before the next line: creating our "unknown" first would replace Tcl's
    // handler, and cmdUnknown would have nothing to fall back on.
    Tcl_Eval(interp, "if {[llength [info commands unknown]]} { rename unknown tcl_unknown }");
    Tcl_CreateObjCommand(interp, "unknown", cmdUnknown, this, nullptr);
    Tcl_CreateObjCommand(interp, "new", cmdNew, this, nullptr);
    Tcl_CreateObjCommand(interp, "sel", cmdSel, this, nullptr);
    Tcl_CreateObjCommand(interp, "delete", cmdDelete, this, nullptr);
    Tcl_CreateObjCommand(interp, "psel", cmdPsel, this, nullptr);
    Tcl_CreateObjCommand(interp, "exists", cmdExists, this, nullptr);
    Tcl_CreateObjCommand(interp, "dir", cmdDir, this, nullptr);
    // Replaces Tcl's own exit, which would end the process on the spot without unwinding the
    // callers.
    Tcl_CreateObjCommand(interp, "exit", cmdExit, this, nullptr);
    Tcl_CreateObjCommand(interp, "hx_bgerror", cmdBgError, this, nullptr);
    // The empty braces name this interpreter itself, so errors from its timers and sockets go to
    // cmdBgError.
    Tcl_Eval(interp, "interp bgerror {} hx_bgerror");

    // Keeps Tcl's working directory in step with the file server's, so relative file names mean
    // the same to both. The hook is set on the class and captures nothing, so it does not depend
    // on this server object.
    nFileServer2::SetChangeDirHook([](const std::string& dir) {
        Tcl_Obj* d = Tcl_NewStringObj(dir.c_str(), (int)dir.size());
        // The path object starts without an owner; holding a reference keeps it alive through the
        // call and frees it afterwards.
        Tcl_IncrRefCount(d);
        Tcl_FSChdir(d);
        Tcl_DecrRefCount(d);
    });
}

nTclServer::~nTclServer() {
    nFileServer2::SetChangeDirHook(nullptr);
    if (interp) {
        Tcl_DeleteInterp(interp);
        interp = nullptr;
    }
}

// Sorts a Tcl return code into success or failure and copies the result text out. A "return" at
// the top level counts as success.
bool nTclServer::finish(int code, const std::string& what, std::string& result) {
    result = Tcl_GetStringResult(interp);
    if (code == TCL_OK || code == TCL_RETURN) return true;
    if (code == TCL_ERROR) {
        // Both tests are needed: the quit flag alone would hide a genuine error raised after the
        // request, and the error code alone can be set by any script.
        if (quitRequested && isExitUnwind(interp)) {
            result.clear();
            return true;
        }
        const char* info = Tcl_GetVar2(interp, "errorInfo", nullptr, TCL_GLOBAL_ONLY);
        // errorInfo holds the message with Tcl's call trace; the bare result serves when the
        // variable is not set.
        reportError(what, info ? info : result);
        return false;
    }
    return true;  // break/continue outside a loop: ignored
}

bool nTclServer::runLine(const std::string& line, std::string& result) {
    // Evaluated at global level, so a line run from inside a Tcl procedure sees global variables
    // and not that procedure's locals.
    int code = Tcl_EvalEx(interp, line.c_str(), (int)line.size(), TCL_EVAL_GLOBAL);
    return finish(code, "script line '" + line + "'", result);
}

bool nTclServer::runWords(const std::vector<std::string>& words, std::string& result) {
    // An empty list has no command to run, and words[0] is needed for the error text below.
    if (words.empty()) {
        result.clear();
        return true;
    }
    std::vector<Tcl_Obj*> objs;
    objs.reserve(words.size());
    // The words go to Tcl as ready-made objects and are not parsed again, so "$x" or "[exit]"
    // inside a word stays literal text.
    for (const auto& w : words) {
        Tcl_Obj* o = Tcl_NewStringObj(w.c_str(), (int)w.size());
        Tcl_IncrRefCount(o);
        objs.push_back(o);
    }
    int code = Tcl_EvalObjv(interp, (int)objs.size(), objs.data(), TCL_EVAL_GLOBAL);
    // The references are dropped only after the evaluation; finish reads the interpreter's result
    // and not these objects.
    for (Tcl_Obj* o : objs) Tcl_DecrRefCount(o);
    return finish(code, "script command '" + words[0] + "'", result);
}

bool nTclServer::runFile(const std::string& path, std::string& result) {
    // The path is used as it comes, since RunScript has already expanded its assigns.
    int code = Tcl_EvalFile(interp, path.c_str());
    return finish(code, "script file '" + path + "'", result);
}

void nTclServer::serviceEvents() {
    // Bounded: a busy event source cannot hold the frame.
    for (int i = 0; i < 1000; ++i) {
        // With TCL_DONT_WAIT the call returns 0 as soon as nothing is ready, which ends the loop
        // early. Events beyond the limit wait for the next Trigger.
        if (!Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) break;
    }
}

// Adds no commands of its own; it names nscriptserver as the base, where the quit and
// fail-on-error commands are registered.
bool n_tclserver_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nscriptserver", cl);
    return true;
}

void* n_tclserver_new() { return n_new_object<nTclServer>(); }
