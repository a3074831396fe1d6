#ifndef RW_COLMAPFILE_H
#define RW_COLMAPFILE_H
// The collision map's two files and the ASCII pictures of the map maker.
// Plain C++ without the engine, shared by the "rwcolmap" package and the
// hxmapmaker tool.
//
// A map called N is two files:
//   N.cmi  text, one line without a line end:
//          "%i %i %f %f %f %f" = w h xmin xmax zmin zmax
//          (w, h the cell counts along x and z; the extents in feet)
//   N.cmb  w*h 16-bit words, little-endian, row by row (cell (cx, cz) at
//          index cz*w + cx), no header.
// Each cell is 4 x 4 sub-cells; sub-cell (sx, sz) is blocked when bit
// 0x8000 >> (sx + 4*sz) of the cell's word is set: the most significant bit
// is the sub-cell at the cell's minimum x and minimum z, the next three
// continue along x, each following group of four is the next row along z.
//
// Numbers are read and written in the C locale whatever the process's
// locale is.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

struct rwColMapHeader {
    int w = 0;
    int h = 0;
    float xmin = 0.0f;
    float xmax = 0.0f;
    float zmin = 0.0f;
    float zmax = 0.0f;

    // Positive sizes whose sub-cell counts (4*w, 4*h) and cell count (w*h)
    // fit an int, a finite extent with each minimum below its maximum.
    bool isValid() const;
    // Why the header is not valid ("" when it is), e.g.
    // "XMIN 20 is not below XMAX -20".
    std::string problem() const;
    // Number of cells (w*h; 0 for an invalid header).
    size_t numCells() const;
    // The header line as the map's own writer prints it.
    std::string format() const;
};

// Cell words, zero-filled on allocation (calloc, so a huge map that is
// mostly free costs little until it is touched).
struct rwCellFree {
    void operator()(uint16_t* p) const { std::free(p); }
};
using rwCellArray = std::unique_ptr<uint16_t[], rwCellFree>;
// Null when the memory cannot be had.
rwCellArray rwAllocCells(size_t numCells);

enum class rwColMapStatus {
    Ok,
    NoHeaderFile,  // N.cmi cannot be opened
    BadHeader,     // N.cmi does not hold a valid header
    NoCellFile,    // N.cmb cannot be opened (the header was read)
    NoMemory,      // the cells cannot be allocated (the header was read)
};

// Read N.cmi: "%i" w, "%i" h, then four "%f" (any white space between;
// "%i" also takes the octal and hexadecimal forms).  NoHeaderFile or
// BadHeader (with *why, when given, saying what is wrong), else Ok with hdr
// filled.
rwColMapStatus rwReadColMapHeader(const std::string& cmiPath, rwColMapHeader& hdr, std::string* why = nullptr);
// Read both files of the map at base (no extension).  A .cmb file shorter
// than 2*w*h bytes leaves the remaining cells free; extra bytes are ignored.
// On NoCellFile and NoMemory hdr holds the header that was read.
rwColMapStatus rwReadColMap(const std::string& base, rwColMapHeader& hdr, rwCellArray& cells,
                            std::string* why = nullptr);

// Write N.cmi or N.cmb.  Each file is written to a temporary file beside it
// and renamed over the old one, so a failure leaves the old file as it was.
// False when the file cannot be written; *error (when given) then says why
// ("cannot write (<temporary file>): <reason>").
bool rwWriteColMapHeader(const std::string& cmiPath, const rwColMapHeader& hdr, std::string* error = nullptr);
bool rwWriteColMapCells(const std::string& cmbPath, const uint16_t* cells, size_t numCells,
                        std::string* error = nullptr);

// True when sub-cell (ix, iz) of the map (0 <= ix < 4w, 0 <= iz < 4h) is
// blocked.
inline bool rwSubCellBlocked(const uint16_t* cells, int w, int ix, int iz) {
    uint16_t word = cells[(size_t)(iz >> 2) * (size_t)w + (size_t)(ix >> 2)];
    return word != 0 && (word & (uint16_t)(0x8000u >> ((ix & 3) + 4 * (iz & 3)))) != 0;
}
inline void rwSetSubCell(uint16_t* cells, int w, int ix, int iz, bool blocked) {
    uint16_t& word = cells[(size_t)(iz >> 2) * (size_t)w + (size_t)(ix >> 2)];
    uint16_t bit = (uint16_t)(0x8000u >> ((ix & 3) + 4 * (iz & 3)));
    word = blocked ? (uint16_t)(word | bit) : (uint16_t)(word & ~bit);
}

// ---- ASCII pictures (the map maker) --------------------------------------
//
// One character per sub-cell: '#' blocked, '.' or ' ' free.  The first
// picture row is the row of minimum z, the first column minimum x (the map
// seen from above with -z up).  Rows and columns are padded with free
// sub-cells to whole cells.  Lines before the picture may give the extents:
//   extent XMIN XMAX ZMIN ZMAX     the map's extent in feet, or
//   subcell SIZE                   sub-cell size in feet, with
//   origin X Z                     the minimum corner (default: the map is
//                                  centred on x = 0, z = 0)
// and lines starting with ';' are comments (also inside the picture).
struct rwColMapPicture {
    int cols = 0;  // sub-cells along x (a multiple of 4)
    int rows = 0;  // sub-cells along z (a multiple of 4)
    std::vector<std::string> lines;
    // Extents from the header lines, if any.
    bool haveExtent = false;
    float extent[4] = {0, 0, 0, 0};
    bool haveSubCell = false;
    float subCell = 0.0f;
    bool haveOrigin = false;
    float origin[2] = {0, 0};
};

// Parse a picture; false with a message (line number first) on an unknown
// character or a malformed header line.
bool rwParseColMapPicture(const std::string& text, rwColMapPicture& pic, std::string& error);
// The extents of a parsed picture: an explicit extent wins, else the
// sub-cell size (and origin).  False with a message when neither is given or
// the result is not a valid header.
bool rwPictureHeader(const rwColMapPicture& pic, rwColMapHeader& hdr, std::string& error);
// The cells of a picture for a header made by rwPictureHeader.
std::vector<uint16_t> rwPictureCells(const rwColMapPicture& pic, const rwColMapHeader& hdr);
// A map as a picture with its "extent" line (what the maker reads back).
std::string rwColMapToPicture(const rwColMapHeader& hdr, const uint16_t* cells);

#endif
