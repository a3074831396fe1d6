#ifndef HX_FUZZSUPPORT_H
#define HX_FUZZSUPPORT_H
// Small helpers shared by the fuzz targets: a private scratch folder for
// the files a parser reads, the input cut into parts, a quiet engine log,
// and a check that stops the run when a property does not hold.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/ntypes.h"

namespace hxfuzz {

// A folder of this process's own, made on first use and removed at exit:
// in memory (/dev/shm) where there is one, since the saves flush their files
// to disk and a disk would slow a run a hundredfold; else in the temporary
// folder.
inline const std::string& scratch() {
    static const std::string dir = [] {
        std::filesystem::path base = access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm")
                                                                    : std::filesystem::temp_directory_path();
        std::string templ = (base / "hx-fuzz-XXXXXX").string();
        if (!mkdtemp(templ.data())) {
            perror("hxfuzz: mkdtemp");
            abort();
        }
        static std::string removeAtExit;
        removeAtExit = templ;
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return templ;
    }();
    return dir;
}

inline std::string scratchFile(const std::string& name) { return scratch() + "/" + name; }

// Writes bytes to a file, replacing it (aborts when that fails: the run's
// results would mean nothing).
inline void writeFile(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
        perror(path.c_str());
        abort();
    }
}
inline void writeFile(const std::string& path, const std::string& s) { writeFile(path, s.data(), s.size()); }

// The separator between the parts of an input made of several files: a
// line holding "--8<--".  Seeds stay readable; the fuzzer keeps it.
inline const std::string& separator() {
    static const std::string s = "\n--8<--\n";
    return s;
}

// The input cut at the separator into at most n parts (the last part keeps
// the rest, separators included); missing parts are empty.
inline std::vector<std::string> parts(const uint8_t* data, size_t size, size_t n) {
    std::string in(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> out;
    size_t pos = 0;
    while (out.size() + 1 < n) {
        size_t at = in.find(separator(), pos);
        if (at == std::string::npos) break;
        out.push_back(in.substr(pos, at - pos));
        pos = at + separator().size();
    }
    out.push_back(in.substr(pos));
    out.resize(n);
    return out;
}

// The engine's log stays quiet (warnings about bad input are expected).
inline void quietLog() { n_set_log_quiet(true); }

// A property of the parser that must hold: a failure prints the message
// and aborts, which the fuzzer reports as a crash with its input.
#define HXFUZZ_CHECK(cond, msg)                                                        \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            fprintf(stderr, "hxfuzz: %s:%d: %s: %s\n", __FILE__, __LINE__, #cond, msg); \
            abort();                                                                   \
        }                                                                              \
    } while (0)

}  // namespace hxfuzz

#endif
