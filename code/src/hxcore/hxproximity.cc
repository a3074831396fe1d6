// hxProximity: the proximity test against the avatar and its script commands.

#include "hxcore/hxproximity.h"

#include <strings.h>

#include "gfx/ngfxserver.h"
#include "kernel/nkernelserver.h"
#include "math/matrix.h"
#include "scene/n3dnode.h"
#include "scene/nscenegraph2.h"
#include "script/nscriptserver.h"

nKernelServer* hxProximity::kernelServer = nullptr;

namespace {

// Only the first four characters count, so "AABB3D" and "aabbxyz" both match; a shorter text does
// not.
bool startsWithAabb(const std::string& mode) { return mode.size() >= 4 && strncasecmp(mode.c_str(), "aabb", 4) == 0; }

}  // namespace

hxProximity::hxProximity() : refScript("/sys/servers/script"), refAvatar("/usr/share/avatar") {
    refScript.setowner("hxProximity");
    refAvatar.setowner("hxProximity");
}

hxProximity::~hxProximity() = default;

// Null clears the callback, while an empty string still counts as one that is set. Resetting the
// state sends no exit call; if the avatar is still in the region, the next visit reports an enter.
void hxProximity::setCallback(const char* cb) {
    hasCallback = cb != nullptr;
    callback = cb ? cb : "";
    inside = false;
}

const char* hxProximity::getCallback() const { return hasCallback ? callback.c_str() : nullptr; }

// Null becomes an empty mode, which selects the three-dimensional distance and not the default
// circle.
void hxProximity::setMode(const char* m) { mode = m ? m : ""; }

// The order is -x, +x, +z, -z, -y, +y, each a distance from the node; note that +z comes before
// -z. Nothing is tested here, so a change takes effect at the node's next visit.
void hxProximity::setBounds(float b0, float b1, float b2, float b3, float b4, float b5) {
    bounds[0] = b0;
    bounds[1] = b1;
    bounds[2] = b2;
    bounds[3] = b3;
    bounds[4] = b4;
    bounds[5] = b5;
}

void hxProximity::getBounds(float& b0, float& b1, float& b2, float& b3, float& b4, float& b5) const {
    b0 = bounds[0];
    b1 = bounds[1];
    b2 = bounds[2];
    b3 = bounds[3];
    b4 = bounds[4];
    b5 = bounds[5];
}

void hxProximity::setAvatar(const char* path) { refAvatar.set(path); }

// Finds the avatar's offset from the node and hands it to the test that the mode selects. If the
// scene graph or a usable avatar node is absent, it returns early and the inside state stays as it
// was, with no exit reported.
bool hxProximity::Attach(nSceneGraph2* sg) {
    if (!sg) return true;
    nRoot* a = refAvatar.getOrNull();
    if (!a || !a->IsA("n3dnode")) return true;
    n3DNode* avatar = static_cast<n3DNode*>(a);

    // The node's world matrix: the model-view it is visited with, times the
    // viewer (the inverse of the view).
    matrix44 world = sg->GetTransform();
    // The view is undone by multiplying on the right, as row vectors require: with an unrotated
    // camera at x = 4, a node at x = 10 has a model-view x of 6, and 6 + 4 gives 10 again. Without
    // a graphics server the model-view position is used unchanged.
    if (nGfxServer* gfx = sg->GetGfxServer()) world = world * gfx->GetMatrix(0);
    vector3 here = world.pos_component();
    vector3 there = avatar->GetM().pos_component();
    vector3 d = there - here;
    if (startsWithAabb(mode))
        AABBCheck(d);
    else
        sphereCheck(d);
    return true;
}

// Reports only changes of state. With radius 4 the avatar enters below 3.99 and leaves above 4.01;
// at 4.00 the previous state holds, so jitter on the edge does not repeat the calls. A radius of
// 0.01 or less can never be entered, because the distance is never negative.
void hxProximity::sphereCheck(const vector3& offset) {
    vector3 d = offset;
    if (strcasecmp(mode.c_str(), "circle") == 0) d.y = 0.0f;
    float r = d.len();
    if (r < radius - 0.01f && !inside) {
        // The state is stored before the call because the callback's script may itself use
        // setcallback, which resets it; storing it afterwards would overwrite that reset.
        inside = true;
        proxTrigger(true);
    } else if (r > radius + 0.01f && inside) {
        inside = false;
        proxTrigger(false);
    }
}

