// rwDataServer: the session log with its collision records and closing
// statistics, and the performance-test log.

#include <cmath>
#include <fstream>

#include "rwdataserver.h"

// Writes the session log from startLog to endLog and turns each collision into running counts,
// severities and a crash penalty. Map and network collisions arrive between the two calls, add to
// the totals under stateMutex and then append a record; endLog reads those totals for its closing
// averages. The performance-test log goes through the same logger, so one logger state serves both
// kinds. Where both locks are held, stateMutex is taken first, and both must allow re-entry
// because these methods call each other while holding them.
void rwDataServer::resetSessionLocked() {
    sessionDistance = 0.0;
    sessionCollisions = 0;
    crashRate = 0.0f;
    linearCount = 0;
    linearSeverity = 0.0f;
    angularCount = 0;
    angularSeverity = 0.0f;
    networkCount = 0;
    networkSeverity = 0.0f;
}

bool rwDataServer::hasLoggableUser() {
    if (isValidUserName(user.c_str())) return true;
    n_printf("rwDataServer - no log is written without a valid user name\n");
    return false;
}

// The header elements are written only if the logger could open its file, but the statistics are
// cleared for any non-guest user. Crash penalty, driving credit and score survive the clearing
// because they are carried in the profile.
void rwDataServer::startLog() {
    // Every session starts with a fresh info window, and without a log
    // failure of an earlier session that nobody took (one whose world did
    // not start): only this session's are told after it.
    resetLabelCache();
    logger->takeFailures();
    if (isGuest()) return;

    std::lock_guard<std::recursive_mutex> l(stateMutex);
    auto hold = logger->lock();
    if (!hasLoggableUser()) {
        // A refused name leaves the user empty: no log without a user.
        logger->endLog();
    } else if (logger->startLog(dataPath.c_str(), "rollway", user.c_str(), 1, "2.1")) {
        logger->xmlPrint("state", "%s", state.c_str());
        logger->xmlPrint("organization", "%s", organization.c_str());
        logger->xmlPrint("qen_id", "%s", participantId.c_str());
        logger->xmlPrint("user", "%s", user.c_str());
        logger->xmlPrint("world", "%s", worldName.c_str());
        logger->logDate();
        logger->xmlPrint("avatar_center", "%2.2f", (double)avatarCenter.load());
        logger->xmlPrint("avatar_speed", "%2.2f", (double)avatarSpeed.load());
        logger->xmlPrint("level", "%i", skillLevel);
    }
    // Also without a file: the profile must not get the last session's
    // distance and collisions a second time.
    resetSessionLocked();
    logger->resetSET();
}

// Does nothing without an open log, so a second call is harmless. Both locks stay held to the end,
// which keeps a collision logged from the timer thread from landing between the closing elements
// or changing the totals halfway through.
void rwDataServer::endLog() {
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    auto hold = logger->lock();
    if (!logger->isLogging()) return;
    updateCollisionsLocked();
    long e = logger->sessionElapsedTime();
    logger->logSET();
    logger->xmlPrint("distance_traveled", "%2.2f", sessionDistance);
    // A session too short to count as one elapsed unit gets no average, which avoids a division by
    // zero.
    if (e > 0) logger->xmlPrint("average_speed", "%2.2f", sessionDistance / (double)e);
    if (sessionCollisions > 0) {
        logger->dprintf("<num_collisions>\n");
        logger->incIndent();
        logger->xmlPrint("linear", "%i", linearCount);
        logger->xmlPrint("angular", "%i", angularCount);
        logger->xmlPrint("network", "%i", networkCount);
        logger->xmlPrint("total", "%i", sessionCollisions);
        logger->decIndent();
        logger->dprintf("</num_collisions>\n");
        logger->xmlPrint("crash_rate_per_100_feet", "%2.5f", (double)crashRate);
        // Each average divides by its own count, with 0 for a kind that never occurred. The total
        // is the sum of the three averages, not an average over all collisions: linear severities
        // 1 and 3 plus one network severity of 5 give 2.00, 0.00, 5.00 and a total of 7.00.
        double lin = linearCount ? (double)linearSeverity / linearCount : 0.0;
        double ang = angularCount ? (double)angularSeverity / angularCount : 0.0;
        double net = networkCount ? (double)networkSeverity / networkCount : 0.0;
        logger->dprintf("<crash_severity>\n");
        logger->incIndent();
        logger->xmlPrint("linear", "%2.2f", lin);
        logger->xmlPrint("angular", "%2.2f", ang);
        logger->xmlPrint("network", "%2.2f", net);
        logger->xmlPrint("total", "%2.2f", lin + ang + net);
        logger->decIndent();
        logger->dprintf("</crash_severity>\n");
    }
    logger->dprintf("<profile>\n");
    logger->incIndent();
    logProfile();
    logger->decIndent();
    logger->dprintf("</profile>\n");
    logger->endLog();
}

