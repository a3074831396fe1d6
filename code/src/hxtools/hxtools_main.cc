/*
 * Turns mouse clicks into a selection in the scene graph and into moves of the avatar.
 * addCollisionObjects must have registered the world before a click can hit anything; the pick
 * server then answers with a hierarchy whose name is the path of a scene node. leftMouseClick
 * keeps that path in current and the one before it in previous, and setSelHighlight moves the
 * highlight and starts the printout. The mode, stepped by rightMouseClick, decides which node
 * printGraph or setSelHighlight makes the current object, or whether the click moves the avatar.
 */
#include "hxtools.h"

#include <algorithm>
#include <cmath>

#include "hxcore/hxcollisionmgr.h"
#include "hxcore/hxpickserver.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "scene/nlinknode.h"

nKernelServer* hxTools::kernelServer = nullptr;

namespace {

// acos of a value a rounded dot product may have pushed beyond +-1.
float safeAcos(float v) { return std::acos(std::clamp(v, -1.0f, 1.0f)); }

// The references find objects by path, and any class could sit there, so the class is checked
// before the cast; a null object gives null.
template <class T>
T* as(nRoot* o, const char* cls) {
    return (o && o->IsA(cls)) ? static_cast<T*>(o) : nullptr;
}

}  // namespace

hxTools::hxTools()
    : refCollMgr("/sys/servers/hxcollmgr"), refPick("/sys/servers/pick"), refAvatar("/usr/share/avatar") {
    refCollMgr.setowner("hxTools");
    refPick.setowner("hxTools");
    refAvatar.setowner("hxTools");
    n_printf("hxTools::constructed\n");
    nKernelServer* ks = nKernelServer::ks;
    // An object already at the path stays in place, so a collision manager made earlier keeps its
    // contexts.
    ks->New("hxpickserver", "/sys/servers/pick", "nroot");
    ks->New("hxcollisionmgr", "/sys/servers/hxcollmgr", "nroot");
}

void hxTools::addCollisionObjects(nRoot* node) {
    hxCollisionMgr* mgr = as<hxCollisionMgr>(refCollMgr.getOrNull(), "hxcollisionmgr");
    if (!mgr || !node) return;
    nRoot* parent = node->GetParent();
    if (node->IsInstanceOf("nmeshnode") && parent) {
        // The parent is registered once for each of its meshes, so a parent with two meshes gets
        // two hierarchies of the same name.
        mgr->addHierarchy(parent->GetFullName(), "pickable", "exact", "1");
    } else if (node->IsInstanceOf("nlinknode")) {
        auto* link = static_cast<nLinkNode*>(node);
        nRoot* target = link->GetTargetObject();
        if (!target) {
            n_printf("~!~!~!~!  WARNING:  nLinkNode target is not valid!\n    %s\n    %s\n",
                     node->GetFullName().c_str(), link->GetTarget().c_str());
        } else if (target->IsInstanceOf("n3dnode") && parent) {
            // The linked model's meshes can lie deeper below it, so the manager has to descend for
            // this one registration. The flag is left false, whatever it was before; a caller that
            // needs it on sets it again.
            mgr->setRecursiveHierarchies(true);
            mgr->addHierarchy(parent->GetFullName(), "pickable", "exact", "1");
            mgr->setRecursiveHierarchies(false);
        }
    }
    // Goes down the node's own children and not into link targets, so a link back to an ancestor
    // cannot make this endless.
    for (nRoot* c = node->GetHead(); c; c = c->GetSucc()) addCollisionObjects(c);
}

void hxTools::leftMouseClick(const matrix44& viewer, float x, float y) {
    hxPickServer* pick = as<hxPickServer>(refPick.getOrNull(), "hxpickserver");
    if (!pick) return;
    hxCollHierarchy* hit = pick->getSelectedObject("pickable", x, y, viewer);
    if (hit) {
        const std::string name = hit->getName();
        if (name != current) {
            previous = current;
            current = name;
            changed = true;
        }
        // Runs even when the same node is hit again, so each click in mode 3 halves the distance
        // once more. It relies on the contact point of the pick just made.
        if (mode == 3) moveAvatarTowardSelection();
    } else if (!current.empty()) {
        previous = current;
        current.clear();
        changed = true;
    }
    if (changed) {
        changed = false;
        // The old highlight goes first: a path to a node that is not 3-D is highlighted on its
        // parent, so both paths can mean the same node, and the reverse order would switch the new
        // highlight off.
        setSelHighlight(previous, false);
        setSelHighlight(current, true);
    }
}

void hxTools::rightMouseClick() {
    if (!current.empty()) {
        // The path is passed by reference to current, so this has to run before current is
        // cleared.
        setSelHighlight(current, false);
        previous.clear();
        current.clear();
        n_printf("(delesect)\n");
        return;
    }
    mode = mode >= 3 ? 0 : mode + 1;
    static const char* const lines[] = {"> sel n3DNode\n", "> sel nShaderNode\n", "> sel nTexArrayNode\n",
                                        "> Move Avatar Toward Selection\n"};
    n_printf("%s", lines[mode]);
}

