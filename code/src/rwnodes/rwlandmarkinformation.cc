// rwLandmarkInformation: the landmark records of the current user and world.

#include "rwnodes/rwlandmarkinformation.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "hxdataserver.h"
#include "hxmisc/utils.h"
#include "kernel/ntypes.h"

// Set and deleted only in getInstance(kernel, userName) and releaseInstance, which keep it in step
// with currentUserName.
rwLandmarkInformation* rwLandmarkInformation::instance = nullptr;
std::string rwLandmarkInformation::currentUserName;

namespace {

// Both null and this text count as a failed expansion; unchecked, the text would be taken for a
// file name.
bool pathFailed(const char* p) { return !p || strcmp(p, "pathate_error") == 0; }

}  // namespace

rwLandmarkInformation* rwLandmarkInformation::getInstance(nKernelServer* kernel, std::string userName) {
    // The name starts empty, so an empty userName before the first user counts as unchanged and
    // ends in the error branch with null.
    if (userName != currentUserName) {
        if (instance) {
            delete instance;  // saves the previous user's file
            instance = nullptr;
        }
        n_printf("username: %s\n", userName.c_str());
        // The constructor reads currentUserName to find the user's file, so the name has to be set
        // before the new. The new instance has no current world yet: setCurrentWorld must be
        // called again after a change of user.
        currentUserName = userName;
        instance = new rwLandmarkInformation(kernel);
    } else if (!instance) {
        n_printf("ERROR: rwLandmarkInformation instance doesn't exist\n");
    }
    return instance;
}

rwLandmarkInformation* rwLandmarkInformation::getInstance() {
    if (!instance)
        n_printf("ERROR: rwLandmarkInformation instance doesn't exist, getInstance(string username) must be called\n");
    return instance;
}

rwLandmarkInformation* rwLandmarkInformation::findInstance() { return instance; }

void rwLandmarkInformation::releaseInstance() {
    delete instance;
    instance = nullptr;
    // Forgetting the name lets the same user come back: getInstance then sees a different name and
    // loads the file anew, where it would otherwise report a missing instance.
    currentUserName.clear();
}

const std::string& rwLandmarkInformation::getCurrentUserName() { return currentUserName; }

rwLandmarkInformation::rwLandmarkInformation(nKernelServer* kernel) : kernelServer(kernel) {
    // The landmarks of every world.
    const char* list = pathate(kernelServer, "%s", "worlds:landmarks");
    // A failure here is only logged. The user's finds are still loaded and recorded.
    if (pathFailed(list)) {
        n_printf("ERROR: Unable to open world landmark information file: %s\n", "the path worlds:landmarks cannot be expanded");
    } else {
        worldList.setFilename(list);
        try {
            worldList.load();
        } catch (const FileException& e) {
            n_printf("ERROR: Unable to open world landmark information file: %s\n", e.message.c_str());
        }
    }

    // The user's finds.  "guest" reads a file of its own when there is one
    // but never writes it; a name that cannot be one component of a path
    // keeps its finds in memory only.
    const std::string& user = currentUserName;
    const bool guest = user == "guest";
    // Checked before the name is put into a path below.
    if (!hxDataServer::isValidUserName(user.c_str())) {
        n_printf("ERROR: rwLandmarkInformation - refused user name \"%s\": a user name must be one path component "
                 "(no \"/\", \"\\\", \"..\" or leading \".\"); landmarks are kept in memory only\n",
                 user.c_str());
        // keepFile is still false at this return and the ones below, so neither saveLandmarkInfo
        // nor the destructor writes.
        return;
    }
    const char* file = pathate(kernelServer, "users:%s/landmarks", user.c_str());
    if (pathFailed(file)) {
        if (guest) return;
        n_printf("ERROR: rwLandmarkInformation - no landmark file for user \"%s\": the path cannot be expanded; "
                 "landmarks are kept in memory only\n",
                 user.c_str());
        return;
    }
    keepFile = !guest;
    // The name is bound before loading, so that a missing file is created by
    // the first save.
    userFile.setFilename(file);
    try {
        userFile.load();
    } catch (const FileException& e) {
        if (!guest)
            n_printf("Unable to open user's landmark file (error is: %s), will attempt to create a new one\n",
                     e.message.c_str());
    }
}

