// The collide server: collisions in the three modes, line checks, shared
// shapes, the class pair table, malformed meshes and the wireframe.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "collide/ncollidedrawer.h"
#include "collide/ncollidemath.h"
#include "collide/ngfxcollidedrawer.h"
#include "gfx/nnullgfxserver.h"
#include "collidetest.h"

namespace {

using namespace collidetest;

// Fixture with one declared class pair per tested collision type: "a" with "b" is exact, "q1" with
// "q2" quick, "c1" with "c2" contact. Other combinations, "a" with "a" included, stay undeclared
// and so are ignored, which the tests rely on when they put several objects of one class in a
// scene. GoogleTest builds a new fixture for each test, so the context in ctx starts empty.
class CollisionTest : public CollideTest {
protected:
    void SetUp() override {
        CollideTest::SetUp();
        declare({"a", "b", "q1", "q2", "c1", "c2"},
                {{"a", "b", COLLTYPE_EXACT}, {"q1", "q2", COLLTYPE_QUICK}, {"c1", "c2", COLLTYPE_CONTACT}});
        ctx = server->NewContext();
    }
    nCollideContext* ctx = nullptr;
};

TEST_F(CollisionTest, OverlappingBoxesCollideExactlyAndNotWhenMovedApart) {
    nCollideShape* box = shape("box.obj", boxObj(1, 1, 1));
    ASSERT_EQ(box->GetNumTriangles(), 12);
    nCollideObject* o1 = object(ctx, box, "a", at(0, 0, 0));
    nCollideObject* o2 = object(ctx, box, "b", at(1.5f, 0.2f, -0.1f));
    // Same placement as before, so the geometry is unchanged; the call gives the object the time
    // 2.5 that the report must carry as its tstamp.
    o2->Transform(2.5, at(1.5f, 0.2f, -0.1f));

    ASSERT_EQ(ctx->Collide(), 1);
    nCollideReport** r = nullptr;
    ASSERT_EQ(ctx->GetAllCollisions(r), 1);
    // co1 and co2 follow the order in which the objects were added, and the normal checks further
    // down depend on that order.
    EXPECT_EQ(r[0]->co1, o1);
    EXPECT_EQ(r[0]->co2, o2);
    EXPECT_DOUBLE_EQ(r[0]->tstamp, 2.5);
    // The contact lies in the region where the boxes overlap.
    EXPECT_GE(r[0]->contact.x, 0.5f - 1e-4f);
    // The first box ends at x = 1 and the second starts at 1.5 - 1 = 0.5, so a contact point on
    // both must have x between 0.5 and 1.
    EXPECT_LE(r[0]->contact.x, 1.0f + 1e-4f);
    EXPECT_NEAR(r[0]->co1_normal.len(), 1.0f, 1e-4f);
    EXPECT_NEAR(r[0]->co2_normal.len(), 1.0f, 1e-4f);
    EXPECT_GT(r[0]->co1_normal.x, 0.0f);  // out of the first box, toward the second
    EXPECT_LT(r[0]->co2_normal.x, 0.0f);

    // Apart: no collision, although the bounding spheres still overlap.
    o2->Transform(3.0, at(2.5f, 0.2f, -0.1f));
    // The second box now starts at 2.5 - 1 = 1.5, which leaves a gap of 0.5. The centres are about
    // 2.5 apart while the radii add up to 2 * 1.732 = 3.46, so a sphere test alone would report a
    // collision here.
    EXPECT_EQ(ctx->Collide(), 0);
    EXPECT_EQ(ctx->GetAllCollisions(r), 0);

    // Turned by 45 degrees about y the second box reaches 1.414 back along
    // x: it touches at 2.3 and misses at 2.5.
    matrix44 m;
    // Half the diagonal of a 2 by 2 square is 1.414: at 2.3 the turned edge reaches x = 0.886,
    // inside the first box, and at 2.5 it stops at 1.086, just outside. Only the translation
    // changes between the two placements.
    m.rotate_y(n_deg2rad(45.0f));
    m.set_translation(vector3(2.3f, 0, 0));
    o2->Transform(4.0, m);
    EXPECT_EQ(ctx->Collide(), 1);
    m.set_translation(vector3(2.5f, 0, 0));
    o2->Transform(5.0, m);
    EXPECT_EQ(ctx->Collide(), 0);

    // A scaled box reaches farther.
    matrix44 s;
    // With half size 2 the second box starts at 2.5 - 2 = 0.5, so the position that missed
    // unscaled now touches.
    s.scale(vector3(2, 2, 2));
    s.set_translation(vector3(2.5f, 0, 0));
    o2->Transform(6.0, s);
    EXPECT_EQ(ctx->Collide(), 1);

    // One box inside the other without touching triangles is no exact
    // collision (shapes are surfaces).
    matrix44 small;
    // The small box spans -0.2 to 0.2 about the shared centre, well clear of the walls at -1 and
    // 1.
    small.scale(vector3(0.2f, 0.2f, 0.2f));
    o2->Transform(7.0, small);
    EXPECT_EQ(ctx->Collide(), 0);
    server->ReleaseShape(box);
}

// Places a small cube in the empty corner of a non-convex mesh, then on its arm. The corner
// separates the types: the bounding spheres overlap there, but no triangles touch.
TEST_F(CollisionTest, QuickSeesSpheresWhereExactSeesTheNonConvexShape) {
    nCollideShape* l = shape("l.obj", lShapeObj());
    // An L outline has six corners, so each of its two end faces splits into 6 - 2 = 4 triangles,
    // and the six sides add two triangles each.
    ASSERT_EQ(l->GetNumTriangles(), 4 + 4 + 12);
    nCollideShape* cube = shape("cube.obj", boxObj(0.25f, 0.25f, 0.25f));
    // The same two meshes in three contexts, one per type.
    struct Case {
        const char* c1;
        const char* c2;
        int inNotch;  // cube in the L's empty corner
        int onArm;    // cube overlapping the L's arm
    };
    const Case cases[] = {{"q1", "q2", 1, 1}, {"a", "b", 0, 1}, {"c1", "c2", 0, 1}};
    for (const Case& c : cases) {
        nCollideContext* cx = server->NewContext();
        object(cx, l, c.c1, at(0, 0, 0));
        nCollideObject* o = object(cx, cube, c.c2, at(2.2f, 2.2f, 0.5f));
        EXPECT_EQ(cx->Collide(), c.inNotch) << c.c1;
        o->Transform(0.0, at(2.2f, 0.9f, 0.5f));
        EXPECT_EQ(cx->Collide(), c.onArm) << c.c1;
        server->ReleaseContext(cx);
    }
    server->ReleaseShape(l);
    server->ReleaseShape(cube);
}

// Two boxes with centres 3 apart leave a gap of 1 between their faces, but their spheres of radius
// 1.732 overlap. With equal radii the reported point is the midpoint, y = 1.5, and the normals run
// along the line between the centres, each pointing toward the other object.
TEST_F(CollisionTest, QuickReportsPointBetweenSpheresAndOpposedNormals) {
    nCollideShape* box = shape("box.obj", boxObj(1, 1, 1));
    object(ctx, box, "q1", at(0, 0, 0));
    object(ctx, box, "q2", at(0, 3, 0));
    ASSERT_EQ(ctx->Collide(), 1);
    nCollideReport** r;
    ctx->GetAllCollisions(r);
    EXPECT_TRUE(r[0]->contact.isequal(vector3(0, 1.5f, 0), 1e-4f));
    EXPECT_TRUE(r[0]->co1_normal.isequal(vector3(0, 1, 0), 1e-5f));
    EXPECT_TRUE(r[0]->co2_normal.isequal(vector3(0, -1, 0), 1e-5f));
    server->ReleaseShape(box);
}

TEST_F(CollisionTest, ReportsPerObjectAndReleasedObjectsLeaveNoDanglingPointer) {
    nCollideShape* box = shape("box.obj", boxObj(1, 1, 1));
    nCollideObject* a = object(ctx, box, "a", at(0, 0, 0));
    nCollideObject* b1 = object(ctx, box, "b", at(1.5f, 0, 0));
    nCollideObject* b2 = object(ctx, box, "b", at(-1.5f, 0, 0));
    nCollideObject* far = object(ctx, box, "b", at(10, 0, 0));
    // Both neighbours overlap the middle box by 0.5. "b" with "b" is undeclared, so the three "b"
    // objects form no pairs among themselves and the count is 2.
    ASSERT_EQ(ctx->Collide(), 2);
    nCollideReport** r;
    EXPECT_EQ(ctx->GetCollisions(a, r), 2);
    EXPECT_EQ(ctx->GetCollisions(b1, r), 1);
    EXPECT_EQ(r[0]->co2, b1);
    EXPECT_EQ(b2->GetCollisions(r), 1);
    EXPECT_EQ(far->GetCollisions(r), 0);

    nCollideReport** all;
    ASSERT_EQ(ctx->GetAllCollisions(all), 2);
    // The array in all is deliberately not fetched again. Releasing an object must leave the
    // existing reports in place and clear just the pointers to that object, so code still reading
    // them finds nullptr and not freed memory.
    ctx->ReleaseObject(b1);
    EXPECT_EQ(all[0]->co1, a);
    EXPECT_EQ(all[0]->co2, nullptr);
    EXPECT_EQ(all[1]->co2, b2);
    EXPECT_EQ(ctx->GetNumObjects(), 3);

    // A removed object takes no part until it is added again.
    ctx->RemoveObject(b2);
    // RemoveObject takes the object out of the tests but keeps it alive, since the same pointer is
    // added back next. Without it only the middle box and the far one remain, and they do not
    // meet.
    EXPECT_EQ(ctx->Collide(), 0);
    ctx->AddObject(b2);
    EXPECT_EQ(ctx->Collide(), 1);
    // Another context's object is refused.
    nCollideContext* other = server->NewContext();
    nCollideObject* stranger = other->NewObject();
    ctx->AddObject(stranger);
    // ReleaseObject must refuse a foreign object as well as AddObject does: stranger still belongs
    // to the other context and goes when that context is released.
    ctx->ReleaseObject(stranger);
    EXPECT_EQ(ctx->GetNumObjects(), 3);
    server->ReleaseContext(other);
    server->ReleaseShape(box);
}

TEST_F(CollisionTest, ObjectWithBrokenMatrixCollidesWithNothing) {
    nCollideShape* box = shape("box.obj", boxObj(1, 1, 1));
    matrix44 bad = at(0, 0, 0);
    // Matrices act on row vectors, so row 3 holds the translation; this makes the x position NaN.
    // The broken matrix is then used in an exact pair and in a quick pair, each facing an intact
    // partner it would otherwise overlap.
    bad.m[3][0] = std::nanf("");
    object(ctx, box, "a", bad);
    object(ctx, box, "b", at(0.5f, 0, 0));
    object(ctx, box, "q1", bad);
    object(ctx, box, "q2", at(0.5f, 0, 0));
    EXPECT_EQ(ctx->Collide(), 0);
    nCollideReport** r;
    // A line of class "b" tests just the objects whose class pairs with "b", here the broken "a"
    // box. The intact "b" box also lies on this line, but the undeclared pair "b" with "b" keeps
    // it out, so the expected result is 0.
    EXPECT_EQ(ctx->LineCheck(line3(vector3(-5, 0, 0), vector3(5, 0, 0)), COLLTYPE_QUICK, server->QueryCollClass("b"), r), 0);
    server->ReleaseShape(box);
}

// A node scaled to 0 along one axis flattens its box into a floor: the
// matrix has no inverse, but the floor's top and bottom are real surfaces.
TEST_F(CollisionTest, FlattenedObjectStillCollidesAndIsHitByLines) {
    nCollideShape* box = shape("box.obj", boxObj(1, 1, 1));
    matrix44 flat;
    flat.m[0][0] = 5.0f;
    // Every y becomes 0: top and bottom both land in the plane y = 0, the side walls shrink to
    // lines, and the floor spans -5 to 5 in x and z.
    flat.m[1][1] = 0.0f;
    flat.m[2][2] = 5.0f;
    // A triangle test works in the frame of one of the two shapes, and a flattened matrix cannot
    // be inverted to get into its frame. Running both orders puts the floor first in one round and
    // second in the other; the classes swap too, so the pair stays "a" with "b".
    for (bool flatFirst : {true, false}) {
        nCollideContext* c = server->NewContext();
        nCollideObject* floor = nullptr;
        if (flatFirst) floor = object(c, box, "a", flat);
        // The cube spans y from -0.5 to 1.5 and x from 1 to 3, so it cuts through the floor and
        // the contact must have y = 0 and x in that range.
        nCollideObject* cube = object(c, box, flatFirst ? "b" : "a", at(2.0f, 0.5f, 1.0f));
        if (!flatFirst) floor = object(c, box, "b", flat);
        ASSERT_EQ(c->Collide(), 1) << flatFirst;
        nCollideReport** r = nullptr;
        ASSERT_EQ(c->GetAllCollisions(r), 1);
        EXPECT_NEAR(r[0]->contact.y, 0.0f, 1e-4f) << flatFirst;
        EXPECT_GT(r[0]->contact.x, 1.0f - 1e-4f);
        EXPECT_LT(r[0]->contact.x, 3.0f + 1e-4f);
        // The floor may be either side of the report. Its top and bottom faces coincide after
        // flattening, so the normal may point up or down and just its size along y is checked.
        EXPECT_NEAR(std::fabs((r[0]->co1 == floor ? r[0]->co1_normal : r[0]->co2_normal).y), 1.0f, 1e-4f);
        // Lifted clear of the floor the cube touches nothing.
        cube->Transform(1.0, at(2.0f, 1.5f, 1.0f));
        EXPECT_EQ(c->Collide(), 0) << flatFirst;

        // A line down through the floor stops on it; one beside it misses.
        ASSERT_EQ(c->LineCheck(line3(vector3(-3, 4, -2), vector3(-3, -4, -2)), COLLTYPE_CONTACT, COLLCLASS_NONE, r), 1);
        EXPECT_EQ(r[0]->co1, floor);
        EXPECT_NEAR(r[0]->distance, 4.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(r[0]->co1_normal.y), 1.0f, 1e-4f);
        // x = -6 lies beyond the floor's edge at -5.
        EXPECT_EQ(c->LineCheck(line3(vector3(-6, 4, 0), vector3(-6, -4, 0)), COLLTYPE_CONTACT, COLLCLASS_NONE, r), 0);
        server->ReleaseContext(c);
    }
    server->ReleaseShape(box);
}

TEST_F(CollisionTest, LineCheckReportsNearestFirst) {
    nCollideShape* box = shape("box.obj", boxObj(1, 1, 1));
    // Added far box first, so the order is not the order of addition.
    nCollideObject* farBox = object(ctx, box, "b", at(10, 0, 0));
    nCollideObject* nearBox = object(ctx, box, "a", at(5, 0, 0));
    object(ctx, box, "b", at(5, 10, 0));  // off the line

    nCollideReport** r = nullptr;
    // The ray is kept off the box centres so that it does not run along the diagonals or edges of
    // the faces it crosses.
    line3 ray(vector3(0, 0.3f, 0.2f), vector3(20, 0.3f, 0.2f));
    ASSERT_EQ(ctx->LineCheck(ray, COLLTYPE_EXACT, COLLCLASS_NONE, r), 2);
    EXPECT_EQ(r[0]->co1, nearBox);
    EXPECT_EQ(r[1]->co1, farBox);
    // A line report has just one object, so co2 is null, and both normals hold the normal of the
    // surface that was hit.
    EXPECT_EQ(r[0]->co2, nullptr);
    // distance is in world units, not the fraction along the segment that LineHit gives: the near
    // face is at x = 5 - 1 = 4, which would be 4 / 20 = 0.2 as a fraction.
    EXPECT_NEAR(r[0]->distance, 4.0f, 1e-4f);
    EXPECT_NEAR(r[1]->distance, 9.0f, 1e-4f);
    EXPECT_TRUE(r[0]->contact.isequal(vector3(4, 0.3f, 0.2f), 1e-4f));
    EXPECT_TRUE(r[0]->co1_normal.isequal(vector3(-1, 0, 0), 1e-5f));
    EXPECT_TRUE(r[0]->co2_normal.isequal(vector3(-1, 0, 0), 1e-5f));

    // The other way round the far box comes first.
    line3 back(vector3(20, 0.3f, 0.2f), vector3(0, 0.3f, 0.2f));
    ASSERT_EQ(ctx->LineCheck(back, COLLTYPE_CONTACT, COLLCLASS_NONE, r), 2);
    EXPECT_EQ(r[0]->co1, farBox);
    // Measured from the start of this segment: the far box's right face is at x = 11, and 20 - 11
    // = 9.
    EXPECT_NEAR(r[0]->distance, 9.0f, 1e-4f);
    EXPECT_TRUE(r[0]->co1_normal.isequal(vector3(1, 0, 0), 1e-5f));

    // A class filter: "b" pairs only with "a" (exact), so only the near box.
    ASSERT_EQ(ctx->LineCheck(ray, COLLTYPE_EXACT, server->QueryCollClass("b"), r), 1);
    EXPECT_EQ(r[0]->co1, nearBox);
    // "q1" pairs with nothing here.
    EXPECT_EQ(ctx->LineCheck(ray, COLLTYPE_EXACT, server->QueryCollClass("q1"), r), 0);

    // Quick: the spheres (radius sqrt 3) are met first.
    ASSERT_EQ(ctx->LineCheck(ray, COLLTYPE_QUICK, COLLCLASS_NONE, r), 2);
    EXPECT_EQ(r[0]->co1, nearBox);
    // The ray passes 0.36 from the centre, so it enters the near sphere at about 5 - sqrt(3 -
    // 0.13) = 3.31, ahead of the face at 4.
    EXPECT_LT(r[0]->distance, 4.0f);
    EXPECT_EQ(ctx->LineCheck(ray, COLLTYPE_IGNORE, COLLCLASS_NONE, r), 0);

    // A segment that ends before a box does not reach it; one that starts
    // inside a box hits its far wall.
    EXPECT_EQ(ctx->LineCheck(line3(vector3(0, 0, 0), vector3(3.9f, 0, 0)), COLLTYPE_EXACT, COLLCLASS_NONE, r), 0);
    // Starting at the centre of the near box, the segment meets the wall at x = 6 from behind, so
    // back faces count as hits. It ends at 7, short of the far box.
    ASSERT_EQ(ctx->LineCheck(line3(vector3(5, 0, 0), vector3(7, 0, 0)), COLLTYPE_EXACT, COLLCLASS_NONE, r), 1);
    EXPECT_NEAR(r[0]->distance, 1.0f, 1e-4f);

    // Line reports survive a Collide and the other way round.
    ctx->LineCheck(ray, COLLTYPE_EXACT, COLLCLASS_NONE, r);
    ctx->Collide();
    EXPECT_EQ(r[0]->co1, nearBox);
    server->ReleaseShape(box);
}

TEST_F(CollisionTest, ReleasingASharedShapeKeepsTheOtherObjectValid) {
    std::string path = write("shared.obj", boxObj(1, 1, 1));
    // Two owners ask for the same file: one shape, loaded once.
    nCollideShape* s1 = server->NewShape(path.c_str());
    ASSERT_TRUE(s1->Load(kernel->GetFileServer(), path.c_str()));
    // A second request for a known name returns the same shape and adds a reference. NewShape
    // itself does not read the file; the shape is loaded here because the first owner called Load.
    nCollideShape* s2 = server->NewShape(path.c_str());
    EXPECT_EQ(s1, s2);
    EXPECT_TRUE(s2->IsLoaded());
    EXPECT_EQ(server->GetNumShapes(), 1);

    nCollideObject* o1 = object(ctx, s1, "a", at(0, 0, 0));
    nCollideObject* o2 = object(ctx, s2, "a", at(5, 0, 0));
    nCollideShape* other = shape("other.obj", boxObj(1, 1, 1));
    object(ctx, other, "b", at(6.5f, 0, 0));
    // Two references from the NewShape calls and one from each of the two objects using the shape.
    EXPECT_EQ(s1->GetRefCount(), 4);

    // The first owner lets go of its shape and its object.
    server->ReleaseShape(s1);
    ctx->ReleaseObject(o1);
    // What remains is the second owner's reference and the one held by o2.
    EXPECT_EQ(s2->GetRefCount(), 2);
    ASSERT_EQ(o2->GetShape(), s2);
    EXPECT_TRUE(o2->HasGeometry());
    EXPECT_EQ(ctx->Collide(), 1);

    // The second owner lets go of its reference first; the object keeps the
    // shape alive until it goes.
    server->ReleaseShape(s2);
    // FindShape looks a shape up without adding a reference. If it did, the shape would outlive o2
    // and the lookup after its release would not give nullptr.
    EXPECT_EQ(server->FindShape(path.c_str()), s2);
    EXPECT_EQ(ctx->Collide(), 1);
    ctx->ReleaseObject(o2);
    // The last reference went with o2, so s1 and s2 must not be used from here on; the check goes
    // by name instead.
    EXPECT_EQ(server->FindShape(path.c_str()), nullptr);
    EXPECT_EQ(server->GetNumShapes(), 1);  // "other.obj"

    // Asking again later makes a fresh, unloaded shape.
    nCollideShape* again = server->NewShape(path.c_str());
    EXPECT_FALSE(again->IsLoaded());
    server->ReleaseShape(again);
    server->ReleaseShape(other);
}

TEST_F(CollideTest, ClassPairsTableAndUndeclaredPairsIgnore) {
    declare({"wall", "chair", "ghost", "pickable"},
            {{"wall", "chair", COLLTYPE_EXACT},
             {"chair", "chair", COLLTYPE_QUICK},
             {"ghost", "chair", COLLTYPE_IGNORE},
             {"pickable", "wall", COLLTYPE_CONTACT},
             {"nosuch", "wall", COLLTYPE_EXACT}});  // refused: unknown class
    // The refused pair must not create the class it names, so the count stays at the four
    // declared.
    EXPECT_EQ(server->GetNumCollClasses(), 4);
    // Declaring again keeps the numbers.
    nCollClass wall = server->QueryCollClass("wall");
    server->AddCollClass("wall");
    EXPECT_EQ(server->QueryCollClass("wall"), wall);
    EXPECT_EQ(server->QueryCollClass("nosuch"), COLLCLASS_NONE);

    nCollideShape* box = shape("box.obj", boxObj(1, 1, 1));
    struct Case {
        const char* c1;
        const char* c2;
        nCollType type;
    };
    // Each declared pair must give the same type whichever class is named first, as the two "wall"
    // and "chair" rows show. A pair declared as ignore and a pair left undeclared give the same
    // answer.
    const Case cases[] = {
        {"wall", "chair", COLLTYPE_EXACT},       {"chair", "wall", COLLTYPE_EXACT},
        {"chair", "chair", COLLTYPE_QUICK},      {"ghost", "chair", COLLTYPE_IGNORE},
        {"pickable", "wall", COLLTYPE_CONTACT},  {"wall", "wall", COLLTYPE_IGNORE},
        {"ghost", "ghost", COLLTYPE_IGNORE},     {"pickable", "chair", COLLTYPE_IGNORE},
        {"nosuch", "wall", COLLTYPE_IGNORE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(server->QueryCollType(c.c1, c.c2), c.type) << c.c1 << " " << c.c2;
        // Two overlapping boxes of those classes collide unless ignored.
        nCollideContext* cx = server->NewContext();
        object(cx, box, c.c1, at(0, 0, 0));
        object(cx, box, c.c2, at(1, 0, 0));
        // The boxes overlap from x = 0 to 1, so quick, contact and exact all see them. The count
        // is of object pairs: an exact test that gathers many touching triangles still adds one.
        EXPECT_EQ(cx->Collide(), c.type == COLLTYPE_IGNORE ? 0 : 1) << c.c1 << " " << c.c2;
        server->ReleaseContext(cx);
    }
    // A type declared again replaces the old one.
    server->AddCollType("chair", "wall", COLLTYPE_QUICK);
    EXPECT_EQ(server->QueryCollType("wall", "chair"), COLLTYPE_QUICK);
    // An object without a class collides with nothing.
    nCollideContext* cx = server->NewContext();
    nCollideObject* o = cx->NewObject();
    o->SetShape(box);
    cx->AddObject(o);
    object(cx, box, "chair", at(0.5f, 0, 0));
    EXPECT_EQ(cx->Collide(), 0);
    server->ReleaseContext(cx);
    server->ReleaseShape(box);
}

TEST_F(CollideTest, MalformedMeshesAreRefusedWithAClearError) {
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"index past the end", tri + "f 1 2 4\n", "line 4: vertex index 4 out of range (3 vertices)"},
        {"index zero", tri + "f 0 1 2\n", "vertex index 0 out of range"},
        {"negative index too far back", tri + "f -4 -2 -1\n", "vertex index -4 out of range"},
        {"negative index before its vertex", "v 0 0 0\nf -1 -2 -3\nv 1 0 0\nv 0 1 0\n", "out of range (1 vertices)"},
        {"huge index", tri + "f 1 2 99999999999999999999\n", "is not a number"},
        {"non-number index", tri + "f 1 a 3\n", "vertex index 'a' is not a number"},
        {"missing vertex part", tri + "f /1 2 3\n", "vertex index '' is not a number"},
        {"too many parts", tri + "f 1/1/1/1 2 3\n", "has too many parts"},
        {"texture index past the end", tri + "vt 0 0\nf 1/1 2/2 3/1\n", "texture coordinate index 2 out of range"},
        {"normal index past the end", tri + "vn 0 0 1\nf 1//1 2//1 3//7\n", "normal index 7 out of range"},
        {"non-number normal index", tri + "vn 0 0 1\nf 1//x 2//1 3//1\n", "normal index 'x' is not a number"},
        {"non-number coordinate", "v 0 zero 0\n", "line 1: 'zero' is not a number"},
        {"trailing junk in a number", "v 0 1.5abc 0\n", "'1.5abc' is not a number"},
        {"not finite", "v nan 0 0\n", "'nan' is not a number"},
        {"out of float range", "v 1e99 0 0\n", "'1e99' is not a number"},
        {"missing coordinates", "v 1 2\n", "a vertex needs three coordinates"},
        {"face with two corners", tri + "f 1 2\n", "a face needs at least three corners"},
        {"no faces", tri, "no faces"},
        {"only a degenerate face", tri + "f 1 1 2\n", "no faces"},
        {"empty", "", "no faces"},
        {"binary", std::string("\x7f" "ELF\x01\x02\x00\x00\xff\xfe", 10), "no faces"},
    };
    for (const Case& c : cases) {
        std::string path = write("bad.obj", c.text);
        nCollideShape* s = server->NewShape("");
        EXPECT_FALSE(s->Load(kernel->GetFileServer(), path.c_str())) << c.what;
        EXPECT_FALSE(s->IsLoaded()) << c.what;
        EXPECT_NE(s->GetError().find(c.error), std::string::npos) << c.what << ": " << s->GetError();
        EXPECT_NE(s->GetError().find("bad.obj"), std::string::npos) << c.what;
        server->ReleaseShape(s);
    }
    nCollideShape* s = server->NewShape("");
    EXPECT_FALSE(s->Load(kernel->GetFileServer(), (dir + "/missing.obj").c_str()));
    EXPECT_NE(s->GetError().find("cannot open"), std::string::npos);