void hxTools::setSelHighlight(const std::string& path, bool on) {
    if (path.empty()) return;
    nKernelServer* ks = nKernelServer::ks;
    // The selection is kept as a path and looked up each time, so a node deleted in the meantime
    // is skipped.
    nRoot* node = ks->Lookup(path.c_str());
    if (!node) return;
    if (!node->IsInstanceOf("n3dnode")) {
        nRoot* parent = node->GetParent();
        if (parent && parent->IsInstanceOf("n3dnode")) {
            node = parent;
        } else {
            n_printf("NON-N3D!  %s\n", path.c_str());
            return;
        }
    }
    auto* n = static_cast<n3DNode*>(node);
    if (on) {
        vector3 t = n->GetT();
        n_printf(" \n");
        n_printf("%s\n", path.c_str());
        n_printf("T:  %f  %f  %f\n", t.x, t.y, t.z);
        depth = 0;
        walking.clear();
        printGraph(node);
        n->SetAltShader("/usr/local/matlib/wireshader", true);
        if (mode == 0) ks->SetCwd(node);
    } else {
        n->SetAltShader("", true);
    }
}

void hxTools::printGraph(nRoot* node) {
    // Every call raises depth and leaves it raised, on the early returns too; the loop below
    // lowers it after each child. Depth 1 indents by 3 spaces and depth 9 by 19; from 10 on there
    // is no indent.
    ++depth;
    const std::string indent = depth < 10 ? std::string((size_t)(2 * depth + 1), ' ') : std::string();
    n_printf("%s%s :  %s\n", indent.c_str(), node->GetClass() ? node->GetClass()->GetName() : "?", node->GetName());
    // A link that leads back to a node being printed is not followed again.
    if (!walking.insert(node).second) return;
    nRoot* children = node;
    if (node->IsInstanceOf("nlinknode")) {
        auto* link = static_cast<nLinkNode*>(node);
        nRoot* target = link->GetTargetObject();
        if (!target) {
            walking.erase(node);
            return;
        }
        n_printf("%s  %s :  %s\n", indent.c_str(), target->GetClass() ? target->GetClass()->GetName() : "?",
                 link->GetTarget().c_str());
        if (target->IsInstanceOf("n3dnode")) {
            if (!walking.insert(target).second) {
                walking.erase(node);
                return;
            }
            // The printout goes on with the target's children as if they hung below the link.
            children = target;
        } else if (target->IsInstanceOf("nshadernode")) {
            // Every matching link sets the current object, so with several shaders the last one
            // printed wins.
            if (mode == 1) nKernelServer::ks->SetCwd(target);
        } else if (target->IsInstanceOf("ntexarraynode")) {
            if (mode == 2) nKernelServer::ks->SetCwd(target);
        }
    }
    for (nRoot* c = children->GetHead(); c; c = c->GetSucc()) {
        printGraph(c);
        --depth;
    }
    // Taken out on the way back, so the set holds just the path being walked, and a model linked
    // from two siblings is printed twice.
    walking.erase(node);
    walking.erase(children);
}

void hxTools::moveAvatarTowardSelection() {
    n3DNode* avatar = as<n3DNode>(refAvatar.getOrNull(), "n3dnode");
    hxPickServer* pick = as<hxPickServer>(refPick.getOrNull(), "hxpickserver");
    if (!avatar || !pick) return;
    const vector3 c = pick->getPrevContact();
    avatar->updateMatrix();
    const matrix44 A = avatar->GetM();
    vector3 v = A.pos_component() - c;
    const float dist = v.len();
    // Too close to divide by the distance: a fixed direction stands in, and the step is
    // practically zero.
    if (dist < 1e-7f) {
        v = vector3(0.0f, 1.0f, 0.0f);
    } else {
        v = v * (1.0f / dist);
    }
    float angle = safeAcos(A.m[2][0] * v.x + A.m[2][2] * v.z);
    // acos gives no side, so the x axis decides the sign. Avatar at (0, 0, 10), point at (5, 0,
    // 1): the distance is 10.3, v is about (-0.49, 0, 0.87), the angle 29 degrees, and v lies on
    // the -x side, so the turn is -29 degrees.
    if (safeAcos(A.m[0][0] * v.x + A.m[0][2] * v.z) > 1.5707964f) angle = -angle;
    matrix44 T;
    T.m[3][2] = -dist * 0.5f;
    // Rotating after the offset is set swings the offset round too, and the product with A takes
    // it into the world: in the example the avatar lands on (2.5, 0, 5.5), the midpoint.
    T.rotate_y(angle);
    T = T * A;
    avatar->M(T);
}

// ---- package ----

extern "C" bool n_init(nClass* cl, nKernelServer* ks) {
    hxTools::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->EndCmds();
    return true;
}

extern "C" void n_fini() {}

extern "C" void* n_create() { return n_new_object<hxTools>(); }

extern "C" const char* n_version() { return "unknown"; }
