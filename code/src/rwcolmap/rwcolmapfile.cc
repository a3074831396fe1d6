// The collision map's files and pictures (see rwcolmapfile.h).

#include "rwcolmapfile.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "os/nsafefile.h"

namespace {

// Runs a block with the C locale for this thread only.
class CLocale {
public:
    CLocale() {
        // Created once, on first use, and kept for the life of the process, so later blocks and
        // other threads share it without a new allocation.
        static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
        // If newlocale failed, old stays zero, the block runs in the caller's locale and the
        // destructor restores nothing.
        if (c) old = uselocale(c);
    }
    ~CLocale() {
        if (old) uselocale(old);
    }
    // A copy would restore the old locale a second time, perhaps in the middle of another block.
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;

private:
    locale_t old = (locale_t)0;
};

// Looks at the byte stored first for the value 1: it is 1 on a little-endian host and 0 on a
// big-endian one.
bool littleEndianHost() {
    const uint16_t one = 1;
    unsigned char b;
    memcpy(&b, &one, 1);
    return b == 1;
}

// Write data to path through a temporary file of its own in the same
// folder and a rename (several writers may save one map at once).
bool writeReplacing(const std::string& path, const void* data, size_t size, std::string* error) {
    nReplaceOptions o;
    o.uniqueTemp = true;
    o.keepMode = false;
    nReplaceResult r = nReplaceFile(path, data, size, o);
    // The message is set only on failure, and callers may pass null when they don't want it.
    if (!r && error) *error = r.message();
    return r.ok;
}

}  // namespace

// Returns the first fault found, or an empty string for a usable header. isValid, numCells, the
// header reader and rwPictureHeader all rely on this one set of checks.
std::string rwColMapHeader::problem() const {
    // Formats in the C locale so that messages show a decimal point whatever the user's locale.
    auto number = [](float v) {
        CLocale c;
        char buf[64];
        snprintf(buf, sizeof(buf), "%g", (double)v);
        return std::string(buf);
    };
    const std::string size = std::to_string(w) + " x " + std::to_string(h) + " cells";
    if (w <= 0 || h <= 0) return "no cells (" + size + ")";
    // Code elsewhere counts in quarter cells, as in 4 * hdr.w, so each side must stay small enough
    // for that product to fit an int.
    if (w > INT_MAX / 4 || h > INT_MAX / 4) return "too many cells (" + size + ")";
    // Multiplied in 64 bits because two sides that pass the check above can still overflow
    // together: 50000 x 50000 gives 2,500,000,000, above the int limit of 2,147,483,647.
    if ((int64_t)w * (int64_t)h > (int64_t)INT_MAX) return "too many cells (" + size + ")";
    if (!std::isfinite(xmin) || !std::isfinite(xmax) || !std::isfinite(zmin) || !std::isfinite(zmax))
        return "the extent is not finite";
    // A reversed extent would mirror the map against its picture.
    if (!(xmin < xmax)) return "XMIN " + number(xmin) + " is not below XMAX " + number(xmax);
    if (!(zmin < zmax)) return "ZMIN " + number(zmin) + " is not below ZMAX " + number(zmax);
    // The cell sizes must be finite too (extents near the float limits).
    if (!std::isfinite(xmax - xmin) || !std::isfinite(zmax - zmin)) return "the extent is too large";
    return "";
}

bool rwColMapHeader::isValid() const { return problem().empty(); }

// An invalid header counts as zero cells, for which rwAllocCells returns null.
size_t rwColMapHeader::numCells() const { return isValid() ? (size_t)w * (size_t)h : 0; }

std::string rwColMapHeader::format() const {
    CLocale c;
    char buf[256];
    // The order matches the fscanf in rwReadColMapHeader. The buffer holds the longest case: a
    // float takes up to 47 characters with %f and an int 11, so four floats, two ints and five
    // spaces make 215.
    snprintf(buf, sizeof(buf), "%i %i %f %f %f %f", w, h, (double)xmin, (double)xmax, (double)zmin, (double)zmax);
    return buf;
}

// Null means either zero cells or failed memory. The cells start at zero, which rwReadColMap needs
// when the file is shorter than the map.
rwCellArray rwAllocCells(size_t numCells) {
    if (numCells == 0) return rwCellArray(nullptr);
    return rwCellArray(static_cast<uint16_t*>(calloc(numCells, sizeof(uint16_t))));
}

