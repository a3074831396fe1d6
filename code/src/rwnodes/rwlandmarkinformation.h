#ifndef RW_LANDMARKINFORMATION_H
#define RW_LANDMARKINFORMATION_H
// rwLandmarkInformation: the landmark records of the current user and world,
// one instance per process.
//
// Two settings files:
//   "worlds:landmarks"        one entry per world: the world's name = its
//                             landmark names separated by "|" (read only)
//   "users:<user>/landmarks"  one entry per landmark ever found:
//                             "<world>.<landmark>" = how many times
//
//   rwLandmarkInformation* info = rwLandmarkInformation::getInstance(kernel, "anna");
//   info->setCurrentWorld("yard");
//   ... info->getNumLandmarksFound() ... info->getNumLandmarks() ...
//   info->trySaveLandmarkInfo();          // after the session
//
// getInstance with another user saves the previous user's file and loads
// the new one.  The user "guest" finds landmarks in memory only: a file
// "users:guest/landmarks" is read when it exists (silently when it does
// not), but no file of theirs is ever written.  A user name becomes part of
// a path, so it must be one path component (hxDataServer::isValidUserName);
// any other name is refused with an error line and its records are kept in
// memory only.
//
// A missing user file is created by the first save.  saveLandmarkInfo
// throws FileException when the file cannot be written; the callers catch
// it (trySaveLandmarkInfo does that and logs it).
//
// Main thread only.

#include <string>
#include <vector>

#include "hxmisc/persistentsettings.h"

class nKernelServer;

class rwLandmarkInformation {
public:
    // The instance for a user: a new one when the name differs from the
    // current user's (the old one is saved and deleted first).  The same
    // name again returns the instance, or null with an error line when
    // there is none.
    static rwLandmarkInformation* getInstance(nKernelServer* kernel, std::string userName);
    // The instance, or null with the error line
    // "ERROR: rwLandmarkInformation instance doesn't exist, getInstance(string username) must be called".
    static rwLandmarkInformation* getInstance();
    // The instance or null, without a log line.
    static rwLandmarkInformation* findInstance();
    // Saves (as the destructor does) and deletes the instance and forgets
    // the current user.
    static void releaseInstance();
    // The current user's name ("" before the first getInstance).
    static const std::string& getCurrentUserName();

    void setCurrentWorld(std::string world);
    const std::string& getCurrentWorld() const { return currentWorld; }
    // Landmarks listed for the current world (0 when it is not listed).
    int getNumLandmarks();
    // How many of them the user has found.
    int getNumLandmarksFound();
    // The user has found this landmark of the current world (in this or an
    // earlier session).
    bool isFound(std::string landmark);
    // Counts a find; a landmark that is not listed for the world is warned
    // about and counted all the same.
    void setFound(std::string landmark);
    // How many times the landmark was found (0: never).
    int getFoundCount(std::string landmark);
    // Writes the user file when it changed; nothing for "guest" or a refused
    // name.  Throws FileException.
    void saveLandmarkInfo();
    // saveLandmarkInfo, with a failure logged instead of thrown; false then.
    bool trySaveLandmarkInfo();
    // False for "guest" and refused names: nothing is ever written.
    bool keepsFile() const { return keepFile; }
    // The user file's path ("" for a refused name; guest's is only read).
    const std::string& getUserFileName() const { return userFile.getFilename(); }

private:
    explicit rwLandmarkInformation(nKernelServer* kernel);
    ~rwLandmarkInformation();
    rwLandmarkInformation(const rwLandmarkInformation&) = delete;
    rwLandmarkInformation& operator=(const rwLandmarkInformation&) = delete;

    std::string getLandmarkKeyString(std::string landmark);
    // Works out the current world's landmark names and how many of them are
    // found again, when the world or a find changed since the last time (the
    // info window asks for the counts every frame).
    void updateCounts();
    // Forgets unsaved changes so that nothing is written on destruction.
    void discardUserFile();

    PersistentSettings userFile;
    PersistentSettings worldList;
    nKernelServer* kernelServer;
    std::string currentWorld;
    bool keepFile = false;
    std::vector<std::string> worldLandmarks;
    int numFound = 0;
    bool countsStale = true;

    static rwLandmarkInformation* instance;
    static std::string currentUserName;
};

#endif