    // A loaded shape keeps its triangles when a later load fails.
    ASSERT_TRUE(s->LoadFromString(boxObj(1, 1, 1), "box"));
    // The failed load must not touch the geometry: the 12 triangles of the box loaded just before
    // are still there afterwards.
    EXPECT_FALSE(s->LoadFromString(tri + "f 1 2 9\n", "broken"));
    EXPECT_TRUE(s->IsLoaded());
    EXPECT_EQ(s->GetNumTriangles(), 12);

    // Directly given triangles are checked the same way.
    EXPECT_FALSE(s->SetGeometry({vector3(0, 0, 0), vector3(1, 0, 0)}, {{{0, 1, 2}}}));
    EXPECT_NE(s->GetError().find("out of range"), std::string::npos);
    EXPECT_EQ(s->GetNumTriangles(), 12);
    server->ReleaseShape(s);
}

TEST_F(CollideTest, WellFormedMeshVariantsLoad) {
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    struct Case {
        const char* what;
        std::string text;
        int triangles;
    };
    // A polygon with n corners gives n - 2 triangles: 2 for the quad, 3 for the pentagon. A face
    // may come before its vertices when its indices are positive, so their range can be judged
    // only once the whole text is read. Degenerate faces are dropped without failing the load as
    // long as a proper face remains.
    const Case cases[] = {
        {"plain", tri + "f 1 2 3\n", 1},
        {"with texture coordinates", tri + "vt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n", 1},
        {"with normals only", tri + "vn 0 0 1\nf 1//1 2//1 3//1\n", 1},
        {"with both", tri + "vt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n", 1},
        {"negative indices", tri + "f -3 -2 -1\n", 1},
        {"quad fanned", tri + "v 1 1 0\nf 1 2 4 3\n", 2},
        {"pentagon fanned", tri + "v 1 1 0\nv 0.5 2 0\nf 1 2 4 5 3\n", 3},
        {"faces before their vertices", "f 1 2 3\n" + tri, 1},
        {"comments, groups, CRLF, tabs, w and signs",
         "# a mesh\r\no thing\r\ng part\r\nv\t+0 0 0 1.0\r\nv 1 0 0 # corner\r\nv 0 1.0e0 -0\r\ns off\r\nusemtl x\r\nf 1 2 3\r\n", 1},
        {"no final line end", tri + "f 1 2 3", 1},
        {"degenerate faces skipped", tri + "f 1 2 2\nf 1 2 3\n", 1},
    };
    for (const Case& c : cases) {
        nCollideShape* s = server->NewShape("");
        EXPECT_TRUE(s->LoadFromString(c.text, c.what)) << c.what << ": " << s->GetError();
        EXPECT_EQ(s->GetNumTriangles(), c.triangles) << c.what;
        EXPECT_TRUE(s->GetError().empty());
        server->ReleaseShape(s);
    }
    // Assigns are expanded when the file server is given.
    write("viaassign.obj", boxObj(1, 2, 3));
    kernel->GetFileServer()->SetAssign("meshes", dir.c_str());
    nCollideShape* s = server->NewShape("meshes:viaassign.obj");
    ASSERT_TRUE(s->Load(kernel->GetFileServer(), "meshes:viaassign.obj"));
    // The half sizes are 1, 2 and 3, so the corners lie sqrt(1 + 4 + 9) = sqrt(14) from the
    // centre.
    EXPECT_NEAR(s->GetRadius(), std::sqrt(14.0f), 1e-4f);
    EXPECT_TRUE(s->GetCenter().isequal(vector3(0, 0, 0), 1e-6f));
    server->ReleaseShape(s);
}

