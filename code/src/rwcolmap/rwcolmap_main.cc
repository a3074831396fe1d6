// rwColMap: the collision map, its files, the per-tick collision test and
// response, the difficulty probe, editing and drawing.

#include "rwcolmap.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/ngfxserver.h"
#include "hxdataserver.h"
#include "kernel/nenv.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "script/nscriptserver.h"

nKernelServer* rwColMap::kernelServer = nullptr;

namespace {

const char* const kScrapeVar = "/sys/var/tmp_COL_SCRAPE";
const char* const kNoColVar = "/sys/var/tmp_NO_COL";
const char* const kDifficultyVar = "/sys/var/tmp_COL_DIFFICULTY";

// Sound nodes by kind: 0 head-on, 1 glance, 2 corner.
const char* const kCrashSound[3] = {
    "/usr/share/scene/sounds/collision/crash/headon/sound",
    "/usr/share/scene/sounds/collision/crash/glance/sound",
    "/usr/share/scene/sounds/collision/crash/corner/sound",
};
const char* const kScrapeNode[3] = {
    "/usr/share/scene/sounds/collision/scrape/headon",
    "/usr/share/scene/sounds/collision/scrape/glance",
    "/usr/share/scene/sounds/collision/scrape/corner",
};

// Footprint in the chair's frame (x, z before the centre offset).
const float kFootprint[20][2] = {
    {-1.0f, -1.75f},  {1.0f, -1.75f},  {1.0f, 1.75f},   {-1.0f, 1.75f},   // corners FL FR RR RL
    {-0.35f, -1.77f}, {0.35f, -1.77f},                                    // front side
    {1.02f, -0.75f},  {1.02f, 0.75f},                                     // right side
    {-0.35f, 1.77f},  {0.35f, 1.77f},                                     // rear side
    {-1.02f, -0.75f}, {-1.02f, 0.75f},                                    // left side
    {-1.3f, -1.65f},  {-0.9f, -2.05f}, {0.9f, -2.05f},  {1.3f, -1.65f},   // front neighbours
    {-1.3f, 1.65f},   {-0.9f, 2.05f},  {0.9f, 2.05f},   {1.3f, 1.65f},    // rear neighbours
};

// The 80 probe rays: angle i * 0.07853982 (single precision) + 0.03926991
// (double precision), stored as a float; its sine and cosine as the
// engine's y rotation computes them.
struct ProbeRays {
    float s[80];
    float c[80];
    ProbeRays() {
        for (int i = 0; i < 80; ++i) {
            float a = (float)((double)((float)i * 0.07853982f) + 0.03926991);
            s[i] = std::sin(a);
            c[i] = std::cos(a);
        }
    }
};
const ProbeRays& probeRays() {
    static const ProbeRays rays;
    return rays;
}

// Row r of a * b as matrix44::operator* computes it.
inline void rowTimes(const float a[4], const matrix44& b, float out[4]) {
    for (int j = 0; j < 4; ++j) out[j] = a[0] * b.m[0][j] + a[1] * b.m[1][j] + a[2] * b.m[2][j] + a[3] * b.m[3][j];
}

// The far (12 ft) and near (5 ft) probe points of ray i for body M.
inline void probePoints(const matrix44& M, float center, int i, vector3& farPt, vector3& nearPt) {
    const ProbeRays& rays = probeRays();
    const float zrow[4] = {rays.s[i], 0.0f, rays.c[i], 0.0f};
    const float trow[4] = {0.0f, 0.0f, center, 1.0f};
    float z[4], t[4];
    rowTimes(zrow, M, z);
    rowTimes(trow, M, t);
    vector3 pos(t[0], t[1], t[2]);
    vector3 dir(z[0], z[1], z[2]);
    farPt = pos + dir * 12.0f;
    nearPt = pos + dir * 5.0f;
}

}  // namespace

rwColMap::rwColMap()
    : refAvatar("/usr/share/avatar"),
      refData("/sys/servers/data"),
      refScript("/sys/servers/script"),
      refScrapeVar(kScrapeVar),
      refNoColVar(kNoColVar),
      refDifficultyVar(kDifficultyVar) {
    setCenter(-0.75f);
}

rwColMap::~rwColMap() {
    std::lock_guard<std::mutex> l(mutex);
    dropCells();
}

void rwColMap::Initialize() {
    nRoot::Initialize();
    makeVars();
}

bool rwColMap::SaveCmds(nPersistServer*) { return true; }

// Engine variables are made on the main thread only (objects are created
// there); the tick skips a variable that is missing.
void rwColMap::makeVars() {
    nKernelServer* ks = kernelServer ? kernelServer : nKernelServer::ks;
    if (!ks || !ks->IsMainThread()) return;
    for (const char* path : {kScrapeVar, kNoColVar, kDifficultyVar}) {
        if (!ks->Lookup(path)) ks->NewNoFail("nenv", path, "nroot");
    }
}

