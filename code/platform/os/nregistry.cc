// The small registry look-up table used to find the program that opens web
// pages.
#include "os/nos.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

// Keeps an in-memory map from a root and a key name to one string, shared by the whole process.
// Each public call locks the mutex, directly or through nRegGetValue, and fill adds the defaults
// on first use. Changes last until nRegReset or the end of the process.
struct Table {
    std::mutex mutex;
    bool filled = false;
    std::map<std::pair<nRegRoot, std::string>, std::string> keys;
};

Table& table() {
    static Table* t = new Table;  // never destroyed: usable during static teardown
    return *t;
}

std::string keyName(const std::string& subkey) {
    std::string k = subkey;
    for (char& c : k) {
        // Only ASCII letters are folded, whatever the locale; "HTMLFile" and "htmlfile" are one
        // key.
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    }
    return k;
}

// Called with the mutex held.
void fill(Table& t) {
    if (t.filled) return;
    // Set even when no opener is found, so PATH is not searched again until nRegReset.
    t.filled = true;
    t.keys.clear();
    // These names bypass keyName and must be written in lower case.
    t.keys[{nRegRoot::ClassesRoot, ".htm"}] = "htmlfile";
    std::string opener = nFindProgram("xdg-open");
    if (!opener.empty()) t.keys[{nRegRoot::ClassesRoot, "htmlfile\\shell\\open\\command"}] = "\"" + opener + "\" \"%1\"";
}

}  // namespace

long nRegOpenKey(nRegRoot root, const std::string& subkey) {
    return nRegGetValue(root, subkey) ? N_REG_OK : N_REG_NOT_FOUND;
}

std::optional<std::string> nRegGetValue(nRegRoot root, const std::string& subkey) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    fill(t);
    auto it = t.keys.find({root, keyName(subkey)});
    if (it == t.keys.end()) return std::nullopt;
    return it->second;
}

void nRegSetValue(nRegRoot root, const std::string& subkey, const std::string& value) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Filling first matters: a later first fill would clear the value set here.
    fill(t);
    t.keys[{root, keyName(subkey)}] = value;
}

bool nRegRemoveKey(nRegRoot root, const std::string& subkey) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    fill(t);
    return t.keys.erase({root, keyName(subkey)}) > 0;
}

void nRegReset() {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.filled = false;
    fill(t);
}