// A drawer that keeps what it is given.
struct RecordingDrawer : public nCollideDrawer {
    int begins = 0, ends = 0;
    std::vector<std::tuple<vector3, vector3, vector4>> lines;
    void BeginLines() override { ++begins; }
    // The order of arrival is kept, because the test below tells the boxes apart by their position
    // in the list.
    void Line(const vector3& a, const vector3& b, const vector4& c) override { lines.emplace_back(a, b, c); }
    void EndLines() override { ++ends; }
};

TEST_F(CollisionTest, VisualizeDrawsWireframesAndContacts) {
    nCollideShape* box = shape("box.obj", boxObj(1, 1, 1));
    object(ctx, box, "a", at(0, 0, 0));
    object(ctx, box, "b", at(1.5f, 0, 0));
    object(ctx, box, "b", at(10, 0, 0));
    ASSERT_EQ(ctx->Collide(), 1);
    RecordingDrawer d;
    ctx->Visualize(&d);
    EXPECT_EQ(d.begins, 1);
    EXPECT_EQ(d.ends, 1);
    // A box has 12 triangles with 3 lines each, so 36; edges shared by two triangles are drawn
    // twice. Three boxes give 108 lines, and the single contact adds 5.
    ASSERT_EQ(d.lines.size(), 3u * 36u + 5u);
    int red = 0;
    for (size_t i = 0; i < 3 * 36; ++i) {
        const auto& [a, b, c] = d.lines[i];
        if (c.x == 1.0f && c.y < 0.5f) ++red;
        // Lines of the far box lie around x = 10.
        if (i >= 72) {
            EXPECT_NEAR(a.x, 10.0f, 1.0f + 1e-5f);
        }
    }
    EXPECT_EQ(red, 72);  // the two colliding boxes
    ctx->Visualize(nullptr);  // nothing to draw on: nothing happens
    server->ReleaseShape(box);
}

