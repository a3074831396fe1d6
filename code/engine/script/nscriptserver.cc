/*
 * Brings script work from all threads to the one that owns the interpreter. Run, RunWords and
 * RunScript compare the calling thread with the one recorded at construction: on that thread they
 * go straight to the subclass hooks, on others they leave a line in the queue. Trigger, called
 * regularly on the owner thread, runs the queued lines, then events, then the garbage collection.
 * The queue has its own mutex, while lastResult needs none because only the owner thread's
 * branches touch it.
 */
#include "script/nscriptserver.h"

#include "file/nfileserver2.h"
#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"

nKernelServer* nScriptServer::kernelServer = nullptr;

// The constructing thread becomes the interpreter thread for good, so the server must be made
// where scripts are to run.
nScriptServer::nScriptServer() : ownerThread(std::this_thread::get_id()) {}

nScriptServer::~nScriptServer() = default;

std::string nScriptServer::MergeWords(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& w : words) {
        if (!line.empty()) line += " ";
        line += nPersistServer::QuoteWord(w);
    }
    return line;
}

void nScriptServer::queueLine(const std::string& line) {
    std::lock_guard<std::mutex> l(queueMutex);
    queue.push_back(line);
}

size_t nScriptServer::GetNumQueued() {
    std::lock_guard<std::mutex> l(queueMutex);
    return queue.size();
}

void nScriptServer::reportError(const std::string& what, const std::string& message) {
    // The message is logged first, because with failOnError set the next step ends the program.
    n_printf("%s failed: %s\n", what.c_str(), message.c_str());
    if (failOnError) {
        std::string msg = "script error in " + what + ": " + message;
        n_error_at("nscriptserver", __LINE__, msg.c_str());
    }
}

bool nScriptServer::Run(const char* line, const char*& result) {
    if (!IsInterpreterThread()) {
        queueLine(line ? line : "");
        // One empty string per thread gives the caller a pointer that outlives the call without
        // touching lastResult, which the interpreter thread may be writing.
        static thread_local std::string empty;
        result = empty.c_str();
        return true;
    }
    bool ok = runLine(line ? line : "", lastResult);
    result = lastResult.c_str();
    return ok;
}

bool nScriptServer::Run(const std::string& line, std::string& result) {
    const char* r = nullptr;
    bool ok = Run(line.c_str(), r);
    // Copying frees the caller from the lifetime of lastResult.
    result = r ? r : "";
    return ok;
}

bool nScriptServer::RunWords(const std::vector<std::string>& words, std::string& result) {
    if (!IsInterpreterThread()) {
        // The queue holds text only, so the words are quoted into one line that the interpreter
        // later splits into the same words.
        queueLine(MergeWords(words));
        result.clear();
        return true;
    }
    bool ok = runWords(words, lastResult);
    result = lastResult;
    return ok;
}

bool nScriptServer::RunScript(const char* fileName, const char*& result) {
    std::string path = fileName ? fileName : "";
    // The path is expanded before the thread check, so a queued script uses the assigns as they
    // stand at the time of the call.
    if (kernelServer && kernelServer->GetFileServer()) path = kernelServer->GetFileServer()->ManglePath(path);
    if (!IsInterpreterThread()) {
        // A queued file runs as a "source" line through runLine, not through runFile.
        queueLine(MergeWords({"source", path}));
        static thread_local std::string empty;
        result = empty.c_str();
        return true;
    }
    bool ok = runFile(path, lastResult);
    result = lastResult.c_str();
    return ok;
}

bool nScriptServer::RunScript(const std::string& fileName, std::string& result) {
    const char* r = nullptr;
    bool ok = RunScript(fileName.c_str(), r);
    result = r ? r : "";
    return ok;
}

bool nScriptServer::Trigger() {
    if (IsInterpreterThread()) {
        // Lines queued by other threads, oldest first; a line may queue more,
        // which wait for the next Trigger.
        std::deque<std::string> pending;
        {
            std::lock_guard<std::mutex> l(queueMutex);
            // Swapping empties the queue under a short lock. The lines run with the mutex free, so
            // other threads can keep queueing and a line that asks for GetNumQueued does not lock
            // it twice.
            pending.swap(queue);
        }
        // Results of queued lines go to a local and are dropped, since their callers already got
        // an empty result.
        std::string r;
        for (const auto& line : pending) runLine(line, r);
        serviceEvents();
        // Collection comes last, when the queued lines and events of this call have returned.
        if (kernelServer) kernelServer->CollectGarbage();
    }
    return !quitRequested;
}

namespace {
void n_setfailonerror(void* o, nCmd* c) { n_self<nScriptServer>(o)->SetFailOnError(c->In()->GetB()); }
void n_getfailonerror(void* o, nCmd* c) { c->Out()->SetB(n_self<nScriptServer>(o)->GetFailOnError()); }
void n_setquitrequested(void* o, nCmd* c) { n_self<nScriptServer>(o)->SetQuitRequested(c->In()->GetB()); }
void n_getquitrequested(void* o, nCmd* c) { c->Out()->SetB(n_self<nScriptServer>(o)->IsQuitRequested()); }
}  // namespace

// There is no creation function beside this, because the class has pure virtual hooks; a concrete
// interpreter names it as its base class.
bool n_scriptserver_init(nClass* cl, nKernelServer* ks) {
    nScriptServer::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_setfailonerror_b", N_FOURCC('S', 'F', 'O', 'E'), n_setfailonerror);
    cl->AddCmd("b_getfailonerror_v", N_FOURCC('G', 'F', 'O', 'E'), n_getfailonerror);
    cl->AddCmd("v_setquitrequested_b", N_FOURCC('S', 'Q', 'R', 'Q'), n_setquitrequested);
    cl->AddCmd("b_getquitrequested_v", N_FOURCC('G', 'Q', 'R', 'Q'), n_getquitrequested);
    cl->EndCmds();
    return true;
}
