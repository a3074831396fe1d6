// rwAvatar: camera control, the portal between worlds, the selection tool
// and the collision-map editor keys.
//
// The portal is complete.  Camera control by mouse and tilt buttons, the
// selection tool and the editor keys are the places where that work plugs
// in: until it does, the camera stays where the world's scripts put it,
// clicks are only noted, and editing mode changes nothing on the map.

#include <cstdio>
#include <string>
#include <strings.h>

#include "file/nfileserver2.h"
#include "gfx/ngfxserver.h"
#include "hxdatalogger.h"
#include "input/ninputserver.h"
#include "kernel/nkernelserver.h"
#include "rwavatar.h"
#include "rwavatarlinks.h"
#include "script/nscriptserver.h"

namespace {

// The portal fade, kept for the whole process.
struct FadeState {
    float nearPlane = 0.1f;
    int counter = 0;
    bool arriving = false;
};
FadeState fadeState;

}  // namespace

void rwAvatar::UpdateLook(nInputServer*) {}

void rwAvatar::SetPortal(const char* world, float x, float z) {
    std::string w = world ? world : "";
    // A world name names one folder under "worlds:".
    if (strcasecmp(w.c_str(), "same") != 0 && !hxDataLogger::isPathComponent(w.c_str())) {
        std::string msg = "Portal refused, the world name is not one folder name: " + w;
        n_warn_at("rwavatar_main", __LINE__, msg.c_str());
        return;
    }
    portalWorld = w;
    portalX = x;
    portalZ = z;
    portalPending.store(true);
    startSound("/usr/share/scene/sounds/portal/departure/sound");
}

void rwAvatar::PortalFade() {
    if (!portalPending.load()) return;
    FadeState& f = fadeState;
    if (!f.arriving) {
        f.nearPlane = (float)((double)f.nearPlane - 0.0047);
        f.counter = f.counter + 1;
        if (f.counter > 20) {
            Portal();
            f.arriving = true;
            startSound("/usr/share/scene/sounds/portal/arrival/sound");
        }
    } else if (f.counter > 0) {
        f.nearPlane = (float)((double)f.nearPlane + 0.0047);
        f.counter = f.counter - 1;
        if (f.counter == 0) {
            f.nearPlane = 0.1f;
            f.arriving = false;
            portalPending.store(false);
        }
    }
    refGfx->SetViewVolume(-0.1f, 0.1f, -0.075f, 0.075f, f.nearPlane, 9000.0f);
}

void rwAvatar::Portal() {
    nScriptServer* script = refScript.get();
    std::string result;
    char place[128];
    snprintf(place, sizeof(place), "/usr/share/avatar/.txyz %f 0.0 %f", portalX, portalZ);

    if (strcasecmp(portalWorld.c_str(), "same") == 0) {
        script->Run(place, result);
        return;
    }

    const std::string world = portalWorld;
    script->Run("return $network_started", result);
    const bool online = result == "true";
    if (online) {
        script->Run("net::leave", result);
        if (result.empty() || result[0] != '0') {
            n_warn_at("rwavatar_main", __LINE__, "'net::leave' command failed during portal.");
        }
    }
    if (nRoot* data = optional(refData)) links->dataPortal(data, world.c_str());
    script->RunScript(std::string("scripts:clear.tcl"), result);
    script->Run(place, result);
    SyncMatrices();

    nFileServer2* fs = kernelServer->GetFileServer();
    fs->ChangeDir(("worlds:" + world).c_str());
    script->RunScript(std::string("loadworld.tcl"), result);
    fs->ChangeDir("home:");

    if (online) {
        script->RunWords({"net::setWorld", world}, result);
        script->Run("/sys/network.start", result);
        script->Run("net::infoPositions", result);
    }
    links->landmarksSetWorld(world.c_str());
}

void rwAvatar::UseTools() {
    kernelServer->NewNoFail("hxtools", "/sys/servers/tools", "nroot");
    leftClickPending.store(false);
    rightClickPending.store(false);
    toolsMode.store(true);
}

void rwAvatar::EditColMap(nInputServer*) {}

void rwAvatar::ResetPortalState() { fadeState = FadeState(); }
