// rwAvatar: camera control, the portal between worlds, the selection tool
// and the collision-map editor keys.

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <strings.h>

#include "file/nfileserver2.h"
#include "gfx/ngfxserver.h"
#include "hxdatalogger.h"
#include "input/ninputserver.h"
#include "kernel/nenv.h"
#include "kernel/nkernelserver.h"
#include "os/nos.h"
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

// The camera's tilt step (radians), kept for the whole process; the tick
// alone touches it.
float tiltStep = 0.0f;

// The collision-map editor's state, kept for the whole process; the tick
// alone touches it.
struct EditState {
    vector3 cursor{0.0f, 0.0f, 0.0f};
    bool wholeCell = false;
    float visHeight = 2.5f;
};
EditState editState;

matrix44 rotationX(float a) {
    matrix44 r;
    r.rotate_x(a);
    return r;
}

matrix44 translation(float x, float y, float z) {
    matrix44 t;
    t.set_translation(vector3(x, y, z));
    return t;
}

struct Axis {
    double x, y, z;
};

double dot(const Axis& a, const Axis& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The look-at's axes made a rotation again, in double precision: z keeps
// its direction, y is made square to it, x completes the frame.  The tilt
// and the orbit multiply the look-at by a small rotation tick after tick,
// and in single precision its axes drift from unit length; the camera's
// distance, measured along z every tick, grew with them.  The unit z axis
// (exact in double) is handed back for placing the camera.
Axis orthonormalize(matrix44& L) {
    Axis z{L.m[2][0], L.m[2][1], L.m[2][2]};
    Axis y{L.m[1][0], L.m[1][1], L.m[1][2]};
    const double zl = std::sqrt(dot(z, z));
    if (!(zl > 0.0) || !std::isfinite(zl)) return {0.0, 0.0, 1.0};
    z = {z.x / zl, z.y / zl, z.z / zl};
    const double yz = dot(y, z);
    y = {y.x - yz * z.x, y.y - yz * z.y, y.z - yz * z.z};
    const double yl = std::sqrt(dot(y, y));
    if (!(yl > 0.0) || !std::isfinite(yl)) return z;
    y = {y.x / yl, y.y / yl, y.z / yl};
    const Axis x{y.y * z.z - y.z * z.y, y.z * z.x - y.x * z.z, y.x * z.y - y.y * z.x};
    L.set_x_component(vector3((float)x.x, (float)x.y, (float)x.z));
    L.set_y_component(vector3((float)y.x, (float)y.y, (float)y.z));
    L.set_z_component(vector3((float)z.x, (float)z.y, (float)z.z));
    return z;
}

// What "worlds:<world>" is: no folder, a folder without the world's
// loadworld.tcl in it (an empty folder), or a world (links followed).
enum class WorldFolder { Missing, Empty, World };

WorldFolder worldFolder(nKernelServer* kernel, const std::string& world) {
    nFileServer2* fs = kernel ? kernel->GetFileServer() : nullptr;
    if (!fs || fs->GetAssign("worlds").empty()) return WorldFolder::Missing;
    const std::string dir = fs->ManglePath("worlds:" + world);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return WorldFolder::Missing;
    if (stat((dir + "/loadworld.tcl").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return WorldFolder::Empty;
    return WorldFolder::World;
}

// A portal to a world without a folder, or to a folder that holds no world,
// would clear the world the user is in (its scene and collision map) and
// load nothing in its place: it is refused, and nothing changes.
bool refuseWorldWithoutFolder(nKernelServer* kernel, const std::string& world) {
    std::string msg;
    switch (worldFolder(kernel, world)) {
        case WorldFolder::World: return false;
        case WorldFolder::Missing: msg = "Portal refused, there is no world folder " + world; break;
        case WorldFolder::Empty:
            msg = "Portal refused, there is no world in the folder " + world + " (no loadworld.tcl)";
            break;
    }
    n_warn_at("rwavatar_main", __LINE__, msg.c_str());
    return true;
}

}  // namespace

void rwAvatar::UpdateLook(nInputServer* input) {
    matrix44 C, L;
    {
        std::lock_guard<std::mutex> l(matrixMutex);
        C = camera.value;
        L = lookAt.value;
    }
    const Axis cl{(double)C.m[3][0] - L.m[3][0], (double)C.m[3][1] - L.m[3][1], (double)C.m[3][2] - L.m[3][2]};
    double d = std::sqrt(dot(cl, cl));
    const float zy = C.m[2][1];
    const bool pan = input->GetButton("pan");
    const bool orbit = input->GetButton("orbit");
    const bool dolly = input->GetButton("dolly");
    const float mdx = (float)mouseDeltaX.load();
    const float mdy = (float)mouseDeltaY.load();
    float& A = tiltStep;

    if (lookDownActive.load()) {
        if (zy < 0.0f) A = 0.0f;
        if (zy < 0.8f) {
            A = A - 0.0015f;
            L = rotationX(A) * L;
        } else {
            A = 0.0f;
            lookDownActive.store(false);
        }
    } else if (lookUpActive.load()) {
        if (zy > 0.8f) A = 0.0f;
        if (zy > 0.0f) {
            A = A + 0.0015f;
            L = rotationX(A) * L;
        } else {
            cameraLevelReached.store(true);
            A = 0.0f;
            lookUpActive.store(false);
        }
    } else if (pan) {
        const float s = (float)d + 10.0f;
        L = translation(-0.002f * mdx * s, 0.002f * mdy * s, 0.0f) * L;
    } else if (orbit) {
        if (mdx != 0.0f) {
            const vector3 pos = L.pos_component();
            L.set_translation(vector3(0.0f, 0.0f, 0.0f));
            L.rotate_y(-0.008f * mdx);
            L.set_translation(pos);
        }
        if (mdy != 0.0f) L = rotationX(-0.008f * mdy) * L;
    } else if (dolly) {
        const float df = (float)d;
        d = df + (-mdy - mdx) * 0.002f * (df + 10.0f);
        if (d < 0.01) d = 0.01;
    }
    // The far limit holds every tick, not only while dollying: the distance
    // is measured from matrices that carry rounding.
    if (d > 4000.0) d = 4000.0;

    const Axis z = orthonormalize(L);
    C = L;
    C.set_translation(vector3((float)(L.m[3][0] + z.x * d), (float)(L.m[3][1] + z.y * d), (float)(L.m[3][2] + z.z * d)));
    {
        std::lock_guard<std::mutex> l(matrixMutex);
        camera.value = C;
        lookAt.value = L;
    }
}

void rwAvatar::SetPortal(const char* world, float x, float z) {
    std::string w = world ? world : "";
    // A world name names one folder under "worlds:".
    const bool same = strcasecmp(w.c_str(), "same") == 0;
    if (!same && !hxDataLogger::isPathComponent(w.c_str())) {
        std::string msg = "Portal refused, the world name is not one folder name: " + w;
        n_warn_at("rwavatar_main", __LINE__, msg.c_str());
        return;
    }
    if (!same && refuseWorldWithoutFolder(kernelServer, w)) return;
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

void rwAvatar::EndInterruptedFade() {
    if (!portalPending.load()) return;
    portalPending.store(false);
    fadeState = FadeState();
    if (nGfxServer* gfx = refGfx.getOrNull()) {
        gfx->SetViewVolume(-0.1f, 0.1f, -0.075f, 0.075f, fadeState.nearPlane, 9000.0f);
    }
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
    // The world may have gone since the portal was armed.
    if (refuseWorldWithoutFolder(kernelServer, world)) return;
    script->Run("return $network_started", result);
    const bool online = result == "true";
    if (online) {
        script->Run("net::leave", result);
        if (result.empty() || result[0] != '0') {
            n_warn_at("rwavatar_main", __LINE__, "'net::leave' command failed during portal.");
        }
    }
    if (nRoot* data = optional(refData)) {
        links->dataPortal(data, world.c_str());
    } else {
        // Without a data server (a session with no user) the info window's
        // world row is only ours to change.
        const char* row = "/usr/share/gui/infowindow/lbl_world/lbl_data/widget";
        if (kernelServer->Lookup(row)) script->RunWords({std::string(row) + ".settext", world}, result);
    }
    // The session's record of where it is (set by whoever started the world).
    if (nRoot* e = kernelServer->Lookup("/usr/share/scene/currentworld"); e && e->IsA("nenv"))
        static_cast<nEnv*>(e)->SetS(world.c_str());
    script->RunScript(std::string("scripts:clear.tcl"), result);
    script->Run(place, result);
    SyncMatrices();

    // The world's own "loadworld.tcl", run in its folder: a world whose
    // folder went meanwhile is not loaded, never some other folder's script.
    nFileServer2* fs = kernelServer->GetFileServer();
    if (fs->ChangeDir(("worlds:" + world).c_str())) {
        script->RunScript(std::string("loadworld.tcl"), result);
    } else {
        std::string msg = "Portal: no folder for the world " + world + ", nothing loaded";
        n_warn_at("rwavatar_main", __LINE__, msg.c_str());
    }
    fs->ChangeDir("home:");
    // With the selection tool on, the new world is pickable as the old one
    // was (the old one's hierarchies go at the collision manager's next
    // frame).
    if (toolsMode.load()) makeWorldPickable();

    if (online) {
        script->RunWords({"net::setWorld", world}, result);
        script->Run("/sys/network.start", result);
        script->Run("net::infoPositions", result);
    }
    links->landmarksSetWorld(world.c_str());
}

void rwAvatar::makeWorldPickable() {
    if (nRoot* mgr = optional(refCollMgr)) {
        links->collMgrSetRecursive(mgr, false);
        if (nRoot* tools = kernelServer->Lookup("/sys/servers/tools")) {
            links->toolsAddCollisionObjects(tools, kernelServer->Lookup("/usr/local/scene/world"));
        }
        links->collMgrSetRecursive(mgr, true);
    }
}

void rwAvatar::UseTools() {
    // The tool stays on once on; the world is pickable already (a portal
    // makes the next one pickable), and adding it again would give every
    // part a second hierarchy.
    if (toolsMode.load()) return;
    kernelServer->NewNoFail("hxtools", "/sys/servers/tools", "nroot");
    makeWorldPickable();
    leftClickPending.store(false);
    rightClickPending.store(false);
    toolsMode.store(true);
}

void rwAvatar::EditColMap(nInputServer* input) {
    nRoot* map = optional(refColMap);
    if (!map) return;
    EditState& st = editState;

    // 1. The look-at point in the world.
    matrix44 C, L, B;
    {
        std::lock_guard<std::mutex> l(matrixMutex);
        C = camera.value;
        L = lookAt.value;
        B = body.value;
    }
    L = L * B;

    // 2. Whole cells, drawing height.
    if (input->GetButton("cmedit_drawmode_toggle")) st.wholeCell = !st.wholeCell;
    if (input->GetButton("cmedit_vis_higher")) {
        st.visHeight += 0.02f;
        links->colmapSetVisHeight(map, st.visHeight);
    }
    if (input->GetButton("cmedit_vis_lower")) {
        st.visHeight -= 0.02f;
        links->colmapSetVisHeight(map, st.visHeight);
    }

    // 3.-4. The cursor follows the mouse while the chair and the camera
    // stand still; otherwise it sits on the look-at point and the edit
    // buttons do nothing.
    const bool still = !(input->GetButton("cmedit_reset") || std::fabs(linVel.load()) > 0.1f ||
                         std::fabs(angVel.load()) > 0.1f || input->GetButton("pan") || input->GetButton("orbit") ||
                         input->GetButton("dolly"));
    float dx = 0.0f, dy = 0.0f;
    bool left = false, right = false, middle = false;
    if (still) {
        const float s = (L.pos_component() + C.pos_component() - st.cursor).len() + 2.0f;
        dx = -0.001f * (float)mouseDeltaX.load() * s;
        dy = 0.001f * (float)mouseDeltaY.load() * s;
        const vector3 q = (translation(dx, dy, 0.0f) * L).pos_component();
        st.cursor = st.cursor - (q - L.pos_component());
        left = input->GetButton("cmedit_mbl");
        right = input->GetButton("cmedit_mbr");
        middle = input->GetButton("cmedit_mbm");
    } else {
        st.cursor = L.pos_component();
    }

    // 5. Moving or stretching the map: a mode key and an edit button.
    struct Mode {
        const char* button;
        int mode;
        float factor;
    };
    static const Mode modes[] = {{"cmedit_t1", 0, 0.05f}, {"cmedit_t2", 0, 0.5f}, {"cmedit_t3", 0, 3.0f},
                                 {"cmedit_s1", 1, 0.2f},  {"cmedit_s2", 1, 2.0f}, {"cmedit_s3", 1, 10.0f}};
    const Mode* mode = nullptr;
    for (const Mode& m : modes) {
        if (input->GetButton(m.button)) {
            mode = &m;
            break;
        }
    }
    const int axis = left ? 0 : right ? 1 : middle ? 2 : -1;
    if (mode && axis >= 0) {
        links->colmapSetEditTransform(map, vector3(dx, dy, 0.0f), mode->mode, axis, mode->factor);
        return;
    }

    // 6. Setting or clearing under the cursor.
    links->colmapSetEditCursor(map, st.cursor, left, right, st.wholeCell);
}

void rwAvatar::SaveColMap(nRoot* colmap) {
    std::string failure;
    if (!links->colmapSave(colmap, failure) || failure.empty()) return;
    std::lock_guard<std::mutex> l(noticeMutex);
    pendingNotice = failure;
}

void rwAvatar::ShowPendingNotice() {
    std::string text;
    {
        std::lock_guard<std::mutex> l(noticeMutex);
        text.swap(pendingNotice);
    }
    if (text.empty()) return;
    n_printf("rwAvatar: %s\n", text.c_str());
    nShowMessageBox("Collision map not saved", text, nMessageIcon::Error);
}

void rwAvatar::ResetPortalState() {
    fadeState = FadeState();
    tiltStep = 0.0f;
    editState = EditState();
}
