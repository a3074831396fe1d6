// save_probe: makes one save of the programs' own kinds in a home folder
// prepared by the crash-safety test, through the same code the programs
// use, so that the test can kill it in the middle.
//
//   save_probe KIND HOME
//
// KIND (what the home holds beforehand, see crashsafe_test.cc):
//   settings      HOME/globalSettings: two settings changed
//   usersettings  HOME/users/anna/userSettings: world and speed changed
//   password      HOME/users/anna/colors: a new password
//   profile       HOME/data/rollway_profile_anna.cfg: a session added
//   landmarks     HOME/users/anna/landmarks: a landmark found
//   colmap-cells  HOME/worlds/yard/yard.cmi/.cmb: a cell edited in place
//   colmap-move   the same map: its extent moved with the editor
// Exit status 0 when the save reported success, 1 when it failed, 2 on a
// bad command line.

#include <cstdio>
#include <cstring>
#include <string>

#include "file/nfileserver2.h"
#include "hxmisc/persistentsettings.h"
#include "kernel/nkernelserver.h"
#include "rollway/shared/globalsettings.h"
#include "rollway/shared/passwordfile.h"
#include "rollway/shared/usersettings.h"
#include "rwcolmap.h"
#include "rwdataserver.h"
#include "rwnodes/rwlandmarkinformation.h"

namespace {

bool saveSettings(const std::string& home) {
    GlobalSettings g(home + "/globalSettings");
    g.load();
    g.setValue("server-name", "sim.example.org");
    g.setValue("resolution", "1280x1024");
    g.save();
    return true;
}

bool saveUserSettings(const std::string& home) {
    UserSettings u(home + "/users/anna/userSettings", "anna");
    u.load();
    u.setWorld("hall");
    u.setSpeedScale(0.8);
    u.save();
    return true;
}

bool savePassword(const std::string& home) {
    return writePasswordFile(home + "/users/anna", "a-new-secret-2", kDefaultPasswordKey);
}

// The engine for the saves that need one; everything is released before
// the program ends, so that a leak checker sees nothing left.
struct Engine {
    nKernelServer* k = nullptr;
    void release() {
        rwLandmarkInformation::releaseInstance();
        delete k;
        k = nullptr;
    }
};
Engine engine;

nKernelServer* kernel(const std::string& home) {
    engine.k = new nKernelServer;
    engine.k->GetFileServer()->SetHomeAssigns(home + "/");
    return engine.k;
}

bool saveProfile(const std::string& home) {
    nKernelServer* k = kernel(home);
    auto* data = static_cast<rwDataServer*>(k->New("rwdata", "/sys/servers/data"));
    // A clock that stands still: the session adds the same time to the
    // profile however slowly the save runs (a sanitizer, a loaded machine),
    // so every run writes the same new file.
    static hxManualClock clock(1700000000);
    data->setClock(&clock);
    data->setUser("anna");
    data->loadProfile();
    for (int i = 0; i < 1000; ++i) data->sampleTick(10.0f, 0.0f, matrix44(), 3);
    return data->saveProfile();
}

bool saveLandmarks(const std::string& home) {
    nKernelServer* k = kernel(home);
    rwLandmarkInformation* info = rwLandmarkInformation::getInstance(k, "anna");
    info->setCurrentWorld("yard");
    info->setFound("fountain");
    info->saveLandmarkInfo();
    return true;
}

bool saveColMap(const std::string& home, bool move) {
    nKernelServer* k = kernel(home);
    auto* map = static_cast<rwColMap*>(k->New("rwcolmap", "/sys/servers/colmap"));
    map->loadColMap((home + "/worlds/yard/yard").c_str());
    if (!map->isLoaded()) return false;
    map->setVisualize(true);
    map->setEditEnable(true);
    if (move)
        map->setEditTransform(vector3(2.0f, 1.0f, 0.0f), 0, 0, 1.0f);
    else
        map->setEditCursor(vector3(1.0f, 0.0f, 1.0f), true, false, true);
    map->saveColMap();
    return true;
}

int run(const std::string& kind, const std::string& home) {
    try {
        bool ok;
        if (kind == "settings")
            ok = saveSettings(home);
        else if (kind == "usersettings")
            ok = saveUserSettings(home);
        else if (kind == "password")
            ok = savePassword(home);
        else if (kind == "profile")
            ok = saveProfile(home);
        else if (kind == "landmarks")
            ok = saveLandmarks(home);
        else if (kind == "colmap-cells")
            ok = saveColMap(home, false);
        else if (kind == "colmap-move")
            ok = saveColMap(home, true);
        else {
            fprintf(stderr, "save_probe: unknown kind %s\n", kind.c_str());
            return 2;
        }
        return ok ? 0 : 1;
    } catch (const FileException& e) {
        fprintf(stderr, "save_probe: %s\n", e.message.c_str());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: save_probe KIND HOME\n");
        return 2;
    }
    int status = run(argv[1], argv[2]);
    engine.release();
    return status;
}