void rwColMap::setVar(nAutoRef<nEnv>& ref, int value) {
    nRoot* o = ref.getOrNull();
    if (o && o->IsA("nenv")) static_cast<nEnv*>(o)->SetI(value);
}

// ---------------------------------------------------------------------------
// Files

std::string rwColMap::currentDir() {
    nKernelServer* ks = kernelServer ? kernelServer : nKernelServer::ks;
    if (ks && ks->IsMainThread()) {
        nScriptServer* script = refScript.getOrNull();
        if (script && script->IsA("nscriptserver")) {
            std::string r;
            if (script->Run(std::string("pwd"), r) && !r.empty()) return r;
        }
    }
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE || buf.size() > (1u << 20)) return ".";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

void rwColMap::dropCells() {
    cells.reset();
    loaded = false;
    coreClearKnown = false;
}

void rwColMap::loadColMap(const char* name) {
    if (!name || !*name) return;
    makeVars();
    std::string base = name;
    std::string stored = base.find('/') != std::string::npos ? base : currentDir() + "/" + base;
    rwColMapHeader hdr;
    rwCellArray newCells;
    std::string why;
    rwColMapStatus status = rwReadColMap(base, hdr, newCells, &why);
    std::string lost;
    if (status != rwColMapStatus::Ok) {
        {
            std::lock_guard<std::mutex> l(mutex);
            lost = settleEditsLocked(&stored);
            dropCells();
            // The original order of reading: a header that was read stays.
            if (status == rwColMapStatus::NoCellFile || status == rwColMapStatus::NoMemory) setHeader(hdr);
        }
        if (!lost.empty()) n_printf("rwColMap: %s\n", lost.c_str());
        switch (status) {
            case rwColMapStatus::NoHeaderFile: n_warn("Could not open .CMI file!"); break;
            case rwColMapStatus::BadHeader:
                n_warn("Invalid .CMI file!");
                n_printf("rwColMap::loadColMap()  %s.cmi: %s\n", base.c_str(), why.c_str());
                break;
            case rwColMapStatus::NoCellFile: n_warn("Could not open .CMB file!"); break;
            default: break;
        }
        return;
    }

    // A stop falls back to where the chair is now, not to the identity or a
    // place in another world.
    matrix44 place;
    bool havePlace = false;
    nRoot* av = refAvatar.getOrNull();
    if (av && av->IsA("n3dnode")) {
        n3DNode* node = static_cast<n3DNode*>(av);
        node->updateMatrix();
        place = node->GetM();
        havePlace = true;
    }
    {
        std::lock_guard<std::mutex> l(mutex);
        lost = settleEditsLocked(&stored);
        cells = std::move(newCells);
        setHeader(hdr);
        loaded = true;
        mapName = stored;
        resultMatrix = place;
        resultSet = havePlace;
    }
    if (!lost.empty()) n_printf("rwColMap: %s\n", lost.c_str());
    n_printf("Loading map:  %s\n", stored.c_str());
}

void rwColMap::loadColMap() {
    std::string name = getMapName();
    loadColMap(name.c_str());
}

bool rwColMap::saveColMap(const char* name, std::string* failure) {
    if (!name || !*name) return true;
    std::string base = name;
    rwColMapHeader hdr;
    std::vector<uint16_t> copy;
    std::string stored;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> l(mutex);
        if (!loaded || !cells) return true;
        hdr = header;
        copy.assign(cells.get(), cells.get() + (size_t)header.w * (size_t)header.h);
        stored = mapName;
        generation = editGeneration;
    }
    // The cells first: the bigger file is the likelier to fail, and then
    // neither file has changed.
    std::string why;
    bool partial = false;
    if (!rwWriteColMapCells(base + ".cmb", copy.data(), copy.size(), &why)) {
        n_warn("Could not open .CMB file!");
        if (failure)
            *failure = "The collision map was not saved: " + why + ".\nThe map files " + base + ".cmi and " + base +
                       ".cmb are as they were before; the changes are kept in memory only, until a save succeeds.";
    } else if (!rwWriteColMapHeader(base + ".cmi", hdr, &why)) {
        n_warn("Could not open .CMI file!");
        partial = true;
        if (failure)
            *failure = "The collision map was saved only in part: " + why + ".\n" + base +
                       ".cmb holds the new cells, " + base +
                       ".cmi still the extents as they were before; save again once the problem is fixed.";
    } else {
        std::lock_guard<std::mutex> l(mutex);
        if (stored == mapName) {
            savedGeneration = generation;
            saveFailure.clear();
        }
        n_printf("  Collision map saved.  Filename:  %s\n", stored.c_str());
        return true;
    }
    // The end of the session tells of the edits this failure keeps in
    // memory, unless a later save succeeds.
    std::lock_guard<std::mutex> l(mutex);
    if (stored == mapName) {
        saveFailure = (partial ? "The collision map's edits were saved only in part: " + why + ".\n" + base +
                                     ".cmb holds the new cells, " + base + ".cmi the extents as they were before."
                               : "The collision map's edits were not saved: " + why + ".\nThe map files " + base +
                                     ".cmi and " + base + ".cmb are as they were before.");
    }
    return false;
}

