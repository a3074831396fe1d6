// hxmapmaker: makes a collision map (NAME.cmi and NAME.cmb) from an ASCII
// picture, one character per sub-cell, or prints a map as such a picture.
//
//   hxmapmaker [-e XMIN XMAX ZMIN ZMAX] [-s SIZE] [-o X Z] PICTURE NAME
//   hxmapmaker -d NAME
//
// PICTURE ("-" for standard input): '#' blocked, '.' or ' ' free; the first
// row is minimum z, the first column minimum x; padded to whole cells of
// 4 x 4 sub-cells.  The extent comes from the options or from header lines
// before the picture ("extent XMIN XMAX ZMIN ZMAX", or "subcell SIZE" with
// an optional "origin X Z"; without an origin the map is centred on x = 0,
// z = 0); options win.  Lines starting with ';' are comments.  -d prints the
// map NAME with its extent line, in the form that hxmapmaker reads back.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "rwcolmapfile.h"

namespace {

// The usage on standard error and 2, or, asked for with --help, on standard
// output and 0.
int usage(bool asked = false) {
    fprintf(asked ? stdout : stderr,
            "usage: hxmapmaker [-e XMIN XMAX ZMIN ZMAX] [-s SIZE] [-o X Z] PICTURE NAME\n"
            "       hxmapmaker -d NAME\n"
            "Makes NAME.cmi and NAME.cmb from an ASCII picture ('#' blocked, '.' or ' ' free,\n"
            "one character per sub-cell, first row = minimum z), or prints a map (-d).\n");
    return asked ? 0 : 2;
}

bool number(const char* s, float& out) {
    char* end = nullptr;
    errno = 0;
    out = strtof(s, &end);
    return end != s && *end == '\0' && errno != ERANGE && std::isfinite(out);
}

int dump(const std::string& name) {
    rwColMapHeader hdr;
    rwCellArray cells;
    switch (rwReadColMap(name, hdr, cells)) {
        case rwColMapStatus::Ok: break;
        case rwColMapStatus::NoHeaderFile: fprintf(stderr, "hxmapmaker: cannot open %s.cmi\n", name.c_str()); return 1;
        case rwColMapStatus::BadHeader: fprintf(stderr, "hxmapmaker: %s.cmi is not a valid map header\n", name.c_str()); return 1;
        case rwColMapStatus::NoCellFile: fprintf(stderr, "hxmapmaker: cannot open %s.cmb\n", name.c_str()); return 1;
        case rwColMapStatus::NoMemory: fprintf(stderr, "hxmapmaker: %s is too large\n", name.c_str()); return 1;
    }
    std::string pic = rwColMapToPicture(hdr, cells.get());
    fwrite(pic.data(), 1, pic.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    float extent[4];
    bool haveExtent = false;
    float subCell = 0.0f;
    bool haveSubCell = false;
    float origin[2];
    bool haveOrigin = false;
    std::string dumpName;
    std::string args[2];
    int nargs = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") return usage(true);
        if (a == "-e") {
            if (i + 4 >= argc) return usage();
            for (int k = 0; k < 4; ++k)
                if (!number(argv[++i], extent[k])) return usage();
            // Each minimum below its maximum: a reversed extent would mirror
            // the map against the picture.
            for (int k = 0; k < 4; k += 2) {
                if (extent[k] < extent[k + 1]) continue;
                fprintf(stderr, "hxmapmaker: -e: %s %g is not below %s %g\n", k ? "ZMIN" : "XMIN", (double)extent[k],
                        k ? "ZMAX" : "XMAX", (double)extent[k + 1]);
                return usage();
            }
            haveExtent = true;
        } else if (a == "-s") {
            if (i + 1 >= argc || !number(argv[++i], subCell) || !(subCell > 0.0f)) return usage();
            haveSubCell = true;
        } else if (a == "-o") {
            if (i + 2 >= argc || !number(argv[i + 1], origin[0]) || !number(argv[i + 2], origin[1])) return usage();
            i += 2;
            haveOrigin = true;
        } else if (a == "-d") {
            if (i + 1 >= argc) return usage();
            dumpName = argv[++i];
        } else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage();
        } else {
            if (nargs >= 2) return usage();
            args[nargs++] = a;
        }
    }
    if (!dumpName.empty()) return nargs == 0 ? dump(dumpName) : usage();
    if (nargs != 2) return usage();

    std::string text;
    if (args[0] == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream f(args[0], std::ios::binary);
        if (!f) {
            fprintf(stderr, "hxmapmaker: cannot open %s\n", args[0].c_str());
            return 1;
        }
        text.assign(std::istreambuf_iterator<char>(f), {});
    }
    rwColMapPicture pic;
    std::string error;
    if (!rwParseColMapPicture(text, pic, error)) {
        fprintf(stderr, "hxmapmaker: %s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    if (haveExtent) {
        pic.haveExtent = true;
        for (int k = 0; k < 4; ++k) pic.extent[k] = extent[k];
    }
    if (haveSubCell) {
        pic.haveSubCell = true;
        pic.subCell = subCell;
        if (!haveExtent) pic.haveExtent = false;
    }
    if (haveOrigin) {
        pic.haveOrigin = true;
        pic.origin[0] = origin[0];
        pic.origin[1] = origin[1];
    }
    rwColMapHeader hdr;
    if (!rwPictureHeader(pic, hdr, error)) {
        fprintf(stderr, "hxmapmaker: %s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    std::vector<uint16_t> cells = rwPictureCells(pic, hdr);
    const std::string& name = args[1];
    if (!rwWriteColMapHeader(name + ".cmi", hdr)) {
        fprintf(stderr, "hxmapmaker: cannot write %s.cmi: %s\n", name.c_str(), strerror(errno));
        return 1;
    }
    if (!rwWriteColMapCells(name + ".cmb", cells.data(), cells.size())) {
        fprintf(stderr, "hxmapmaker: cannot write %s.cmb: %s\n", name.c_str(), strerror(errno));
        return 1;
    }
    long blocked = 0;
    for (uint16_t w : cells) blocked += __builtin_popcount(w);
    printf("%s: %d x %d cells, x %g .. %g, z %g .. %g, %ld blocked sub-cells\n", name.c_str(), hdr.w, hdr.h,
           (double)hdr.xmin, (double)hdr.xmax, (double)hdr.zmin, (double)hdr.zmax, blocked);
    return 0;
}
