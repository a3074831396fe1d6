/*
 * Stores each user's password in a small scrambled file, reads it back, and converts the older
 * plain text form on the first need. getStoredPassword drives the rest: it reads, imports if that
 * fails, reads again, and shows an error box if there is still no password. The same key must be
 * used for writing and reading, as nothing in the file reveals a wrong one.
 */
#include "rollway/shared/passwordfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "dialog/ndialog.h"
#include "os/nsafefile.h"
#include "rollway/shared/userfolders.h"

namespace {

// read may deliver fewer bytes than asked or be interrupted by a signal, hence the loop. End of
// file before n bytes is a failure; n = 0 succeeds at once, which lets an empty password through.
bool readFully(int fd, char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = read(fd, buf + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += (size_t)r;
    }
    return true;
}

}  // namespace

bool readPasswordFile(const std::string& folder, std::string& password, uint8_t key) {
    password.clear();
    int fd = open(joinPath(folder, "colors").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char length = 0;
    std::string bytes;
    bool ok = readFully(fd, &length, 1);
    if (ok) {
        // Without the unsigned cast, a length of 200 would be -56 where char is signed, and resize
        // would get a huge size.
        bytes.resize((unsigned char)length);
        ok = readFully(fd, bytes.data(), bytes.size());
    }
    close(fd);
    if (!ok) return false;
    // XOR with the same key undoes itself: with key 0xA7, "a" (0x61) is stored as 0xC6 and comes
    // back as 0x61.
    for (char& c : bytes) c = (char)((unsigned char)c ^ key);
    password = std::move(bytes);
    return true;
}

bool writePasswordFile(const std::string& folder, const std::string& password, uint8_t key) {
    // The length has one byte; 256 would be stored as 0.
    if (password.size() > 255) return false;
    std::string data(1, (char)(unsigned char)password.size());
    for (char c : password) data += (char)((unsigned char)c ^ key);

    // Mode 0600 whatever the umask; the temporary file is created new,
    // never written through a link planted in its place.
    nReplaceOptions o;
    o.mode = 0600;
    o.exactMode = true;
    return nReplaceFile(joinPath(folder, "colors"), data, o).ok;
}

bool importPasswordFile(const std::string& folder, uint8_t key) {
    const std::string plain = joinPath(folder, "passwd.txt");
    std::ifstream in(plain);
    if (!in) return false;
    std::string tag, word;
    bool haveWord = static_cast<bool>(in >> tag) && tag == "<Password>" && static_cast<bool>(in >> word);
    in.close();
    // The plain file is removed only after "colors" is written, so a failed write does not lose
    // the password.
    if (haveWord && !writePasswordFile(folder, word, key)) return false;
    unlink(plain.c_str());
    return true;
}

bool getStoredPassword(const std::string& usersPrefix, const std::string& name, std::string& password, uint8_t key,
                       nDialog* owner) {
    // The name becomes part of a path, so it is checked before any file is touched.
    if (checkUserName(name) == UserNameCheck::Ok) {
        const std::string folder = usersPrefix + name;
        if (readPasswordFile(folder, password, key)) return true;
        // The import runs only when "colors" could not be read, so an old "passwd.txt" does not
        // replace a readable one. It also returns true when no word was found, so the second read
        // decides.
        if (importPasswordFile(folder, key) && readPasswordFile(folder, password, key)) return true;
    }
    password.clear();
    nMessageBox(owner, "ERROR:  Password file corrupted or missing for user \"" + name + "\".", "Login Error",
                nBoxIcon::Error);
    return false;
}