std::string rwColMap::settleEditsLocked(const std::string* next) {
    std::string lost;
    if (loaded && editGeneration != savedGeneration && !saveFailure.empty() && !(next && *next == mapName)) {
        lost = saveFailure;
        lostEdits.push_back(lost);
    }
    savedGeneration = editGeneration;
    saveFailure.clear();
    return lost;
}

std::string rwColMap::takeUnsavedEdits() {
    std::lock_guard<std::mutex> l(mutex);
    std::vector<std::string> told = std::move(lostEdits);
    lostEdits.clear();
    if (loaded && editGeneration != savedGeneration && !saveFailure.empty()) told.push_back(saveFailure);
    saveFailure.clear();
    std::string text;
    for (const std::string& p : told) text += (text.empty() ? "" : "\n\n") + p;
    return text;
}

bool rwColMap::saveColMap(std::string* failure) {
    std::string name = getMapName();
    return saveColMap(name.c_str(), failure);
}

void rwColMap::deleteColMap() {
    std::string lost;
    {
        std::lock_guard<std::mutex> l(mutex);
        lost = settleEditsLocked(nullptr);
        if (loaded) dropCells();
    }
    if (!lost.empty()) n_printf("rwColMap: %s\n", lost.c_str());
}

bool rwColMap::isLoaded() {
    std::lock_guard<std::mutex> l(mutex);
    return loaded;
}

std::string rwColMap::getMapName() {
    std::lock_guard<std::mutex> l(mutex);
    return mapName;
}

rwColMapHeader rwColMap::getHeader() {
    std::lock_guard<std::mutex> l(mutex);
    return header;
}

void rwColMap::setHeader(const rwColMapHeader& h) {
    header = h;
    coreClearKnown = false;
    // The sub-cell sizes as the test divides by them.
    subW = (h.xmax - h.xmin) / (float)(4 * h.w);
    subH = (h.zmax - h.zmin) / (float)(4 * h.h);
}

bool rwColMap::subCellOf(const vector3& p, int& ix, int& iz) const {
    const int sw = 4 * header.w, sh = 4 * header.h;
    float fx = (p.x - header.xmin) / subW;
    float fz = (p.z - header.zmin) / subH;
    // Truncation toward zero: anything above -1 is sub-cell 0 or more.  The
    // range test comes first so that no out-of-range value is converted.
    if (!(fx > -1.0f && fx < (float)sw && fz > -1.0f && fz < (float)sh)) return false;
    ix = (int)fx;
    iz = (int)fz;
    return ix < sw && iz < sh;
}

bool rwColMap::testLocked(const vector3& p) const {
    if (!loaded || !cells) return false;
    int ix, iz;
    return subCellOf(p, ix, iz) && rwSubCellBlocked(cells.get(), header.w, ix, iz);
}

bool rwColMap::testColPt(const vector3& p) {
    std::lock_guard<std::mutex> l(mutex);
    return testLocked(p);
}

// ---------------------------------------------------------------------------
// Settings

void rwColMap::setSkill(int s) { skill.store(s); }
int rwColMap::getSkill() { return skill.load(); }

void rwColMap::setCenter(float c) {
    std::lock_guard<std::mutex> l(mutex);
    center = c;
    const double d = c;
    K[0] = (float)(0.0015 + 0.00067 * d);
    K[1] = (float)(0.0025 - 0.00067 * d);
    K[2] = (float)(0.35 + 0.067 * d);
    K[3] = (float)(0.005 + 0.00133 * d);
    K[4] = (float)(0.0015 - 0.00067 * d);
    K[5] = (float)(0.0025 + 0.00067 * d);
    K[6] = (float)(0.35 - 0.067 * d);
    K[7] = (float)(0.005 - 0.00133 * d);
}

float rwColMap::getCenter() {
    std::lock_guard<std::mutex> l(mutex);
    return center;
}

float rwColMap::getCoefficient(int k) {
    if (k < 0 || k > 7) return 0.0f;
    std::lock_guard<std::mutex> l(mutex);
    return K[k];
}

void rwColMap::setEnable(bool b) { enable.store(b); }
bool rwColMap::getEnable() { return enable.load(); }
void rwColMap::toggleEnable() { enable.store(!enable.load()); }
void rwColMap::setVisualize(bool b) { visualize.store(b); }
bool rwColMap::getVisualize() { return visualize.load(); }
void rwColMap::toggleVisualize() { visualize.store(!visualize.load()); }
void rwColMap::setVisHeight(float h) { visHeight.store(h); }
float rwColMap::getVisHeight() { return visHeight.load(); }
void rwColMap::setEditEnable(bool b) { editEnable.store(b); }
bool rwColMap::getEditEnable() { return editEnable.load(); }

