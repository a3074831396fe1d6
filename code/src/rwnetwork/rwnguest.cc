/*
 * Shows another user as an avatar in the scene and lets it collide with the own chair. load builds
 * the nodes by running the model's script below the guest's node; from then on the pose is fed and
 * smoothed, the collision test shifts it, and render_frame copies the result to the scene.
 * Teardown takes two steps: unload only raises a flag, and the next render_frame releases the
 * nodes and then reports that the object may go. Attributes, name and voice setting must be in
 * place before load, which picks the model, colour, label and sound source from them.
 */
#include "rwnguest.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "file/nfileserver2.h"
#include "hxgui/hxwlabel.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "scene/nlinknode.h"
#include "script/nscriptserver.h"

namespace {

const char* const kKnownColors[] = {"Red", "Orange", "Yellow", "Green", "Blue", "Violet", "White", "Black"};

// Null for a null kernel or an object of another class; the IsA test is what makes the static_cast
// valid, here and in node3d.
nScriptServer* scriptServer(nKernelServer* kernel) {
    nRoot* o = kernel ? kernel->Lookup("/sys/servers/script") : nullptr;
    return o && o->IsA("nscriptserver") ? static_cast<nScriptServer*>(o) : nullptr;
}

n3DNode* node3d(nKernelServer* kernel, const std::string& path) {
    nRoot* o = kernel->Lookup(path.c_str());
    return o && o->IsA("n3dnode") ? static_cast<n3DNode*>(o) : nullptr;
}

// The identity moved by z along its z axis, times m: a chair's centre point.
matrix44 centred(float z, const matrix44& m) {
    matrix44 t;
    t.ident();
    t.m[3][2] = z;
    // The offset stands on the left, so it follows the chair's own axes. With z = -0.75 the point
    // lies 0.75 ahead of the origin, as footprint takes -z for forward.
    return t * m;
}

}  // namespace

rwnGuest::rwnGuest() = default;

void rwnGuest::setName(const char* n) {
    name = hxnCutText(n ? n : "", hxnMaxNameLength);
}

bool rwnGuest::isKnownColor(const std::string& c) {
    for (const char* k : kKnownColors)
        if (strcasecmp(k, c.c_str()) == 0) return true;
    return false;
}

// The name is appended to "avatars:", so a separator or a second colon would change which place
// the path means. A NUL would make c_str() end earlier than the text tested here.
bool rwnGuest::isOneName(const std::string& n) {
    return !n.empty() && n[0] != '.' && n.find('/') == std::string::npos && n.find('\\') == std::string::npos &&
           n.find(':') == std::string::npos && n.find('\0') == std::string::npos;
}

void rwnGuest::setAttributes(const char* t, const char* c, const char* g) {
    type = id == GhostId ? "ghost" : (t ? t : "");
    // The sender's spelling is kept: "bLUE" passes the test and is stored as it came, so later
    // lookups by this name get that case.
    color = c && isKnownColor(c) ? c : "unknown";
    gender = g ? g : "";
}

std::string rwnGuest::getAttrString() const { return type + " " + color + " " + gender; }

std::string rwnGuest::getNodePath() const { return "/usr/local/scene/guests/" + std::to_string(id); }

// On success the current directory has changed, and load has to set it back.
bool rwnGuest::enterModelFolder(nKernelServer* kernel, const std::string& t) {
    if (!isOneName(t)) return false;
    nFileServer2* fs = kernel->GetFileServer();
    const std::string dir = "avatars:" + t;
    return fs->DirectoryExists(dir.c_str()) && fs->ChangeDir(dir.c_str());
}

void rwnGuest::load(nKernelServer* kernel) {
    pose.reset();
    // Flags left from an earlier unload would make the first render_frame delete the new scene.
    releaseRequested.store(false);
    readyToDelete.store(false);
    nScriptServer* script = scriptServer(kernel);
    const std::string path = getNodePath();
    if (script) {
        std::string result;
        if (n3DNode* node = static_cast<n3DNode*>(kernel->NewNoFail("n3dnode", path.c_str())))
            node->SetActive(false);
        if (hasVoice) {
            if (n3DNode* voice = static_cast<n3DNode*>(kernel->NewNoFail("n3dnode", (path + "/voice").c_str())))
                voice->Ty(3.0f);
            const std::string sound = path + "/voice/sound";
            if (kernel->NewNoFail("nsoundnode", sound.c_str())) {
                script->RunWords({sound + ".setfile", "VOIP_guest_" + std::to_string(id) + ".dyn"}, result);
                script->RunWords({sound + ".setsource", "/sys/servers/hawkvoice"}, result);
                script->RunWords({sound + ".setlooping", "true"}, result);
                script->RunWords({sound + ".setpriority", "2"}, result);
            }
        }

        bool found = enterModelFolder(kernel, type);
        if (!found) {
            n_printf("rwnGuest::load()   Avatar not found, attempting to load '%s'\n", FallbackAvatar);
            found = enterModelFolder(kernel, FallbackAvatar);
        }
        if (found) {
            nRoot* node = kernel->Lookup(path.c_str());
            if (node) {
                // The model builds itself below the working object.
                kernel->PushCwd(node);
                // The script goes by its bare name, so it depends on the directory set by
                // enterModelFolder as well as on the pushed working object.
                script->RunScript(std::string("avatar.tcl"), result);
                kernel->PopCwd();
            }
            if (color != "unknown") {
                if (nRoot* material = kernel->Lookup((path + "/matlib/dynamic_color").c_str())) {
                    kernel->PushCwd(material);
                    script->RunWords({"set_diffuse_by_name", color}, result);
                    kernel->PopCwd();
                }
            }
            nRoot* label = kernel->Lookup((path + "/labelnode/flip/label").c_str());
            if (label && label->IsA("hxwlabel")) {
                auto* l = static_cast<hxwLabel*>(label);
                l->setColor(color != "unknown" ? hxwLabel::Color::getColorByName(color.c_str()) : hxwLabel::Color::White);
                l->setText(name);
                l->show();
            } else {
                n_warn_at("rwnguest", __LINE__, "Unable to find guest avatar label node, guest will not have name label");
            }
        }
        kernel->GetFileServer()->ChangeDir("home:");
    }
    n_printf("rwnGuest::load()  ID = %i   name = %s\n", id, name.c_str());
}