// The exception is caught because one that leaves a destructor ends the program.
rwLandmarkInformation::~rwLandmarkInformation() {
    if (keepFile) {
        try {
            userFile.save();
        } catch (const FileException& e) {
            n_printf("ERROR: Caught FileException in destructor - %s\n", e.message.c_str());
        }
    }
    // Members are destroyed after this body, so unsaved changes are dropped first. That matters
    // for guest and after a failed save.
    discardUserFile();
}

void rwLandmarkInformation::discardUserFile() { userFile = PersistentSettings(); }

void rwLandmarkInformation::setCurrentWorld(std::string world) {
    currentWorld = std::move(world);
    // The cached names and count belong to the previous world.
    countsStale = true;
}

// World "yard" and landmark "fountain" give the key "yard.fountain", so equal landmark names in
// two worlds are recorded apart.
std::string rwLandmarkInformation::getLandmarkKeyString(std::string landmark) { return currentWorld + "." + landmark; }

// With "fountain|gate" listed for the world and only the gate found, the results are 2 landmarks
// and 1 found. Finds that are not in the list do not count.
void rwLandmarkInformation::updateCounts() {
    if (!countsStale) return;
    worldLandmarks.clear();
    splitString(worldList.getValue(currentWorld), "|", worldLandmarks);
    numFound = 0;
    for (const std::string& name : worldLandmarks) {
        if (isFound(name)) ++numFound;
    }
    countsStale = false;
}

int rwLandmarkInformation::getNumLandmarks() {
    updateCounts();
    return (int)worldLandmarks.size();
}

int rwLandmarkInformation::getNumLandmarksFound() {
    updateCounts();
    return numFound;
}

// Tests for an entry, not for its number: a value edited to "0" is found here, while getFoundCount
// gives 0.
bool rwLandmarkInformation::isFound(std::string landmark) {
    return !userFile.getValue(getLandmarkKeyString(landmark)).empty();
}

int rwLandmarkInformation::getFoundCount(std::string landmark) {
    // The file is the user's to edit: a count is held within 0 .. INT_MAX.
    long long n = strtoll(userFile.getValue(getLandmarkKeyString(landmark)).c_str(), nullptr, 10);
    // Text that is no number gives 0, "-3" gives 0 and "99999999999" gives 2147483647.
    return (int)std::clamp<long long>(n, 0, INT_MAX);
}

void rwLandmarkInformation::setFound(std::string landmark) {
    // Brings worldLandmarks up to the current world before the name is searched in it.
    updateCounts();
    if (std::find(worldLandmarks.begin(), worldLandmarks.end(), landmark) == worldLandmarks.end())
        n_printf("WARNING: Landmark is not specified for world: %s\n", landmark.c_str());
    int count = getFoundCount(landmark);
    // Stops at INT_MAX, as one more would overflow the int.
    if (count < INT_MAX) ++count;
    userFile.setValue(getLandmarkKeyString(landmark), std::to_string(count));
    // A first find changes numFound, so the next request counts again. The find itself is in
    // memory only until a save or the destructor.
    countsStale = true;
}

void rwLandmarkInformation::saveLandmarkInfo() {
    if (!keepFile) return;
    userFile.save();
}

// True also when no file is kept, since saveLandmarkInfo then returns without writing.
bool rwLandmarkInformation::trySaveLandmarkInfo() {
    try {
        saveLandmarkInfo();
        return true;
    } catch (const FileException& e) {
        n_printf("ERROR: Unable to save the landmark file: %s\n", e.message.c_str());
        return false;
    }
}