// ---------------------------------------------------------------------------
// Collision test and response

void rwColMap::computeFootprint(const matrix44& M) {
    for (int i = 0; i < 20; ++i) footprint[i] = M.transform_coord(vector3(kFootprint[i][0], 0.0f, kFootprint[i][1] + center));
}

// The chair stands in contact where the test would find a hit: one of its
// corners or side points on a blocked sub-cell.
bool rwColMap::inContactLocked(const matrix44& M) const {
    for (int i = 0; i < 12; ++i)
        if (testLocked(M.transform_coord(vector3(kFootprint[i][0], 0.0f, kFootprint[i][1] + center)))) return true;
    return false;
}

// The chair's core: the footprint's rectangle (2 x 3.5 ft) less kCoreMargin
// all round.  Contacts happen at the outline, which the responses push out
// again; the core lies on no obstacle.  The footprint's points lie up to
// 1.5 ft apart, so a wall thinner than that can pass between them into the
// chair, and responses to contacts on both sides (a chair turned between
// two walls) can push it on through the wall; the core, sampled at half a
// sub-cell, cannot pass a wall unseen.  An obstacle that comes into the core
// crosses its edge first, so a move from a clear place is clear when the
// edge is, at every step of it.
namespace {
constexpr float kCoreMargin = 0.25f;
constexpr float kCoreHalfX = 1.0f - kCoreMargin;
constexpr float kCoreHalfZ = 1.75f - kCoreMargin;
constexpr float kCoreJump = 2.0f;
}  // namespace

float rwColMap::coreSpacingLocked() const {
    return std::clamp(0.5f * std::min(subW, subH), 0.05f, 0.5f);
}

bool rwColMap::coreBlockedLocked(const matrix44& M, bool whole) const {
    const float g = coreSpacingLocked();
    const int nx = (int)std::ceil(2.0f * kCoreHalfX / g), nz = (int)std::ceil(2.0f * kCoreHalfZ / g);
    auto blocked = [&](int i, int j) {
        const float x = -kCoreHalfX + 2.0f * kCoreHalfX * (float)i / (float)nx;
        const float z = center - kCoreHalfZ + 2.0f * kCoreHalfZ * (float)j / (float)nz;
        return testLocked(M.transform_coord(vector3(x, 0.0f, z)));
    };
    for (int j = 0; j <= nz; ++j) {
        // The edge only: the front and rear rows whole, the sides' ends.
        const bool row = whole || j == 0 || j == nz;
        for (int i = 0; i <= nx; i += row ? 1 : nx)
            if (blocked(i, j)) return true;
    }
    return false;
}

bool rwColMap::coreClearAtLocked(const matrix44& M) {
    if (coreClearKnown && M == coreClearPlace) return true;
    return !coreBlockedLocked(M, true);
}

// The core goes from S (clear) to M in steps that take none of its points
// further than the sample spacing (each point on the straight line between
// its two places), its edge clear at every step.
bool rwColMap::coreMoveClearLocked(const matrix44& S, const matrix44& M) const {
    float moved = 0.0f;
    for (float x : {-kCoreHalfX, kCoreHalfX})
        for (float z : {center - kCoreHalfZ, center + kCoreHalfZ})
            moved = std::max(moved, (M.transform_coord(vector3(x, 0.0f, z)) - S.transform_coord(vector3(x, 0.0f, z))).len());
    // A tick moves the chair a fraction of a foot: a jump of feet is a place
    // given (a script put the chair there), and only where it lands counts.
    if (moved > kCoreJump) return !coreBlockedLocked(M, true);
    const int steps = std::max(1, (int)std::ceil(moved / coreSpacingLocked()));
    for (int k = 1; k <= steps; ++k) {
        const float t = (float)k / (float)steps;
        matrix44 T;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) T.m[r][c] = S.m[r][c] + (M.m[r][c] - S.m[r][c]) * t;
        if (coreBlockedLocked(T, false)) return false;
    }
    return true;
}