void rwnGuest::update(const vector3& position, const vector3& heading) { pose.update(position, heading); }

void rwnGuest::tick() { pose.tick(); }

// Models the chair as a rectangle of half length 1.75 and half width 1, and returns the distance
// from its centre to the edge along d. The angle a is measured from forward: 0 gives 1.75, a right
// angle gives 1, and near the corner at 0.52 both formulas give about 2.01.
double rwnGuest::footprint(const vector3& d, const matrix44& m, int& side) {
    vector3 v(-m.m[2][0], -m.m[2][1], -m.m[2][2]);
    v.norm();
    // Rounding can take the product just past 1, where acos would return NaN.
    const double dot = std::clamp((double)d.x * v.x + (double)d.y * v.y + (double)d.z * v.z, -1.0, 1.0);
    const double a = std::acos(dot);
    // These limits are wider than the corner angles, so a hit at a = 0.6 counts as front although
    // its radius comes from the side formula.
    side = a <= 0.7 ? 2 : (a >= 2.5 ? 3 : 1);
    if (a < 0.52) return 1.75 / std::cos(a);
    if (a < 2.62) return 1.0 / std::sin(a);
    // The cosine is negative here, hence the minus sign.
    return -1.75 / std::cos(a);
}

int rwnGuest::checkForCollision(matrix44& body, float bodyCenter) {
    if (!pose.isActive()) return 0;
    if (id == GhostId) {
        distance.store(0.0f);
        return 0;
    }
    int code = 0;
    pose.changeMatrix([&](matrix44& guest) {
        const matrix44 a = centred(bodyCenter, body);
        const matrix44 g = centred(center, guest);
        const vector3 d(g.m[3][0] - a.m[3][0], g.m[3][1] - a.m[3][1], g.m[3][2] - a.m[3][2]);
        const float length = d.len();
        distance.store(length);
        // Coinciding centres give no direction to push in, and the division below would fail.
        if (!(length > 0.0f)) return;
        const vector3 n = d * (1.0f / length);
        int side = 0, unused = 0;
        const double rA = footprint(n, a, side);
        const double rG = footprint(-n, g, unused);
        const double overlap = (double)length - (rA + rG);
        if (overlap >= 0.0) return;
        // overlap is negative, so body moves against n and the guest along it. Head on at length
        // 3, both radii are 1.75 and overlap is -0.5: the own chair backs off 0.0875, the guest
        // 0.175. Heights stay as they are.
        const float pushA = (float)(rA * overlap) * 0.1f;
        const float pushG = (float)(rG * overlap) * 0.2f;
        body.m[3][0] += n.x * pushA;
        body.m[3][2] += n.z * pushA;
        guest.m[3][0] += -n.x * pushG;
        guest.m[3][2] += -n.z * pushG;
        code = side;
    });
    return code;
}

void rwnGuest::render_frame(nKernelServer* kernel) {
    // Once the nodes are released, nothing below may look them up, so the frame ends here.
    if (releaseRequested.load()) {
        deleteAvatar(kernel);
        readyToDelete.store(true);
        return;
    }
    const std::string path = getNodePath();
    if (n3DNode* node = node3d(kernel, path)) {
        node->M(centred(center, pose.getMatrix()));
        if (pose.takeActivation()) node->SetActive(true);
    }
    if (!hasVoice) return;
    n3DNode* talk = node3d(kernel, path + "/labelnode/talk");
    nRoot* texmap = kernel->Lookup((path + "/labelnode/talk/texmap").c_str());
    if (!talk || !texmap || !texmap->IsA("nlinknode")) return;
    auto* link = static_cast<nLinkNode*>(texmap);
    talk->SetActive(talkInRange.load());
    // setTalking puts the timer to 0, which selects the talking map; it stays until the count has
    // passed 20 frames. The compare-exchange keeps a reset arriving from the network tick in
    // between from being overwritten by the old count plus one.
    int timer = talkTimer.load();
    if (timer == 0) link->SetTarget((path + "/matlib/talking_map").c_str());
    if (timer > 20)
        link->SetTarget((path + "/matlib/inrange_map").c_str());
    else
        talkTimer.compare_exchange_strong(timer, timer + 1);
}

void rwnGuest::unload(nKernelServer*) { releaseRequested.store(true); }

void rwnGuest::deleteAvatar(nKernelServer* kernel) {
    if (!kernel) return;
    if (nRoot* node = kernel->Lookup(getNodePath().c_str())) node->Release();
}
