#ifndef RW_AVATARLINKS_H
#define RW_AVATARLINKS_H
// rwAvatarLinks: how the avatar talks to neighbours that live in packages
// built apart from it.
//
// The avatar finds every optional neighbour by its path (the in-world GUI
// "/sys/servers/gui", the menu server "/sys/servers/menuserver", the chat
// "/sys/servers/chat", the collision manager "/sys/servers/hxcollmgr", the
// network session "/sys/network", the head tracker "/sys/servers/tracker",
// the selection tool "/sys/servers/tools", the collision map
// "/sys/servers/colmap") and hands the object found there to its link.  A
// link call returns true when it could talk to that object and did the
// call; false means "no such neighbour here" and the avatar skips the step,
// exactly as when nothing is at the path (or something of another kind).
//
// Tests put their own links in place (rwAvatar::SetLinks) to watch the
// calls and to play a neighbour.

#include <string>

#include "math/matrix.h"

class nGfxServer;
class nInputEvent;
class nRoot;

class rwAvatarLinks {
public:
    virtual ~rwAvatarLinks() = default;

    // ---- in-world GUI server ----
    // visible := whether the GUI's cursor is shown (timer thread).
    virtual bool guiIsCursorVisible(nRoot* gui, bool& visible);
    // Offer an input event (timer thread).  True: the GUI server took the
    // event over and destroys it; false: the caller still owns it.
    virtual bool guiHandleInput(nRoot* gui, nInputEvent* event);
    // Focus requests of this tick (timer thread).
    virtual bool guiCheckFocusRequest(nRoot* gui);
    // The GUI pass of a frame (main thread).
    virtual bool guiRender(nRoot* gui);

    // ---- menu server: its per-frame step (main thread) ----
    virtual bool menuTrigger(nRoot* menuServer);

    // ---- chat: its per-frame step (main thread) ----
    virtual bool chatTrigger(nRoot* chat);

    // ---- collision manager (main thread) ----
    virtual bool collMgrTrigger(nRoot* collMgr);
    virtual bool collMgrVisualize(nRoot* collMgr);
    // Recursion of the hierarchies made from now on.
    virtual bool collMgrSetRecursive(nRoot* collMgr, bool recursive);

    // ---- network session ----
    // Its part of a frame (main thread).
    virtual bool netRenderFrame(nRoot* network);
    // Its part of a tick (timer thread): sends the chair's place and
    // reports a collision with another user's chair in code (0 none, 1 hit
    // at the side, 2 in front, 3 behind).
    virtual bool netTick(nRoot* network, matrix44& body, float center, int& code);

    // ---- head tracker (timer thread) ----
    // True when a tracker is available; then camera holds its view.
    virtual bool trackerFillCamera(nRoot* tracker, matrix44& camera);

    // ---- selection tool (main thread) ----
    virtual bool toolsLeftClick(nRoot* tools, matrix44& viewer, float x, float y);
    virtual bool toolsRightClick(nRoot* tools);
    // Every mesh below node becomes pickable.
    virtual bool toolsAddCollisionObjects(nRoot* tools, nRoot* node);

    // ---- collision map ----
    // The per-tick test and response (timer thread): may change all three.
    virtual bool colmapCheck(nRoot* colmap, matrix44& body, float& lin, float& ang);
    // A script placed the chair somewhere else: the map takes body as the
    // place a stopped chair stays at (timer thread).
    virtual bool colmapAdoptBody(nRoot* colmap, const matrix44& body);
    // The map's drawing (main thread).
    virtual bool colmapRender(nRoot* colmap, nGfxServer* gfx, matrix44& view);
    // Editor switches and edits (timer thread).
    virtual bool colmapSetEditEnable(nRoot* colmap, bool on);
    // failure: "" when the map was saved, else what the user is told.
    virtual bool colmapSave(nRoot* colmap, std::string& failure);
    virtual bool colmapLoad(nRoot* colmap);
    virtual bool colmapSetEditCursor(nRoot* colmap, const vector3& cursor, bool set, bool clear, bool wholeCell);
    virtual bool colmapSetEditTransform(nRoot* colmap, const vector3& v, int mode, int axis, float factor);
    virtual bool colmapSetVisHeight(nRoot* colmap, float height);

    // ---- a portal to another world (main thread) ----
    // The data server logs the portal and takes the new world.
    virtual bool dataPortal(nRoot* data, const char* world);
    // The landmark records switch to the new world.
    virtual bool landmarksSetWorld(const char* world);

    // The links to the neighbours this build knows.
    static rwAvatarLinks& standard();
};

#endif