void rwColMap::checkForCollision(matrix44& M, float& lin, float& ang) {
    std::lock_guard<std::mutex> tick(tickMutex);
    const matrix44 given = M;
    Report r;
    int difficulty;
    {
        std::lock_guard<std::mutex> l(mutex);
        callCounter = 0;
        testLin = lin;
        testAng = ang;
        pending = Report();
        // Where the chair stood before this tick's move (the place the last
        // test left, or a script gave it).  A stop holds the chair there, so
        // a stop is sound only where that place is free: from a place in
        // contact every small move is in contact too, and stopping each of
        // them would hold the chair in the obstacle for good.
        const bool testing = enable.load(std::memory_order_relaxed) && loaded && resultSet;
        const matrix44 start = resultMatrix;
        escaping = testing && inContactLocked(start);
        collisionTest(M);
        if (loaded) M = resultSet ? resultMatrix : given;
        // Whatever the response, the chair's core does not go onto or
        // through an obstacle.  When the response would take it there (its
        // pushes from contacts on both sides of a chair wedged between two
        // walls), the chair makes the move it was given without the
        // response, if that one is clear (so that it can turn out of the
        // wedge), or else stands where it stood.  A core that stood on an
        // obstacle already (placed there by a script) is left to the
        // responses.
        const bool startClear = testing && coreClearAtLocked(start);
        if (startClear && !coreMoveClearLocked(start, M)) {
            if (coreMoveClearLocked(start, given)) {
                M = given;
            } else {
                M = start;
                testLin = 0.0f;
                testAng = 0.0f;
            }
            resultMatrix = M;
        }
        // Where the next tick starts, known clear.
        coreClearKnown = startClear;
        coreClearPlace = M;
        lin = testLin;
        ang = testAng;
        difficulty = difficultyLocked(M);
        r = pending;
    }
    if (r.made) report(r, given);
    setVar(refDifficultyVar, difficulty);
    nRoot* ds = refData.getOrNull();
    if (ds && ds->IsA("hxdata")) static_cast<hxDataServer*>(ds)->sampleTick(lin, ang, M, difficulty);
}

namespace {

// One corner: its point, location, head-on and glance neighbours, whether
// it is at the front, and the mirror sign (+1 for the corner the tables
// give, -1 for its mirror image, whose yaw and sideways push are negated).
struct CornerTest {
    int point, location, headOn, glance;
    bool front;
    float mirror;
};
const CornerTest kCorners[4] = {
    {0, 1, 13, 12, true, 1.0f},    // front-left
    {1, 2, 14, 15, true, -1.0f},   // front-right
    {2, 4, 18, 19, false, 1.0f},   // rear-right
    {3, 3, 17, 16, false, -1.0f},  // rear-left
};

struct SideTest {
    int a, b, location;
};
// front, right, rear, left
const SideTest kSides[4] = {{4, 5, 5}, {6, 7, 8}, {8, 9, 6}, {10, 11, 7}};

matrix44 correction(double yaw, double px, double pz) {
    matrix44 c;
    c.rotate_y((float)yaw);
    c.m[3][0] += (float)px;
    c.m[3][2] += (float)pz;
    return c;
}

}  // namespace

// The speed a response row is computed with.  The rows push a chair that
// drove into an obstacle back out: at the front for L > 0, at the rear for
// L < 0.  A chair that stood in contact before it moved may be moving away
// from the contact (backing away from a wall ahead) or along it; the rows
// with its own L would push it into the obstacle, so they take the speed
// as if it had driven into the contact.
double rwColMap::pushSpeed(bool front) const {
    const double L = testLin;
    if (!escaping) return L;
    return front ? std::fabs(L) : -std::fabs(L);
}