// hdr changes only on Ok, and why is filled only for BadHeader.
rwColMapStatus rwReadColMapHeader(const std::string& cmiPath, rwColMapHeader& hdr, std::string* why) {
    FILE* f = fopen(cmiPath.c_str(), "r");
    if (!f) return rwColMapStatus::NoHeaderFile;
    rwColMapHeader h;
    int n;
    {
        CLocale c;
        // %i also takes hexadecimal and octal, so "010" reads as 8. Text after the sixth number is
        // not looked at.
        n = fscanf(f, "%i %i %f %f %f %f", &h.w, &h.h, &h.xmin, &h.xmax, &h.zmin, &h.zmax);
    }
    fclose(f);
    const std::string problem = n != 6 ? "not six numbers W H XMIN XMAX ZMIN ZMAX" : h.problem();
    if (!problem.empty()) {
        if (why) *why = problem;
        return rwColMapStatus::BadHeader;
    }
    hdr = h;
    return rwColMapStatus::Ok;
}

// Status tells how far the read got: hdr is already replaced when the result is NoCellFile or
// NoMemory, while cells is replaced only on Ok.
rwColMapStatus rwReadColMap(const std::string& base, rwColMapHeader& hdr, rwCellArray& cells, std::string* why) {
    rwColMapHeader h;
    rwColMapStatus s = rwReadColMapHeader(base + ".cmi", h, why);
    if (s != rwColMapStatus::Ok) return s;
    hdr = h;
    FILE* f = fopen((base + ".cmb").c_str(), "rb");
    if (!f) return rwColMapStatus::NoCellFile;
    size_t n = h.numCells();
    rwCellArray c = rwAllocCells(n);
    if (!c) {
        fclose(f);
        return rwColMapStatus::NoMemory;
    }
    // A short file still gives Ok, with the remaining cells left at zero; bytes beyond the map's
    // size are not read.
    size_t got = fread(c.get(), 1, n * sizeof(uint16_t), f);
    fclose(f);
    if (!littleEndianHost()) {
        // Rounds up so that a half-filled last word is swapped too: 5 bytes read make 3 words.
        size_t words = (got + 1) / 2;
        for (size_t i = 0; i < words; ++i) c[i] = (uint16_t)((c[i] >> 8) | (c[i] << 8));
    }
    cells = std::move(c);
    return rwColMapStatus::Ok;
}

bool rwWriteColMapHeader(const std::string& cmiPath, const rwColMapHeader& hdr, std::string* error) {
    std::string line = hdr.format();
    return writeReplacing(cmiPath, line.data(), line.size(), error);
}

// Writes the low byte first on any host, so 0x1234 becomes the bytes 34 12, the order rwReadColMap
// expects.
bool rwWriteColMapCells(const std::string& cmbPath, const uint16_t* cells, size_t numCells, std::string* error) {
    std::string bytes(numCells * 2, '\0');
    for (size_t i = 0; i < numCells; ++i) {
        bytes[2 * i] = (char)(cells[i] & 0xff);
        bytes[2 * i + 1] = (char)(cells[i] >> 8);
    }
    return writeReplacing(cmbPath, bytes.data(), bytes.size(), error);
}

// ---------------------------------------------------------------------------
// Pictures

namespace {

// Succeeds only if exactly n finite numbers remain on the line; out may be partly overwritten on
// failure. The caller must hold a CLocale, since strtof follows the thread's locale.
bool parseFloats(std::istringstream& in, float* out, int n) {
    for (int i = 0; i < n; ++i) {
        std::string word;
        if (!(in >> word)) return false;
        char* end = nullptr;
        // strtof sets errno on a range error but doesn't clear it on success, so an old value
        // would be taken for a new error.
        errno = 0;
        out[i] = strtof(word.c_str(), &end);
        // The end test rejects words such as "1.5x"; isfinite rejects "inf" and "nan", which
        // strtof accepts.
        if (end == word.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(out[i])) return false;
    }
    std::string extra;
    return !(in >> extra);
}

}  // namespace

