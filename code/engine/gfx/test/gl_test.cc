// The OpenGL backend in a real window under the shared Xvfb: pixels of
// screenshots, window events into the input server, and the demo's window.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <thread>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "gfx/nindexbuffer.h"
#include "gfx/nlight.h"
#include "gfx/npixelshader.h"
#include "gfx/ntexture.h"
#include "gfx/ntexturearray.h"
#include "gfx/nvertexbuffer.h"
#include "gfxtest.h"
#include "input/nkeys.h"
#include "nxvfb.h"
#include "test/nwindowtest.h"

// gl_xwindow.cc: ask a window to close (WM_DELETE_WINDOW), as a window
// manager does; false when no window of that title appeared in time.
bool hx_close_window(const std::string& title, int seconds);

namespace {

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    // r, g, b of a pixel (x from the left, y from the top).
    std::array<int, 3> at(int x, int y) const {
        const uint8_t* p = &rgba[((size_t)y * w + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

bool near(const std::array<int, 3>& c, int r, int g, int b, int tol = 6) {
    return std::abs(c[0] - r) <= tol && std::abs(c[1] - g) <= tol && std::abs(c[2] - b) <= tol;
}

std::string str(const std::array<int, 3>& c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

class GlTest : public GfxTest {
protected:
    void SetUp() override {
        display = hx_xvfb_display();
        ASSERT_FALSE(display.empty()) << "no display from the xvfb fixture (HX_XVFB_FILE)";
        ASSERT_STREQ(getenv("HX_GFX"), "gl");
        GfxTest::SetUp();
        // The fixture's servers, with the real backend at the graphics path.
        gfx->Release();
        gfx = static_cast<nGfxServer*>(kernel->New("nglserver", "/sys/servers/gfx", "nroot"));
        gfx->SetDisplayMode("dev(0)-type(win)-w(160)-h(120)-bpp(32)-zbuf(24)");
        gfx->SetTitle(("gl test " + std::to_string(getpid())).c_str());
        ASSERT_TRUE(gfx->OpenDisplay());
        ASSERT_STREQ(gfx->GetBackendName(), "gl");
    }
    Image shot() {
        Image img;
        std::string p = dir + "/shot.bmp";
        EXPECT_TRUE(gfx->Screenshot(p.c_str()));
        std::string err;
        EXPECT_TRUE(n_load_image_rgba(p, img.w, img.h, img.rgba, err)) << err;
        return img;
    }
    std::string display;
};

TEST_F(GlTest, ColouredQuadAndGridLineLandOnTheirPixels) {
    gfx->SetClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    ASSERT_TRUE(gfx->Trigger());
    ASSERT_TRUE(gfx->BeginScene());

    // The floor grid as the frame loops draw it, seen from (0, 5, 5).
    matrix44 viewer;
    viewer.translate(vector3(0.0f, 5.0f, 5.0f));
    gfx->SetMatrix(N_MXM_VIEWER, viewer);
    gfx->SetState(N_RS_LIGHTING, 0);
    gfx->SetState(N_RS_TEXTUREENABLE, 0);
    gfx->SetMatrix(N_MXM_MODELVIEW, gfx->GetMatrix(N_MXM_VIEW));
    gfx->Begin(N_PTYPE_LINE_LIST);
    for (float i = -25.0f; i <= 25.0f; i += 1.0f) {
        bool axis = std::fabs(i) <= 0.1f;
        gfx->Rgba(axis ? vector4(0.5f, 1.0f, 0.5f, 1.0f) : vector4(0.5f, 0.5f, 1.0f, 1.0f));
        gfx->Coord(i, 0.0f, -25.0f);
        gfx->Coord(i, 0.0f, 25.0f);
        if (axis) gfx->Rgba(1.0f, 0.5f, 0.5f, 1.0f);
        gfx->Coord(-25.0f, 0.0f, i);
        gfx->Coord(25.0f, 0.0f, i);
    }
    gfx->End();
    gfx->SetState(N_RS_TEXTUREENABLE, 1);

    // A red quad in screen units (the GUI's way: identity projection and
    // view), top left, and a half-transparent green one over the grid.
    nVertexBuffer* vb = gfx->NewVertexBuffer(nullptr, N_VT_COORD | N_VT_RGBA, 8);
    nIndexBuffer* ib = gfx->NewIndexBuffer(nullptr);
    ASSERT_TRUE(ib->Begin(N_IBTYPE_WRITEONLY, N_PTYPE_TRIANGLE_LIST, 12));
    const uint32_t idx[12] = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
    for (int i = 0; i < 12; ++i) ib->Index(i, idx[i]);
    ib->End();
    const float quads[2][4] = {{-0.9f, 0.9f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.9f, -0.9f}};  // left, top, right, bottom
    const uint32_t colors[2] = {n_pack_color(0, 1.0f, 0.0f, 0.0f, 1.0f), n_pack_color(0, 0.0f, 1.0f, 0.0f, 0.5f)};
    vb->LockVertices();
    for (int q = 0; q < 2; ++q) {
        const float* r = quads[q];
        const vector3 corners[4] = {{r[0], r[1], 0}, {r[2], r[1], 0}, {r[2], r[3], 0}, {r[0], r[3], 0}};
        for (int k = 0; k < 4; ++k) {
            vb->Coord(q * 4 + k, corners[k]);
            vb->Color(q * 4 + k, colors[q]);
        }
    }
    vb->UnlockVertices();
    nPixelShader* ps = gfx->NewPixelShader(nullptr);
    nPixelShaderDesc d = nPixelShaderDesc::Overlay();
    ps->SetShaderDesc(&d);
    gfx->PushMatrix(N_MXM_PROJECTION);
    gfx->SetMatrix(N_MXM_PROJECTION, matrix44());
    gfx->SetMatrix(N_MXM_MODELVIEW, matrix44());
    gfx->DrawIndexed(vb, 8, ib, 0, 12, ps, nullptr);
    gfx->PopMatrix(N_MXM_PROJECTION);
    gfx->EndScene();

    Image img = shot();
    ASSERT_EQ(img.w, 160);
    ASSERT_EQ(img.h, 120);
    EXPECT_TRUE(near(img.at(2, 2), 25, 25, 25)) << str(img.at(2, 2)) << ": the clear colour in the corner";
    EXPECT_TRUE(near(img.at(24, 18), 255, 0, 0)) << str(img.at(24, 18)) << ": the red quad";
    // Half green over the dark clear colour.
    EXPECT_TRUE(near(img.at(136, 102), 13, 140, 13, 10)) << str(img.at(136, 102)) << ": the blended quad";
    // The z axis of the grid runs down the middle of the lower half in green.
    int best = 0;
    for (int x = 77; x <= 82; ++x) {
        auto c = img.at(x, 100);
        if (c[1] > 200 && c[0] < 160 && c[2] < 160) best = c[1];
    }
    EXPECT_GT(best, 200) << "no green line near the centre column";
    // Other grid lines are light blue: some pixel of row 100 away from the
    // centre is blue.
    bool blue = false;
    for (int x = 0; x < 60; ++x) {
        auto c = img.at(x, 100);
        if (c[2] > 200 && c[0] > 100 && c[0] < 160) blue = true;
    }
    EXPECT_TRUE(blue);
    // The upper half (above the horizon) holds no grid.
    EXPECT_TRUE(near(img.at(80, 40), 25, 25, 25)) << str(img.at(80, 40));
    ps->Release();
    vb->Release();
    ib->Release();
}

TEST_F(GlTest, LitTexturedMeshBuiltByScript) {
    // Left half red, right half blue.
    std::vector<uint8_t> rgb(64 * 64 * 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &rgb[((size_t)y * 64 + x) * 3];
            p[0] = x < 32 ? 220 : 0;
            p[2] = x < 32 ? 0 : 220;
        }
    ASSERT_TRUE(n_write_bmp24(dir + "/lr.bmp", 64, 64, rgb));
    writeFile("quad.obj",
              "v -2 0 -2\nv 2 0 -2\nv 2 0 2\nv -2 0 2\nvt 0 1\nvt 1 1\nvt 1 0\nvt 0 0\nvn 0 1 0\n"
              "f 1/1/1 4/4/1 3/3/1 2/2/1\n");
    run("/sys/servers/gfx.setclearcolor 0 0 0 1");
    run("new n3dnode /usr/share/scene");
    run("sel /usr/share/scene");
    run("new n3dnode camera");
    run("camera.txyz 0 4 0.01");
    run("camera.lookat 0 0 0");
    run("new n3dnode sun");
    run("sun.rx -90");
    run("new nlightnode sun/light");
    run("sun/light.settype directional");
    run("new nshadernode floor/shader");
    run("new ntexarraynode floor/tex");
    run("floor/tex.setgenmipmaps false");
    EXPECT_EQ(run("floor/tex.settexture 0 {" + dir + "/lr.bmp}"), "true");
    run("new nmeshnode floor/mesh");
    EXPECT_EQ(run("floor/mesh.setfilename {" + dir + "/quad.obj}"), "true");
    run("sel /");
    EXPECT_EQ(run("/sys/servers/sgraph2.renderframe /usr/share/scene /usr/share/scene/camera"), "true");
    Image img = shot();
    // Looking straight down with +y of the screen toward -z: x runs left to
    // right as in the texture.
    auto left = img.at(50, 60), right = img.at(110, 60);
    EXPECT_GT(left[0], 150) << str(left);
    EXPECT_LT(left[2], 60) << str(left);
    EXPECT_GT(right[2], 150) << str(right);
    EXPECT_LT(right[0], 60) << str(right);
    // Switching the light off leaves only the ambient share.
    run("/usr/share/scene/sun.setactive false");
    run("/sys/servers/sgraph2.renderframe /usr/share/scene /usr/share/scene/camera");
    Image dim = shot();
    EXPECT_LT(dim.at(50, 60)[0], 100) << str(dim.at(50, 60));
    EXPECT_GT(dim.at(50, 60)[0], 20) << str(dim.at(50, 60));
}

// One quad over most of the window in screen units (identity projection
// and model-view), facing the viewer, with per-corner normals and, when
// given, per-corner colours; corners: top left, top right, bottom right,
// bottom left.
struct Quad {
    vector3 normals[4];
    const uint32_t* colors = nullptr;
};

class GlShadingTest : public GlTest {
protected:
    // Draws the quad lit (or not) with the lights given (none: unlit) and
    // returns the frame.
    Image draw(const Quad& q, bool lit, const std::vector<nLight>& lights, const std::vector<matrix44>& places) {
        EXPECT_TRUE(gfx->Trigger());
        EXPECT_TRUE(gfx->BeginScene());
        gfx->ClearLights();
        for (size_t i = 0; i < lights.size(); ++i) gfx->AddLight(lights[i], places[i]);
        const int type = N_VT_COORD | N_VT_NORM | (q.colors ? N_VT_RGBA : 0);
        nVertexBuffer* vb = gfx->NewVertexBuffer(nullptr, type, 4);
        const vector3 corners[4] = {{-0.9f, 0.9f, 0}, {0.9f, 0.9f, 0}, {0.9f, -0.9f, 0}, {-0.9f, -0.9f, 0}};
        vb->LockVertices();
        for (int k = 0; k < 4; ++k) {
            vb->Coord(k, corners[k]);
            vb->Norm(k, q.normals[k]);
            if (q.colors) vb->Color(k, q.colors[k]);
        }
        vb->UnlockVertices();
        nPixelShader* ps = gfx->NewPixelShader(nullptr);
        nPixelShaderDesc d;
        d.lightEnable = lit;
        d.ambient = vector4(0, 0, 0, 1);
        ps->SetShaderDesc(&d);
        gfx->PushMatrix(N_MXM_PROJECTION);
        gfx->SetMatrix(N_MXM_PROJECTION, matrix44());
        gfx->SetMatrix(N_MXM_MODELVIEW, matrix44());
        gfx->DrawIndexed(vb, 4, quadIndices(), 0, 6, ps, nullptr);
        gfx->PopMatrix(N_MXM_PROJECTION);
        gfx->EndScene();
        ps->Release();
        vb->Release();
        return shot();
    }
    nIndexBuffer* quadIndices() {
        if (!ib) {
            ib = gfx->NewIndexBuffer(nullptr);
            EXPECT_TRUE(ib->Begin(N_IBTYPE_WRITEONLY, N_PTYPE_TRIANGLE_LIST, 6));
            const uint32_t idx[6] = {0, 3, 2, 2, 1, 0};
            for (int i = 0; i < 6; ++i) ib->Index(i, idx[i]);
            ib->End();
        }
        return ib;
    }
    void TearDown() override {
        if (ib) ib->Release();
        ib = nullptr;
        GlTest::TearDown();
    }
    nIndexBuffer* ib = nullptr;
};

int brightness(const std::array<int, 3>& c) { return c[0] + c[1] + c[2]; }

// A triangle is drawn with one colour where its corners' colours must come
// out the same (a cheaper way for a software renderer); wherever they can
// differ, the colour still runs across it.
TEST_F(GlShadingTest, ColoursRunAcrossTrianglesWhereverCornersDiffer) {
    const vector3 front(0, 0, 1), right(1, 0, 0);
    nLight sun;
    sun.type = N_LIGHT_DIRECTIONAL;  // shines along -z: onto the quad
    nLight lamp;
    lamp.type = N_LIGHT_POINT;
    matrix44 atLeftEdge;
    atLeftEdge.translate(vector3(-0.9f, 0.0f, 0.3f));
    const uint32_t rgb[4] = {n_pack_color(0, 1, 0, 0, 1), n_pack_color(0, 0, 0, 1, 1), n_pack_color(0, 0, 0, 1, 1),
                             n_pack_color(0, 1, 0, 0, 1)};
    struct Case {
        const char* what;
        Quad quad;
        bool lit;
        std::vector<nLight> lights;
        std::vector<matrix44> places;
        bool runs;  // the left and right edges differ
    } cases[] = {
        {"unlit, red on the left, blue on the right", {{front, front, front, front}, rgb}, false, {}, {}, true},
        {"sun, normals turning away on the right", {{front, right, right, front}}, true, {sun}, {matrix44()}, true},
        {"lamp at the left edge, one normal", {{front, front, front, front}}, true, {lamp}, {atLeftEdge}, true},
        {"sun, one normal", {{front, front, front, front}}, true, {sun}, {matrix44()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image img = draw(c.quad, c.lit, c.lights, c.places);
        // Both in the lower left triangle (top left, bottom left, bottom
        // right corners).
        auto left = img.at(20, 100), right = img.at(140, 110);
        if (c.runs) {
            EXPECT_GT(std::abs(brightness(left) - brightness(right)) + std::abs(left[0] - right[0]), 60)
                << str(left) << " vs " << str(right);
        } else {
            EXPECT_TRUE(near(left, right[0], right[1], right[2], 2)) << str(left) << " vs " << str(right);
            EXPECT_GT(brightness(left), 600) << str(left);
        }
    }
}

// The graphics server keeps copies of buffers that stay unchanged; a
// buffer changed between frames is drawn as it is now.
TEST_F(GlShadingTest, ChangedBuffersAreDrawnAsTheyAreNow) {
    nVertexBuffer* vb = gfx->NewVertexBuffer(nullptr, N_VT_COORD | N_VT_RGBA, 4);
    nPixelShader* ps = gfx->NewPixelShader(nullptr);
    nPixelShaderDesc d = nPixelShaderDesc::Overlay();
    ps->SetShaderDesc(&d);
    auto fill = [&](float left, float right, uint32_t color) {
        const vector3 corners[4] = {{left, 0.9f, 0}, {right, 0.9f, 0}, {right, -0.9f, 0}, {left, -0.9f, 0}};
        vb->LockVertices();
        for (int k = 0; k < 4; ++k) {
            vb->Coord(k, corners[k]);
            vb->Color(k, color);
        }
        vb->UnlockVertices();
    };
    auto frame = [&](int indices) {
        EXPECT_TRUE(gfx->Trigger());
        EXPECT_TRUE(gfx->BeginScene());
        gfx->PushMatrix(N_MXM_PROJECTION);
        gfx->SetMatrix(N_MXM_PROJECTION, matrix44());
        gfx->SetMatrix(N_MXM_MODELVIEW, matrix44());
        gfx->DrawIndexed(vb, 4, quadIndices(), 0, indices, ps, nullptr);
        gfx->PopMatrix(N_MXM_PROJECTION);
        gfx->EndScene();
        return shot();
    };
    const uint32_t red = n_pack_color(0, 1, 0, 0, 1), blue = n_pack_color(0, 0, 0, 1, 1);
    gfx->SetClearColor(0, 0, 0, 1);
    fill(-0.9f, 0.0f, red);
    for (int i = 0; i < 3; ++i) {  // drawn often enough to be kept
        Image img = frame(6);
        EXPECT_TRUE(near(img.at(40, 60), 255, 0, 0)) << i << ": " << str(img.at(40, 60));
        EXPECT_TRUE(near(img.at(120, 60), 0, 0, 0)) << i << ": " << str(img.at(120, 60));
    }
    fill(0.0f, 0.9f, blue);  // moved to the right half, and blue
    for (int i = 0; i < 3; ++i) {
        Image img = frame(6);
        EXPECT_TRUE(near(img.at(40, 60), 0, 0, 0)) << i << ": " << str(img.at(40, 60));
        EXPECT_TRUE(near(img.at(120, 60), 0, 0, 255)) << i << ": " << str(img.at(120, 60));
    }
    // New indices: only the first triangle (left, bottom and top-right
    // corners... here the lower left half of the quad).
    ASSERT_TRUE(quadIndices()->Begin(N_IBTYPE_WRITEONLY, N_PTYPE_TRIANGLE_LIST, 6));
    const uint32_t idx[6] = {0, 3, 2, 0, 0, 0};
    for (int i = 0; i < 6; ++i) quadIndices()->Index(i, idx[i]);
    quadIndices()->End();
    for (int i = 0; i < 3; ++i) {
        Image img = frame(6);
        EXPECT_TRUE(near(img.at(90, 100), 0, 0, 255)) << i << ": " << str(img.at(90, 100));  // lower left
        EXPECT_TRUE(near(img.at(130, 20), 0, 0, 0)) << i << ": " << str(img.at(130, 20));   // upper right
    }
    ps->Release();
    vb->Release();
}

// A resource drawn in a window has its copy in the GL (a texture, a
// buffer object once it has stayed unchanged); when its last reference
// goes, so does that copy.  Labels make a texture for every text they
// show, and copies kept after their resource were a leak without end.
TEST_F(GlShadingTest, AResourceGoneTakesItsCopyInTheGlWithIt) {
    // The GL objects of one kind alive now (names are small numbers).
    auto alive = [](GLboolean (*is)(GLuint)) {
        int n = 0;
        for (GLuint name = 1; name < 4096; ++name) n += is(name) ? 1 : 0;
        return n;
    };
    auto isTexture = [](GLuint n) { return glIsTexture(n); };
    auto isBuffer = [](GLuint n) { return glIsBuffer(n); };
    enum Gone { kTexture, kVertices, kIndices };
    struct Case {
        const char* what;
        Gone gone;
        GLboolean (*is)(GLuint);
    };
    const Case cases[] = {
        {"texture", kTexture, isTexture},
        {"vertex buffer", kVertices, isBuffer},
        {"index buffer", kIndices, isBuffer},
    };
    nPixelShader* ps = gfx->NewPixelShader(nullptr);
    nPixelShaderDesc d = nPixelShaderDesc::Overlay();
    ps->SetShaderDesc(&d);
    const uint8_t white[4 * 4 * 4] = {255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = alive(c.is);
        nTexture* tex = gfx->NewTexture(nullptr);
        ASSERT_TRUE(tex->SetPixels(4, 4, white));
        nTextureArray ta;
        ta.SetTexture(0, tex);
        tex->Release();  // the array holds it
        nVertexBuffer* vb = gfx->NewVertexBuffer(nullptr, N_VT_COORD | N_VT_UV0, 4);
        const vector3 corners[4] = {{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0}};
        vb->LockVertices();
        for (int k = 0; k < 4; ++k) {
            vb->Coord(k, corners[k]);
            vb->Uv(k, 0, vector2(k == 1 || k == 2 ? 1.0f : 0.0f, k >= 2 ? 1.0f : 0.0f));
        }
        vb->UnlockVertices();
        nIndexBuffer* ib = gfx->NewIndexBuffer(nullptr);
        ASSERT_TRUE(ib->Begin(N_IBTYPE_WRITEONLY, N_PTYPE_TRIANGLE_LIST, 6));
        const uint32_t idx[6] = {0, 3, 2, 2, 1, 0};
        for (int i = 0; i < 6; ++i) ib->Index(i, idx[i]);
        ib->End();
        for (int frame = 0; frame < 3; ++frame) {  // drawn often enough for its buffers to be kept
            ASSERT_TRUE(gfx->Trigger());
            ASSERT_TRUE(gfx->BeginScene());
            gfx->PushMatrix(N_MXM_PROJECTION);
            gfx->SetMatrix(N_MXM_PROJECTION, matrix44());
            gfx->SetMatrix(N_MXM_MODELVIEW, matrix44());
            gfx->DrawIndexed(vb, 4, ib, 0, 6, ps, &ta);
            gfx->PopMatrix(N_MXM_PROJECTION);
            gfx->EndScene();
        }
        const int drawn = alive(c.is);
        EXPECT_GT(drawn, before);
        // The one resource of the case goes; the others still hold theirs.
        switch (c.gone) {
            case kTexture: ta.Clear(); break;
            case kVertices: vb->Release(); vb = nullptr; break;
            case kIndices: ib->Release(); ib = nullptr; break;
        }
        EXPECT_EQ(alive(c.is), c.gone == kTexture ? before : drawn - 1);
        ta.Clear();
        if (vb) vb->Release();
        if (ib) ib->Release();
        EXPECT_EQ(alive(c.is), before);
    }
    ps->Release();
}

// EndScene hands the frame over; it is on the screen after the next
// Trigger, whatever the loop does in between.
TEST_F(GlTest, AFinishedFrameIsOnTheScreenAfterTheNextTrigger) {
    auto onScreen = [&](std::array<int, 3>& c) {
        std::string out, ppm = dir + "/window.ppm";
        std::string win;
        if (!ntest::capture("xdotool search --name '^" + gfx->GetTitle() + "$' 2>/dev/null", out)) return false;
        win = out.substr(0, out.find('\n'));
        if (!ntest::capture("import -window " + win + " -depth 8 '" + ppm + "'", out)) return false;
        ntest::Ppm img;
        if (!ntest::readPpm(ppm, img) || img.w < 80 || img.h < 60) return false;
        uint32_t px = img.at(80, 60);
        c = {(int)(px >> 16) & 255, (int)(px >> 8) & 255, (int)px & 255};
        return true;
    };
    const float colours[2][3] = {{1, 0, 0}, {0, 0, 1}};
    for (const auto& rgb : colours) {
        gfx->SetClearColor(rgb[0], rgb[1], rgb[2], 1);
        ASSERT_TRUE(gfx->Trigger());
        ASSERT_TRUE(gfx->BeginScene());
        gfx->EndScene();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a loop's sleep
        ASSERT_TRUE(gfx->Trigger());
        std::array<int, 3> c{};
        ASSERT_TRUE(onScreen(c)) << "no picture of the window";
        EXPECT_TRUE(near(c, (int)(rgb[0] * 255), (int)(rgb[1] * 255), (int)(rgb[2] * 255))) << str(c);
    }
}

TEST_F(GlTest, WindowEventsReachTheInputServer) {
    ASSERT_TRUE(gfx->Trigger());
    std::string title = gfx->GetTitle();
    // xdotool, retried: the X server may refuse a connection made right
    // after another one closed.
    auto xdo = [](const std::string& args) {
        for (int i = 0; i < 20; ++i) {
            if (system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    std::string win;
    for (int i = 0; i < 20 && win.empty(); ++i) {
        std::string out;
        ntest::capture("xdotool search --name '" + title + "' 2>/dev/null", out);
        win = out.substr(0, out.find('\n'));
        if (win.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(win.empty()) << "the window was not found";
    ASSERT_TRUE(xdo("mousemove --window " + win + " 40 30"));
    // Key and click through XTEST go to the window under the pointer.
    ASSERT_TRUE(xdo("key a"));
    ASSERT_TRUE(xdo("click 1"));
    bool key = false, chr = false, move = false, click = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ntest::ceilingMs(10));
    while (!(key && chr && move && click) && std::chrono::steady_clock::now() < until) {
        gfx->Trigger();
        input->Trigger(0.0);
        for (nInputEvent* e = input->FirstEvent(); e; e = input->NextEvent(e)) {
            if (e->GetType() == N_INPUT_KEY_DOWN && e->GetKey() == N_KEY_A) key = true;
            if (e->GetType() == N_INPUT_KEY_CHAR && e->GetChar() == 'a') chr = true;
            if (e->GetType() == N_INPUT_MOUSE_MOVE && e->GetAbsPosX() == 40 && e->GetAbsPosY() == 30) {
                move = true;
                EXPECT_FLOAT_EQ(e->GetRelPosX(), 40.0f / 160.0f);
                EXPECT_FLOAT_EQ(e->GetRelPosY(), 30.0f / 120.0f);
                EXPECT_EQ(e->GetDeviceId(), N_INPUT_MOUSE_BASE);
            }
            if (e->GetType() == N_INPUT_BUTTON_DOWN && e->GetButton() == 0) click = true;
        }
        input->FlushEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(key);
    EXPECT_TRUE(chr);
    EXPECT_TRUE(move);
    EXPECT_TRUE(click);
    // Warping the pointer (mouse capture) reports no movement of its own.
    gfx->SetCursorPos(80, 60);
    gfx->Trigger();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gfx->Trigger();
    input->Trigger(0.0);
    int moves = 0;
    for (nInputEvent* e = input->FirstEvent(); e; e = input->NextEvent(e))
        if (e->GetType() == N_INPUT_MOUSE_MOVE) ++moves;
    input->FlushEvents();
    EXPECT_EQ(moves, 0);
}

// ---------------------------------------------------------------------------
// The demo in a window, closed the way a window manager closes windows.

// Wait for a child; -1 after the time-out (the child is then killed).
int waitChild(pid_t pid, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ntest::ceilingMs(seconds));
    while (std::chrono::steady_clock::now() < until) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST(GlDemoTest, DemoDrawsItsSceneAndQuitsWhenTheWindowIsClosed) {
    ASSERT_FALSE(hx_xvfb_display().empty());
    std::string hxsh = std::string(getenv("HX_STAGE_BIN")) + "/hxsh";
    std::string demo = std::string(getenv("HX_HOME")) + "/demos/scene.tcl";
    std::string out = ::testing::TempDir() + "gl_demo_" + std::to_string(getpid());
    std::string shotFile = out + ".bmp";
    // A short run with a screenshot of its last frame.
    std::string cmd = "'" + hxsh + "' '" + demo + "' -frames 5 -shot '" + shotFile + "' > '" + out + ".log' 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    Image img;
    std::string err;
    ASSERT_TRUE(n_load_image_rgba(shotFile, img.w, img.h, img.rgba, err)) << err;
    EXPECT_EQ(img.w, 800);
    EXPECT_EQ(img.h, 600);
    EXPECT_TRUE(near(img.at(400, 5), 140, 178, 229, 8)) << str(img.at(400, 5)) << ": sky at the top";
    // The textured floor fills the bottom: both checker colours appear, lit.
    int light = 0, dark = 0;
    for (int x = 0; x < 800; x += 4) {
        auto c = img.at(x, 590);
        if (c[0] > 150 && c[0] > c[2]) ++light;
        if (c[2] > c[0] && c[2] > 60) ++dark;
    }
    EXPECT_GT(light, 10);
    EXPECT_GT(dark, 10);
    unlink(shotFile.c_str());

    // An endless run ends when the window is closed.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The demo goes with the test program, whatever ends it, and never
        // holds the test runner's output open.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        freopen((out + ".log").c_str(), "w", stdout);
        freopen((out + ".err").c_str(), "w", stderr);
        execl(hxsh.c_str(), hxsh.c_str(), demo.c_str(), (char*)nullptr);
        _exit(127);
    }
    bool closed = hx_close_window("velq scene demo", 30);
    EXPECT_TRUE(closed) << "the demo's window never appeared";
    EXPECT_EQ(waitChild(pid, closed ? 30 : 1), 0);
    std::string text = ntest::readFile(out + ".log");
    EXPECT_NE(text.find("scene demo:"), std::string::npos) << text;
    unlink((out + ".log").c_str());
    unlink((out + ".err").c_str());
}

}  // namespace