void rwColMap::collisionTest(matrix44 M) {
    if (callCounter > 20) return;
    ++callCounter;
    computeFootprint(M);
    if (!enable.load(std::memory_order_relaxed) || !loaded) {
        resultMatrix = M;
        resultSet = true;
        return;
    }
    const int sk = skill.load(std::memory_order_relaxed);

    for (const CornerTest& c : kCorners) {
        if (!testLocked(footprint[c.point])) continue;
        const int type = (testLocked(footprint[c.headOn]) ? 1 : 0) + (testLocked(footprint[c.glance]) ? 2 : 0);
        logCollision(c.location, type);
        const bool stop = sk == 2 || (sk == 1 && type != 2);
        if (stop && !escaping) {
            testLin = 0.0f;
            testAng = 0.0f;
            return;
        }
        // Response row: 0 head-on, 1 glance, 2 corner.  Skill 1 answers a
        // glancing contact with the corner row at L * 0.6; a contact that
        // would stop the chair, when it stood in contact already, gets the
        // row of its type.
        const bool skillOneGlance = sk == 1 && type == 2;
        const int row = skillOneGlance ? 2 : (type == 1 ? 0 : type == 2 ? 1 : 2);
        const double L = pushSpeed(c.front), W = testAng;
        const double B = std::fabs(0.001 * W);
        double yaw, px, pz, lScale, wScale;
        if (c.front) {
            switch (row) {
                case 0: yaw = K[0] * L; px = 0.009 * L + 0.002; pz = 0.009 * L + B + 0.003; lScale = 0.2; wScale = 0.3; break;
                case 1: yaw = -0.001 * L; px = K[1] * L + B + 0.002; pz = 0.008 * L + 0.003; lScale = 0.6; wScale = K[2]; break;
                default: yaw = 0.0; px = K[3] * L + B + 0.002; pz = 0.009 * L + B + 0.003; lScale = 0.5; wScale = 0.4; break;
            }
        } else {
            switch (row) {
                case 0: yaw = -K[4] * L; px = 0.009 * L - 0.002; pz = 0.009 * L - B - 0.003; lScale = 0.2; wScale = 0.3; break;
                case 1: yaw = 0.001 * L; px = K[5] * L - B - 0.002; pz = 0.008 * L - 0.003; lScale = 0.6; wScale = K[6]; break;
                default: yaw = 0.0; px = K[7] * L - B - 0.002; pz = 0.009 * L - B - 0.003; lScale = 0.5; wScale = 0.4; break;
            }
        }
        if (skillOneGlance) lScale = 0.6;
        yaw *= c.mirror;
        px *= c.mirror;
        testLin = (float)(testLin * lScale);
        testAng = (float)(W * wScale);
        M = correction(yaw, px, pz) * M;
        collisionTest(M);
    }

    for (int s = 0; s < 4; ++s) {
        const SideTest& t = kSides[s];
        if (!testLocked(footprint[t.a]) && !testLocked(footprint[t.b])) continue;
        logCollision(t.location, 0);
        if (sk == 2 && !escaping) {
            testLin = 0.0f;
            testAng = 0.0f;
            return;
        }
        // The front and rear rows push along the chair; left and right ones
        // use |L| already.
        const double L = s == 0 ? pushSpeed(true) : s == 2 ? pushSpeed(false) : (double)testLin;
        const double W = testAng;
        const double B = std::fabs(0.001 * W);
        double px = 0.0, pz = 0.0;
        float newLin = testLin;
        switch (s) {
            case 0: pz = 0.01 * L + B + 0.002; newLin = 0.0f; break;             // front
            case 1: px = -(std::fabs(0.01 * L) + B + 0.002); break;              // right
            case 2: pz = 0.01 * L - B - 0.002; newLin = 0.0f; break;             // rear
            default: px = std::fabs(0.01 * L) + B + 0.002; break;                // left
        }
        testLin = newLin;
        testAng = (float)(W * 0.3);
        M = correction(0.0, px, pz) * M;
        collisionTest(M);
    }

    logCollision(0, 0);
    resultMatrix = M;
    resultSet = true;
}

// Only the first call of a tick reports: its first hit, or no hit.
void rwColMap::logCollision(int location, int type) {
    if (callCounter != 1 || pending.made) return;
    pending.made = true;
    pending.location = location;
    pending.type = type;
    pending.lin = testLin;
    pending.ang = testAng;
}

// The tick's report, after the test (outside the mutex): sounds, episodes
// and the data server.
void rwColMap::report(const Report& r, const matrix44& body) {
    playCollisionSounds(r.location, r.type);
    nRoot* dso = refData.getOrNull();
    hxDataServer* ds = (dso && dso->IsA("hxdata")) ? static_cast<hxDataServer*>(dso) : nullptr;
    if (r.location != 0) {
        if (freeTicks.load() > 15 && ds) {
            matrix44 m = body;
            nRoot* av = refAvatar.getOrNull();
            if (av && av->IsA("n3dnode")) {
                n3DNode* node = static_cast<n3DNode*>(av);
                node->updateMatrix();
                m = node->GetM();
            }
            ds->setMapCollisionInitialValues((colLocationEnum)r.location, r.type, r.lin, r.ang, m);
        }
        freeTicks.store(0);
    } else if (freeTicks.load() < 100) {
        freeTicks.fetch_add(1);
    }
    if (freeTicks.load() == 15 && ds) ds->logMapCollision();
}

void rwColMap::playCollisionSounds(int location, int type) {
    const int ft = freeTicks.load();
    if (ft > 15 && location >= 1 && location <= 8) {
        if (location == 5 || location == 6)
            soundKind = 0;
        else if (location == 7 || location == 8)
            soundKind = 1;
        else
            soundKind = type == 1 ? 0 : type == 2 ? 1 : 2;
    }
    if (location != 0) {
        if (ft > 15) {
            scrapeCount.store(0);
            if (soundKind >= 0) runSoundLine(kCrashSound[soundKind], "start", nullptr);
        }
        if (scrapeCount.fetch_add(1) + 1 == 15 && soundKind >= 0) runSoundLine(kScrapeNode[soundKind], "setactive", "true");
    }
    if (ft == 15) {
        if (soundKind >= 0) runSoundLine(kScrapeNode[soundKind], "setactive", "false");
        scrapeCount.store(0);
    }
    setVar(refScrapeVar, scrapeCount.load());
    setVar(refNoColVar, ft);
}

