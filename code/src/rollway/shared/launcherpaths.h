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
// A launcher's home folder: given, else launcherDefaultHome(), as an
// absolute path; "" (with "<program>: the home folder ... was not found"
// on standard error) when that is no folder.
std::string launcherFindHome(const std::string& given, const char* program);
// Opens the dialog layer unless it is open already (ownLayer tells whether
// this call opened it, so that the caller closes it again); false, with
// "<program>: <why>" on standard error, when it cannot be opened.
bool launcherOpenDialogLayer(const char* program, bool& ownLayer);

#endif
