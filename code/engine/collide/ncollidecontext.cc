/*
 * Finds collisions among the objects in the active list and answers line queries against the same
 * list. Collide copies the active objects' bounding spheres into an array with matching indices,
 * lets the broad phase pick overlapping pairs, and settles each pair by its collision type, either
 * from the spheres alone or through touch on the triangles. LineCheck filters by sphere first and
 * then goes down to triangles, writing to report storage of its own. Callers receive pointers into
 * these report vectors, so the next run of the same query invalidates them. Visualize draws from
 * what the last Collide left behind.
 */
#include "collide/ncollidecontext.h"

#include <algorithm>
#include <cmath>

#include "collide/ncollidedrawer.h"
#include "collide/ncollidemath.h"
#include "collide/ncollideobject.h"
#include "collide/ncollideserver.h"
#include "collide/ncollideshape.h"
#include "kernel/ntypes.h"

nCollideContext::nCollideContext(nCollideServer* s) : server(s) {}

// Objects are deleted directly rather than through ReleaseObject, since the reports that name them
// go away with the context.
nCollideContext::~nCollideContext() {
    active.clear();
    for (nCollideObject* o : objects) delete o;
    objects.clear();
}

// Reads o->context before searching the list, so o must be null or point to a living object.
bool nCollideContext::owns(nCollideObject* o) const {
    return o && o->context == this && std::find(objects.begin(), objects.end(), o) != objects.end();
}

nCollideObject* nCollideContext::NewObject() {
    nCollideObject* o = new nCollideObject(this);
    objects.push_back(o);
    return o;
}

void nCollideContext::AddObject(nCollideObject* o) {
    if (!owns(o)) {
        n_warn("nCollideContext::AddObject: the object does not belong to this context");
        return;
    }
    // An object is listed at most once. A second entry would pair it with itself, and RemoveObject
    // erases just one.
    if (o->added) return;
    o->added = true;
    active.push_back(o);
}

void nCollideContext::RemoveObject(nCollideObject* o) {
    if (!owns(o)) {
        n_warn("nCollideContext::RemoveObject: the object does not belong to this context");
        return;
    }
    if (!o->added) return;
    o->added = false;
    // The added flag mirrors membership, so the search succeeds. Erasing keeps the order of the
    // rest, which decides the order of pairs and reports.
    active.erase(std::find(active.begin(), active.end(), o));
}

void nCollideContext::ReleaseObject(nCollideObject* o) {
    if (!owns(o)) {
        n_warn("nCollideContext::ReleaseObject: the object does not belong to this context");
        return;
    }
    RemoveObject(o);
    // Reports are blanked, not erased, because reportPtrs, linePtrs and the other object's
    // collisions still point at them.
    for (auto* list : {&reports, &lineReports}) {
        for (nCollideReport& r : *list) {
            if (r.co1 == o) r.co1 = nullptr;
            if (r.co2 == o) r.co2 = nullptr;
        }
    }
    objects.erase(std::find(objects.begin(), objects.end(), o));
    delete o;
}

nCollideObject* nCollideContext::FindObject(const std::string& name) const {
    for (nCollideObject* o : objects)
        if (o->name == name) return o;
    return nullptr;
}

// The normal is taken from vertices already placed in the world, so it stays perpendicular to the
// surface under uneven scaling. Mirroring x turns the edges (1,0,0) and (0,1,0) into (-1,0,0) and
// (0,1,0), whose cross product points to -z; the sign change brings back +z.
vector3 nCollideContext::worldNormal(const nCollideObject* o, int tri) {
    const nCollideShape* s = o->shape;
    const nCollideTriangle& t = s->GetTriangles()[(size_t)tri];
    const matrix44& m = o->transform;
    vector3 a = m.transform_coord(s->GetVertices()[(size_t)t.v[0]]);
    vector3 b = m.transform_coord(s->GetVertices()[(size_t)t.v[1]]);
    vector3 c = m.transform_coord(s->GetVertices()[(size_t)t.v[2]]);
    vector3 n = (b - a).cross(c - a);
    if (m.det3() < 0.0f) n = -n;  // a mirroring matrix turns the winding
    n.norm();
    return n;
}

