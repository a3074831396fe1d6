/*
 * Keeps settings as a map in memory and turns it to and from escaped key=value lines. Reading cuts
 * each line at its separator and then unescapes the two halves; saving escapes both halves and
 * then joins them, so a "=" or backslash inside a key or value is not taken for syntax. setValue
 * changes only the map and raises the modified flag; save() and the destructor do nothing while
 * that flag is down. Failures leave as FileException, except from the destructor, which logs them.
 */
#include "hxmisc/persistentsettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kernel/ntypes.h"
#include "os/nsafefile.h"

namespace {

void warn(int line, const char* msg) { n_warn_at("PersistentSettings", line, msg); }

// Position of the key/value separator in a raw line, or npos.
size_t findSeparator(const std::string& line) {
    // Scans the still escaped text and steps over a pair as one unit. In a\=b=c the pair at 1
    // hides the first "=", so 4 is returned; in k\\=v the pair at 1 is a backslash, so the "=" at
    // 3 separates.
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '=')) {
            i += 2;
        } else if (line[i] == '=' && i > 0) {
            return i;
        } else {
            ++i;
        }
    }
    return std::string::npos;
}

}  // namespace

FileException::FileException(int c, std::string m) : code(c), message(std::move(m)) {}

PersistentSettings::PersistentSettings() = default;

// When load() throws, the object was never fully built, so the destructor does not run and nothing
// is saved.
PersistentSettings::PersistentSettings(std::string name) : fileName(std::move(name)) { load(); }

PersistentSettings::~PersistentSettings() {
    if (!modified) return;
    // An exception leaving a destructor would end the program.
    try {
        save();
    } catch (const FileException& e) {
        n_printf("Caught FileException in destructor: %s\n", e.message.c_str());
    }
}

void PersistentSettings::setFilename(std::string name) {
    if (fileName.empty()) fileName = std::move(name);
}

std::string PersistentSettings::getValue(const std::string& key) const {
    auto it = entries.find(key);
    return it == entries.end() ? std::string() : it->second;
}

bool PersistentSettings::keyExists(const std::string& key) const { return entries.count(key) > 0; }

void PersistentSettings::addSecretKey(const std::string& key) {
    if (std::find(secretKeys.begin(), secretKeys.end(), key) == secretKeys.end()) secretKeys.push_back(key);
}

bool PersistentSettings::holdsSecret() const {
    // An absent key and one stored with an empty value look the same here: neither counts as a
    // secret.
    for (const std::string& k : secretKeys)
        if (!getValue(k).empty()) return true;
    return false;
}

bool PersistentSettings::setValue(const std::string& key, const std::string& value) {
    // The first rule that applies gives the message. "=" and backslashes pass, since escaping
    // carries them.
    const char* problem = nullptr;
    if (key.empty())
        problem = "Refusing to set a value with an empty key";
    else if (key[0] == '#')
        problem = "Refusing to set a key beginning with '#'";
    else if (key.find_first_of("\r\n") != std::string::npos)
        problem = "Refusing to set a key holding a line break";
    else if (value.find_first_of("\r\n") != std::string::npos)
        problem = "Refusing to set a value holding a line break";
    if (problem) {
        warn(__LINE__, problem);
        return false;
    }
    entries[key] = value;
    modified = true;
    return true;
}

void PersistentSettings::escapeString(std::string& text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so an added backslash is not escaped again: \= becomes \\\= on
    // disk.
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '=')
            out += "\\=";
        else
            out += c;
    }
    text.swap(out);
}

void PersistentSettings::unescapeString(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Stepping onto the second character drops the first one of the pair. A backslash at the
        // end of the text has no partner and is copied.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '=')) ++i;
        out += text[i];
    }
    text.swap(out);
}

void PersistentSettings::load() {
    struct stat st;
    if (fileName.empty() || stat(fileName.c_str(), &st) != 0)
        throw FileException(FileException::OPEN, "Unable to open file (" + fileName + "): File does not exist");
    FILE* f = fopen(fileName.c_str(), "rb");
    if (!f) throw FileException(FileException::OPEN, "Unable to open file (" + fileName + ")");

    char* buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    // getline returns -1 at the end of the file and on an error alike, so ferror decides after the
    // loop.
    while ((n = getline(&buf, &cap, f)) >= 0) {
        std::string line(buf, (size_t)n);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '#') continue;
        size_t sep = findSeparator(line);
        if (sep == std::string::npos) {
            warn(__LINE__, "Invalid line found in file, no '=' found");
            continue;
        }
        std::string key = line.substr(0, sep);
        std::string value = line.substr(sep + 1);
        // Unescaping before the cut would turn a\=b=c into a=b=c and split it after the first a.
        unescapeString(key);
        unescapeString(value);
        entries[key] = value;
    }
    free(buf);
    // ferror needs the stream still open. Both throws wait until buffer and stream are released,
    // so neither leaks them.
    bool readError = ferror(f) != 0;
    bool closeError = fclose(f) != 0;
    if (readError) throw FileException(FileException::READ, "Error reading file (" + fileName + ")");
    if (closeError) throw FileException(FileException::WRITE, "Error closing file (" + fileName + ")");
}

void PersistentSettings::save() {
    if (!modified) return;
    modified = false;
    if (fileName.empty()) throw FileException(FileException::OPEN, "Unable to open file () for writing: no file name");

    std::string content;
    for (const auto& [k, v] : entries) {
        // Copies, because escaping works in place and the map must keep the plain text.
        std::string key = k, value = v;
        escapeString(key);
        escapeString(value);
        content += key;
        content += '=';
        content += value;
        content += '\n';
    }
    // The new file keeps the permission bits of the one it replaces (one
    // that holds a secret is the owner's alone); the temporary file is
    // created new, never written through a link.  A failed rename leaves
    // the complete new content in "<name>.tmp".
    nReplaceOptions replace;
    replace.keepTempOnRenameFailure = true;
    if (holdsSecret()) {
        replace.mode = 0600;
        replace.exactMode = true;
    }
    nReplaceResult r = nReplaceFile(fileName, content, replace);
    const std::string& tmpName = r.tempName;
    // The stage that failed picks the code; writing and closing share WRITE.
    switch (r.stage) {
    case nReplaceStage::None: break;
    case nReplaceStage::Open:
        throw FileException(FileException::OPEN, "Unable to open file (" + tmpName + ") for writing");
    case nReplaceStage::Write: throw FileException(FileException::WRITE, "Error writing file (" + tmpName + ")");
    case nReplaceStage::Close: throw FileException(FileException::WRITE, "Error closing file (" + tmpName + ")");
    case nReplaceStage::Rename:
        throw FileException(FileException::RENAME, "Error renaming temporary file (" + tmpName + " -> " + fileName +
                                                        "): " + strerror(r.error));
    }
}
