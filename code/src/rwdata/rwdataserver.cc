// rwDataServer: profile, skill levels, score, session statistics and the
// info window's labels.  The session logs are in rwdataserver_log.cc.

#include "rwdataserver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>

#include "hxformat.h"
#include "kernel/nkernelserver.h"
#include "os/nsafefile.h"
#include "rwnodes/rwlandmarkinformation.h"
#include "script/nscriptserver.h"

nKernelServer* rwDataServer::kernelServer = nullptr;

namespace {

const char* const kLabelPaths[] = {
    "/usr/share/gui/infowindow/lbl_world/lbl_data/widget",
    "/usr/share/gui/infowindow/lbl_user/lbl_data/widget",
    "/usr/share/gui/infowindow/lbl_time/lbl_data/widget",
    "/usr/share/gui/infowindow/lbl_speed/lbl_data/widget",
    "/usr/share/gui/infowindow/lbl_level/lbl_data/widget",
    "/usr/share/gui/infowindow/lbl_score/lbl_data/widget",
    "/usr/share/gui/infowindow/lbl_landmarks/lbl_data/widget",
};

// What the info window's labels show, kept for the whole process (main
// thread): a label is set only when its text changes, when its widget is
// not the one it was last set on (a new info window), or after a session
// start forgot everything.
struct LabelCache {
    // The time label's seconds (session, and total before it); its text is
    // made only when one of them changes.
    bool haveTime = false;
    long elapsed = 0, total = 0;
    // The speed whose text the speed label shows (bit for bit, so that -0.0
    // and 0.0 stay apart); the text is made only when the speed changed.
    bool haveSpeed = false;
    uint32_t speedBits = 0;
    std::string speed;
    int level = -1;
    int score = -1, goal = -2;
    int landmarksFound = -1, landmarks = -1;
    nRoot* shownOn[7] = {};
    bool reportedNoLandmarks = false;
};
LabelCache labelCache;

struct SkillLevel {
    int goal;
    int difficulty;
};
const SkillLevel kLevels[] = {{200, 1}, {500, 5}, {1000, 10}, {2000, 15}, {0, 20}};

// The profile file: ten lines in this order.
const char* const kTimeTotal = "Time_Total=";
const char* const kTimeUntilPerftest = "Time_Until_Perftest=";
const char* const kSkillLevel = "Skill_Level=";
const char* const kLevelGoal = "Level_Goal=";
const char* const kLevelDifficulty = "Level_Difficulty=";
const char* const kDrivingCredit = "Driving_Credit=";
const char* const kCrashPenalty = "Crash_Penalty=";
const char* const kTotalDist = "Total_Dist_Traveled=";
const char* const kTotalCrashes = "Total_Num_Crashes=";
const char* const kHighestSkillLevel = "Highest_Skill_Level=";

// Reads the profile the way a scanf with "Key=\t%i\n" per line does: the
// key's characters must match, white space in the format skips any white
// space, numbers are read in the C locale (%i: decimal, or octal and
// hexadecimal by prefix), and a line that does not match leaves the reading
// position where the mismatch is, so the lines after it normally fail too.
class ProfileScanner {
public:
    explicit ProfileScanner(const std::string& text) : s(text) {}

    bool scanInt(const char* key, int& out) {
        if (!literal(key)) return false;
        skipSpace();
        const char* start = s.c_str() + pos;
        char* end = nullptr;
        errno = 0;
        long v = strtol_l(start, &end, 0, hxCLocale());
        if (end == start) return false;
        pos += (size_t)(end - start);
        skipSpace();
        if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
        out = (int)v;
        return true;
    }

    bool scanFloat(const char* key, float& out) {
        if (!literal(key)) return false;
        skipSpace();
        const char* start = s.c_str() + pos;
        char* end = nullptr;
        double v = strtod_l(start, &end, hxCLocale());
        if (end == start) return false;
        pos += (size_t)(end - start);
        skipSpace();
        if (!std::isfinite(v) || std::fabs(v) > 3.0e38) return false;
        out = (float)v;
        return true;
    }

private:
    void skipSpace() {
        while (pos < s.size() && isspace((unsigned char)s[pos])) ++pos;
    }
    bool literal(const char* text) {
        for (const char* p = text; *p; ++p) {
            if (isspace((unsigned char)*p)) {
                skipSpace();
            } else if (pos < s.size() && s[pos] == *p) {
                ++pos;
            } else {
                return false;
            }
        }
        return true;
    }