// Fills the contact and both normals of r and leaves r alone when it returns false. The averages
// below rely on pairs holding at least one entry once Touch has succeeded.
bool nCollideContext::touch(nCollideObject* a, nCollideObject* b, bool all, nCollideReport& r) {
    // The test runs in the frame of an object whose matrix can be inverted.
    // An object flattened to a plane (a scale of 0) still has surfaces, so
    // the other object's frame serves when its own cannot.
    pairs.clear();
    matrix44 inv = a->transform;
    const matrix44* frame = &a->transform;
    if (inv.invert_simple()) {
        // The product carries b's coordinates through the world into a's frame, so the points in
        // pairs are local to a.
        if (!a->shape->Touch(*b->shape, b->transform * inv, all, pairs)) return false;
    } else {
        inv = b->transform;
        if (!inv.invert_simple()) return false;
        if (!b->shape->Touch(*a->shape, a->transform * inv, all, pairs)) return false;
        // Touch ran with b first, so its triA indexes b's triangles. Swapping lets the code below
        // use triA for a in both cases.
        for (auto& p : pairs) std::swap(p.triA, p.triB);
        frame = &b->transform;
    }
    vector3 sum, na, nb;
    for (const auto& p : pairs) {
        sum += p.point;
        na += worldNormal(a, p.triA);
        nb += worldNormal(b, p.triB);
    }
    r.contact = frame->transform_coord(sum * (1.0f / (float)pairs.size()));
    // Normals from opposite faces can cancel, as (0,1,0) and (0,-1,0) do; the first pair's normal
    // then stands in, as a near-zero sum has no usable direction.
    if (na.len() < 1e-4f) na = worldNormal(a, pairs[0].triA);
    if (nb.len() < 1e-4f) nb = worldNormal(b, pairs[0].triB);
    na.norm();
    nb.norm();
    r.co1_normal = na;
    r.co2_normal = nb;
    return true;
}

int nCollideContext::Collide() {
    reports.clear();
    reportPtrs.clear();
    // Covers objects outside the active list too: one removed since the last run may still hold
    // pointers into the reports just cleared.
    for (nCollideObject* o : objects) o->collisions.clear();

    spheres.resize(active.size());
    for (size_t i = 0; i < active.size(); ++i)
        spheres[i] = {active[i]->GetCenter(), active[i]->GetRadius(), active[i]->HasGeometry()};

    // Pairs whose spheres overlap, in list order (i, then j > i).
    broadPhase.Find(spheres, near);
    for (const auto& [i, j] : near) {
        nCollideObject* a = active[i];
        nCollideObject* b = active[j];
        nCollType type = server->QueryCollType(a->collClass, b->collClass);
        if (type == COLLTYPE_IGNORE) continue;
        nCollideReport r;
        r.co1 = a;
        r.co2 = b;
        r.tstamp = std::max(a->timeStamp, b->timeStamp);
        if (type == COLLTYPE_QUICK) {
            vector3 d = spheres[j].c - spheres[i].c;
            float dist = d.len();
            // Spheres with the same centre give no direction, so up is used instead of dividing by
            // zero.
            vector3 dir = dist > 0.0f ? d * (1.0f / dist) : vector3(0.0f, 1.0f, 0.0f);
            // The middle of the overlap along the line of centres. With radii 2 and 1 and centres
            // 2.5 apart, the overlap runs from 1.5 to 2, and (2.5 + 2 - 1) * 0.5 gives 1.75.
            r.contact = spheres[i].c + dir * ((dist + spheres[i].r - spheres[j].r) * 0.5f);
            r.co1_normal = dir;
            r.co2_normal = -dir;
            reports.push_back(r);
        } else if (touch(a, b, type == COLLTYPE_EXACT, r)) {
            reports.push_back(r);
        }
    }
    // Pointers are taken only once the list is complete, because push_back may move the reports.
    for (nCollideReport& r : reports) {
        reportPtrs.push_back(&r);
        r.co1->collisions.push_back(&r);
        r.co2->collisions.push_back(&r);
    }
    return (int)reports.size();
}

int nCollideContext::GetAllCollisions(nCollideReport**& out) {
    out = reportPtrs.data();
    return (int)reportPtrs.size();
}

int nCollideContext::GetCollisions(nCollideObject* o, nCollideReport**& out) {
    if (!owns(o)) {
        out = nullptr;
        return 0;
    }
    return o->GetCollisions(out);
}

// The segment against every triangle placed in the world (for a matrix
// that cannot be inverted): the nearest hit, t along the segment.
bool nCollideContext::worldLineHit(const nCollideObject* o, const line3& line, float& t, int& tri) {
    const nCollideShape* s = o->shape;
    const matrix44& m = o->transform;
    const auto& v = s->GetVertices();
    const auto& tris = s->GetTriangles();
    // The best t so far is also the limit for the next triangle. Starting at 1, the segment's end,
    // hits at 0.6, 0.8 and 0.3 leave 0.6, refuse 0.8 and end with 0.3.
    float best = 1.0f;
    bool found = false;
    for (size_t i = 0; i < tris.size(); ++i) {
        const nCollideTriangle& tr = tris[i];
        float th;
        if (ncollide::SegTri(line.b, line.m, m.transform_coord(v[(size_t)tr.v[0]]), m.transform_coord(v[(size_t)tr.v[1]]),
                             m.transform_coord(v[(size_t)tr.v[2]]), best, th)) {
            best = th;
            tri = (int)i;
            found = true;
        }
    }
    if (found) t = best;
    return found;
}

