#ifndef RW_USERSETTINGS_H
#define RW_USERSETTINGS_H
// A Rollway user's own settings, the file "userSettings" in the user's
// folder: the typed view over PersistentSettings, bound to the file's full
// path (read and written there whatever the working directory is later),
// together with the user name.  A changed object writes the file when
// destroyed.
//
// Keys (texts; what a missing or empty value means is the session set-up's
// business):
//   gender          "male" or "female"
//   vehicle-color   one of the colour names
//   vehicle-type    an avatar folder's name
//   world           a world folder's name
//   axis-offset     feet, -1.0 to +1.0, written with "%f"
//   speed-scale     0.5 to 1.2, written with "%f"
// Numbers are written and read in the C locale whatever the program's
// locale is; a text that is not a number reads as 0 (as atof does).

#include <memory>
#include <string>

#include "hxmisc/persistentsettings.h"

class UserSettings : public PersistentSettings {
public:
    static constexpr double kDefaultSpeedScale = 1.0;
    static constexpr double kDefaultAxisOffset = -0.75;

    // Bound to fileName (a full path) for user; nothing is loaded.
    UserSettings(std::string fileName, std::string user);

    const std::string& getUser() const { return user; }

    std::string getGender() const { return getValue("gender"); }
    void setGender(const std::string& v) { setValue("gender", v); }
    std::string getVehicleColor() const { return getValue("vehicle-color"); }
    void setVehicleColor(const std::string& v) { setValue("vehicle-color", v); }
    std::string getVehicleType() const { return getValue("vehicle-type"); }
    void setVehicleType(const std::string& v) { setValue("vehicle-type", v); }
    std::string getWorld() const { return getValue("world"); }
    void setWorld(const std::string& v) { setValue("world", v); }
    double getAxisOffset() const { return toNumber(getValue("axis-offset")); }
    void setAxisOffset(double v) { setValue("axis-offset", formatNumber(v)); }
    double getSpeedScale() const { return toNumber(getValue("speed-scale")); }
    void setSpeedScale(double v) { setValue("speed-scale", formatNumber(v)); }

    // "%f" in the C locale ("1.000000", "-0.750000").
    static std::string formatNumber(double v);
    // Leading white space, an optional sign, then as many characters as
    // form a number; 0 when none do.
    static double toNumber(const std::string& text);

private:
    std::string user;
};

// The user's settings, loaded: the file "userSettings" in the user's folder
// (userFolderPath: the exact folder, else the one that differs only in
// case, so the guest typed as "Guest" uses "guest").  A file that does not
// exist or cannot be opened (FileException code 0) is logged as
// "User settings file did not exist or couldn't open: <message>" and gives
// an empty object; then, and whenever "speed-scale" or "axis-offset" is
// empty after loading, they are set to 1.0 and -0.75.  Any other
// FileException is passed on, and so is a user name that cannot be a
// folder (code 1, nothing read or written).
std::unique_ptr<UserSettings> openUserSettings(const std::string& usersDir, const std::string& user);

#endif
