// The standard links of the avatar to its neighbours.  Neighbours whose
// package this build does not include are answered with false, so the
// avatar skips them as it skips a missing object.

#include "rwavatarlinks.h"

#include "hxcore/hxloopparts.h"

bool rwAvatarLinks::guiIsCursorVisible(nRoot*, bool&) { return false; }
bool rwAvatarLinks::guiHandleInput(nRoot*, nInputEvent*) { return false; }
bool rwAvatarLinks::guiCheckFocusRequest(nRoot*) { return false; }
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

bool rwAvatarLinks::chatTrigger(nRoot*) { return false; }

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

bool rwAvatarLinks::netRenderFrame(nRoot*) { return false; }
bool rwAvatarLinks::netTick(nRoot*, matrix44&, float, int&) { return false; }
bool rwAvatarLinks::trackerFillCamera(nRoot*, matrix44&) { return false; }
bool rwAvatarLinks::toolsLeftClick(nRoot*, matrix44&, float, float) { return false; }
bool rwAvatarLinks::toolsRightClick(nRoot*) { return false; }
bool rwAvatarLinks::colmapCheck(nRoot*, matrix44&, float&, float&) { return false; }
bool rwAvatarLinks::colmapAdoptBody(nRoot*, const matrix44&) { return false; }
bool rwAvatarLinks::colmapRender(nRoot*, nGfxServer*, matrix44&) { return false; }
bool rwAvatarLinks::colmapSetEditEnable(nRoot*, bool) { return false; }
bool rwAvatarLinks::colmapSave(nRoot*) { return false; }
bool rwAvatarLinks::colmapLoad(nRoot*) { return false; }
bool rwAvatarLinks::dataPortal(nRoot*, const char*) { return false; }
bool rwAvatarLinks::landmarksSetWorld(const char*) { return false; }

rwAvatarLinks& rwAvatarLinks::standard() {
    static rwAvatarLinks links;
    return links;
}