int nCollideContext::LineCheck(const line3& line, nCollType collType, nCollClass collClass, nCollideReport**& out) {
    lineReports.clear();
    linePtrs.clear();
    out = nullptr;
    if (collType == COLLTYPE_IGNORE) return 0;
    // Points back along the line. It serves as the line's own normal in each report, and as the
    // surface normal when a quick hit lies exactly on a sphere's centre.
    vector3 back = -line.m.normalized();
    for (nCollideObject* o : active) {
        if (!o->HasGeometry()) continue;
        if (collClass != COLLCLASS_NONE && server->QueryCollType(collClass, o->collClass) == COLLTYPE_IGNORE) continue;
        vector3 c = o->GetCenter();
        float t;
        // Also the cheap rejection ahead of the triangle tests, which overwrite t. A segment
        // starting inside the sphere gets t = 0.
        if (!ncollide::SegSphere(line.b, line.m, c, o->GetRadius(), t)) continue;
        nCollideReport r;
        r.co1 = o;
        r.tstamp = o->timeStamp;
        r.co2_normal = back;
        if (collType == COLLTYPE_QUICK) {
            r.contact = line.ipol(t);
            vector3 n = r.contact - c;
            r.co1_normal = n.len() > 0.0f ? n.normalized() : back;
        } else {
            matrix44 inv = o->transform;
            int tri = -1;
            if (inv.invert_simple()) {
                // Both end points are transformed, so t stays the same fraction in either space.
                // For an object scaled by 2, a segment of length 10 is 5 long locally; a hit 2
                // along it gives t = 0.4, which is 4 in the world.
                line3 local(inv.transform_coord(line.b), inv.transform_coord(line.end()));
                if (!o->shape->LineHit(local, t, tri)) continue;
            } else if (!worldLineHit(o, line, t, tri)) {
                continue;
            }
            r.contact = line.ipol(t);
            r.co1_normal = worldNormal(o, tri);
        }
        // The fraction becomes a world length.
        r.distance = t * line.len();
        lineReports.push_back(r);
    }
    // Stable, so objects hit at equal distance stay in list order. Pointers are collected
    // afterwards because sorting moves the reports.
    std::stable_sort(lineReports.begin(), lineReports.end(),
                     [](const nCollideReport& a, const nCollideReport& b) { return a.distance < b.distance; });
    for (nCollideReport& r : lineReports) linePtrs.push_back(&r);
    out = linePtrs.data();
    return (int)linePtrs.size();
}

void nCollideContext::Visualize(nCollideDrawer* drawer) {
    if (!drawer) return;
    const vector4 grey(0.6f, 0.6f, 0.6f, 1.0f);
    const vector4 red(1.0f, 0.2f, 0.2f, 1.0f);
    const vector4 yellow(1.0f, 1.0f, 0.0f, 1.0f);
    const vector4 cyan(0.0f, 1.0f, 1.0f, 1.0f);
    drawer->BeginLines();
    for (nCollideObject* o : active) {
        if (!o->HasGeometry()) continue;
        // The colour reflects the last Collide, while the vertices below use the current
        // transform.
        const vector4& color = o->collisions.empty() ? grey : red;
        const auto& v = o->shape->GetVertices();
        // Each vertex is transformed once and then shared by the triangles that index it.
        scratch.resize(v.size());
        for (size_t i = 0; i < v.size(); ++i) scratch[i] = o->transform.transform_coord(v[i]);
        for (const nCollideTriangle& t : o->shape->GetTriangles()) {
            const vector3& a = scratch[(size_t)t.v[0]];
            const vector3& b = scratch[(size_t)t.v[1]];
            const vector3& c = scratch[(size_t)t.v[2]];
            drawer->Line(a, b, color);
            drawer->Line(b, c, color);
            drawer->Line(c, a, color);
        }
    }
    const float s = 0.1f;
    // Only the contact and normals are read, so reports whose object was released can still be
    // drawn.
    for (const nCollideReport& r : reports) {
        const vector3& p = r.contact;
        drawer->Line(p - vector3(s, 0, 0), p + vector3(s, 0, 0), yellow);
        drawer->Line(p - vector3(0, s, 0), p + vector3(0, s, 0), yellow);
        drawer->Line(p - vector3(0, 0, s), p + vector3(0, 0, s), yellow);
        drawer->Line(p, p + r.co1_normal * 0.5f, yellow);
        drawer->Line(p, p + r.co2_normal * 0.5f, cyan);
    }
    drawer->EndLines();
}