void hxProximity::AABBCheck(const vector3& d) {
    // Bounds 1, 2, 3, 4 accept -1 < dx < 2 and -4 < dz < 3. If the two limits of an axis leave no
    // gap, as with 0 and 0, the box is never entered.
    bool in = -bounds[0] < d.x && d.x < bounds[1] && -bounds[3] < d.z && d.z < bounds[2];
    // Height counts only for the exact text "aabb3d"; other modes beginning with "aabb" ignore the
    // last two bounds.
    if (in && strcasecmp(mode.c_str(), "aabb3d") == 0) in = -bounds[4] < d.y && d.y < bounds[5];
    if (in && !inside) {
        inside = true;
        proxTrigger(true);
    } else if (!in && inside) {
        inside = false;
        proxTrigger(false);
    }
}

void hxProximity::proxTrigger(bool entered) {
    // Both tests have already updated the state, so crossings are still tracked while no callback
    // is set.
    if (!hasCallback) return;
    // The callback is the first word of a script line that the world's
    // script wrote; the long form has no length limit.
    std::string line = callback + (entered ? " enter" : " exit");
    std::string result;
    // The script's result is received but not used, so a callback cannot influence the test
    // through it.
    refScript->Run(line, result);
}

// ---- script commands ----

namespace {

void setradius(void* o, nCmd* cmd) { n_self<hxProximity>(o)->setRadius(cmd->In()->GetF()); }
void getradius(void* o, nCmd* cmd) { cmd->Out()->SetF(n_self<hxProximity>(o)->getRadius()); }
void setcallback(void* o, nCmd* cmd) { n_self<hxProximity>(o)->setCallback(cmd->In()->GetS()); }
void getcallback(void* o, nCmd* cmd) { cmd->Out()->SetS(n_self<hxProximity>(o)->getCallback()); }
void setmode(void* o, nCmd* cmd) { n_self<hxProximity>(o)->setMode(cmd->In()->GetS()); }
void getmode(void* o, nCmd* cmd) { cmd->Out()->SetS(n_self<hxProximity>(o)->getMode()); }

// Also overwrites any height bounds set earlier with 10 and 10, which matter only in mode
// "aabb3d".
void setbounds2d(void* o, nCmd* cmd) {
    float b[4];
    for (float& v : b) v = cmd->In()->GetF();
    n_self<hxProximity>(o)->setBounds(b[0], b[1], b[2], b[3], 10.0f, 10.0f);
}

// "getbounds" with six arguments sets the bounds.
void setbounds(void* o, nCmd* cmd) {
    float b[6];
    // Each In() call takes the next argument, so the reading order fixes which bound a value
    // becomes.
    for (float& v : b) v = cmd->In()->GetF();
    n_self<hxProximity>(o)->setBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
}

// "getbounds" without arguments returns them.
void getbounds(void* o, nCmd* cmd) {
    float b[6];
    n_self<hxProximity>(o)->getBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
    for (float v : b) cmd->Out()->SetF(v);
}

void setavatar(void* o, nCmd* cmd) { n_self<hxProximity>(o)->setAvatar(cmd->In()->GetS()); }

}  // namespace

bool n_hxproximity_init(nClass* cl, nKernelServer* ks) {
    hxProximity::kernelServer = ks;
    ks->AddClass("nvisnode", cl);
    cl->BeginCmds();
    cl->AddCmd("v_setradius_f", N_FOURCC('S', 'R', 'A', 'D'), setradius);
    cl->AddCmd("f_getradius_v", N_FOURCC('G', 'R', 'A', 'D'), getradius);
    cl->AddCmd("v_setcallback_s", N_FOURCC('S', 'C', 'B', 'K'), setcallback);
    cl->AddCmd("s_getcallback_v", N_FOURCC('G', 'C', 'B', 'K'), getcallback);
    cl->AddCmd("v_setmode_s", N_FOURCC('S', 'M', 'O', 'D'), setmode);
    cl->AddCmd("s_getmode_v", N_FOURCC('G', 'M', 'O', 'D'), getmode);
    cl->AddCmd("v_setbounds2d_ffff", N_FOURCC('S', 'B', '2', 'D'), setbounds2d);
    // One command name is registered twice: the letters before the name give the results and those
    // after it the arguments, so the six-float form sets and the empty form returns. Each needs
    // its own four-character code.
    cl->AddCmd("v_getbounds_ffffff", N_FOURCC('S', 'B', 'D', 'S'), setbounds);
    cl->AddCmd("ffffff_getbounds_v", N_FOURCC('G', 'B', 'D', 'S'), getbounds);
    cl->AddCmd("v_setavatar_s", N_FOURCC('S', 'A', 'V', 'R'), setavatar);
    cl->EndCmds();
    return true;
}

void* n_hxproximity_new() { return n_new_object<hxProximity>(); }