TEST_F(CollisionTest, VisualizeThroughTheGraphicsServerDrawsOneUnlitLineList) {
    auto* gfx = static_cast<nGfxServer*>(kernel->New("nnullgfxserver", "/sys/servers/gfx", "nroot"));
    ASSERT_TRUE(gfx->OpenDisplay());
    nCollideShape* box = shape("box.obj", boxObj(1, 1, 1));
    object(ctx, box, "a", at(0, 0, 0));
    object(ctx, box, "b", at(1.5f, 0, 0));
    ASSERT_EQ(ctx->Collide(), 1);
    ASSERT_TRUE(gfx->BeginScene());
    // The frame's camera, and a model-view that the last node drawn left.
    matrix44 camera = at(0, 2, 10);
    gfx->SetMatrix(N_MXM_VIEWER, camera);
    matrix44 leftOver = at(7, 7, 7);
    gfx->SetMatrix(N_MXM_MODELVIEW, leftOver);
    nGfxCollideDrawer drawer(gfx);
    ctx->Visualize(&drawer);
    EXPECT_TRUE(gfx->GetMatrix(N_MXM_MODELVIEW) == leftOver);
    gfx->EndScene();
    std::vector<nGfxPrim> prims = gfx->GetPrims();
    ASSERT_EQ(prims.size(), 1u);
    // World-space lines under the view: the camera's inverse.
    EXPECT_TRUE(prims[0].modelView.pos_component().isequal(vector3(0, -2, -10), 1e-5f));
    EXPECT_EQ(prims[0].type, N_PTYPE_LINE_LIST);
    EXPECT_FALSE(prims[0].lighting);
    EXPECT_FALSE(prims[0].texturing);
    // Two vertices per line: the two boxes and one contact make 77 lines, so 154 vertices in one
    // primitive.
    EXPECT_EQ(prims[0].vertices.size(), 2u * (2u * 36u + 5u));
    // The render states are restored for what draws next.
    EXPECT_EQ(gfx->GetState(N_RS_LIGHTING), 1);
    EXPECT_EQ(gfx->GetState(N_RS_TEXTUREENABLE), 1);
    server->ReleaseShape(box);
}

