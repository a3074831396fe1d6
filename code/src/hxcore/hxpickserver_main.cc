/*
 * Builds a world-space ray from a normalised screen point and the viewer matrix, then uses it in
 * two ways: the collision manager tests it against a context, or it is intersected with a plane by
 * arithmetic alone. Both queries start from shootRayIntoScene, and only a collision hit changes
 * the stored contact.
 */
#include "hxcore/hxpickserver.h"

#include <cmath>

#include "collide/ncollidereport.h"
#include "gfx/ngfxserver.h"
#include "hxcore/hxcollisionmgr.h"
#include "kernel/nkernelserver.h"

nKernelServer* hxPickServer::kernelServer = nullptr;

hxPickServer::hxPickServer() : refCollMgr("/sys/servers/hxcollmgr"), refGfx("/sys/servers/gfx") {
    refCollMgr.setowner("hxPickServer");
    refGfx.setowner("hxPickServer");
}

line3 hxPickServer::shootRayIntoScene(float x, float y, const matrix44& viewer) {
    nGfxServer* gfx = refGfx.getOrNull();
    if (!gfx) {
        n_puts("Gfx server is not valid, cannot continue");
        line3 none;
        none.b = vector3(0.0f, 0.0f, 0.0f);
        none.m = vector3(0.0f, 0.0f, 0.0f);
        return none;
    }
    float minx, maxx, miny, maxy, nearp, farp;
    gfx->GetViewVolume(minx, maxx, miny, maxy, nearp, farp);
    // With a view volume of -1 to 1 across and -0.75 to 0.75 upwards, the point (0.75, 0.25) gives
    // sx = 0.5 and sy = 0.375; the minus sign turns the downward screen y into an upward one.
    const float sx = (maxx - minx) / 2.0f * (2.0f * x - 1.0f);
    const float sy = -(2.0f * y - 1.0f) * (maxy - miny) / 2.0f;
    // Scaling by far over near keeps both ends on one line through the eye: near 1 and far 100
    // turn (0.5, 0.375, -1) into (50, 37.5, -100).
    const float k = farp / nearp;
    const vector3 s = viewer.transform_coord(vector3(sx, sy, -nearp));
    const vector3 e = viewer.transform_coord(vector3(sx * k, sy * k, -farp));
    return line3(s, e);
}

hxCollHierarchy* hxPickServer::getSelectedObject(const std::string& context, float x, float y,
                                                 const matrix44& viewer) {
    hxCollisionMgr* mgr = refCollMgr.getOrNull();
    if (!mgr || !mgr->IsA("hxcollisionmgr")) {
        n_puts("Collision manager is not valid, cannot continue");
        return nullptr;
    }
    line3 ray = shootRayIntoScene(x, y, viewer);
    nCollideReport** reports = nullptr;
    if (mgr->lineTest(context, ray, reports) < 1) return nullptr;
    // The contact is stored even when the report carries no first object and the result is null.
    prevContact = reports[0]->contact;
    return reports[0]->co1 ? mgr->getHierarchy(reports[0]->co1) : nullptr;
}

bool hxPickServer::getPointOnPlane(vector3& point, vector3 normal, float x, float y, const matrix44& viewer) {
    line3 ray = shootRayIntoScene(x, y, viewer);
    // Along the ray's direction from its start: the point where it meets the
    // plane, wherever the camera stands.
    const float denom = ray.m.dot(normal);
    // The all-zero ray returned without a graphics server also ends here, since its dot product is
    // 0.
    if (denom == 0.0f || !std::isfinite(denom)) return false;
    const float t = (point - ray.b).dot(normal) / denom;
    // Written as a negated range so that a NaN t is rejected too.
    if (!(t >= 0.0f && t <= 0.02f)) return false;
    point = ray.b + ray.m * t;
    return true;
}

bool n_hxpickserver_init(nClass* cl, nKernelServer* ks) {
    hxPickServer::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->EndCmds();
    return true;
}

void* n_hxpickserver_new() { return n_new_object<hxPickServer>(); }
