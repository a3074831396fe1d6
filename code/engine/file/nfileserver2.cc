/*
 * Turns named folder prefixes into real paths and builds the working-directory, existence,
 * folder-making and listing calls on top of that, for C++ callers and for scripts. A call that
 * takes a path to the disk passes it through ManglePath first, so engine code and scripts agree on
 * names. The assign table is guarded by one mutex, which is held for table access and not across
 * file system calls. Script commands find their server through target(), which for the alias class
 * depends on the pointer stored by n_fileserver2_init.
 */
#include "file/nfileserver2.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"

nKernelServer* nFileServer2::kernelServer = nullptr;

namespace {
// The function-local static is built on first use, so the hook can be set before any server object
// exists.
std::function<void(const std::string&)>& changeDirHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}
}  // namespace

nFileServer2::nFileServer2() {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof(buf))) {
        std::string cwd = buf;
        // "/opt/x" becomes "/opt/x/", while the root "/" stays as it is. If getcwd fails, "home"
        // is left unset and "home:a" passes through ManglePath unexpanded.
        if (cwd.empty() || cwd.back() != '/') cwd += "/";
        assigns["home"] = cwd;
    }
}

// There is one hook for the whole process: a new one replaces the old, and an empty function turns
// the call in ChangeDir off.
void nFileServer2::SetChangeDirHook(std::function<void(const std::string&)> hook) { changeDirHook() = std::move(hook); }

void nFileServer2::SetAssign(const char* name, const char* path) {
    if (!name || !*name || !path) return;
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    // A value ending in ':' is itself an assign prefix and must stay bare. An empty value stays
    // empty too, so its prefix simply vanishes on expansion.
    if (!p.empty() && p.back() != '/' && p.back() != ':') p += "/";
    std::lock_guard<std::mutex> l(mutex);
    assigns[name] = p;
}

// The sub-assigns are stored unexpanded, such as "home:gui/", so setting "home" again later moves
// them all. The mutex must not be held here, because each SetAssign locks it and std::mutex is not
// recursive.
void nFileServer2::SetHomeAssigns(const std::string& home) {
    SetAssign("home", home.c_str());
    static const char* const sub[] = {"users", "worlds", "avatars", "scripts", "sounds", "data",
                                      "gui",   "fonts",  "graphs",  "sndobj",  "meshes", "textures"};
    for (const char* s : sub) SetAssign(s, (std::string("home:") + s + "/").c_str());
}

std::string nFileServer2::GetAssign(const char* name) {
    if (!name) return std::string();
    std::lock_guard<std::mutex> l(mutex);
    auto it = assigns.find(name);
    return it == assigns.end() ? std::string() : it->second;
}

std::string nFileServer2::ManglePath(const std::string& path) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    // Held for the whole loop, so a chain of assigns is resolved against one state of the table.
    // For example "gui:a.png" becomes "home:gui/a.png" on the first pass and
    // "/opt/x/home/gui/a.png" on the second.
    std::lock_guard<std::mutex> l(mutex);
    // Expand a leading "name:" while it names an assign; bounded so that a
    // cycle of assigns cannot loop.
    for (int depth = 0; depth < 16; ++depth) {
        size_t colon = p.find(':');
        if (colon == std::string::npos || colon == 0) break;
        // A slash before the colon means the colon belongs to a later path part, as in "./a:b".
        // With no slash at all, find gives npos, which is larger than any colon position.
        if (p.find('/') < colon) break;
        auto it = assigns.find(p.substr(0, colon));
        // An unknown name is not an error: "foo:bar" comes back as it is.
        if (it == assigns.end()) break;
        std::string rest = p.substr(colon + 1);
        std::string base = it->second;
        // "a:" + "/x" must not become "a://x".
        if (!base.empty() && base.back() == '/' && !rest.empty() && rest[0] == '/') rest.erase(0, 1);
        p = base + rest;
    }
    return p;
}

const char* nFileServer2::ManglePath(const char* path, char* buf, int bufSize) {
    if (!path || !buf || bufSize <= 0) return nullptr;
    std::string m = ManglePath(std::string(path));
    // The terminating zero counts as well, so a result of 10 characters needs a bufSize of at
    // least 11. On failure buf is not written.
    if (m.size() + 1 > (size_t)bufSize) return nullptr;
    memcpy(buf, m.c_str(), m.size() + 1);
    return buf;
}

bool nFileServer2::ChangeDir(const char* path) {
    if (!path) return false;
    std::string p = ManglePath(std::string(path));
    if (chdir(p.c_str()) != 0) return false;
    // The hook gets the directory as the system reports it, so it is absolute even when path was
    // relative. The mutex is not held at this point, so the hook may call back into the server.
    std::string now = GetCwd();
    if (changeDirHook()) changeDirHook()(now);
    return true;
}

std::string nFileServer2::GetCwd() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof(buf))) return std::string();
    return buf;
}