// Works in two phases: settings first, then picture rows from the first line that is neither
// blank, a comment nor a setting. On failure pic may be partly filled.
bool rwParseColMapPicture(const std::string& text, rwColMapPicture& pic, std::string& error) {
    CLocale c;
    pic = rwColMapPicture();
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    bool inPicture = false;
    size_t longest = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Comments are dropped inside the picture as well and take up no row, though they count in
        // the line numbers of messages.
        if (!line.empty() && line[0] == ';') continue;
        if (!inPicture) {
            // Leading lines of only spaces are skipped, so a free row at the top has to be drawn
            // with dots.
            if (line.find_first_not_of(" \t") == std::string::npos) continue;
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (key == "extent") {
                if (!parseFloats(words, pic.extent, 4)) {
                    error = "line " + std::to_string(lineNo) + ": expected extent XMIN XMAX ZMIN ZMAX";
                    return false;
                }
                pic.haveExtent = true;
                continue;
            }
            if (key == "subcell") {
                if (!parseFloats(words, &pic.subCell, 1) || !(pic.subCell > 0.0f)) {
                    error = "line " + std::to_string(lineNo) + ": expected subcell SIZE (feet, positive)";
                    return false;
                }
                pic.haveSubCell = true;
                continue;
            }
            if (key == "origin") {
                if (!parseFloats(words, pic.origin, 2)) {
                    error = "line " + std::to_string(lineNo) + ": expected origin X Z";
                    return false;
                }
                pic.haveOrigin = true;
                continue;
            }
            // There is no way back to the settings: a later "extent" line is checked as a row and
            // fails on its first letter, and a misspelt setting ends the same way.
            inPicture = true;
        }
        for (size_t i = 0; i < line.size(); ++i) {
            char ch = line[i];
            if (ch != '#' && ch != '.' && ch != ' ') {
                error = "line " + std::to_string(lineNo) + ", column " + std::to_string(i + 1) +
                        ": unexpected character (use '#' for blocked, '.' or ' ' for free)";
                return false;
            }
        }
        longest = std::max(longest, line.size());
        pic.lines.push_back(line);
    }
    // Trailing empty lines are not rows.
    while (!pic.lines.empty() && pic.lines.back().empty()) pic.lines.pop_back();
    if (pic.lines.empty() || longest == 0) {
        error = "the picture is empty";
        return false;
    }
    if (longest > (size_t)(INT_MAX / 4) || pic.lines.size() > (size_t)(INT_MAX / 4)) {
        error = "the picture is too large";
        return false;
    }
    // Rounds up to whole cells of four characters a side: 5 columns become 8, and 8 stay 8. The
    // size check above keeps this within an int.
    pic.cols = (int)((longest + 3) / 4 * 4);
    pic.rows = (int)((pic.lines.size() + 3) / 4 * 4);
    return true;
}

// An explicit extent wins over subcell, and origin counts only together with subcell. hdr is left
// alone on failure.
bool rwPictureHeader(const rwColMapPicture& pic, rwColMapHeader& hdr, std::string& error) {
    rwColMapHeader h;
    h.w = pic.cols / 4;
    h.h = pic.rows / 4;
    if (pic.haveExtent) {
        h.xmin = pic.extent[0];
        h.xmax = pic.extent[1];
        h.zmin = pic.extent[2];
        h.zmax = pic.extent[3];
    } else if (pic.haveSubCell) {
        float sx = pic.subCell * (float)pic.cols;
        float sz = pic.subCell * (float)pic.rows;
        // The origin is the minimum corner; without one the map is centred on zero. With subcell 2
        // and 8 columns the width is 16, giving -8 to 8, or 10 to 26 for an origin of 10.
        h.xmin = pic.haveOrigin ? pic.origin[0] : -0.5f * sx;
        h.zmin = pic.haveOrigin ? pic.origin[1] : -0.5f * sz;
        h.xmax = h.xmin + sx;
        h.zmax = h.zmin + sz;
    } else {
        error = "no extent: give \"extent XMIN XMAX ZMIN ZMAX\" or \"subcell SIZE\"";
        return false;
    }
    // This also catches sums that rounding has spoiled, such as a small width added to a huge
    // origin leaving xmax equal to xmin.
    const std::string problem = h.problem();
    if (!problem.empty()) {
        error = "the extent is not usable: " + problem;
        return false;
    }
    hdr = h;
    return true;
}

// hdr must have positive sizes. Cells start free, so short lines and the padding up to whole cells
// stay free, and characters outside the header's size are ignored.
std::vector<uint16_t> rwPictureCells(const rwColMapPicture& pic, const rwColMapHeader& hdr) {
    std::vector<uint16_t> cells((size_t)hdr.w * (size_t)hdr.h, 0);
    for (size_t iz = 0; iz < pic.lines.size() && (int)iz < 4 * hdr.h; ++iz) {
        const std::string& l = pic.lines[iz];
        for (size_t ix = 0; ix < l.size() && (int)ix < 4 * hdr.w; ++ix)
            if (l[ix] == '#') rwSetSubCell(cells.data(), hdr.w, (int)ix, (int)iz, true);
    }
    return cells;
}

std::string rwColMapToPicture(const rwColMapHeader& hdr, const uint16_t* cells) {
    CLocale c;
    std::string out;
    char buf[256];
    // Nine significant digits are enough to read the same float back.
    snprintf(buf, sizeof(buf), "extent %.9g %.9g %.9g %.9g\n", (double)hdr.xmin, (double)hdr.xmax, (double)hdr.zmin,
             (double)hdr.zmax);
    out += buf;
    for (int iz = 0; iz < 4 * hdr.h; ++iz) {
        // Free places are written as dots, not spaces, so that rwParseColMapPicture doesn't skip a
        // free first row as blank.
        for (int ix = 0; ix < 4 * hdr.w; ++ix) out += rwSubCellBlocked(cells, hdr.w, ix, iz) ? '#' : '.';
        out += '\n';
    }
    return out;
}