// A command on a sound node, as a script line: from the tick the script
// server queues it for the main thread.  A node that is missing now is
// skipped; one that is gone (or cannot take the command) by the time the
// line runs is skipped there.
void rwColMap::runSoundLine(const char* path, const char* command, const char* arg) {
    nKernelServer* ks = kernelServer ? kernelServer : nKernelServer::ks;
    if (!ks || !ks->Lookup(path)) return;
    nRoot* so = refScript.getOrNull();
    if (!so || !so->IsA("nscriptserver")) return;
    std::string call = std::string(path) + "." + command;
    if (arg) call += std::string(" ") + arg;
    std::string body = std::string("if {[exists ") + path + "]} {" + call + "}";
    std::string result;
    static_cast<nScriptServer*>(so)->RunWords({"catch", body}, result);
}

void rwColMap::resetResultMatrix(const matrix44& m) {
    std::lock_guard<std::mutex> l(mutex);
    resultMatrix = m;
    resultSet = true;
}

matrix44 rwColMap::getResultMatrix() {
    std::lock_guard<std::mutex> l(mutex);
    return resultMatrix;
}

vector3 rwColMap::getFootprintPoint(int i) {
    if (i < 0 || i >= 20) return vector3();
    std::lock_guard<std::mutex> l(mutex);
    return footprint[i];
}

int rwColMap::getFreeTicks() { return freeTicks.load(); }
int rwColMap::getScrapeCount() { return scrapeCount.load(); }

// ---------------------------------------------------------------------------
// Difficulty probe

int rwColMap::difficultyLocked(const matrix44& M) const {
    if (!loaded || !cells) return 0;
    int rightFar = 0, leftFar = 0, rightNear = 0, leftNear = 0;
    for (int i = 0; i < 80; ++i) {
        vector3 farPt, nearPt;
        probePoints(M, center, i, farPt, nearPt);
        if (testLocked(farPt)) {
            if (i < 40)
                rightFar = 1;
            else
                leftFar = 1;
        }
        if ((i & 1) && testLocked(nearPt)) {
            if (i < 40)
                rightNear = 2;
            else
                leftNear = 2;
        }
    }
    return rightFar + leftFar + rightNear + leftNear;
}

int rwColMap::difficultyTest(const matrix44& M) {
    int d;
    {
        std::lock_guard<std::mutex> l(mutex);
        d = difficultyLocked(M);
    }
    setVar(refDifficultyVar, d);
    return d;
}

// ---------------------------------------------------------------------------
// Editing

void rwColMap::setEditCursor(const vector3& cursor, bool set, bool clear, bool whole) {
    std::lock_guard<std::mutex> l(mutex);
    editCursor = cursor;
    wholeCell = whole;
    if (!loaded || !cells || !editEnable.load() || !visualize.load() || !(set || clear)) return;
    int ix, iz;
    if (!subCellOf(cursor, ix, iz)) return;
    uint16_t mask = whole ? (uint16_t)0xFFFF : (uint16_t)(0x8000u >> ((ix & 3) + 4 * (iz & 3)));
    uint16_t& word = cells[(size_t)(iz >> 2) * (size_t)header.w + (size_t)(ix >> 2)];
    const uint16_t was = word;
    if (set)
        word = (uint16_t)(word | mask);
    else
        word = (uint16_t)(word & ~mask);
    if (word != was) {
        ++editGeneration;
        coreClearKnown = false;
    }
}

vector3 rwColMap::getEditCursor() {
    std::lock_guard<std::mutex> l(mutex);
    return editCursor;
}

bool rwColMap::getWholeCell() {
    std::lock_guard<std::mutex> l(mutex);
    return wholeCell;
}

void rwColMap::setEditTransform(const vector3& v, int mode, int axis, float factor) {
    std::lock_guard<std::mutex> l(mutex);
    if (!loaded || !cells || !editEnable.load() || !visualize.load()) return;
    const float dX = -(v.x * factor);
    const float dZ = v.y * factor;
    rwColMapHeader h = header;
    const bool ax = axis == 0 || axis == 1;
    const bool az = axis == 0 || axis == 2;
    if (mode == 0) {
        if (ax) { h.xmin += dX; h.xmax += dX; }
        if (az) { h.zmin += dZ; h.zmax += dZ; }
    } else if (mode == 1) {
        if (ax) { h.xmin -= dX; h.xmax += dX; }
        if (az) { h.zmin += dZ; h.zmax -= dZ; }
    } else {
        return;
    }
    // A stretch that would fold the map to nothing is not taken: such a map
    // could not be saved and loaded again.
    if (h.isValid()) {
        setHeader(h);
        ++editGeneration;
    }
}

// ---------------------------------------------------------------------------
// Drawing

