#include "scene/nobjfile.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

namespace {

// Strict float parse of one word (C locale).
bool parseFloat(const std::string& w, float& out) {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    if (w.empty()) return false;
    char* end = nullptr;
    double d = strtod_l(w.c_str(), &end, cLocale);
    if (!end || *end || !std::isfinite(d)) return false;
    out = (float)d;
    return true;
}

bool parseIndex(const std::string& w, long& out) {
    if (w.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = strtol(w.c_str(), &end, 10);
    if (errno || !end || *end || v == 0) return false;
    out = v;
    return true;
}

// A 1-based or negative index into a list of n; -1 when out of range.
long resolve(long i, size_t n) {
    if (i > 0) return (size_t)i <= n ? i - 1 : -1;
    long r = (long)n + i;
    return r >= 0 ? r : -1;
}

}  // namespace

bool n_parse_obj(std::istream& in, nObjMesh& out, std::string& error) {
    out.Clear();
    std::vector<vector3> pos, nrm;
    std::vector<vector2> tex;
    // Face corners as (position, texture, normal) with -1 for "none".
    typedef std::tuple<long, long, long> Corner;
    std::vector<Corner> corners;  // three per triangle
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string& msg) {
        error = "line " + std::to_string(lineNo) + ": " + msg;
        out.Clear();
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream ls(line);
        std::string kw;
        if (!(ls >> kw)) continue;
        std::vector<std::string> words;
        std::string w;
        while (ls >> w) words.push_back(w);
        if (kw == "v" || kw == "vn") {
            if (words.size() < 3) return fail("'" + kw + "' needs three numbers");
            float x, y, z;
            if (!parseFloat(words[0], x) || !parseFloat(words[1], y) || !parseFloat(words[2], z))
                return fail("bad number in '" + kw + "'");
            (kw == "v" ? pos : nrm).push_back(vector3(x, y, z));
        } else if (kw == "vt") {
            if (words.empty()) return fail("'vt' needs a number");
            float u, v = 0.0f;
            if (!parseFloat(words[0], u) || (words.size() > 1 && !parseFloat(words[1], v)))
                return fail("bad number in 'vt'");
            tex.push_back(vector2(u, 1.0f - v));
        } else if (kw == "f") {
            if (words.size() < 3) return fail("a face needs at least three corners");
            std::vector<Corner> poly;
            for (const std::string& c : words) {
                std::string parts[3];
                int n = 0;
                size_t start = 0;
                while (n < 3) {
                    size_t slash = c.find('/', start);
                    parts[n++] = c.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
                    if (slash == std::string::npos) break;
                    start = slash + 1;
                }
                long vi, ti = -1, ni = -1, raw;
                if (!parseIndex(parts[0], raw)) return fail("bad face corner '" + c + "'");
                vi = resolve(raw, pos.size());
                if (vi < 0) return fail("face index " + parts[0] + " out of range");
                if (n > 1 && !parts[1].empty()) {
                    if (!parseIndex(parts[1], raw)) return fail("bad face corner '" + c + "'");
                    ti = resolve(raw, tex.size());
                    if (ti < 0) return fail("texture index " + parts[1] + " out of range");
                }
                if (n > 2 && !parts[2].empty()) {
                    if (!parseIndex(parts[2], raw)) return fail("bad face corner '" + c + "'");
                    ni = resolve(raw, nrm.size());
                    if (ni < 0) return fail("normal index " + parts[2] + " out of range");
                }
                poly.emplace_back(vi, ti, ni);
            }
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
        if (std::get<2>(c) < 0) needSmooth = true;
    if (needSmooth) {
        smooth.assign(pos.size(), vector3());
        for (size_t i = 0; i + 2 < corners.size(); i += 3) {
            const vector3& a = pos[(size_t)std::get<0>(corners[i])];
            const vector3& b = pos[(size_t)std::get<0>(corners[i + 1])];
            const vector3& c = pos[(size_t)std::get<0>(corners[i + 2])];
            vector3 n = (b - a).cross(c - a);  // length = twice the area
            for (int k = 0; k < 3; ++k) smooth[(size_t)std::get<0>(corners[i + k])] += n;
        }
        for (auto& n : smooth) {
            if (n.len() > 0.0f) n.norm();
            else n.set(0.0f, 1.0f, 0.0f);
        }
    }

    std::map<Corner, uint32_t> index;
    out.indices.reserve(corners.size());
    out.box.begin_grow();
    out.hasUvs = !tex.empty();
    for (const auto& c : corners) {
        auto it = index.find(c);
        if (it != index.end()) {
            out.indices.push_back(it->second);
            continue;
        }
        uint32_t id = (uint32_t)out.coords.size();
        index[c] = id;
        const vector3& p = pos[(size_t)std::get<0>(c)];
        out.coords.push_back(p);
        out.box.grow(p);
        long ti = std::get<1>(c), ni = std::get<2>(c);
        out.uvs.push_back(ti >= 0 ? tex[(size_t)ti] : vector2());
        vector3 n = ni >= 0 ? nrm[(size_t)ni] : smooth[(size_t)std::get<0>(c)];
        if (ni >= 0) n.norm();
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