    const std::string& s;
    size_t pos = 0;
};

bool readWholeFile(const std::string& name, std::string& out) {
    std::ifstream f(name, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), {});
    return !f.bad();
}

class SteadyClock : public hxClock {
public:
    hxTimeStamp now() const override {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
        hxTimeStamp t;
        t.seconds = ms / 1000;
        t.millis = (int)(ms % 1000);
        return t;
    }
};

}  // namespace

rwDataServer::rwDataServer() {
    for (int i = 0; i < NUM_LABELS; ++i) {
        labels[i].set(kLabelPaths[i]);
        labels[i].setowner("rwDataServer");
    }
    resetProfile();
    updateScore();
    runPendingScripts();
}

// An open session log is left unfinished (no statistics, no "</data>"):
// the base's logger closes it.
rwDataServer::~rwDataServer() = default;

void rwDataServer::setClock(hxClock* c) {
    clock.store(c);
    logger->setClock(c);
}

int64_t rwDataServer::nowMillis() {
    static SteadyClock steady;
    hxClock* c = clock.load();
    hxTimeStamp t = (c ? c : static_cast<hxClock*>(&steady))->now();
    return t.seconds * 1000 + t.millis;
}

// ---- identity, user, world ----

bool rwDataServer::setUser(const char* name) {
    bool ok = hxDataServer::setUser(name);
    setLabel(LBL_USER, user);
    return ok;
}

void rwDataServer::setWorld(const char* name) {
    worldName = name ? name : "";
    setLabel(LBL_WORLD, worldName);
}

std::string rwDataServer::getWorld() { return worldName; }

// The texts are kept whole (a long participant id is not cut short).
void rwDataServer::setIdentity(const char* st, const char* org, const char* id) {
    state = st ? st : "";
    organization = org ? org : "";
    participantId = id ? id : "";
}

int rwDataServer::uploadFiles() { return hxDataServer::uploadFiles("rollway"); }

void rwDataServer::setMapCollisionInitialValues(colLocationEnum location, int type, float lin, float ang,
                                                const matrix44& body) {
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    mapCollision.startTime = nowMillis();
    mapCollision.location = location;
    mapCollision.type = type;
    mapCollision.lin = lin;
    mapCollision.ang = ang;
    mapCollision.body = body;
}

void rwDataServer::setNetCollisionAvatarLocation(const char* side) {
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    netCollisionSide = side ? side : "";
}

// ---- sampling and score ----

void rwDataServer::odometerTick(float lin, int difficulty) {
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    double d = std::fabs((double)lin * 0.01);
    sessionDistance += d;
    double w = difficulty == 0 ? 0.2 : (double)difficulty;
    drivingCredit = (float)(drivingCredit + w * d * 0.1);
}

void rwDataServer::updateCollisionsLocked() {
    sessionCollisions = linearCount + angularCount + networkCount;
    if (sessionDistance != 0.0) crashRate = (float)(sessionCollisions / sessionDistance * 100.0);
}

void rwDataServer::sampleTick(float lin, float, const matrix44&, int difficulty) {
    {
        std::lock_guard<std::recursive_mutex> l(stateMutex);
        if (sampling) odometerTick(lin, difficulty);
        lastLinearVelocity = lin;
        updateCollisionsLocked();
        if (sampling) updateScore();
    }
    runPendingScripts();
}

void rwDataServer::updateScore() {
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    float s = drivingCredit - (float)levelDifficulty * crashPenalty;
    if (s < 0.0f && skillLevel == 1) {
        // At level 1 the score never goes below 0: the penalty is absorbed.
        crashPenalty = drivingCredit / (float)levelDifficulty;
        s = 0.0f;
    }
    // Kept within an int: a huge penalty demotes, it does not overflow.
    score = s >= 2147483520.0f ? INT32_MAX : s <= -2147483648.0f ? INT32_MIN : (int)s;
    if (score < 0)
        setSkillLevel(skillLevel - 1, true);
    else if (score >= levelGoal)
        setSkillLevel(skillLevel + 1, false);
}

