/*
 * Opens a user's settings file and converts its numeric texts to and from doubles.
 * openUserSettings finds the folder, binds a UserSettings to the file in it, loads it and fills in
 * the two numbers when they are empty. formatNumber and toNumber use charconv, so the program's
 * locale does not change what is written or read.
 */
#include "rollway/shared/usersettings.h"

#include <charconv>
#include <utility>

#include "kernel/ntypes.h"
#include "rollway/shared/userfolders.h"

UserSettings::UserSettings(std::string fileName, std::string u) : user(std::move(u)) {
    setFilename(std::move(fileName));
}

std::string UserSettings::formatNumber(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, 6);
    if (ec != std::errc()) return "0.000000";
    std::string s(buf, end);
    // A tiny negative such as -0.0000001 rounds to "-0.000000"; zero gets one text, without the
    // sign.
    if (s == "-0.000000") s = "0.000000";
    return s;
}

double UserSettings::toNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // The sign is taken by hand because from_chars accepts no leading "+".
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    double v = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
    (void)end;
    if (ec == std::errc::invalid_argument) return 0.0;
    return negative ? -v : v;
}

std::unique_ptr<UserSettings> openUserSettings(const std::string& usersDir, const std::string& user) {
    std::string folder = userFolderPath(usersDir, user);
    if (folder.empty()) throw FileException(FileException::READ, "Not a valid user name: \"" + user + "\"");
    auto settings = std::make_unique<UserSettings>(joinPath(folder, "userSettings"), user);
    try {
        settings->load();
    } catch (const FileException& e) {
        if (e.code != FileException::OPEN) throw;
        n_printf("User settings file did not exist or couldn't open: %s\n", e.message.c_str());
    }
    if (settings->getValue("speed-scale").empty()) settings->setSpeedScale(UserSettings::kDefaultSpeedScale);
    if (settings->getValue("axis-offset").empty()) settings->setAxisOffset(UserSettings::kDefaultAxisOffset);
    return settings;
}