bool nFileServer2::FileExists(const char* path) {
    if (!path) return false;
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts as a file.
    return stat(ManglePath(std::string(path)).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool nFileServer2::DirectoryExists(const char* path) {
    if (!path) return false;
    struct stat st;
    return stat(ManglePath(std::string(path)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool nFileServer2::MakePath(const char* path) {
    if (!path) return false;
    std::string p = ManglePath(std::string(path));
    if (p.empty()) return false;
    // Starting at 1 skips a leading slash, which would otherwise give an empty first part. "/a/b"
    // makes "/a" at i = 2 and "/a/b" at i = 4.
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/') {
            std::string part = p.substr(0, i);
            // EEXIST is also reported when a plain file has that name, which is why the result is
            // checked as a directory at the end.
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    }
    return DirectoryExists(p.c_str());
}

static std::vector<std::string> listDir(const std::string& dir, bool wantDirs) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    // A folder that cannot be opened gives the same empty list as a folder with nothing in it.
    if (!d) return names;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st;
        std::string full = dir + "/" + n;
        // Entries are sorted into files and folders by what a link points to; dangling links and
        // entries removed meanwhile are skipped.
        if (stat(full.c_str(), &st) != 0) continue;
        if (wantDirs ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> nFileServer2::ListFiles(const char* path) {
    return listDir(ManglePath(std::string(path ? path : ".")), false);
}

std::vector<std::string> nFileServer2::ListDirectories(const char* path) {
    return listDir(ManglePath(std::string(path ? path : ".")), true);
}

// ---------------------------------------------------------------------------
// Script commands, shared by "nfileserver2" and its alias "nfileserver".

namespace {

// An alias object has no nFileServer2 part, so its commands go to the kernel server's file server.
// The result can be null, and each command checks for that.
nFileServer2* target(void* o) {
    nRoot* r = static_cast<nRoot*>(o);
    if (r->IsA("nfileserver2")) return static_cast<nFileServer2*>(r);
    return nFileServer2::kernelServer ? nFileServer2::kernelServer->GetFileServer() : nullptr;
}

std::string joinList(const std::vector<std::string>& v) {
    std::string s;
    for (auto& x : v) {
        if (!s.empty()) s += " ";
        s += x;
    }
    return s;
}

void n_setassign(void* o, nCmd* c) {
    // Arguments are read in separate statements because the order of evaluation inside one call's
    // argument list is not fixed.
    const char* n = c->In()->GetS();
    const char* p = c->In()->GetS();
    if (auto fs = target(o)) fs->SetAssign(n, p);
}
void n_getassign(void* o, nCmd* c) {
    const char* n = c->In()->GetS();
    auto fs = target(o);
    // A result is set even without a server, so the declared string output is always filled.
    c->Out()->SetS(fs ? fs->GetAssign(n) : std::string());
}
void n_manglepath(void* o, nCmd* c) {
    const char* p = c->In()->GetS();
    auto fs = target(o);
    c->Out()->SetS(fs ? fs->ManglePath(std::string(p)) : std::string(p));
}
void n_changedir(void* o, nCmd* c) {
    const char* p = c->In()->GetS();
    auto fs = target(o);
    c->Out()->SetB(fs && fs->ChangeDir(p));
}
void n_getcwd(void* o, nCmd* c) {
    auto fs = target(o);
    c->Out()->SetS(fs ? fs->GetCwd() : std::string());
}
void n_fileexists(void* o, nCmd* c) {
    const char* p = c->In()->GetS();
    auto fs = target(o);
    c->Out()->SetB(fs && fs->FileExists(p));
}
void n_direxists(void* o, nCmd* c) {
    const char* p = c->In()->GetS();
    auto fs = target(o);
    c->Out()->SetB(fs && fs->DirectoryExists(p));
}
void n_makepath(void* o, nCmd* c) {
    const char* p = c->In()->GetS();
    auto fs = target(o);
    c->Out()->SetB(fs && fs->MakePath(p));
}
void n_listfiles(void* o, nCmd* c) {
    const char* p = c->In()->GetS();
    auto fs = target(o);
    c->Out()->SetS(fs ? joinList(fs->ListFiles(p)) : std::string());
}
void n_listdirs(void* o, nCmd* c) {
    const char* p = c->In()->GetS();
    auto fs = target(o);
    c->Out()->SetS(fs ? joinList(fs->ListDirectories(p)) : std::string());
}

// Both classes register through here, which keeps their commands the same. A command name spells
// its results, name and arguments: "s_getassign_s" returns a string and takes one, and the handler
// must read and set values to match.
void addFileCmds(nClass* cl) {
    cl->BeginCmds();
    cl->AddCmd("v_setassign_ss", N_FOURCC('S', 'A', 'S', 'G'), n_setassign);
    cl->AddCmd("s_getassign_s", N_FOURCC('G', 'A', 'S', 'G'), n_getassign);
    cl->AddCmd("s_manglepath_s", N_FOURCC('M', 'N', 'G', 'P'), n_manglepath);
    cl->AddCmd("b_changedir_s", N_FOURCC('C', 'H', 'D', 'R'), n_changedir);
    cl->AddCmd("s_getcwd_v", N_FOURCC('G', 'C', 'W', 'D'), n_getcwd);
    cl->AddCmd("b_fileexists_s", N_FOURCC('F', 'E', 'X', 'S'), n_fileexists);
    cl->AddCmd("b_direxists_s", N_FOURCC('D', 'E', 'X', 'S'), n_direxists);
    cl->AddCmd("b_makepath_s", N_FOURCC('M', 'K', 'P', 'T'), n_makepath);
    cl->AddCmd("s_listfiles_s", N_FOURCC('L', 'S', 'F', 'L'), n_listfiles);
    cl->AddCmd("s_listdirs_s", N_FOURCC('L', 'S', 'D', 'R'), n_listdirs);
    cl->EndCmds();
}

class nFileServerAlias : public nRoot {};

}  // namespace

bool n_fileserver2_init(nClass* cl, nKernelServer* ks) {
    // target() reads this pointer when it serves the alias class.
    nFileServer2::kernelServer = ks;
    ks->AddClass("nroot", cl);
    addFileCmds(cl);
    return true;
}
void* n_fileserver2_new() { return n_new_object<nFileServer2>(); }

bool n_fileserver_alias_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nroot", cl);
    addFileCmds(cl);
    return true;
}
void* n_fileserver_alias_new() { return n_new_object<nFileServerAlias>(); }