void rwColMap::render_colmap(nGfxServer* gfx, const matrix44& view) {
    if (!gfx || !visualize.load()) return;
    const float hv = visHeight.load();
    std::lock_guard<std::mutex> l(mutex);
    gfx->SetPointSize(10.0f);
    gfx->SetState(N_RS_LIGHTING, 0);
    gfx->SetState(N_RS_TEXTUREENABLE, 0);
    gfx->SetMatrix(N_MXM_MODELVIEW, view);
    gfx->Begin(N_PTYPE_POINT_LIST);
    const bool editing = editEnable.load();
    if (!editing) {
        for (int i = 0; i < 80; ++i) {
            vector3 farPt, nearPt;
            probePoints(resultMatrix, center, i, farPt, nearPt);
            if (testLocked(farPt))
                gfx->Rgba(1.0f, 0.0f, 0.0f, 0.6f);
            else if (i < 40)
                gfx->Rgba(0.0f, 0.0f, 1.0f, 0.6f);
            else
                gfx->Rgba(0.0f, 1.0f, 1.0f, 0.6f);
            gfx->Coord(farPt.x, hv, farPt.z);
            if (i & 1) {
                if (testLocked(nearPt))
                    gfx->Rgba(1.0f, 0.0f, 0.0f, 0.6f);
                else if (i < 40)
                    gfx->Rgba(1.0f, 0.8f, 0.0f, 0.6f);
                else
                    gfx->Rgba(1.0f, 0.0f, 1.0f, 0.6f);
                gfx->Coord(nearPt.x, hv, nearPt.z);
            }
        }
        for (int i = 0; i < 20; ++i) {
            const bool blocked = testLocked(footprint[i]);
            if (i < 12) {
                if (blocked)
                    gfx->Rgba(1.0f, 0.0f, 0.0f, 0.6f);
                else
                    gfx->Rgba(1.0f, 1.0f, 0.0f, 0.6f);
            } else {
                if (blocked)
                    gfx->Rgba(0.4f, 0.4f, 1.0f, 0.6f);
                else
                    gfx->Rgba(0.4f, 1.0f, 0.4f, 0.6f);
            }
            gfx->Coord(footprint[i].x, hv, footprint[i].z);
        }
    }
    if (loaded && cells) {
        const int w = header.w, h = header.h;
        const float cw = (header.xmax - header.xmin) / (float)w;
        const float ch = (header.zmax - header.zmin) / (float)h;
        auto cellOf = [](float v, float lo, float size, int n) {
            float f = (v - lo) / size;
            if (!(f > 0.0f)) return 0;
            if (f >= (float)(n - 1)) return n - 1;
            return (int)f;
        };
        const int ccx = cellOf(resultMatrix.m[3][0], header.xmin, cw, w);
        const int ccz = cellOf(resultMatrix.m[3][2], header.zmin, ch, h);
        const int x0 = std::max(0, ccx - 75), x1 = std::min(w - 1, ccx + 75);
        const int z0 = std::max(0, ccz - 75), z1 = std::min(h - 1, ccz + 75);
        gfx->Rgba(0.5f, 0.5f, 0.7f, 0.4f);
        for (int cz = z0; cz <= z1; ++cz) {
            for (int cx = x0; cx <= x1; ++cx) {
                const uint16_t word = cells[(size_t)cz * (size_t)w + (size_t)cx];
                if (!word) continue;
                for (int b = 0; b < 16; ++b) {
                    if (!(word & (0x8000u >> b))) continue;
                    const int sx = b & 3, sz = b >> 2;
                    gfx->Coord(header.xmin + cx * cw + cw / 8.0f + sx * cw / 4.0f, hv - 0.1f,
                               header.zmin + cz * ch + ch / 8.0f + sz * ch / 4.0f);
                }
            }
        }
    }
    gfx->End();
    if (editing) {
        const float x = editCursor.x, z = editCursor.z;
        float hx = 0.0f, hz = 0.0f;
        if (header.w > 0 && header.h > 0) {
            const float cw = (header.xmax - header.xmin) / (float)header.w;
            const float ch = (header.zmax - header.zmin) / (float)header.h;
            hx = wholeCell ? cw / 2.0f : cw / 8.0f;
            hz = wholeCell ? ch / 2.0f : ch / 8.0f;
        }
        gfx->Begin(N_PTYPE_LINE_LIST);
        gfx->Rgba(1.0f, 1.0f, 0.5f, 1.0f);
        gfx->Coord(x, hv, z);
        gfx->Coord(x, hv + 2.0f, z);
        gfx->Rgba(0.0f, 0.0f, 0.0f, 1.0f);
        gfx->Coord(x, hv, z);
        gfx->Coord(x, hv - 1.0f, z);
        gfx->Rgba(1.0f, 0.0f, 0.0f, 1.0f);
        const float xs[4] = {x - hx, x + hx, x + hx, x - hx};
        const float zs[4] = {z - hz, z - hz, z + hz, z + hz};
        for (int k = 0; k < 4; ++k) {
            gfx->Coord(xs[k], hv, zs[k]);
            gfx->Coord(xs[(k + 1) & 3], hv, zs[(k + 1) & 3]);
        }
        gfx->End();
    }
    gfx->SetState(N_RS_TEXTUREENABLE, 1);
}
