#ifndef RW_DISPLAYSETTINGS_H
#define RW_DISPLAYSETTINGS_H
// The display keys that the launchers' settings files share (Rollway's
// "globalSettings", Echowalk's "ew.cfg"), over PersistentSettings:
//   resolution        width "x" height
//   gfx-server-type   "Direct3D" makes "nd3d8server", anything else "nglserver"
//   bits-per-pixel    colour depth (also the z-buffer's)
//   use-fullscreen    full screen
// A boolean reads true only when its value is exactly "true" and is written
// "true" or "false"; a missing key reads "".

#include <functional>
#include <string>

#include "hxmisc/persistentsettings.h"

class DisplaySettings : public PersistentSettings {
public:
    std::string getResolution() const { return getValue("resolution"); }
    void setResolution(const std::string& v) { setValue("resolution", v); }
    // The text before the first "x" / after it; the whole text for both
    // when there is no "x".
    std::string getResolutionWidth() const;
    std::string getResolutionHeight() const;
    // The graphics server's display mode for these settings, e.g.
    // "dev(0)-type(full)-w(1024)-h(768)-bpp(32)-zbuf(32)" (the z-buffer
    // takes the colour depth).
    std::string getDisplayMode() const;
    std::string getGfxServerType() const { return getValue("gfx-server-type"); }
    void setGfxServerType(const std::string& v) { setValue("gfx-server-type", v); }
    // The graphics server's class for the type.
    std::string getGfxServerClass() const { return getGfxServerType() == "Direct3D" ? "nd3d8server" : "nglserver"; }
    std::string getBitsPerPixel() const { return getValue("bits-per-pixel"); }
    void setBitsPerPixel(const std::string& v) { setValue("bits-per-pixel", v); }
    bool getUseFullscreen() const { return getBool("use-fullscreen"); }
    void setUseFullscreen(bool v) { setBool("use-fullscreen", v); }

protected:
    bool getBool(const char* key) const { return getValue(key) == "true"; }
    void setBool(const char* key, bool v) { setValue(key, v ? "true" : "false"); }
};

// Loads a launcher's settings file.  A file that does not exist or cannot
// be opened (FileException code 0) is logged as "Unable to load global
// settings file: <message>" and gives the defaults (reset); any other
// FileException is passed on.
void loadOrReset(PersistentSettings& settings, const std::function<void()>& reset);

#endif