// Copies the file as it stands on disk, not the values in memory, so the profile must be saved
// before endLog for the log to show this session's result. A missing file leaves the profile
// element empty.
void rwDataServer::logProfile() {
    if (isGuest()) return;
    std::string name = buildProfileName();
    if (name.empty()) return;
    std::ifstream f(name, std::ios::binary);
    if (!f) return;
    auto hold = logger->lock();
    std::string line;
    while (std::getline(f, line)) logger->dprintf("%s\n", line.c_str());
}

void rwDataServer::logPortal(const char* world) {
    // A null name becomes an empty one, both in the log and as the current world.
    std::string w = world ? world : "";
    logger->xmlPrint("portal", "%s", w.c_str());
    worldName = w;
}

void rwDataServer::writeMapCollisionLocked(const char* type, const char* impact, const char* dynamic,
                                           double duration) {
    auto hold = logger->lock();
    // Without a log only the record is dropped; logMapCollision has already counted the collision.
    if (!logger->isLogging()) return;
    logger->dprintf("<collision>\n");
    logger->incIndent();
    logger->xmlPrint("type", "%s", type);
    logger->xmlPrint("chair_impact", "%s", impact);
    logger->xmlPrint("dynamic", "%s", dynamic);
    logger->xmlPrint("duration", "%2.2f", duration);
    logger->xmlPrint("linear_velocity", "%2.2f", (double)mapCollision.lin);
    logger->xmlPrint("angular_velocity", "%2.2f", (double)mapCollision.ang);
    // Row 4 of the matrix holds the position, with indices starting at 1.
    logger->xmlPrint("x_position", "%2.2f", (double)mapCollision.body.M(4, 1));
    logger->xmlPrint("z_position", "%2.2f", (double)mapCollision.body.M(4, 3));
    logger->decIndent();
    logger->dprintf("</collision>\n");
}

// Closes a collision episode whose start time, place and velocities must already be in
// mapCollision. Severity is speed times duration in seconds.
void rwDataServer::logMapCollision() {
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    double duration = (double)(nowMillis() - mapCollision.startTime) * 0.001;
    float lin = mapCollision.lin, ang = mapCollision.ang;
    // Angular speed is weighed at one twelfth of linear speed, here and in the severity below.
    // With lin 1.5 and ang 6, 6 < 18 makes it linear, and 2 s give severity 3.0; with lin 0.2 the
    // limit is 2.4, so it is angular with 0.5 * 2 = 1.0. A tie, including two zero speeds, counts
    // as angular.
    bool linear = std::fabs(ang) < 12.0f * std::fabs(lin);
    double severity;
    if (linear) {
        severity = std::fabs((double)lin) * duration;
        linearSeverity = (float)(linearSeverity + severity);
        ++linearCount;
    } else {
        severity = std::fabs((double)ang * 0.08333333333333333) * duration;
        angularSeverity = (float)(angularSeverity + severity);
        ++angularCount;
    }
    crashPenalty = (float)(crashPenalty + severity);
    // Runs after the counts and the penalty have changed, so that this collision is included.
    updateCollisionsLocked();

    const char* impact = "---";
    const char* type = "Frame";
    bool corner = false;
    switch (mapCollision.location) {
        case COL_LEFT_FRONT: impact = "Left-Front"; corner = true; break;
        case COL_RIGHT_FRONT: impact = "Right-Front"; corner = true; break;
        case COL_LEFT_REAR: impact = "Left-Rear"; corner = true; break;
        case COL_RIGHT_REAR: impact = "Right-Rear"; corner = true; break;
        // The trailing blanks are part of the logged value, and the session test matches "Front
        // " with them.
        case COL_FRONT: impact = "Front    "; break;
        case COL_REAR: impact = "Rear    "; break;
        case COL_LEFT: impact = "Left    "; break;
        case COL_RIGHT: impact = "Right    "; break;
        default: break;
    }
    // Only corner hits are told apart by type; sides, front and rear stay "Frame", as does a
    // corner with an unlisted type.
    if (corner) {
        switch (mapCollision.type) {
            case 1: type = "Head-On"; break;
            case 2: type = "Glance"; break;
            case 0:
            case 3: type = "Corner"; break;
            default: break;
        }
    }
    writeMapCollisionLocked(type, impact, linear ? "Linear" : "Angular", duration);
}

