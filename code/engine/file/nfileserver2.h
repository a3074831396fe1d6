#ifndef N_FILESERVER2_H
#define N_FILESERVER2_H
// nFileServer2 ("nfileserver2" at "/sys/servers/file2"): path assigns and
// directories.
//
// An assign maps a name to a folder: SetAssign("gui", "/opt/x/home/gui/")
// makes "gui:pointer.png" expand to "/opt/x/home/gui/pointer.png".  Assign
// values may themselves begin with an assign ("home:gui/").  Backslashes of
// Windows-era paths become slashes.  "/sys/servers/file" ("nfileserver")
// offers the same script commands on the same assigns.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/nroot.h"

class nFileServer2 : public nRoot {
public:
    nFileServer2();

    // Set or replace an assign (a trailing "/" is added when missing).
    void SetAssign(const char* name, const char* path);
    // The assign's value, or "" when unknown.
    std::string GetAssign(const char* name);
    // Expand assigns; relative paths stay relative.
    std::string ManglePath(const std::string& path);
    // Legacy form: expands into buf; returns buf, or null when the result
    // does not fit (nothing is truncated).
    const char* ManglePath(const char* path, char* buf, int bufSize);

    // Change the process's working directory (assigns expanded).  The script
    // interpreter is told as well, so "pwd" agrees afterwards.
    bool ChangeDir(const char* path);
    std::string GetCwd();

    bool FileExists(const char* path);
    bool DirectoryExists(const char* path);
    // Make a folder and its parents.
    bool MakePath(const char* path);
    // Names (not paths) in a folder, sorted byte-wise; "." and ".." left out.
    std::vector<std::string> ListFiles(const char* path);
    std::vector<std::string> ListDirectories(const char* path);

    // The standard assigns under a home folder: "home:" and, inside it,
    // "users:", "worlds:", "avatars:", "scripts:", "sounds:", "data:",
    // "gui:", "fonts:", "graphs:", "sndobj:", "meshes:", "textures:".
    void SetHomeAssigns(const std::string& home);

    // Called after every successful ChangeDir with the new directory (the
    // script server keeps its interpreter in step through this).
    static void SetChangeDirHook(std::function<void(const std::string&)> hook);

    static nKernelServer* kernelServer;

private:
    std::mutex mutex;
    std::map<std::string, std::string> assigns;
};

bool n_fileserver2_init(nClass* cl, nKernelServer* ks);
void* n_fileserver2_new();
bool n_fileserver_alias_init(nClass* cl, nKernelServer* ks);
void* n_fileserver_alias_new();

#endif
