#ifndef EWL_SETTINGS_H
#define EWL_SETTINGS_H
// Echowalk's launcher settings: "ew.cfg" (or the file named with "-c"), a
// settings file of key=value lines, through one getter and setter per key.
//
// Keys and defaults, in the order resetGlobalSettings writes them:
//   resolution        "1024x768"   width "x" height
//   gfx-server-type   "Direct3D"   "Direct3D" or "OpenGL"
//   bits-per-pixel    "32"
//   use-fullscreen    true
//   use-head-tracker  true         the student's head tracker
//   voip-enabled      true         voice chat with the partner
//   P2P               ""           when set: the address of the hub to log
//                                  in to directly ("host" or "host:port"),
//                                  without the user's login
//   hub-address       "localhost:1127"   the hub of a normal login
//   first-user, first-password     "a", "a"   the login fields' defaults of
//   second-user, second-password   "b", "b"   the first and the second copy
//                                             running on one machine
//   web-page          the page the logo opens
//   support-address   where users write when the server cannot be reached
//   signup-address    where users ask for an account
// The file holds passwords: every write of it (also of a file someone made
// readable for all) leaves it readable by its owner only (0600).

#include <memory>
#include <string>

#include "rollway/shared/displaysettings.h"

namespace ewl {

class GlobalSettings : public DisplaySettings {
public:
    struct Default {
        const char* key;
        const char* value;
    };
    static const Default kDefaults[15];

    // Bound to fileName (a full path); nothing is loaded.
    explicit GlobalSettings(std::string fileName);

    bool getUseHeadTracker() const { return getBool("use-head-tracker"); }
    void setUseHeadTracker(bool v) { setBool("use-head-tracker", v); }
    bool getVoipEnabled() const { return getBool("voip-enabled"); }
    void setVoipEnabled(bool v) { setBool("voip-enabled", v); }
    std::string getP2P() const { return getValue("P2P"); }
    void setP2P(const std::string& v) { setValue("P2P", v); }
    std::string getHubAddress() const { return getValue("hub-address"); }
    void setHubAddress(const std::string& v) { setValue("hub-address", v); }
    // The login fields' defaults of the first (1) or second (2) copy.
    std::string getDefaultUser(int instance) const { return getValue(instance == 1 ? "first-user" : "second-user"); }
    void setDefaultUser(int instance, const std::string& v) { setValue(instance == 1 ? "first-user" : "second-user", v); }
    std::string getDefaultPassword(int instance) const {
        return getValue(instance == 1 ? "first-password" : "second-password");
    }
    void setDefaultPassword(int instance, const std::string& v) {
        setValue(instance == 1 ? "first-password" : "second-password", v);
    }
    std::string getWebPage() const { return getValue("web-page"); }
    void setWebPage(const std::string& v) { setValue("web-page", v); }
    std::string getSupportAddress() const { return getValue("support-address"); }
    void setSupportAddress(const std::string& v) { setValue("support-address", v); }
    std::string getSignupAddress() const { return getValue("signup-address"); }
    void setSignupAddress(const std::string& v) { setValue("signup-address", v); }

    // Writes the file now when it changed (for its owner alone while it
    // holds a password).  Failures are logged.
    void saveNow();
};

// Sets every key to its default (the file is written later).
void resetGlobalSettings(GlobalSettings& settings);

// A new settings object bound to fileName and loaded.  A file that cannot
// be opened is logged as "Unable to load global settings file: <message>"
// and gives the defaults; any other FileException is passed on.  A key the
// file leaves out takes its default (a key set empty stays empty).
std::unique_ptr<GlobalSettings> openGlobalSettings(const std::string& fileName);

}  // namespace ewl

#endif
