// The standard links of the avatar to its neighbours.  Neighbours whose
// package this build does not include are answered with false, so the
// avatar skips them as it skips a missing object.

#include "rwavatarlinks.h"

#include "hxcore/hxcollisionmgr.h"
#include "hxcore/hxloopparts.h"
#include "hxcore/hxtracker.h"
#include "hxgui/hxguiserver.h"
#include "hxtools.h"
#include "rwcolmap.h"
#include "rwdataserver.h"
#include "rwnetwork.h"
#include "rwnodes/rwchat.h"
#include "rwnodes/rwlandmarkinformation.h"

namespace {

// Forwards each avatar request to a neighbour object, but only after checking that the object is
// of the expected kind; otherwise the answer is false and no neighbour is called. The kind is
// checked by dynamic_cast for the GUI server's input side, by hxLoopPart for the per-frame steps,
// and by class name before a static_cast for the others. No link keeps state, so none depends on
// an earlier link call. The landmark link differs: it is handed no object and finds its instance
// itself.
hxGUIServer* guiServer(nRoot* o) { return o ? dynamic_cast<hxGUIServer*>(o) : nullptr; }

// The static_cast does no run-time check, so the IsA test must come before it; without it an
// object of another class would be used as an rwColMap. The null test comes first because IsA is
// called through the pointer.
rwColMap* colMap(nRoot* o) { return (o && o->IsA("rwcolmap")) ? static_cast<rwColMap*>(o) : nullptr; }

rwNetwork* network(nRoot* o) { return (o && o->IsA("rwnetwork")) ? static_cast<rwNetwork*>(o) : nullptr; }

}  // namespace

// visible is written only when true is returned; on false it keeps the caller's value.
bool rwAvatarLinks::guiIsCursorVisible(nRoot* gui, bool& visible) {
    hxGUIServer* g = guiServer(gui);
    if (!g) return false;
    visible = g->isCursorVisible();
    return true;
}

// False covers two cases, no GUI server at all and a GUI server that declined the event.
bool rwAvatarLinks::guiHandleInput(nRoot* gui, nInputEvent* event) {
    hxGUIServer* g = guiServer(gui);
    return g && g->handleInput(event);
}

bool rwAvatarLinks::guiCheckFocusRequest(nRoot* gui) {
    hxGUIServer* g = guiServer(gui);
    if (!g) return false;
    g->checkFocusRequest();
    return true;
}

bool rwAvatarLinks::guiRender(nRoot* gui) {
    hxLoopGui* g = hxLoopPart<hxLoopGui>(gui);
    if (!g) return false;
    g->render();
    return true;
}

bool rwAvatarLinks::menuTrigger(nRoot* menuServer) {
    hxLoopMenu* m = hxLoopPart<hxLoopMenu>(menuServer);
    if (!m) return false;
    m->trigger();
    return true;
}

bool rwAvatarLinks::chatTrigger(nRoot* chat) {
    if (!chat || !chat->IsA("rwchat")) return false;
    static_cast<rwChat*>(chat)->Trigger();
    return true;
}

bool rwAvatarLinks::collMgrTrigger(nRoot* collMgr) {
    hxLoopCollision* c = hxLoopPart<hxLoopCollision>(collMgr);
    if (!c) return false;
    c->trigger();
    return true;
}

bool rwAvatarLinks::collMgrVisualize(nRoot* collMgr) {
    hxLoopCollision* c = hxLoopPart<hxLoopCollision>(collMgr);
    if (!c) return false;
    c->visualize();
    return true;
}

bool rwAvatarLinks::netRenderFrame(nRoot* o) {
    rwNetwork* net = network(o);
    if (!net) return false;
    net->render_frame();
    return true;
}

// On false neither code nor body is touched, so a caller that reads code regardless must set it
// first.
bool rwAvatarLinks::netTick(nRoot* o, matrix44& body, float center, int& code) {
    rwNetwork* net = network(o);
    if (!net) return false;
    code = net->tick(body, center);
    return true;
}

// Here false can also come from a real tracker: one that is not available, or one whose
// FillCameraMatrix fails.
bool rwAvatarLinks::trackerFillCamera(nRoot* tracker, matrix44& camera) {
    if (!tracker || !tracker->IsA("hxtracker")) return false;
    hxTracker* t = static_cast<hxTracker*>(tracker);
    if (!t->IsAvailable()) return false;
    // From here on the caller's matrix is overwritten, even if the fill then fails; the two
    // earlier returns leave it as it was.
    camera.ident();
    return t->FillCameraMatrix(camera);
}

