#ifndef RW_GLOBALSETTINGS_H
#define RW_GLOBALSETTINGS_H
// The global settings file "globalSettings" of Rollway: the typed view over
// PersistentSettings that the main program, the configuration program and
// the research-world launcher share.
//
// The object is bound to the file's full path, so it is read and written
// in the same place whatever the working directory is later.  Values are
// texts; a boolean reads true only when its value is exactly "true" and is
// written "true" or "false"; a missing key reads "".  Like every
// PersistentSettings, a changed object writes the file when destroyed.
//
// Keys and defaults, in the order reset() sets them:
//   server-name       "localhost"
//   server-port       "3152"
//   resolution        "1024x768"     (width "x" height)
//   gfx-server-type   "Direct3D"     ("Direct3D" or "OpenGL")
//   bits-per-pixel    "32"
//   use-fullscreen    true
//   state             ""             (at most 2 upper-case characters)
//   organization      ""
//   qen-data-id       ""             (empty or 10 characters)
//   use-head-tracker  false
//   sound-enabled     true
//   voip-enabled      false
//   user-name         "guest"
//   drive-mode        "offline"      ("online" or "offline")
// One more key is read but never reset or written by default:
//   password-key      the scrambling key of the password files (decimal
//                     0 to 255); kDefaultPasswordKey when absent.
// Other keys in the file (the upload settings of the data server, ...) are
// kept as they are.  A file that holds "ftp-password", "guest-password" or
// "password-key" is written readable by its owner alone (0600).

#include <cstdint>
#include <memory>
#include <string>

#include "rollway/shared/displaysettings.h"

class GlobalSettings : public DisplaySettings {
public:
    struct Default {
        const char* key;
        const char* value;
    };
    // The fourteen keys with their defaults, in order.
    static const Default kDefaults[14];

    // Bound to fileName (a full path); nothing is loaded.
    explicit GlobalSettings(std::string fileName);

    // Sets the fourteen keys to their defaults (the file is written later,
    // when the object goes).  Other keys stay.
    void reset();

    std::string getServerName() const { return getValue("server-name"); }
    void setServerName(const std::string& v) { setValue("server-name", v); }
    std::string getServerPort() const { return getValue("server-port"); }
    void setServerPort(const std::string& v) { setValue("server-port", v); }
    std::string getState() const { return getValue("state"); }
    void setState(const std::string& v) { setValue("state", v); }
    std::string getOrganization() const { return getValue("organization"); }
    void setOrganization(const std::string& v) { setValue("organization", v); }
    std::string getQenDataId() const { return getValue("qen-data-id"); }
    void setQenDataId(const std::string& v) { setValue("qen-data-id", v); }
    bool getUseHeadTracker() const { return getBool("use-head-tracker"); }
    void setUseHeadTracker(bool v) { setBool("use-head-tracker", v); }
    bool getSoundEnabled() const { return getBool("sound-enabled"); }
    void setSoundEnabled(bool v) { setBool("sound-enabled", v); }
    bool getVoipEnabled() const { return getBool("voip-enabled"); }
    void setVoipEnabled(bool v) { setBool("voip-enabled", v); }
    std::string getUserName() const { return getValue("user-name"); }
    void setUserName(const std::string& v) { setValue("user-name", v); }
    std::string getDriveMode() const { return getValue("drive-mode"); }
    void setDriveMode(const std::string& v) { setValue("drive-mode", v); }

    // The password files' key: kDefaultPasswordKey when "password-key" is
    // absent or empty, its value when that is a decimal number 0 to 255.
    // Any other value is refused: false, with a warning (no password file
    // may be read or written with a key that is not the one meant).
    bool getPasswordKey(uint8_t& key) const;
    void setPasswordKey(uint8_t key) { setValue("password-key", std::to_string(key)); }
};

// A new GlobalSettings bound to fileName and loaded.  A file that does not
// exist or cannot be opened (FileException code 0) is logged as
// "Unable to load global settings file: <message>" and gives the defaults
// (reset); any other FileException is passed on.
std::unique_ptr<GlobalSettings> openGlobalSettings(const std::string& fileName);

// The password key stored in the global settings file fileName, read
// without keeping (or ever writing) the file: the default when the file or
// the key is missing.  False (with the reason in *error) when the file
// cannot be read or the value is not a key.
bool readPasswordKey(const std::string& fileName, uint8_t& key, std::string* error = nullptr);

#endif