// Unlike a map collision, this one counts only while a log is open. It has no duration: a lin of
// -2 adds 2 to the severity and three times that, 6, to the penalty.
void rwDataServer::logNetCollision(float lin, float ang, const matrix44& body) {
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    auto hold = logger->lock();
    if (!logger->isLogging()) return;
    ++networkCount;
    networkSeverity = (float)(networkSeverity + std::fabs((double)lin));
    crashPenalty = (float)(crashPenalty + 3.0 * std::fabs((double)lin));
    updateCollisionsLocked();
    logger->dprintf("<collision>\n");
    logger->incIndent();
    logger->xmlPrint("type", "%s", "Network");
    logger->xmlPrint("chair_impact", "%s", netCollisionSide.c_str());
    logger->xmlPrint("linear_velocity", "%2.2f", (double)lin);
    logger->xmlPrint("angular_velocity", "%2.2f", (double)ang);
    logger->xmlPrint("x_position", "%2.2f", (double)body.M(4, 1));
    logger->xmlPrint("z_position", "%2.2f", (double)body.M(4, 3));
    logger->decIndent();
    logger->dprintf("</collision>\n");
}

// ---- performance test ----

void rwDataServer::startPerfLog() {
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    auto hold = logger->lock();
    if (!hasLoggableUser()) {
        logger->endLog();
    } else if (logger->startLog(dataPath.c_str(), "data_perftest", user.c_str(), 1, "0")) {
        logger->dprintf("<AppName>\t%s\n", appName.c_str());
        logger->dprintf("<AppVersion>\t%s\n", appVersion.c_str());
        logger->dprintf("<DataVersion>\t%s\n", dataVersion.c_str());
        logger->dprintf("<State>  \t%s\n", state.c_str());
        logger->dprintf("<Organization>\t%s\n", organization.c_str());
        logger->dprintf("<QEN Data ID>\t%s\n", participantId.c_str());
        logger->dprintf("<User>\t%s\n", user.c_str());
        logger->dprintf("<World>\t%s\n", worldName.c_str());
        logger->logDate();
        logger->dprintf("<Level>\t%i\n", skillLevel);
        logger->dprintf("<ColKey>\tavLocation\ttype\tdynamic\tdur\tlinVel\tangVel\tposX\tposZ\n");
    }
    // Set even when no log could be opened; endPerfLog turns sampling on again, so the two calls
    // belong in pairs.
    sampling = false;
}

void rwDataServer::writeToPerfLog(const char* line) {
    // The line is passed as an argument, not as the format, so percent signs in it are printed
    // unchanged.
    logger->dprintf("%s\n", line ? line : "");
}

void rwDataServer::endPerfLog() {
    std::lock_guard<std::recursive_mutex> l(stateMutex);
    // Restarts the countdown to the next test at 7200 s, two hours, whether or not a log was open.
    timeUntilPerftest = 7200;
    logger->endLog();
    sampling = true;
}
