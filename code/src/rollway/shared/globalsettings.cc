/*
 * Holds the default settings, opens the settings file with them as fallback, and reads the key of
 * the password files. The key can be had from a loaded GlobalSettings or straight from a file, and
 * both ways go through parseKey, so they accept the same values. A bad key is refused rather than
 * replaced by the default, because passwords scrambled with another key would come back wrong.
 */
#include "rollway/shared/globalsettings.h"

#include <sys/stat.h>

#include <charconv>
#include <utility>

#include "kernel/ntypes.h"
#include "rollway/shared/passwordfile.h"

// The size is repeated in the class declaration, so a new key changes both. The booleans must be
// spelled exactly "true" to read as true.
const GlobalSettings::Default GlobalSettings::kDefaults[14] = {
    {"server-name", "localhost"},
    {"server-port", "3152"},
    {"resolution", "1024x768"},
    {"gfx-server-type", "Direct3D"},
    {"bits-per-pixel", "32"},
    {"use-fullscreen", "true"},
    {"state", ""},
    {"organization", ""},
    {"qen-data-id", ""},
    {"use-head-tracker", "false"},
    {"sound-enabled", "true"},
    {"voip-enabled", "false"},
    {"user-name", "guest"},
    {"drive-mode", "offline"},
};

GlobalSettings::GlobalSettings(std::string fileName) {
    setFilename(std::move(fileName));
    // A file that holds one of these is written for its owner alone.
    for (const char* key : {"ftp-password", "guest-password", "password-key"}) addSecretKey(key);
}

void GlobalSettings::reset() {
    for (const Default& d : kDefaults) setValue(d.key, d.value);
}

namespace {

bool parseKey(const std::string& text, uint8_t& key) {
    // A missing key reads as "", so absent and empty both end here.
    if (text.empty()) {
        key = kDefaultPasswordKey;
        return true;
    }
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // The end check refuses trailing text: "12a" stops at the "a", and "256" parses but is out of
    // range. key is left unchanged on a refusal.
    if (ec != std::errc() || end != text.data() + text.size() || value > 255) return false;
    key = (uint8_t)value;
    return true;
}

}  // namespace

bool GlobalSettings::getPasswordKey(uint8_t& key) const {
    if (parseKey(getValue("password-key"), key)) return true;
    n_warn_at("GlobalSettings", __LINE__, "\"password-key\" must be a number from 0 to 255");
    return false;
}

std::unique_ptr<GlobalSettings> openGlobalSettings(const std::string& fileName) {
    auto settings = std::make_unique<GlobalSettings>(fileName);
    loadOrReset(*settings, [&] { settings->reset(); });
    return settings;
}

bool readPasswordKey(const std::string& fileName, uint8_t& key, std::string* error) {
    // A plain PersistentSettings on which nothing is set stays unchanged, so its destruction does
    // not write the file.
    PersistentSettings file;
    file.setFilename(fileName);
    try {
        file.load();
    } catch (const FileException& e) {
        struct stat st;
        // OPEN covers both a missing file and one that cannot be opened. Only when stat finds
        // nothing does the default apply; an existing unreadable file may hold a different key, so
        // it is an error.
        if (e.code == FileException::OPEN && stat(fileName.c_str(), &st) != 0) {
            key = kDefaultPasswordKey;
            return true;
        }
        if (error) *error = e.message;
        return false;
    }
    if (parseKey(file.getValue("password-key"), key)) return true;
    if (error) *error = "\"password-key\" in " + fileName + " must be a number from 0 to 255";
    return false;
}
