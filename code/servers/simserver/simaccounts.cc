/*
 * Keeps accounts as a map from name to password hash, mirrored in a text file. load() fills the
 * map, check() hashes a given password again to compare it, and add() changes the map and rewrites
 * the whole file through save(). The slow hash() needs no object, so a caller can run canCreate(),
 * hash elsewhere and then call add(), which tests the name again because it may have been taken
 * meanwhile.
 */
#include "simaccounts.h"

#include <crypt.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

bool hasControl(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// Compares without an early end, so the time does not tell how much matched.
bool sameText(const std::string& a, const std::string& b) {
    // A difference in length is noted first, and the common part is still compared.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) diff |= (unsigned char)(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

bool simAccounts::isUsableName(const std::string& n) {
    return !n.empty() && n.size() <= 119 && n[0] != '.' && n.find('/') == std::string::npos &&
           n.find('\\') == std::string::npos && !hasControl(n);
}

bool simAccounts::isUsablePassword(const std::string& p) { return !p.empty() && p.size() <= 128 && !hasControl(p); }

std::string simAccounts::hash(const std::string& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // The system's preferred method and cost, with salt from the kernel.
    if (!crypt_gensalt_rn(nullptr, 0, nullptr, 0, salt, sizeof(salt))) return "";
    struct crypt_data data;
    memset(&data, 0, sizeof(data));
    const char* h = crypt_r(password.c_str(), salt, &data);
    // crypt_r() may report failure with a text starting with "*" instead of a null pointer; such a
    // text must never be stored as a hash.
    if (!h || h[0] == '*') return "";
    return h;
}

bool simAccounts::verify(const std::string& password, const std::string& stored) {
    if (stored.empty() || stored[0] == '*') return false;
    struct crypt_data data;
    memset(&data, 0, sizeof(data));
    // The stored hash serves as the setting: it carries the method, cost and salt, so the right
    // password gives the same text again.
    const char* h = crypt_r(password.c_str(), stored.c_str(), &data);
    return h && h[0] != '*' && sameText(h, stored);
}

bool simAccounts::load(const std::string& file, std::string& why) {
    fileName = file;
    hashes.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // Only a file that does not exist counts as an empty store; one that exists but cannot be
        // opened is an error, or the next save() would replace it with few accounts.
        if (access(file.c_str(), F_OK) != 0 && errno == ENOENT) return true;
        why = "cannot read " + file;
        return false;
    }
    // Lines gather in a separate map, so a bad one leaves hashes empty and not half filled.
    std::map<std::string, std::string> read;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        const size_t tab = line.find('\t');
        const std::string name = line.substr(0, tab);
        const std::string h = tab == std::string::npos ? "" : line.substr(tab + 1);
        // A second tab on the line ends up in h, where hasControl() refuses it. A repeated name is
        // refused too.
        if (tab == std::string::npos || !isUsableName(name) || h.empty() || hasControl(h) || read.count(name)) {
            why = file + ": bad account on line " + std::to_string(number);
            return false;
        }
        read[name] = h;
    }
    hashes.swap(read);
    return true;
}

bool simAccounts::check(const std::string& name, const std::string& password) const {
    auto it = hashes.find(name);
    return it != hashes.end() && verify(password, it->second);
}

std::string simAccounts::hashOf(const std::string& name) const {
    auto it = hashes.find(name);
    return it == hashes.end() ? std::string() : it->second;
}

bool simAccounts::canCreate(const std::string& name, const std::string& password, std::string& why) const {
    if (!isNewName(name, why)) return false;
    if (!isUsablePassword(password)) {
        why = "unusable password";
        return false;
    }
    return true;
}

bool simAccounts::isNewName(const std::string& name, std::string& why) const {
    why = !isUsableName(name) ? "unusable name" : exists(name) ? "name taken" : "";
    return why.empty();
}

bool simAccounts::add(const std::string& name, const std::string& h, std::string& why) {
    if (!isNewName(name, why)) return false;
    // hash() returns "" on failure, which is caught here. A tab or line feed in the hash would
    // break the file's line format.
    if (h.empty() || hasControl(h)) {
        why = "cannot hash the password";
        return false;
    }
    hashes[name] = h;
    // The map must match the file, so an account that could not be saved is taken out again.
    if (!save(why)) {
        hashes.erase(name);
        return false;
    }
    return true;
}

bool simAccounts::create(const std::string& name, const std::string& password, std::string& why) {
    return canCreate(name, password, why) && add(name, hash(password), why);
}

bool simAccounts::save(std::string& why) const {
    // Without a load() there is no file name, and the accounts live in memory only.
    if (fileName.empty()) return true;
    const std::string tmp = fileName + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = "cannot write " + tmp + ": " + strerror(errno);
        return false;
    }
    std::string all;
    for (const auto& [n, h] : hashes) all += n + "\t" + h + "\n";
    bool ok = true;
    // write() may take only part of the text; at moves on by what was written.
    for (size_t at = 0; ok && at < all.size();) {
        ssize_t w = write(fd, all.data() + at, all.size() - at);
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        if (ok) at += (size_t)w;
    }
    // The data must reach the disk before the rename, or a crash could leave an incomplete file
    // under the real name.
    ok = ok && fsync(fd) == 0;
    // close() stands first so that it runs even after an earlier failure.
    ok = (close(fd) == 0) && ok;
    if (!ok || rename(tmp.c_str(), fileName.c_str()) != 0) {
        why = "cannot write " + fileName + ": " + strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}
