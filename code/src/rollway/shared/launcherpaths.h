#ifndef RW_LAUNCHERPATHS_H
#define RW_LAUNCHERPATHS_H
// Where a launcher finds itself and its home folder.
//
// A launcher lives in the staged "bin/" folder; its home folder (the
// engine's "home:") is $HX_HOME when that is set, else "home" beside the
// program's folder ("<bin>/../home").

#include <string>

// The folder of the running program ("." when it cannot be told).
std::string launcherProgramFolder();
// $HX_HOME, else "<bin>/../home" when that is a folder, else "".
std::string launcherDefaultHome();
// The absolute form of a path (symbolic links resolved when it exists).
std::string launcherAbsolutePath(const std::string& path);

#endif