bool rwAvatarLinks::toolsLeftClick(nRoot* tools, matrix44& viewer, float x, float y) {
    if (!tools || !tools->IsA("hxtools")) return false;
    static_cast<hxTools*>(tools)->leftMouseClick(viewer, x, y);
    return true;
}

bool rwAvatarLinks::toolsRightClick(nRoot* tools) {
    if (!tools || !tools->IsA("hxtools")) return false;
    static_cast<hxTools*>(tools)->rightMouseClick();
    return true;
}

bool rwAvatarLinks::toolsAddCollisionObjects(nRoot* tools, nRoot* node) {
    if (!tools || !tools->IsA("hxtools")) return false;
    static_cast<hxTools*>(tools)->addCollisionObjects(node);
    return true;
}

// This needs the concrete hxCollisionMgr, while collMgrTrigger and collMgrVisualize settle for the
// hxLoopCollision part. An object offering only that part is stepped and drawn but answers false
// here.
bool rwAvatarLinks::collMgrSetRecursive(nRoot* collMgr, bool recursive) {
    if (!collMgr || !collMgr->IsA("hxcollisionmgr")) return false;
    static_cast<hxCollisionMgr*>(collMgr)->setRecursiveHierarchies(recursive);
    return true;
}

// True means the test ran, not that something was hit; a collision shows only in what happens to
// body, lin and ang.
bool rwAvatarLinks::colmapCheck(nRoot* colmap, matrix44& body, float& lin, float& ang) {
    rwColMap* m = colMap(colmap);
    if (!m) return false;
    m->checkForCollision(body, lin, ang);
    return true;
}

bool rwAvatarLinks::colmapAdoptBody(nRoot* colmap, const matrix44& body) {
    rwColMap* m = colMap(colmap);
    if (!m) return false;
    m->resetResultMatrix(body);
    return true;
}

bool rwAvatarLinks::colmapRender(nRoot* colmap, nGfxServer* gfx, matrix44& view) {
    rwColMap* m = colMap(colmap);
    if (!m) return false;
    m->render_colmap(gfx, view);
    return true;
}

bool rwAvatarLinks::colmapSetEditEnable(nRoot* colmap, bool on) {
    rwColMap* m = colMap(colmap);
    if (!m) return false;
    m->setEditEnable(on);
    return true;
}

// True says a save was attempted, so success has to be read from failure. With no map the call
// returns before the clear, and failure still holds its old text.
bool rwAvatarLinks::colmapSave(nRoot* colmap, std::string& failure) {
    rwColMap* m = colMap(colmap);
    if (!m) return false;
    // Cleared first so that a message left from an earlier save is not taken for this one's.
    failure.clear();
    m->saveColMap(&failure);
    return true;
}

// True means the load was requested; whether a map is loaded afterwards is not reported.
bool rwAvatarLinks::colmapLoad(nRoot* colmap) {
    rwColMap* m = colMap(colmap);
    if (!m) return false;
    m->loadColMap();
    return true;
}

bool rwAvatarLinks::colmapSetEditCursor(nRoot* colmap, const vector3& cursor, bool set, bool clear, bool wholeCell) {
    rwColMap* m = colMap(colmap);
    if (!m) return false;
    m->setEditCursor(cursor, set, clear, wholeCell);
    return true;
}

bool rwAvatarLinks::colmapSetEditTransform(nRoot* colmap, const vector3& v, int mode, int axis, float factor) {
    rwColMap* m = colMap(colmap);
    if (!m) return false;
    m->setEditTransform(v, mode, axis, factor);
    return true;
}

bool rwAvatarLinks::colmapSetVisHeight(nRoot* colmap, float height) {
    rwColMap* m = colMap(colmap);
    if (!m) return false;
    m->setVisHeight(height);
    return true;
}

bool rwAvatarLinks::dataPortal(nRoot* data, const char* world) {
    if (!data || !data->IsA("rwdata")) return false;
    rwDataServer* d = static_cast<rwDataServer*>(data);
    // Logged before setWorld, so the portal's log call runs before the server is given the new
    // world.
    d->logPortal(world);
    d->setWorld(world);
    return true;
}

bool rwAvatarLinks::landmarksSetWorld(const char* world) {
    // A session with no user (a world driven on its own) keeps no records:
    // nothing to switch, and nothing wrong.
    rwLandmarkInformation* info = rwLandmarkInformation::findInstance();
    if (!info) return false;
    // A null world is passed on as an empty string, so setCurrentWorld is never handed a null
    // pointer.
    info->setCurrentWorld(world ? world : "");
    return true;
}

// The object is built on the first call and shared by all callers, who must not delete it.
rwAvatarLinks& rwAvatarLinks::standard() {
    static rwAvatarLinks links;
    return links;
}
