/*
 * Turns the stored resolution, colour depth and full-screen texts into the mode string for the
 * graphics server, and loads a settings file with a fallback to defaults. The texts are not
 * checked as numbers on the way.
 */
#include "rollway/shared/displaysettings.h"

#include "kernel/ntypes.h"

std::string DisplaySettings::getResolutionWidth() const {
    std::string r = getResolution();
    size_t x = r.find('x');
    return x == std::string::npos ? r : r.substr(0, x);
}

std::string DisplaySettings::getResolutionHeight() const {
    std::string r = getResolution();
    size_t x = r.find('x');
    return x == std::string::npos ? r : r.substr(x + 1);
}

std::string DisplaySettings::getDisplayMode() const {
    const std::string bits = getBitsPerPixel();
    std::string text = "dev(0)-";
    if (getUseFullscreen()) text += "type(full)-";
    text += "w(" + getResolutionWidth() + ")-h(" + getResolutionHeight() + ")-bpp(" + bits + ")-zbuf(" + bits + ")";
    return text;
}

void loadOrReset(PersistentSettings& settings, const std::function<void()>& reset) {
    try {
        settings.load();
    } catch (const FileException& e) {
        // Only a failed open leads to the defaults. Any other failure means a file is there, and
        // resetting would let the changed object overwrite it when destroyed.
        if (e.code != FileException::OPEN) throw;
        n_printf("Unable to load global settings file: %s\n", e.message.c_str());
        reset();
    }
}
