#ifndef HX_TOOLS_H
#define HX_TOOLS_H
// hxTools ("hxtools", superclass "nroot", at "/sys/servers/tools"): a
// developer's tool for looking into a running world with the mouse.
//
// It makes the world's meshes pickable (addCollisionObjects registers the
// parent of every mesh as a hierarchy of the context "pickable" at the
// collision manager), and then a left click selects the scene node under
// the cursor: the node is drawn with the wireframe shader
// "/usr/local/matlib/wireshader", its place in the scene graph is printed,
// and it becomes the current object for commands typed at the console.  A
// right click drops the selection, or with nothing selected steps the mode:
//
//   0  select 3-D nodes (the node becomes the current object)
//   1  select shader nodes (a shader reached through a link below it)
//   2  select texture-array nodes (likewise)
//   3  move the avatar ("/usr/share/avatar") half-way toward the point
//      clicked, turned toward it
//
// Rollway's avatar makes it on "/observer.usetools" and hands it the
// clicks.  It makes the picking server "/sys/servers/pick" and the collision
// manager "/sys/servers/hxcollmgr" when they are missing.  Main thread only.

#include <set>
#include <string>

#include "kernel/nautoref.h"
#include "kernel/nroot.h"
#include "math/matrix.h"

class hxCollisionMgr;
class hxPickServer;
class n3DNode;

class hxTools : public nRoot {
public:
    hxTools();

    // Every mesh below node becomes pickable (its parent a hierarchy); a
    // link to a 3-D node makes the link's parent pickable as a whole.
    void addCollisionObjects(nRoot* node);
    // x, y: the cursor, 0..1 from the top left.
    void leftMouseClick(const matrix44& viewer, float x, float y);
    void rightMouseClick();

    // ---- state (tests) ----
    const std::string& getSelection() const { return current; }
    const std::string& getPreviousSelection() const { return previous; }
    int getMode() const { return mode; }

    static nKernelServer* kernelServer;

private:
    void setSelHighlight(const std::string& path, bool on);
    void printGraph(nRoot* node);
    void moveAvatarTowardSelection();

    nAutoRef<hxCollisionMgr> refCollMgr;
    nAutoRef<hxPickServer> refPick;
    nAutoRef<n3DNode> refAvatar;
    bool changed = false;
    std::string current;
    std::string previous;
    int mode = 0;
    int depth = 0;
    // The nodes the printout is inside of: a link that leads back to one of
    // them is printed and not followed.
    std::set<nRoot*> walking;
};

#endif
