// The settings file reader (PersistentSettings) and the typed views over it
// (global settings, a user's settings, the password key).
//
// Input: the bytes of a settings file.  Properties checked beside "no
// crash, no leak, no undefined behaviour":
//   - what load read, save writes and a second load reads back unchanged.

#include <cstdint>
#include <map>
#include <string>

#include "fuzzsupport.h"
#include "hxmisc/persistentsettings.h"
#include "rollway/shared/globalsettings.h"
#include "rollway/shared/usersettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (hxfuzz::quietLog(), true);
    (void)quiet;
    static const std::string file = hxfuzz::scratchFile("settings");
    hxfuzz::writeFile(file, data, size);

    GlobalSettings settings(file);
    try {
        settings.load();
    } catch (const FileException&) {
        return 0;
    }

    // The typed getters over whatever was read.
    settings.getResolutionWidth();
    settings.getResolutionHeight();
    settings.getUseFullscreen();
    uint8_t key = 0;
    settings.getPasswordKey(key);
    for (const auto& [k, v] : settings.getEntries()) UserSettings::toNumber(v);

    // Saved and read back: the same entries.  (A program that loaded the
    // file and changed one key writes every other entry as it was read.)
    PersistentSettings changed(settings);
    const std::string marker = "fuzz-marker";
    changed.setValue(marker, "1");
    std::map<std::string, std::string> expected = changed.getEntries();
    changed.save();
    PersistentSettings back(file);
    HXFUZZ_CHECK(back.getEntries() == expected, "an entry read from the file changed when the file was saved again");
    return 0;
}
