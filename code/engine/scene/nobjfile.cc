/*
 * Turns Wavefront OBJ text into an indexed triangle mesh. n_parse_obj first collects positions,
 * texture coordinates and normals, and splits faces into triangles whose corners are index
 * triples. It then computes normals for corners that lack one, and finally merges equal corners
 * into shared vertices while growing the bounding box. n_load_obj opens the file and puts its path
 * in front of the parser's messages. On failure the output mesh is left cleared and the error text
 * is set.
 */
#include "scene/nobjfile.h"

#include <locale.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <iterator>
#include <unordered_map>

namespace {

locale_t cLocale() {
    // Made once and kept. Plain strtod follows the process locale, and where that uses a decimal
    // comma, "1.5" would stop being read at the point.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

// A word of a line: [b, e) inside a NUL-terminated buffer.
struct Word {
    const char* b;
    const char* e;
    std::string str() const { return std::string(b, e); }
    bool is(const char* s) const {
        // Comparing the lengths first keeps "v" from matching "vn" or "vt".
        size_t n = strlen(s);
        return (size_t)(e - b) == n && memcmp(b, s, n) == 0;
    }
};

// Strict float parse of one word (C locale).
bool parseFloat(const Word& w, float& out) {
    if (w.b == w.e) return false;
    char* end = nullptr;
    double d = strtod_l(w.b, &end, cLocale());
    // The number must fill the whole word, so "1.5x" fails, and "nan", "inf" or "1e999" are
    // refused as not finite.
    if (end != w.e || !std::isfinite(d)) return false;
    out = (float)d;
    return true;
}

// A non-zero integer filling [b, e).
bool parseIndex(const char* b, const char* e, long& out) {
    if (b == e) return false;
    char* end = nullptr;
    // strtol reports overflow only through errno and does not reset it on success, so an old value
    // would look like a failure.
    errno = 0;
    long v = strtol(b, &end, 10);
    if (errno || end != e || v == 0) return false;
    out = v;
    return true;
}

// A 1-based or negative index into a list of n; -1 when out of range.
long resolve(long i, size_t n) {
    // With n = 8, index 3 gives 2, 8 gives 7 and 9 gives -1; counted from the end, -1 gives 7, -8
    // gives 0 and -9 gives -1. Zero must not be passed in; parseIndex refuses it.
    if (i > 0) return (size_t)i <= n ? i - 1 : -1;
    long r = (long)n + i;
    return r >= 0 ? r : -1;
}

// Zero-based indices of position, texture coordinate and normal; the last two are -1 when the face
// does not name them.
struct Corner {
    long v, t, n;
    bool operator==(const Corner& o) const { return v == o.v && t == o.t && n == o.n; }
};
struct CornerHash {
    size_t operator()(const Corner& c) const {
        size_t h = std::hash<long>()(c.v);
        h ^= std::hash<long>()(c.t) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<long>()(c.n) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

}  // namespace

bool n_parse_obj(std::istream& in, nObjMesh& out, std::string& error) {
    out.Clear();
    // The words point straight into this buffer, so it must stay unchanged while lines are being
    // parsed.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<vector3> pos, nrm;
    std::vector<vector2> tex;
    std::vector<Corner> corners;  // three per triangle
    std::vector<Corner> poly;
    std::vector<Word> words;
    int lineNo = 0;
    // Returns false so that callers can report and leave in one statement; clearing the mesh here
    // drops partial results.
    auto fail = [&](const std::string& msg) {
        error = "line " + std::to_string(lineNo) + ": " + msg;
        out.Clear();
        return false;
    };
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        ++lineNo;
        const char* eol = static_cast<const char*>(memchr(p, '\n', (size_t)(end - p)));
        if (!eol) eol = end;
        const char* hash = static_cast<const char*>(memchr(p, '#', (size_t)(eol - p)));
        const char* stop = hash ? hash : eol;
        words.clear();
        // isspace also takes the carriage return, so lines ending in CR LF need no special case.
        // The cast is needed because a negative char is not a valid argument.
        for (const char* q = p; q < stop;) {
            while (q < stop && isspace((unsigned char)*q)) ++q;
            const char* b = q;
            while (q < stop && !isspace((unsigned char)*q)) ++q;
            if (q > b) words.push_back(Word{b, q});
        }
        // Moves on before the checks below, since the continue for blank and comment lines would
        // otherwise loop forever.
        p = eol + 1;
        if (words.empty()) continue;
        const Word& kw = words[0];
        size_t nArgs = words.size() - 1;
        if (kw.is("v") || kw.is("vn")) {
            if (nArgs < 3) return fail("'" + kw.str() + "' needs three numbers");
            float x, y, z;
            if (!parseFloat(words[1], x) || !parseFloat(words[2], y) || !parseFloat(words[3], z))
                return fail("bad number in '" + kw.str() + "'");
            (kw.is("v") ? pos : nrm).push_back(vector3(x, y, z));
        } else if (kw.is("vt")) {
            if (nArgs < 1) return fail("'vt' needs a number");
            float u, v = 0.0f;
            if (!parseFloat(words[1], u) || (nArgs > 1 && !parseFloat(words[2], v))) return fail("bad number in 'vt'");
            // Flips the vertical texture axis: 0.25 in the file becomes 0.75, and a missing second
            // number counts as 0 and becomes 1.
            tex.push_back(vector2(u, 1.0f - v));
        } else if (kw.is("f")) {
            if (nArgs < 3) return fail("a face needs at least three corners");
            poly.clear();
            for (size_t w = 1; w < words.size(); ++w) {
                const Word& c = words[w];
                // v, v/t, v//n or v/t/n
                const char* parts[3][2] = {{c.b, c.e}, {nullptr, nullptr}, {nullptr, nullptr}};
                int n = 1;
                // For "7//3" the first piece is "7", the second is empty and the third is "3",
                // which gives n = 3, no texture index and normal index 2. In "1/2/3/4" the third
                // piece is "3/4", which parseIndex refuses.
                const char* s1 = static_cast<const char*>(memchr(c.b, '/', (size_t)(c.e - c.b)));
                if (s1) {
                    parts[0][1] = s1;
                    const char* s2 = static_cast<const char*>(memchr(s1 + 1, '/', (size_t)(c.e - s1 - 1)));
                    parts[1][0] = s1 + 1;
                    parts[1][1] = s2 ? s2 : c.e;
                    n = 2;
                    if (s2) {
                        parts[2][0] = s2 + 1;
                        parts[2][1] = c.e;
                        n = 3;
                    }
                }
                long raw, vi, ti = -1, ni = -1;
                if (!parseIndex(parts[0][0], parts[0][1], raw)) return fail("bad face corner '" + c.str() + "'");
                // Resolved against the positions read so far, so negative indices count back from
                // this line and a face cannot name a position that comes later.
                vi = resolve(raw, pos.size());
                if (vi < 0) return fail("face index " + std::string(parts[0][0], parts[0][1]) + " out of range");
                if (n > 1 && parts[1][0] != parts[1][1]) {
                    if (!parseIndex(parts[1][0], parts[1][1], raw)) return fail("bad face corner '" + c.str() + "'");
                    ti = resolve(raw, tex.size());
                    if (ti < 0) return fail("texture index " + std::string(parts[1][0], parts[1][1]) + " out of range");
                }
                if (n > 2 && parts[2][0] != parts[2][1]) {
                    if (!parseIndex(parts[2][0], parts[2][1], raw)) return fail("bad face corner '" + c.str() + "'");
                    ni = resolve(raw, nrm.size());
                    if (ni < 0) return fail("normal index " + std::string(parts[2][0], parts[2][1]) + " out of range");
                }
                poly.push_back(Corner{vi, ti, ni});
            }
            // Splits the polygon into a fan around its first corner: corners 0 to 4 give (0, 1,
            // 2), (0, 2, 3) and (0, 3, 4), all in the original winding.
            for (size_t i = 1; i + 1 < poly.size(); ++i) {
                corners.push_back(poly[0]);
                corners.push_back(poly[i]);
                corners.push_back(poly[i + 1]);
            }
        }
        // Everything else (o, g, s, usemtl, mtllib, l, p, ...) is skipped.
    }
    if (corners.empty()) {
        error = "no faces";
        out.Clear();
        return false;
    }

    // Smooth normals per position for corners without one.
    std::vector<vector3> smooth;
    bool needSmooth = false;
    for (const auto& c : corners)
        if (c.n < 0) needSmooth = true;
    if (needSmooth) {
        smooth.assign(pos.size(), vector3());
        // Every triangle adds its unnormalised cross product to its three positions, so larger
        // faces weigh more. Summing by position and not by vertex keeps the shading smooth where
        // texture coordinates differ.
        for (size_t i = 0; i + 2 < corners.size(); i += 3) {
            const vector3& a = pos[(size_t)corners[i].v];
            const vector3& b = pos[(size_t)corners[i + 1].v];
            const vector3& c = pos[(size_t)corners[i + 2].v];
            vector3 n = (b - a).cross(c - a);  // length = twice the area
            for (int k = 0; k < 3; ++k) smooth[(size_t)corners[i + k].v] += n;
        }
        for (auto& n : smooth) {
            // Positions used by no face, or only by faces without area, have a zero sum that
            // cannot be normalised, so they get straight up.
            if (n.len() > 0.0f) n.norm();
            else n.set(0.0f, 1.0f, 0.0f);
        }
    }

    // Maps each distinct corner to its output vertex. A quad has six triangle corners but four
    // distinct ones, giving the indices 0, 1, 2, 0, 2, 3.
    std::unordered_map<Corner, uint32_t, CornerHash> index;
    index.reserve(corners.size());
    out.indices.reserve(corners.size());
    out.box.begin_grow();
    out.hasUvs = !tex.empty();
    for (const auto& c : corners) {
        auto it = index.find(c);
        if (it != index.end()) {
            out.indices.push_back(it->second);
            continue;
        }
        // The id is the size before the pushes, so coords, uvs and norms must each grow by exactly
        // one per new corner.
        uint32_t id = (uint32_t)out.coords.size();
        index.emplace(c, id);
        const vector3& pv = pos[(size_t)c.v];
        out.coords.push_back(pv);
        out.box.grow(pv);
        out.uvs.push_back(c.t >= 0 ? tex[(size_t)c.t] : vector2());
        vector3 n = c.n >= 0 ? nrm[(size_t)c.n] : smooth[(size_t)c.v];
        // Normals from the file may have any length; the smooth ones were already normalised
        // above.
        if (c.n >= 0) n.norm();
        out.norms.push_back(n);
        out.indices.push_back(id);
    }
    error.clear();
    return true;
}

bool n_load_obj(const std::string& path, nObjMesh& out, std::string& error) {
    std::ifstream f(path);
    if (!f) {
        out.Clear();
        error = "cannot open '" + path + "'";
        return false;
    }
    if (!n_parse_obj(f, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}
