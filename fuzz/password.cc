// The password file "colors" and its older plain form "passwd.txt", read
// the way a login reads them: "colors" first, else "passwd.txt" converted
// and "colors" read again.
//
// Input: the bytes of "colors", a line "--8<--", then "passwd.txt" (absent
// when there is no separator).
// Properties beside "no crash, no leak, no undefined behaviour":
//   - a converted password reads back as the word "passwd.txt" held;
//   - a password read, written and read again is the same.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "fuzzsupport.h"
#include "rollway/shared/passwordfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = hxfuzz::scratch();
    static const std::string colors = folder + "/colors";
    static const std::string plain = folder + "/passwd.txt";
    const uint8_t key = kDefaultPasswordKey;
    const std::string in(reinterpret_cast<const char*>(data), size);
    const size_t sep = in.find(hxfuzz::separator());
    hxfuzz::writeFile(colors, in.substr(0, sep));
    unlink(plain.c_str());
    if (sep != std::string::npos) hxfuzz::writeFile(plain, in.substr(sep + hxfuzz::separator().size()));

    std::string password;
    if (!readPasswordFile(folder, password, key)) {
        // What the conversion should find: "<Password>", then one word.
        std::string tag, word;
        {
            std::ifstream f(plain);
            if (!(f >> tag) || tag != "<Password>" || !(f >> word)) word.clear();
        }
        if (!importPasswordFile(folder, key)) return 0;
        if (!readPasswordFile(folder, password, key)) return 0;
        HXFUZZ_CHECK(password == word, "the converted password differs from the word in passwd.txt");
    }
    std::string again;
    HXFUZZ_CHECK(writePasswordFile(folder, password, key), "a password read cannot be written");
    HXFUZZ_CHECK(readPasswordFile(folder, again, key) && again == password, "a password changed on the way");
    return 0;
}
