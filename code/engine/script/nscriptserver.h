#ifndef N_SCRIPTSERVER_H
#define N_SCRIPTSERVER_H
// nScriptServer: the script interpreter's interface ("/sys/servers/script").
//
// Threads: the interpreter belongs to the thread that made the server (the
// main thread).  Run called from any other thread queues the line for the
// main thread's next Trigger and returns true with an empty result.
//
// Arguments that come from outside (names, paths, chat text) are never
// spliced into a line: pass them as words to RunWords, or build the line
// with MergeWords, which quotes every word as one literal argument.

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/nroot.h"

class nScriptServer : public nRoot {
public:
    nScriptServer();
    ~nScriptServer() override;

    // Run one script line.  The result text stays valid until the next call.
    virtual bool Run(const char* line, const char*& result);
    bool Run(const std::string& line, std::string& result);
    // Run the words as one command, each word a literal argument.
    virtual bool RunWords(const std::vector<std::string>& words, std::string& result);
    // Run a script file (assigns expanded).
    virtual bool RunScript(const char* fileName, const char*& result);
    bool RunScript(const std::string& fileName, std::string& result);
    // Per-frame service: queued lines, script events (timers, sockets), and
    // the deletion of released objects.  False once the script asked to quit.
    virtual bool Trigger();

    // When on (the default), a failing line ends the program with an error.
    void SetFailOnError(bool b) { failOnError = b; }
    bool GetFailOnError() const { return failOnError; }

    // Quit request ("exit" in a script).
    void SetQuitRequested(bool b) { quitRequested = b; }
    bool IsQuitRequested() const { return quitRequested; }
    int GetExitCode() const { return exitCode; }
    void SetExitCode(int c) { exitCode = c; }

    // One line from words, each quoted as a single literal word.
    static std::string MergeWords(const std::vector<std::string>& words);

    bool IsInterpreterThread() const { return std::this_thread::get_id() == ownerThread; }
    size_t GetNumQueued();

    static nKernelServer* kernelServer;

protected:
    // Implementation hooks, called on the interpreter's thread only.
    virtual bool runLine(const std::string& line, std::string& result) = 0;
    virtual bool runWords(const std::vector<std::string>& words, std::string& result) = 0;
    virtual bool runFile(const std::string& path, std::string& result) = 0;
    virtual void serviceEvents() = 0;
    // Called after a failed line: logs, and aborts when fail-on-error is on.
    void reportError(const std::string& what, const std::string& message);
    void queueLine(const std::string& line);

    std::thread::id ownerThread;
    std::atomic<bool> failOnError{true};
    std::atomic<bool> quitRequested{false};
    std::atomic<int> exitCode{0};
    std::string lastResult;

private:
    std::mutex queueMutex;
    std::deque<std::string> queue;
};

bool n_scriptserver_init(nClass* cl, nKernelServer* ks);

#endif