void rwDataServer::setSkillLevel(int level, bool demoted) {
    if (level < 1 || level > 5) return;
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    skillLevel = level;
    levelGoal = kLevels[level - 1].goal;
    levelDifficulty = kLevels[level - 1].difficulty;
    if (demoted) {
        score = levelGoal / 2;
        drivingCredit = (float)score;
    } else {
        score = 0;
        drivingCredit = 0.0f;
    }
    crashPenalty = 0.0f;
    // The highest level is profile data: it follows the level whether or
    // not a script server is there to hear about it.
    const char* flag = "false";
    if (level > highestSkillLevel) {
        highestSkillLevel = level;
        flag = "true";
    }
    // The world's scripts define the procedure; a world without it is fine.
    pendingScripts.push_back(hxFormat(
        "if {[llength [info commands ::skill::set_level]]} {::skill::set_level %i %s}", level, flag));
}

void rwDataServer::runPendingScripts() {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::recursive_mutex> l(stateMutex);
        lines.swap(pendingScripts);
    }
    if (lines.empty() || !refScript.isvalid()) return;
    for (const std::string& line : lines) {
        std::string result;
        refScript->Run(line, result);
    }
}

// ---- profile ----

std::string rwDataServer::buildProfileName() {
    if (!isValidUserName(user.c_str()) || dataPath.empty()) return std::string();
    return dataPath + "rollway_profile_" + user + ".cfg";
}

void rwDataServer::resetProfile() {
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    totalTime = 0;
    timeUntilPerftest = 1800;
    skillLevel = 0;
    highestSkillLevel = 0;
    levelGoal = -1;
    levelDifficulty = 1;
    drivingCredit = 0.0f;
    crashPenalty = 0.0f;
    totalDistance = 0.0f;
    totalCrashes = 0;
}

void rwDataServer::loadProfile() {
    if (isGuest()) return;
    std::string name = buildProfileName();
    std::string text;
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    if (name.empty() || !readWholeFile(name, text)) {
        resetProfile();
        n_printf("rwDataServer::loadProfile() - Profile not found, using defaults.\n");
    } else {
        ProfileScanner in(text);
        bool error = false;
        auto scanInt = [&](const char* key, int& v, int fallback) {
            if (!in.scanInt(key, v)) {
                v = fallback;
                error = true;
            }
        };
        auto scanFloat = [&](const char* key, float& v, float fallback) {
            if (!in.scanFloat(key, v)) {
                v = fallback;
                error = true;
            }
        };
        scanInt(kTimeTotal, totalTime, 0);
        scanInt(kTimeUntilPerftest, timeUntilPerftest, 7200);
        scanInt(kSkillLevel, skillLevel, 0);
        scanInt(kLevelGoal, levelGoal, -1);
        scanInt(kLevelDifficulty, levelDifficulty, 1);
        scanFloat(kDrivingCredit, drivingCredit, 0.0f);
        scanFloat(kCrashPenalty, crashPenalty, 0.0f);
        scanFloat(kTotalDist, totalDistance, 0.0f);
        scanInt(kTotalCrashes, totalCrashes, 0);
        // A profile without the last line (older files) is no error.
        if (!in.scanInt(kHighestSkillLevel, highestSkillLevel)) highestSkillLevel = skillLevel;
        if (error) n_warn_at("rwdataserver_profile", __LINE__, "Error loading Profile");
        clampProfileLocked();
    }
    if (highestSkillLevel < skillLevel) highestSkillLevel = skillLevel;
}

namespace {

// What a profile value may be: the session arithmetic adds seconds, feet
// and counts to these and multiplies credit and penalty by the difficulty.
constexpr int kMaxSeconds = 1000000000;  // some 31 years
constexpr int kMaxCount = 1000000000;
constexpr float kMaxAmount = 1.0e9f;     // feet, credit, penalty

template <typename T>
void clampValue(const char* key, T& v, T lo, T hi) {
    if (v >= lo && v <= hi) return;
    T was = v;
    v = v < lo ? lo : hi;
    std::ostringstream msg;
    msg.imbue(std::locale::classic());
    msg << "Profile value out of range: " << key << was << ", using " << v;
    n_warn_at("rwdataserver_profile", __LINE__, msg.str().c_str());
}

// a + b for the session totals, kept within lo..hi.
int addClamped(int a, long b, int lo, int hi) {
    long long r = (long long)a + (long long)b;
    return (int)std::clamp<long long>(r, lo, hi);
}

}  // namespace

