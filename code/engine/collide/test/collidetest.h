#ifndef COLLIDE_TEST_H
#define COLLIDE_TEST_H
// Shared fixture for the collide server tests: a kernel, a Tcl script
// server, the collide server at "/sys/servers/collide", a scratch folder
// for OBJ files, and small mesh builders.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "collide/ncollidecontext.h"
#include "collide/ncollideobject.h"
#include "collide/ncollideserver.h"
#include "collide/ncollideshape.h"
#include "file/nfileserver2.h"
#include "kernel/nkernelserver.h"
#include "script/ntclserver.h"
#include "test/ntestsupport.h"

namespace collidetest {

// An axis-aligned box centred on the origin as OBJ text, its faces written
// as quads with "v/vt/vn" corners.
inline std::string boxObj(float hx, float hy, float hz) {
    std::ostringstream s;
    s << "# box\n";
    for (int i = 0; i < 8; ++i)
        s << "v " << ((i & 1) ? hx : -hx) << " " << ((i & 2) ? hy : -hy) << " " << ((i & 4) ? hz : -hz) << "\n";
    s << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    s << "vn 0 0 1\n";
    // Corners: 1-based; outward winding.
    const int f[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 2, 6, 5}, {3, 7, 8, 4}, {1, 5, 7, 3}, {2, 4, 8, 6}};
    for (const auto& q : f) {
        s << "f";
        for (int k = 0; k < 4; ++k) s << " " << q[k] << "/" << (k + 1) << "/1";
        s << "\n";
    }
    return s.str();
}

// An L-shaped prism: the union of [0,3]x[0,1] and [0,1]x[0,3] in x and y,
// from z = 0 to z = 1.  The end caps are six-sided polygons.
inline std::string lShapeObj() {
    const float xy[6][2] = {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}};
    std::ostringstream s;
    for (int z = 0; z < 2; ++z)
        for (const auto& p : xy) s << "v " << p[0] << " " << p[1] << " " << z << "\n";
    s << "f 1 6 5 4 3 2\n";       // bottom (z = 0), facing -z
    s << "f 7 8 9 10 11 12\n";    // top (z = 1), facing +z
    for (int i = 0; i < 6; ++i) {
        int a = i + 1, b = (i + 1) % 6 + 1;
        s << "f " << a << "//1 " << b << "//1 " << (b + 6) << "//1 " << (a + 6) << "//1\n";
    }
    s << "vn 0 0 1\n";
    return s.str();
}

inline matrix44 at(float x, float y, float z) {
    matrix44 m;
    m.set_translation(vector3(x, y, z));
    return m;
}

class CollideTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel = new nKernelServer;
        script = static_cast<nTclServer*>(kernel->New("ntclserver", "/sys/servers/script", "nroot"));
        script->SetFailOnError(false);
        server = static_cast<nCollideServer*>(kernel->New("nopcodeserver", "/sys/servers/collide", "nroot"));
    }
    void TearDown() override {
        delete kernel;
        kernel = nullptr;
    }
    // Writes a file into the scratch folder and returns its path.
    std::string write(const std::string& name, const std::string& text) {
        std::string path = tmp.file(name);
        ntest::writeFile(path, text);
        return path;
    }
    // A shape loaded from OBJ text (one reference, held by the caller).
    nCollideShape* shape(const std::string& name, const std::string& text) {
        std::string path = write(name, text);
        nCollideShape* s = server->NewShape(path.c_str());
        if (!s->IsLoaded()) {
            EXPECT_TRUE(s->Load(kernel->GetFileServer(), path.c_str())) << s->GetError();
        }
        return s;
    }
    // An added object of a class with a shape at a place.
    nCollideObject* object(nCollideContext* ctx, nCollideShape* s, const char* cls, const matrix44& m) {
        nCollideObject* o = ctx->NewObject();
        o->SetCollClass(server->QueryCollClass(cls));
        o->SetShape(s);
        o->Transform(0.0, m);
        ctx->AddObject(o);
        return o;
    }
    // Declares classes and one type for every listed pair.
    void declare(std::initializer_list<const char*> classes,
                 std::initializer_list<std::tuple<const char*, const char*, nCollType>> types) {
        server->BeginCollClasses();
        for (const char* c : classes) server->AddCollClass(c);
        server->EndCollClasses();
        server->BeginCollTypes();
        for (const auto& [a, b, t] : types) server->AddCollType(a, b, t);
        server->EndCollTypes();
    }
    std::string run(const std::string& line) {
        std::string r;
        EXPECT_TRUE(script->Run(line, r)) << line << " -> " << r;
        return r;
    }

    nKernelServer* kernel = nullptr;
    nTclServer* script = nullptr;
    nCollideServer* server = nullptr;
    ntest::TempDir tmp{"collide"};
    std::string dir = tmp.str();
};

}  // namespace collidetest

#endif
