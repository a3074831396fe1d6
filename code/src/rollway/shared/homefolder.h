#ifndef RW_HOMEFOLDER_H
#define RW_HOMEFOLDER_H
// Where a program finds itself and its home folder: never from the working
// directory.  A program lives in the staged "bin/" folder; its home folder
// (the engine's "home:") is $HX_HOME when that is set, else "home" beside
// the program's folder ("<bin>/../home").  No engine is needed for this
// (the configuration program has none).

#include <string>

// The folder of the running program ("." when it cannot be told).
std::string launcherProgramFolder();
// $HX_HOME, else "<bin>/../home" when that is a folder, else "".
std::string launcherDefaultHome();
// The absolute form of a path (symbolic links resolved when it exists).
std::string launcherAbsolutePath(const std::string& path);
// A program's home folder: given, else launcherDefaultHome(), as an
// absolute path; "" (with "<program>: the home folder ... was not found"
// on standard error) when that is no folder.
std::string launcherFindHome(const std::string& given, const char* program);

#endif