void rwDataServer::clampProfileLocked() {
    clampValue(kTimeTotal, totalTime, 0, kMaxSeconds);
    clampValue(kTimeUntilPerftest, timeUntilPerftest, -kMaxSeconds, kMaxSeconds);
    if (skillLevel != 0) {
        int read = skillLevel;
        clampValue(kSkillLevel, skillLevel, 1, 5);
        if (skillLevel != read) {
            levelGoal = kLevels[skillLevel - 1].goal;
            levelDifficulty = kLevels[skillLevel - 1].difficulty;
        }
    }
    // The difficulty divides the credit at level 1: never below 1.
    clampValue(kLevelDifficulty, levelDifficulty, 1, 20);
    clampValue(kDrivingCredit, drivingCredit, 0.0f, kMaxAmount);
    clampValue(kCrashPenalty, crashPenalty, 0.0f, kMaxAmount);
    clampValue(kTotalDist, totalDistance, 0.0f, kMaxAmount);
    clampValue(kTotalCrashes, totalCrashes, 0, kMaxCount);
    clampValue(kHighestSkillLevel, highestSkillLevel, 0, 5);
}

void rwDataServer::calcProfileValues() {
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    updateCollisionsLocked();
    long e = logger->sessionElapsedTime();
    totalTime = addClamped(totalTime, e, 0, kMaxSeconds);
    timeUntilPerftest = addClamped(timeUntilPerftest, -e, -kMaxSeconds, kMaxSeconds);
    totalDistance = (float)std::min<double>(totalDistance + sessionDistance, kMaxAmount);
    totalCrashes = addClamped(totalCrashes, sessionCollisions, 0, kMaxCount);
}

