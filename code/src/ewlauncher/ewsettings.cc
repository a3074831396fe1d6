#include "ewlauncher/ewsettings.h"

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

GlobalSettings::GlobalSettings(std::string fileName) {
    setFilename(std::move(fileName));
    // Written for the owner alone whenever it holds a password, also a
    // file that someone made readable for all before.
    addSecretKey("first-password");
    addSecretKey("second-password");
}

void GlobalSettings::saveNow() {
    if (!isModified()) return;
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