// Random meshes in random places: the tree walk and the line check agree
// with testing every triangle.
TEST_F(CollideTest, TreeAgreesWithTestingEveryTriangle) {
    // A fixed seed makes a failure repeatable with the same build. The exact numbers can differ
    // between compilers, as the order in which constructor arguments are evaluated is not fixed,
    // so the checks below compare results and do not expect particular values.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // Builds a shape of n loose triangles, each with three vertices of its own within 0.3 per axis
    // of a random centre. The caller must release the shape.
    auto blob = [&](int n) {
        std::vector<vector3> v;
        std::vector<nCollideTriangle> t;
        for (int i = 0; i < n; ++i) {
            vector3 c(u(rng), u(rng), u(rng));
            int base = (int)v.size();
            for (int k = 0; k < 3; ++k) v.push_back(c + vector3(u(rng), u(rng), u(rng)) * 0.3f);
            t.push_back({{base, base + 1, base + 2}});
        }
        nCollideShape* s = server->NewShape("");
        EXPECT_TRUE(s->SetGeometry(v, t));
        return s;
    };
    nCollideShape* a = blob(60);
    nCollideShape* b = blob(25);
    // The reference answer: tests all 60 * 25 triangle pairs in a's frame, with m placing b there
    // just as otherToThis does in Touch.
    auto brute = [&](const matrix44& m) {
        for (const auto& ta : a->GetTriangles()) {
            vector3 pa[3] = {a->GetVertices()[(size_t)ta.v[0]], a->GetVertices()[(size_t)ta.v[1]],
                             a->GetVertices()[(size_t)ta.v[2]]};
            for (const auto& tb : b->GetTriangles()) {
                vector3 pb[3];
                for (int k = 0; k < 3; ++k) pb[k] = m.transform_coord(b->GetVertices()[(size_t)tb.v[k]]);
                vector3 p, q;
                if (ncollide::TriTri(pa, pb, p, q)) return true;
            }
        }
        return false;
    };
    int hits = 0, misses = 0;
    std::vector<nCollideShape::TouchingPair> pairs;
    for (int i = 0; i < 300; ++i) {
        matrix44 m;
        m.rotate(vector3(u(rng), u(rng), u(rng)), u(rng) * 3.0f);
        // The factors stay between 0.5 and 1.5, never near 0, so the matrix can be inverted below.
        // The translation is set last and is therefore not affected by the scaling.
        if (i % 3 == 0) m.scale(vector3(1.0f + 0.5f * u(rng), 1.0f + 0.5f * u(rng), 1.0f + 0.5f * u(rng)));
        m.set_translation(vector3(u(rng), u(rng), u(rng)) * 2.5f);
        bool expect = brute(m);
        pairs.clear();
        EXPECT_EQ(a->Touch(*b, m, false, pairs), expect) << "placement " << i;
        // And seen from the other shape.
        matrix44 inv = m;
        // The inverse places a in b's frame, which is what Touch needs with the roles swapped.
        // This second call gathers all pairs while the first stops early; both must give the same
        // yes or no.
        ASSERT_TRUE(inv.invert_simple());
        pairs.clear();
        EXPECT_EQ(b->Touch(*a, inv, true, pairs), expect) << "placement " << i << " reversed";
        (expect ? hits : misses)++;
    }
    // Guards against a test that proves nothing: if nearly all placements hit or nearly all
    // missed, agreement would say little about the tree.
    EXPECT_GT(hits, 30);
    EXPECT_GT(misses, 30);

    for (int i = 0; i < 300; ++i) {
        line3 seg(vector3(u(rng), u(rng), u(rng)) * 2.0f, vector3(u(rng), u(rng), u(rng)) * 2.0f);
        // Starts beyond 1, the end of the segment, so a value still above 1 after the loop means
        // that no triangle was hit.
        float best = 2.0f;
        for (const auto& t : a->GetTriangles()) {
            float th;
            const auto& v = a->GetVertices();
            if (ncollide::SegTri(seg.b, seg.m, v[(size_t)t.v[0]], v[(size_t)t.v[1]], v[(size_t)t.v[2]], 1.0f, th))
                best = std::min(best, th);
        }
        float t = -1.0f;
        int tri = -1;
        bool hit = a->LineHit(seg, t, tri);
        EXPECT_EQ(hit, best <= 1.0f) << "segment " << i;
        if (hit) {
            // Just the distance along the segment is compared. The triangle index is left out,
            // since two triangles may be hit at almost the same point.
            EXPECT_NEAR(t, best, 1e-5f) << "segment " << i;
        }
    }
    server->ReleaseShape(a);
    server->ReleaseShape(b);
}

}  // namespace