bool rwDataServer::saveProfile() {
    lastError.clear();
    if (isGuest()) return true;
    std::string name = buildProfileName();
    if (name.empty()) {
        n_warn_at("rwdataserver_profile", __LINE__, "Error saving Profile");
        lastError = "no profile file for this user";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(dataPath, ec);

    std::lock_guard<std::recursive_mutex> l(stateMutex);
    // The session is added only when the file is written.
    int oldTime = totalTime, oldUntil = timeUntilPerftest, oldCrashes = totalCrashes;
    float oldDistance = totalDistance;
    calcProfileValues();
    std::string text;
    text += hxFormat("Time_Total=\t%i\n", totalTime);
    text += hxFormat("Time_Until_Perftest=\t%i\n", timeUntilPerftest);
    text += hxFormat("Skill_Level=\t%i\n", skillLevel);
    text += hxFormat("Level_Goal=\t%i\n", levelGoal);
    text += hxFormat("Level_Difficulty=\t%i\n", levelDifficulty);
    text += hxFormat("Driving_Credit=\t%2.2f\n", drivingCredit);
    text += hxFormat("Crash_Penalty=\t%2.2f\n", crashPenalty);
    text += hxFormat("Total_Dist_Traveled=\t%2.2f\n", totalDistance);
    text += hxFormat("Total_Num_Crashes=\t%i\n", totalCrashes);
    text += hxFormat("Highest_Skill_Level=\t%i\n", highestSkillLevel);
    nReplaceOptions replace;
    replace.mode = 0644;
    nReplaceResult r = nReplaceFile(name, text, replace);
    if (!r) {
        totalTime = oldTime;
        timeUntilPerftest = oldUntil;
        totalCrashes = oldCrashes;
        totalDistance = oldDistance;
        n_warn_at("rwdataserver_profile", __LINE__, "Error saving Profile");
        lastError = r.message();
        return false;
    }
    return true;
}

bool rwDataServer::isTimeForPerftest() {
    if (isGuest()) return false;
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    return timeUntilPerftest < 1;
}

int rwDataServer::getPerftestTime() {
    if (isGuest()) return 0;
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    return timeUntilPerftest < 0 ? 0 : timeUntilPerftest;
}

int rwDataServer::getTotalTime() {
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    return totalTime;
}

int rwDataServer::getLevel() {
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    return skillLevel;
}

rwDataServer::Profile rwDataServer::getProfile() {
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    Profile p;
    p.totalTime = totalTime;
    p.timeUntilPerftest = timeUntilPerftest;
    p.skillLevel = skillLevel;
    p.levelGoal = levelGoal;
    p.levelDifficulty = levelDifficulty;
    p.drivingCredit = drivingCredit;
    p.crashPenalty = crashPenalty;
    p.totalDistance = totalDistance;
    p.totalCrashes = totalCrashes;
    p.highestSkillLevel = highestSkillLevel;
    p.score = score;
    return p;
}

rwDataServer::Session rwDataServer::getSession() {
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    Session s;
    s.distance = sessionDistance;
    s.lastLinearVelocity = lastLinearVelocity;
    s.collisions = sessionCollisions;
    s.crashRate = crashRate;
    s.linearCount = linearCount;
    s.angularCount = angularCount;
    s.networkCount = networkCount;
    s.linearSeverity = linearSeverity;
    s.angularSeverity = angularSeverity;
    s.networkSeverity = networkSeverity;
    s.sampling = sampling;
    return s;
}

// ---- info window ----

void rwDataServer::resetLabelCache() { labelCache = LabelCache(); }

bool rwDataServer::labelIsNew(Label which) {
    nRoot* o = labels[which].getOrNull();
    return o && o != labelCache.shownOn[which];
}

void rwDataServer::setLabel(Label which, const std::string& text) {
    nRoot* o = labels[which].getOrNull();
    if (!o || !o->GetClass()) return;
    labelCache.shownOn[which] = o;
    // The widget is set through its script command, so that any label
    // class will do.
    nCmdProto* proto = o->GetClass()->FindCmdByName("settext", 1);
    if (!proto || proto->GetInArgs() != "s") return;
    nCmd cmd(proto);
    cmd.InArg(0).SetS(text);
    o->Dispatch(&cmd);
}

void rwDataServer::renderLabels() {
    int lvl, sc, goal, total;
    float lin;
    {
        std::lock_guard<std::recursive_mutex> l(stateMutex);
        lvl = skillLevel;
        sc = score;
        goal = levelGoal;
        total = totalTime;
        lin = lastLinearVelocity;
    }

    // A new info window shows the world and the user too.
    if (labelIsNew(LBL_WORLD)) setLabel(LBL_WORLD, worldName);
    if (labelIsNew(LBL_USER)) setLabel(LBL_USER, user);

    // The clock is read once, so both parts of the text show the same second.
    long e = logger->sessionElapsedTime();
    if (!labelCache.haveTime || e != labelCache.elapsed || total != labelCache.total || labelIsNew(LBL_TIME)) {
        labelCache.haveTime = true;
        labelCache.elapsed = e;
        labelCache.total = total;
        setLabel(LBL_TIME, hxDataLogger::hmsString(e) + " / " + hxDataLogger::hmsString((long)total + e));
    }

    if (lvl != labelCache.level || labelIsNew(LBL_LEVEL)) {
        labelCache.level = lvl;
        setLabel(LBL_LEVEL, hxFormat("%i", lvl));
    }

    const bool newSpeedLabel = labelIsNew(LBL_SPEED);
    const uint32_t linBits = std::bit_cast<uint32_t>(lin);
    if (!labelCache.haveSpeed || linBits != labelCache.speedBits || newSpeedLabel) {
        labelCache.haveSpeed = true;
        labelCache.speedBits = linBits;
        std::string speed = hxFormat("%1.1f  MPH", (double)lin * 0.682);
        if (speed != labelCache.speed || newSpeedLabel) {
            labelCache.speed = speed;
            setLabel(LBL_SPEED, speed);
        }
    }

    if (sc != labelCache.score || goal != labelCache.goal || labelIsNew(LBL_SCORE)) {
        labelCache.score = sc;
        labelCache.goal = goal;
        setLabel(LBL_SCORE, lvl < 5 ? hxFormat("%i / %i", sc, goal) : hxFormat("%i", sc));
    }

    // The landmark records are made by the main program before each world;
    // without them the window shows no landmarks.
    int found = 0, landmarks = 0;
    if (rwLandmarkInformation* info = rwLandmarkInformation::findInstance()) {
        found = info->getNumLandmarksFound();
        landmarks = info->getNumLandmarks();
        labelCache.reportedNoLandmarks = false;
    } else if (!labelCache.reportedNoLandmarks) {
        labelCache.reportedNoLandmarks = true;
        n_printf("rwDataServer::renderLabels() - no landmark records (rwLandmarkInformation), showing none\n");
    }
    if (found != labelCache.landmarksFound || landmarks != labelCache.landmarks || labelIsNew(LBL_LANDMARKS)) {
        labelCache.landmarksFound = found;
        labelCache.landmarks = landmarks;
        setLabel(LBL_LANDMARKS, hxFormat("%i / %i", found, landmarks));
    }
}
