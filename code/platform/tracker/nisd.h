#ifndef N_ISD_H
#define N_ISD_H
// The head-tracker library, loaded at run time.
//
// An inertial head tracker comes with a driver library of its own whose C
// entry points are
//
//   int ISD_OpenTracker(void* window, int commPort, int infoScreen, int verbose);
//   int ISD_CloseTracker(int handle);            // 0 closes every tracker
//   int ISD_ResetHeading(int handle, int station);
//   int ISD_GetData(int handle, nIsdTrackerData* data);
//   int ISD_GetCommInfo(int handle, nIsdCommInfo* info);
//
// OpenTracker answers a handle (above 0: a tracker is open); the others
// answer nonzero on success.  The records below are what they fill in.
//
// This layer loads that library by its file name the first time a tracker
// is opened and unloads it when no tracker is open any more.  The file name
// is a setting: nIsd::SetLibraryPath, or while that is empty the
// environment variable HX_TRACKER_LIBRARY.  It must be an absolute path: the library is never
// looked for in the working directory (which moves into the world folders)
// or along the loader's search path.  While no library is loaded every
// call answers 0, so on a machine without a tracker OpenTracker simply
// finds no device.
//
// Threads: every call may come from any thread; one mutex serialises them
// (a read is a short synchronous call).

#include <cstdint>
#include <string>

enum { N_ISD_MAX_STATIONS = 8 };

// One station's record.  The orientation follows the first four bytes:
// yaw (the turn about the vertical axis), pitch and roll, in degrees.
struct nIsdStation {
    uint8_t trackingStatus;
    uint8_t newData;
    uint8_t commIntegrity;
    uint8_t reserved;
    float orientation[3];
    float position[3];
    float timeStamp;
};

struct nIsdTrackerData {
    nIsdStation station[N_ISD_MAX_STATIONS];
};

// Communication statistics.
struct nIsdCommInfo {
    int recordsPerSec;
    float kBitsPerSec;
    int packetsReceived;
    int packetsLost;
};

namespace nIsd {

// The library file to load from now on ("": the environment's).  Takes
// effect at the next load; a loaded library stays until no tracker is open.
void SetLibraryPath(const std::string& path);
// The setting, or HX_TRACKER_LIBRARY while the setting is empty.
std::string GetLibraryPath();

int OpenTracker(void* window, int commPort, int infoScreen, int verbose);
int CloseTracker(int handle);
int ResetHeading(int handle, int station);
int GetData(int handle, nIsdTrackerData* data);
int GetCommInfo(int handle, nIsdCommInfo* info);

// True while the library is loaded; the number of trackers open.
bool IsLoaded();
int NumOpen();
// Why the last OpenTracker could not load the library ("" when it could).
std::string GetLastError();

}  // namespace nIsd

#endif
