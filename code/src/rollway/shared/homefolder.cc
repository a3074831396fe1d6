/*
 * Finds the home folder from a given path, the environment or the place of the running program, in
 * that order, and makes it absolute. launcherFindHome is the entry that ties the other steps
 * together and reports a failure.
 */
#include "rollway/shared/homefolder.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "rollway/shared/userfolders.h"

std::string launcherProgramFolder() {
    char buf[PATH_MAX];
    // readlink writes no terminator, so one byte is kept back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    std::string exe(buf);
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

std::string launcherDefaultHome() {
    const char* env = getenv("HX_HOME");
    // The variable's value is returned unchecked; launcherFindHome tests that it is a folder.
    if (env && *env) return env;
    std::string rel = launcherProgramFolder() + "/../home";
    return isDirectory(rel) ? rel : std::string();
}

std::string launcherAbsolutePath(const std::string& p) {
    char buf[PATH_MAX];
    // realpath fails for a path that does not exist. The fallback then works on the text alone,
    // turning "/a/bin/../home" into "/a/home" without resolving links.
    if (realpath(p.c_str(), buf)) return buf;
    std::error_code ec;
    std::filesystem::path a = std::filesystem::absolute(p, ec);
    return ec ? p : a.lexically_normal().string();
}

std::string launcherFindHome(const std::string& given, const char* program) {
    const std::string home = given.empty() ? launcherDefaultHome() : given;
    if (home.empty() || !isDirectory(home)) {
        fprintf(stderr, "%s: the home folder \"%s\" was not found (set HX_HOME)\n", program, home.c_str());
        return "";
    }
    return launcherAbsolutePath(home);
}
