#include "ewlauncher/ewsettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "kernel/ntypes.h"

namespace ewl {

const GlobalSettings::Default GlobalSettings::kDefaults[15] = {
    {"resolution", "1024x768"},
    {"gfx-server-type", "Direct3D"},
    {"bits-per-pixel", "32"},
    {"use-fullscreen", "true"},
    {"use-head-tracker", "true"},
    {"voip-enabled", "true"},
    {"P2P", ""},
    {"hub-address", "localhost:1127"},
    {"first-user", "a"},
    {"first-password", "a"},
    {"second-user", "b"},
    {"second-password", "b"},
    {"web-page", "https://velq.example/echowalk"},
    {"support-address", "support@velq.example"},
    {"signup-address", "accounts@velq.example"},
};

GlobalSettings::GlobalSettings(std::string fileName) { setFilename(std::move(fileName)); }

void GlobalSettings::saveNow() {
    if (!isModified()) return;
    // The file keeps the permission bits of the one it replaces: a new one
    // starts out as the owner's alone.
    const std::string& name = getFilename();
    if (!name.empty() && access(name.c_str(), F_OK) != 0 && errno == ENOENT) {
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) close(fd);
    }
    try {
        save();
    } catch (const FileException& e) {
        n_printf("Caught FileException: %s\n", e.message.c_str());
    }
}

void resetGlobalSettings(GlobalSettings& settings) {
    for (const GlobalSettings::Default& d : GlobalSettings::kDefaults) settings.setValue(d.key, d.value);
}

std::unique_ptr<GlobalSettings> openGlobalSettings(const std::string& fileName) {
    auto settings = std::make_unique<GlobalSettings>(fileName);
    loadOrReset(*settings, [&] { resetGlobalSettings(*settings); });
    // People edit this file by hand: a key left out takes its default (and
    // is written with it at the end), a key set empty stays empty.
    for (const GlobalSettings::Default& d : GlobalSettings::kDefaults)
        if (!settings->keyExists(d.key)) settings->setValue(d.key, d.value);
    return settings;
}

}  // namespace ewl
