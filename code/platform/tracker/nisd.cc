/*
 * Forwards tracker calls to a driver library opened with dlopen on demand. One shared record holds
 * the library handle, the resolved entry points and the count of open trackers. Each public call
 * locks its mutex, and the helpers ending in Locked expect that lock to be held already.
 * OpenTracker loads the library before calling into it, and both OpenTracker and CloseTracker
 * unload it when the count is zero.
 */
#include "tracker/nisd.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace {

typedef int (*OpenFn)(void*, int, int, int);
typedef int (*CloseFn)(int);
typedef int (*ResetFn)(int, int);
typedef int (*DataFn)(int, nIsdTrackerData*);
typedef int (*InfoFn)(int, nIsdCommInfo*);

struct Library {
    std::mutex mutex;
    std::string path;
    void* handle = nullptr;
    OpenFn open = nullptr;
    CloseFn close = nullptr;
    ResetFn reset = nullptr;
    DataFn data = nullptr;
    InfoFn info = nullptr;
    int numOpen = 0;
    std::string lastError;
};

Library& lib() {
    static Library l;
    return l;
}

std::string pathLocked(Library& l) {
    if (!l.path.empty()) return l.path;
    const char* e = getenv("HX_TRACKER_LIBRARY");
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    return e ? e : "";
}

// The entry points are cleared together with the handle because they point into the library being
// unloaded.
void unloadLocked(Library& l) {
    if (l.handle) dlclose(l.handle);
    l.handle = nullptr;
    l.open = nullptr;
    l.close = nullptr;
    l.reset = nullptr;
    l.data = nullptr;
    l.info = nullptr;
    l.numOpen = 0;
}

bool loadLocked(Library& l) {
    if (l.handle) return true;
    const std::string path = pathLocked(l);
    if (path.empty()) {
        l.lastError = "no head tracker library is set";
        return false;
    }
    if (path[0] != '/') {
        l.lastError = "the head tracker library's path is not absolute: " + path;
        return false;
    }
    // RTLD_NOW makes unresolved symbols fail here instead of ending the process at a later call;
    // RTLD_LOCAL keeps the driver's symbols out of the lookups of libraries loaded afterwards.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* err = dlerror();
        l.lastError = std::string("the head tracker library could not be loaded: ") + (err ? err : path.c_str());
        return false;
    }
    l.handle = h;
    l.open = reinterpret_cast<OpenFn>(dlsym(h, "ISD_OpenTracker"));
    l.close = reinterpret_cast<CloseFn>(dlsym(h, "ISD_CloseTracker"));
    l.reset = reinterpret_cast<ResetFn>(dlsym(h, "ISD_ResetHeading"));
    l.data = reinterpret_cast<DataFn>(dlsym(h, "ISD_GetData"));
    l.info = reinterpret_cast<InfoFn>(dlsym(h, "ISD_GetCommInfo"));
    // All five or nothing: callers test only the handle before calling through a pointer, so a set
    // handle must mean that every pointer is set.
    if (!l.open || !l.close || !l.reset || !l.data || !l.info) {
        l.lastError = "the head tracker library lacks an entry point: " + path;
        unloadLocked(l);
        return false;
    }
    return true;
}

}  // namespace

namespace nIsd {

void SetLibraryPath(const std::string& path) {
    Library& l = lib();
    std::lock_guard<std::mutex> g(l.mutex);
    l.path = path;
}

std::string GetLibraryPath() {
    Library& l = lib();
    std::lock_guard<std::mutex> g(l.mutex);
    return pathLocked(l);
}

int OpenTracker(void* window, int commPort, int infoScreen, int verbose) {
    Library& l = lib();
    std::lock_guard<std::mutex> g(l.mutex);
    l.lastError.clear();
    if (!loadLocked(l)) return 0;
    int h = l.open(window, commPort, infoScreen, verbose);
    if (h > 0) ++l.numOpen;
    // A driver that loaded but found no device leaves the count at 0 and is unloaded again; if
    // another tracker is open, a failed open leaves the library in place.
    if (l.numOpen == 0) unloadLocked(l);
    return h;
}

int CloseTracker(int handle) {
    Library& l = lib();
    std::lock_guard<std::mutex> g(l.mutex);
    if (!l.handle) return 0;
    int r = l.close(handle);
    // Handle 0 ends the whole session, so the count drops to zero whatever the driver answered. A
    // single close counts only when the driver reports success.
    if (handle == 0) {
        l.numOpen = 0;
    } else if (r && l.numOpen > 0) {
        --l.numOpen;
    }
    if (l.numOpen == 0) unloadLocked(l);
    return r;
}

int ResetHeading(int handle, int station) {
    Library& l = lib();
    std::lock_guard<std::mutex> g(l.mutex);
    return l.handle ? l.reset(handle, station) : 0;
}

int GetData(int handle, nIsdTrackerData* data) {
    Library& l = lib();
    std::lock_guard<std::mutex> g(l.mutex);
    return (l.handle && data) ? l.data(handle, data) : 0;
}

int GetCommInfo(int handle, nIsdCommInfo* info) {
    Library& l = lib();
    std::lock_guard<std::mutex> g(l.mutex);
    return (l.handle && info) ? l.info(handle, info) : 0;
}

bool IsLoaded() {
    Library& l = lib();
    std::lock_guard<std::mutex> g(l.mutex);
    return l.handle != nullptr;
}

std::string GetLastError() {
    Library& l = lib();
    std::lock_guard<std::mutex> g(l.mutex);
    // Set only by a failed load and cleared at the start of each OpenTracker, so it stays empty
    // when the driver loads but finds no device.
    return l.lastError;
}

int NumOpen() {
    Library& l = lib();
    std::lock_guard<std::mutex> g(l.mutex);
    return l.numOpen;
}

}  // namespace nIsd
