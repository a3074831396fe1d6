// The graphics server's bookkeeping on the null backend: display modes,
// matrices, view volumes, immediate drawing, resources and screenshots.

#include <cstring>

#include "gfx/ndynvertexbuffer.h"
#include "gfx/nindexbuffer.h"
#include "gfx/npixelshader.h"
#include "gfx/ntexture.h"
#include "gfx/ntexturearray.h"
#include "gfx/nvertexbuffer.h"
#include "gfxtest.h"
#include "test/ntestsupport.h"

namespace {

using GfxServerTest = GfxTest;

using ntest::readFile;
// Drives the graphics server through C++ calls and script commands, then compares its getters, its
// recorded call texts and its captured primitives with exact values. The tests share the fixture's
// server, kernel, script server and temporary folder. Tests of drawing open the display and begin
// a frame first, and several clear the call list just before the step of interest, since the
// comparison covers the whole list. The image tests build BMP and PNG files byte by byte and load
// them through nTexture, or read back the header of a written screenshot.
uint32_t le32(const std::string& s, size_t at) {
    // The cast to uint8_t must come first: char may be signed, and a byte above 7F would then
    // spread its sign over the higher bits. The size 754, for example, is stored as F2 02 00 00,
    // where F2 must count as 242.
    return (uint32_t)(uint8_t)s[at] | (uint32_t)(uint8_t)s[at + 1] << 8 | (uint32_t)(uint8_t)s[at + 2] << 16 |
           (uint32_t)(uint8_t)s[at + 3] << 24;
}

// Every text is parsed into a fresh nDisplayMode, so keys left out show the defaults: "w(640)"
// gives a 640 x 480 window with 32 bits and a 24-bit depth buffer.
TEST(DisplayModeTest, ParsesTheLaunchersTextsAndRefusesBadOnes) {
    struct Case {
        const char* text;
        bool ok;
        bool full;
        int w, h, bpp, zbuf;
    };
    // The numbers in the refused rows are fillers that are not compared. Those rows cover an empty
    // text, zero, negative, non-numeric and oversized widths, an unsupported bit count, an unknown
    // type and key, an empty part between two dashes and a missing bracket.
    const Case cases[] = {
        {"dev(0)-type(full)-w(1024)-h(768)-bpp(32)-zbuf(32)", true, true, 1024, 768, 32, 32},
        {"dev(0)-w(800)-h(600)-bpp(16)-zbuf(16)", true, false, 800, 600, 16, 16},
        {"dev(0)-type(win)-w(320)-h(200)", true, false, 320, 200, 32, 24},
        {"w(640)", true, false, 640, 480, 32, 24},
        {"", false, false, 0, 0, 0, 0},
        {"dev(0)-w(0)-h(600)", false, false, 0, 0, 0, 0},
        {"dev(0)-w(abc)", false, false, 0, 0, 0, 0},
        {"dev(0)-w(-5)", false, false, 0, 0, 0, 0},
        {"dev(0)-bpp(12)", false, false, 0, 0, 0, 0},
        {"dev(0)-type(huge)", false, false, 0, 0, 0, 0},
        {"dev(0)-colour(3)", false, false, 0, 0, 0, 0},
        {"dev(0)--w(5)", false, false, 0, 0, 0, 0},
        {"dev(0)-w(99999)", false, false, 0, 0, 0, 0},
        {"dev(0-w(5)", false, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        nDisplayMode m;
        std::string err;
        bool ok = m.Parse(c.text, err);
        EXPECT_EQ(ok, c.ok) << c.text << ": " << err;
        if (ok && c.ok) {
            EXPECT_EQ(m.fullScreen, c.full) << c.text;
            EXPECT_EQ(m.width, c.w) << c.text;
            EXPECT_EQ(m.height, c.h) << c.text;
            EXPECT_EQ(m.bpp, c.bpp) << c.text;
            EXPECT_EQ(m.zbuf, c.zbuf) << c.text;
        } else if (!c.ok) {
            EXPECT_FALSE(err.empty()) << c.text;
            // 640 is the width of a fresh mode, so a parser that stored values before finding the
            // error would show up here, for instance with the 99999 text.
            EXPECT_EQ(m.width, 640) << "a refused text leaves the mode alone: " << c.text;
        }
    }
}

TEST_F(GfxServerTest, EachDisplayModeTextDescribesTheWholeMode) {
    // Keys left out take their defaults, not the previous text's values:
    // a launcher's windowed text after a full-screen one gives a window.
    ASSERT_TRUE(gfx->SetDisplayMode("dev(0)-type(full)-w(1024)-h(768)-bpp(16)-zbuf(16)"));
    ASSERT_TRUE(gfx->SetDisplayMode("dev(0)-w(800)-h(600)"));
    EXPECT_FALSE(gfx->GetDisplayModeDesc().fullScreen);
    // The first text set both bpp and zbuf to 16. Seeing 32 and 24 here proves that they went back
    // to the defaults and were not carried over.
    EXPECT_EQ(gfx->GetDisplayMode(), "dev(0)-type(win)-w(800)-h(600)-bpp(32)-zbuf(24)");
    // A refused text (a zero-sized window) leaves the last good mode.
    EXPECT_FALSE(gfx->SetDisplayMode("dev(0)-w(0)-h(0)-bpp(32)-zbuf(32)"));
    EXPECT_EQ(gfx->GetDisplayMode(), "dev(0)-type(win)-w(800)-h(600)-bpp(32)-zbuf(24)");
}

TEST_F(GfxServerTest, DisplayLifecycleAndFrames) {
    EXPECT_EQ(run("/sys/servers/gfx.setdisplaymode dev(0)-type(full)-w(1024)-h(768)-bpp(32)-zbuf(32)"), "true");
    EXPECT_EQ(run("/sys/servers/gfx.setdisplaymode nonsense"), "false");
    // The refused text before this left the 1024 x 768 mode in place.
    EXPECT_EQ(run("/sys/servers/gfx.getdisplaydesc"), "0 0 1024 768");
    // No frame without a display.
    EXPECT_FALSE(gfx->BeginScene());
    EXPECT_TRUE(gfx->OpenDisplay());
    EXPECT_TRUE(gfx->Trigger());
    ASSERT_TRUE(gfx->BeginScene());
    EXPECT_FALSE(gfx->BeginScene()) << "a frame is already begun";
    gfx->EndScene();
    EXPECT_EQ(gfx->GetFrameCount(), 1);
    // A closed window ends loops until the display opens again.
    run("/sys/servers/gfx.quit");
    // Asked twice because the quit request must persist: a first Trigger that used it up would let
    // the second return true.
    EXPECT_FALSE(gfx->Trigger());
    EXPECT_FALSE(gfx->Trigger());
    gfx->CloseDisplay();
    EXPECT_FALSE(gfx->BeginScene());
    EXPECT_TRUE(gfx->OpenDisplay());
    EXPECT_TRUE(gfx->Trigger());
    // The list covers the whole test, as nothing clears it. The refused mode and the three refused
    // BeginScene calls leave no entry, while both Trigger calls that returned false do.
    std::vector<std::string> want = {"SetDisplayMode dev(0)-type(full)-w(1024)-h(768)-bpp(32)-zbuf(32)",
                                     "OpenDisplay", "Trigger", "BeginScene", "EndScene", "Trigger", "Trigger",
                                     "CloseDisplay", "OpenDisplay", "Trigger"};
    EXPECT_EQ(gfx->GetCalls(), want);
}

TEST_F(GfxServerTest, ViewerAndViewStayInverse) {
    matrix44 cam;
    cam.rotate_y(0.7f);
    cam.rotate_x(-0.3f);
    cam.translate(vector3(3.0f, 2.0f, -7.0f));
    gfx->SetMatrix(N_MXM_VIEWER, cam);
    // Only the viewer was set, so a product equal to the identity shows that the server worked out
    // the view as its inverse.
    matrix44 prod = gfx->GetMatrix(N_MXM_VIEWER) * gfx->GetMatrix(N_MXM_VIEW);
    EXPECT_TRUE(prod.isequal(matrix44(), 1e-5f));
    // A point in front of the camera lands on -z in view space.
    vector3 ahead = cam.transform_coord(vector3(0.0f, 0.0f, -4.0f));
    EXPECT_TRUE(gfx->GetMatrix(N_MXM_VIEW).transform_coord(ahead).isequal(vector3(0.0f, 0.0f, -4.0f), 1e-4f));

    // Setting the view sets the viewer; push and pop restore both.
    gfx->PushMatrix(N_MXM_VIEWER);
    matrix44 view;
    view.translate(vector3(0.0f, -5.0f, -5.0f));
    gfx->SetMatrix(N_MXM_VIEW, view);
    // The view moves the world by (0, -5, -5), so the viewer, its inverse, must stand at (0, 5,
    // 5).
    EXPECT_TRUE(gfx->GetMatrix(N_MXM_VIEWER).pos_component().isequal(vector3(0.0f, 5.0f, 5.0f), 1e-6f));
    gfx->PopMatrix(N_MXM_VIEWER);
    EXPECT_TRUE(gfx->GetMatrix(N_MXM_VIEWER).isequal(cam, 1e-6f));
    // Only the viewer was pushed and popped, yet the view must follow it back. Otherwise it would
    // still hold the translation set in between.
    EXPECT_TRUE((gfx->GetMatrix(N_MXM_VIEWER) * gfx->GetMatrix(N_MXM_VIEW)).isequal(matrix44(), 1e-5f));

    // Popping an empty stack changes nothing.
    matrix44 before = gfx->GetMatrix(N_MXM_PROJECTION);
    // The one push so far went to the viewer, so the projection stack is empty at this point.
    gfx->PopMatrix(N_MXM_PROJECTION);
    EXPECT_EQ(gfx->GetMatrix(N_MXM_PROJECTION), before);
    // The GUI's pass: identity projection pushed and popped.
    gfx->PushMatrix(N_MXM_PROJECTION);
    gfx->SetMatrix(N_MXM_PROJECTION, matrix44());
    EXPECT_EQ(gfx->GetMatrix(N_MXM_PROJECTION), matrix44());
    gfx->PopMatrix(N_MXM_PROJECTION);
    EXPECT_EQ(gfx->GetMatrix(N_MXM_PROJECTION), before);
}

TEST_F(GfxServerTest, ViewVolumeMapsTheNearWindowOntoTheScreen) {
    float v[6];
    // Read before any volume is set, so these are the server's defaults. The order is left, right,
    // bottom, top, near, far.
    gfx->GetViewVolume(v[0], v[1], v[2], v[3], v[4], v[5]);
    EXPECT_FLOAT_EQ(v[0], -0.1f);
    EXPECT_FLOAT_EQ(v[3], 0.075f);
    EXPECT_FLOAT_EQ(v[4], 0.1f);
    EXPECT_FLOAT_EQ(v[5], 9000.0f);
    gfx->SetViewVolume(-0.1f, 0.1f, -0.075f, 0.075f, 0.05f, 100.0f);
    const matrix44& p = gfx->GetMatrix(N_MXM_PROJECTION);
    auto ndc = [&](const vector3& c) {
        // The division by w gives the perspective. For the corner (0.1, 0.075, -0.05), x is scaled
        // by 2 * 0.05 / 0.2 = 0.5 to 0.05, and w is the distance 0.05, so x lands on 1.
        vector4 h = p.transform(vector4(c, 1.0f));
        return vector3(h.x / h.w, h.y / h.w, h.z / h.w);
    };
    EXPECT_TRUE(ndc(vector3(0.1f, 0.075f, -0.05f)).isequal(vector3(1.0f, 1.0f, -1.0f), 1e-4f));
    EXPECT_TRUE(ndc(vector3(-0.1f, -0.075f, -0.05f)).isequal(vector3(-1.0f, -1.0f, -1.0f), 1e-4f));
    // Depth runs from -1 on the near plane to 1 on the far plane, the range OpenGL uses.
    EXPECT_NEAR(ndc(vector3(0.0f, 0.0f, -100.0f)).z, 1.0f, 1e-4f);
    // Degenerate volumes are refused.
    for (auto bad : std::vector<std::vector<float>>{{0.1f, 0.1f, -1, 1, 1, 10}, {-1, 1, -1, 1, 0, 10}, {-1, 1, -1, 1, 5, 5}}) {
        // The three volumes have no width, a near plane at 0, and equal near and far planes. Each
        // must leave the earlier near and far values, 0.05 and 100, as they were.
        gfx->SetViewVolume(bad[0], bad[1], bad[2], bad[3], bad[4], bad[5]);
        gfx->GetViewVolume(v[0], v[1], v[2], v[3], v[4], v[5]);
        EXPECT_FLOAT_EQ(v[4], 0.05f);
        EXPECT_FLOAT_EQ(v[5], 100.0f);
    }
    EXPECT_EQ(run("/sys/servers/gfx.getviewvolume"), "-0.1 0.1 -0.075 0.075 0.05 100");
}

TEST_F(GfxServerTest, GridLinesAreRecordedUnlitWithTheirColours) {
    gfx->OpenDisplay();
    ASSERT_TRUE(gfx->BeginScene());
    // Drops the entries for opening the display and beginning the frame, so that the list below
    // starts with the first SetState.
    gfx->ClearCalls();
    matrix44 view;
    view.translate(vector3(0.0f, -5.0f, -5.0f));
    gfx->SetState(N_RS_LIGHTING, 0);
    gfx->SetState(N_RS_TEXTUREENABLE, 0);
    gfx->SetMatrix(N_MXM_MODELVIEW, view);
    gfx->Begin(N_PTYPE_LINE_LIST);
    // Whole steps from -25 are exact in a float, so the loop reaches 0 and 25 without drift and
    // makes 51 passes of four vertices each.
    for (float i = -25.0f; i <= 25.0f; i += 1.0f) {
        bool axis = std::fabs(i) <= 0.1f;
        // The colour stays current for the vertices after it. The pass at i = 0 therefore needs a
        // second colour before its other line, while the other passes draw both lines in one
        // colour.
        gfx->Rgba(axis ? vector4(0.5f, 1.0f, 0.5f, 1.0f) : vector4(0.5f, 0.5f, 1.0f, 1.0f));
        gfx->Coord(i, 0.0f, -25.0f);
        gfx->Coord(i, 0.0f, 25.0f);
        if (axis) gfx->Rgba(1.0f, 0.5f, 0.5f, 1.0f);
        gfx->Coord(-25.0f, 0.0f, i);
        gfx->Coord(25.0f, 0.0f, i);
    }
    gfx->End();
    // Texturing goes back on after End, yet the captured primitive must still say it was off: it
    // keeps the state it was drawn with.
    gfx->SetState(N_RS_TEXTUREENABLE, 1);
    gfx->EndScene();
    // Begin is recorded with the primitive type and End with the number of vertices, 51 * 4 = 204.
    // Rgba and Coord add no entries of their own.
    std::vector<std::string> want = {"SetState 2 0", "SetState 14 0", "SetMatrix 1", "Begin 3", "End 204",
                                     "SetState 14 1", "EndScene"};
    EXPECT_EQ(gfx->GetCalls(), want);
    auto prims = gfx->GetPrims();
    ASSERT_EQ(prims.size(), 1u);
    const nGfxPrim& g = prims[0];
    EXPECT_EQ(g.type, N_PTYPE_LINE_LIST);
    EXPECT_FALSE(g.lighting);
    EXPECT_FALSE(g.texturing);
    EXPECT_EQ(g.modelView, view);
    // Line 25 (i = 0): the z axis green, the x axis red.
    EXPECT_EQ(g.vertices[100].coord, vector3(0.0f, 0.0f, -25.0f));
    EXPECT_EQ(g.vertices[100].color, vector4(0.5f, 1.0f, 0.5f, 1.0f));
    EXPECT_EQ(g.vertices[102].color, vector4(1.0f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(g.vertices[0].color, vector4(0.5f, 0.5f, 1.0f, 1.0f));
    EXPECT_EQ(g.vertices[203].coord, vector3(25.0f, 0.0f, 25.0f));
}

TEST_F(GfxServerTest, ImmediateModeMisuseLosesNothingAndDrawsNothingStray) {
    gfx->OpenDisplay();
    ASSERT_TRUE(gfx->BeginScene());
    gfx->ClearCalls();
    gfx->End();                  // no Begin: nothing
    gfx->Coord(9.0f, 9.0f, 9.0f);  // outside Begin: dropped
    gfx->Begin(N_PTYPE_LINE_STRIP);
    gfx->Coord(1.0f, 0.0f, 0.0f);
    gfx->Coord(2.0f, 0.0f, 0.0f);
    gfx->Begin(N_PTYPE_POINT_LIST);  // ends the strip first
    gfx->Coord(3.0f, 0.0f, 0.0f);
    gfx->EndScene();  // ends the open points
    gfx->End();       // already ended
    // The second Begin closes the strip with its two vertices and EndScene closes the points with
    // their one, each giving an End entry before its own. The End calls without an open primitive
    // leave none.
    std::vector<std::string> want = {"Begin 4", "End 2", "Begin 5", "End 1", "EndScene"};
    EXPECT_EQ(gfx->GetCalls(), want);
    auto prims = gfx->GetPrims();
    ASSERT_EQ(prims.size(), 2u);
    // A stray (9, 9, 9) kept from before Begin would make this count 3.
    EXPECT_EQ(prims[0].vertices.size(), 2u);
    EXPECT_EQ(prims[1].vertices[0].coord, vector3(3.0f, 0.0f, 0.0f));
}

TEST_F(GfxServerTest, ImmediateModeFromScript) {
    gfx->OpenDisplay();
    run("/sys/servers/gfx.beginscene");
    run("/sys/servers/gfx.setpointsize 10");
    // Scripts pass the primitive type as a number, and 5 is the point list, as the captured type
    // shows below.
    run("/sys/servers/gfx.begin 5");
    run("/sys/servers/gfx.rgba 1 0 0 1");
    run("/sys/servers/gfx.coord 1 2 3");
    run("/sys/servers/gfx.end");
    // The primitive can be read right after End, with the frame still open.
    auto prims = gfx->GetPrims();
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(prims[0].type, N_PTYPE_POINT_LIST);
    EXPECT_EQ(prims[0].pointSize, 10.0f);
    EXPECT_EQ(prims[0].vertices[0].coord, vector3(1.0f, 2.0f, 3.0f));
    // The braces make "Begin 5" one argument in spite of its space.
    EXPECT_EQ(run("/sys/servers/gfx.countcalls {Begin 5}"), "1");
}

TEST_F(GfxServerTest, SharedTexturesAreCountedAndOutliveTheirServer) {
    nTexture* a = gfx->NewTexture("floor");
    nTexture* b = gfx->NewTexture("floor");
    // A null name gives a texture of its own that is not shared.
    nTexture* c = gfx->NewTexture(nullptr);
    ASSERT_TRUE(a && c);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(gfx->FindTexture("floor"), a);
    // Three calls made two resources, since the repeated name returned the existing texture with
    // one more reference. Each of those calls still needs its own Release.
    EXPECT_EQ(gfx->GetNumResources(), 2);
    EXPECT_EQ(a->GetParent(), nullptr) << "resources are not in the name tree";
    b->Release();
    EXPECT_EQ(gfx->FindTexture("floor"), a);
    a->Release();
    // Releasing the last reference also removes the name, so a lookup cannot return a deleted
    // texture.
    EXPECT_EQ(gfx->FindTexture("floor"), nullptr);
    EXPECT_EQ(gfx->GetNumResources(), 1);
    // A texture whose deletion waits for the safe point is not handed out
    // again under its name.
    nTexture* d = gfx->NewTexture("wall");
    {
        // While this scope lives, a last Release puts the deletion off, so d still exists when its
        // name is asked for again.
        nDeferReleaseScope defer(kernel);
        d->Release();
        nTexture* e = gfx->NewTexture("wall");
        EXPECT_NE(e, d);
        e->Release();
    }
    // This is the safe point where the waiting deletions are carried out. Both wall textures go,
    // which leaves the unnamed one.
    script->Trigger();
    EXPECT_EQ(gfx->GetNumResources(), 1);
    // The texture stays usable when the server goes first (the test's own
    // reference from NewTexture keeps it; its one Release frees it).
    gfx->Release();
    // The server may be gone after its Release, so the fixture's pointer is cleared to keep later
    // code from using it.
    gfx = nullptr;
    // The server's end must clear the texture's pointer back to it, or the SetPixels below could
    // reach a deleted server.
    EXPECT_EQ(c->GetGfxServer(), nullptr);
    uint8_t px[4] = {1, 2, 3, 4};
    EXPECT_TRUE(c->SetPixels(1, 1, px));
    c->Release();
}

TEST_F(GfxServerTest, BuffersAndDrawCallsAreChecked) {
    nVertexBuffer* vb = gfx->NewVertexBuffer(nullptr, N_VT_COORD | N_VT_RGBA | N_VT_UV0, 4);
    ASSERT_TRUE(vb);
    // Three floats of coordinates, one packed colour and two floats of texture coordinates make 3
    // + 1 + 2 = 6 units of 4 bytes.
    EXPECT_EQ(vb->GetStride4(), 6);
    EXPECT_EQ(vb->GetColor(3), 0xFFFFFFFFu);
    EXPECT_EQ(gfx->NewVertexBuffer(nullptr, N_VT_NORM, 4), nullptr) << "no coordinates";
    EXPECT_EQ(gfx->NewVertexBuffer(nullptr, N_VT_COORD, 0), nullptr);
    vb->LockVertices();
    int s = vb->GetStride4();
    // The stride counts 4-byte units, so it steps float and uint32_t pointers alike. Component k
    // of vertex i is at i * s + k from the pointer of that component.
    vb->coord_ptr[3 * s + 0] = 2.0f;
    vb->coord_ptr[3 * s + 1] = -1.0f;
    vb->color_ptr[1 * s] = n_pack_color(gfx->GetColorFormat(), 1.0f, 0.5f, 0.0f, 1.0f);
    vb->uv_ptr[0][2 * s + 1] = 1.0f;
    vb->UnlockVertices();
    EXPECT_EQ(vb->GetCoord(3), vector3(2.0f, -1.0f, 0.0f));
    EXPECT_EQ(vb->GetUv(2, 0), vector2(0.0f, 1.0f));
    // Vertex 3 was written through the raw pointer, so the box learns of it when UnlockVertices
    // recomputes it. The other vertices still lie at 0.
    EXPECT_EQ(vb->GetBBox().vmax.x, 2.0f);
    // Colour packing for format 0 and the other one.
    EXPECT_EQ(vb->GetColor(1), 0xFF007FFFu);
    EXPECT_EQ(n_pack_color(1, 1.0f, 0.5f, 0.0f, 1.0f), 0xFFFF7F00u);
    vb->Coord(99, vector3(1, 1, 1));  // ignored

    nIndexBuffer* ib = gfx->NewIndexBuffer(nullptr);
    // An index buffer without any indices is refused, as a vertex buffer without vertices is
    // above.
    EXPECT_FALSE(ib->Begin(N_IBTYPE_WRITEONLY, N_PTYPE_TRIANGLE_LIST, 0));
    ASSERT_TRUE(ib->Begin(N_IBTYPE_WRITEONLY, N_PTYPE_TRIANGLE_LIST, 6));
    // Two triangles share the edge between vertices 0 and 2, so four vertices are enough for six
    // indices.
    const uint32_t quad[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) ib->Index(i, quad[i]);
    ib->End();
    EXPECT_EQ(ib->GetIndex(4), 3u);
    gfx->ClearCalls();
    gfx->DrawIndexed(vb, 4, ib, 0, 6, nullptr, nullptr);
    // The recorded text ends with the vertex count 4 and the index count 6.
    EXPECT_EQ(gfx->GetCalls(), std::vector<std::string>{"DrawIndexed 0 4 6"});
    vb->Release();
    ib->Release();
}

TEST_F(GfxServerTest, DynamicVertexBufferDrawsWithItsShaderAndTextures) {
    nDynVertexBuffer dyn;
    EXPECT_EQ(dyn.Begin(nullptr, nullptr, nullptr), nullptr) << "not initialised";
    ASSERT_TRUE(dyn.Initialize(gfx, N_VT_COORD | N_VT_RGBA | N_VT_UV0, 4));
    // The buffer may be larger than asked for, so a caller may rely on the minimum alone.
    EXPECT_GE(dyn.GetNumVertices(), 4);
    nIndexBuffer* ib = gfx->NewIndexBuffer(nullptr);
    ib->Begin(N_IBTYPE_WRITEONLY, N_PTYPE_TRIANGLE_LIST, 6);
    ib->End();
    nPixelShader* ps = gfx->NewPixelShader(nullptr);
    nPixelShaderDesc d = nPixelShaderDesc::Overlay();
    ps->SetShaderDesc(&d);
    EXPECT_FALSE(ps->GetShaderDesc().zEnable);
    EXPECT_TRUE(ps->GetShaderDesc().alphaEnable);
    nTextureArray ta;
    nVertexBuffer* vb = dyn.Begin(ib, ps, &ta);
    ASSERT_TRUE(vb);
    vb->Coord(0, vector3(0, 0, 0));
    // Cleared between Begin and End to show that End makes the draw call, with the vertex and
    // index counts passed to it.
    gfx->ClearCalls();
    dyn.End(4, 6);
    EXPECT_EQ(gfx->GetCalls(), std::vector<std::string>{"DrawIndexed 0 4 6"});
    ps->Release();
    ib->Release();
}

TEST_F(GfxServerTest, TextureArraysLoadFilesOnceAndReportFailures) {
    // A 2 x 2 picture written as BMP and read back.
    std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    std::string bmp = dir + "/pic.bmp";
    ASSERT_TRUE(n_write_bmp24(bmp, 2, 2, rgb));
    nTextureArray ta;
    ASSERT_TRUE(ta.SetTexture(gfx, 0, bmp.c_str(), nullptr, false, false));
    nTexture* t = ta.GetTexture(0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetWidth(), 2);
    EXPECT_EQ(t->GetPixel(0, 0), 0xFF0000FFu) << "top-left red";
    EXPECT_EQ(t->GetPixel(1, 1), 0xFFFFFFFFu) << "bottom-right white";
    EXPECT_EQ(ta.GetNumStages(), 1);
    // The same file in another array is the same texture.
    nTextureArray tb;
    ASSERT_TRUE(tb.SetTexture(gfx, 2, bmp.c_str(), nullptr, false, false));
    EXPECT_EQ(tb.GetTexture(2), t);
    // The count is the highest used stage plus one, so a texture in stage 2 alone gives 3. Stages
    // below it can be empty, and a loop over them must expect null.
    EXPECT_EQ(tb.GetNumStages(), 3);
    // Missing and malformed files leave the stage empty.
    EXPECT_FALSE(ta.SetTexture(gfx, 0, (dir + "/missing.png").c_str(), nullptr, false, false));
    EXPECT_EQ(ta.GetTexture(0), nullptr);
    std::string junk = writeFile("junk.png", "not a picture at all");
    EXPECT_FALSE(ta.SetTexture(gfx, 1, junk.c_str(), nullptr, false, false));
    EXPECT_FALSE(ta.SetTexture(gfx, 7, bmp.c_str(), nullptr, false, false)) << "no stage 7";
    // An alpha file of another size is refused.
    std::vector<uint8_t> one = {10, 10, 10};
    std::string small = dir + "/one.bmp";
    ASSERT_TRUE(n_write_bmp24(small, 1, 1, one));
    // The picture is 2 x 2 and the alpha file 1 x 1, so its grey values cannot be matched pixel
    // for pixel.
    EXPECT_FALSE(ta.SetTexture(gfx, 1, bmp.c_str(), small.c_str(), false, false));
    // A null surface prints the engine's message and fails.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ta.SetTexture(gfx, 0, nullptr, nullptr, false, false, nullptr));
    testing::internal::GetCapturedStdout();
}

// A bitmap file with the information header: width, height, bit count and
// the pixel bytes as given (the bit count need not be one the format has).
static std::string bitmapFile(int32_t w, int32_t h, uint16_t bitCount, const std::string& pixels) {
    std::string s = "BM";
    // BMP stores its numbers with the lowest byte first, whatever the machine's own order is.
    auto u32 = [&s](uint32_t v) {
        for (int i = 0; i < 4; ++i) s += (char)((v >> (8 * i)) & 0xff);
    };
    auto u16 = [&s](uint16_t v) {
        s += (char)(v & 0xff);
        s += (char)(v >> 8);
    };
    // The header is 14 bytes of file header plus 40 of information header, 54 together. The same
    // 54 is given below as the offset of the pixels.
    u32(54 + (uint32_t)pixels.size());
    u32(0);
    u32(54);
    u32(40);
    u32((uint32_t)w);
    // The cast keeps the bits of a negative height, which in a BMP means that the top row comes
    // first.
    u32((uint32_t)h);
    u16(1);
    u16(bitCount);
    // Six zero fields complete the 40 bytes, with a compression of 0 meaning plain pixels. The
    // pixel bytes are appended as given, so the caller must pad its rows to multiples of 4.
    for (int i = 0; i < 6; ++i) u32(0);
    return s + pixels;
}

TEST_F(GfxServerTest, ImagesWhosePixelsAreNotWholeBytesAreRefusedNotOverread) {
    // A bit count of 0x4004 gives a surface of 4 bits per pixel, two pixels
    // to a byte: reading it a byte per pixel ran past the end of each row.
    std::string odd = writeFile("odd.bmp", bitmapFile(7, 2, 0x4004, std::string(8, '\x35')));
    nTexture t;
    EXPECT_FALSE(t.Load(odd.c_str()));
    EXPECT_NE(t.GetError().find("unsupported pixel format"), std::string::npos) << t.GetError();
    EXPECT_FALSE(t.IsLoaded());
    // The same picture with a bit count the format has loads.
    std::string good = writeFile("good.bmp", bitmapFile(2, 1, 24, std::string("\0\0\xff\0\xff\0\0\0", 8)));
    ASSERT_TRUE(t.Load(good.c_str())) << t.GetError();
    EXPECT_EQ(t.GetPixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(t.GetPixel(1, 0), 0x00FF00FFu);
}

TEST_F(GfxServerTest, ImagesWithAMadeUpSizeOrBitCountAreRefusedBeforeTheyAreRead) {
    // SDL_image took these headers and made surfaces too small for what it
    // then wrote, or sizes that wrapped (found by the texture fuzz target).
    auto png = [](uint32_t w, uint32_t h) {
        // The 16 bytes are the 8-byte PNG signature, the chunk length 13 and the chunk type. The
        // explicit length keeps the zero bytes.
        std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
        // PNG stores its numbers with the highest byte first, the reverse of BMP.
        for (uint32_t v : {w, h})
            for (int i = 3; i >= 0; --i) s += (char)((v >> (8 * i)) & 0xff);
        // Bit depth 8, colour type 6 (RGBA), three zero method bytes and a zero checksum. The file
        // ends here, so the size message can come from the header alone.
        return s + std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    };
    // Each error is the part of the message that names the refused value: 0xd6d6 is 54998, and the
    // height -40000 is reported without its sign.
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"bits.bmp", bitmapFile(214, 55552, 0xd6d6, std::string(16, '\xd6')), "54998 bits per pixel"},
        {"zero_bits.bmp", bitmapFile(2, 1, 0, std::string(8, '\0')), "0 bits per pixel"},
        {"wide.bmp", bitmapFile(16384, 1, 32, std::string(64, '\0')), "16384 x 1"},
        {"tall.bmp", bitmapFile(1, -40000, 24, std::string(64, '\0')), "1 x 40000"},
        {"empty.bmp", bitmapFile(0, 5, 24, std::string(64, '\0')), "0 x 5"},
        {"wide.png", png(20000, 1), "20000 x 1"},
    };
    for (const auto& c : cases) {
        nTexture t;
        const std::string path = writeFile(c.name, c.bytes);
        EXPECT_FALSE(t.Load(path.c_str())) << c.name;
        EXPECT_NE(t.GetError().find(c.error), std::string::npos) << c.name << ": " << t.GetError();
        EXPECT_FALSE(t.IsLoaded()) << c.name;
    }
    // The largest side we read still loads.
    nTexture t;
    // 16383 * 3 = 49149 bytes, padded to 49152 for the row. One pixel more is the refused wide.bmp
    // above.
    const std::string edge = writeFile("edge.bmp", bitmapFile(16383, 1, 24, std::string(49152, '\0')));
    EXPECT_TRUE(t.Load(edge.c_str())) << t.GetError();
}

// SDL_image's PNG reader takes a short read at the end of a file for data:
// a chunk whose length ran past the end had libpng inflate up to 2 GiB of
// nothing, a minute for a 200-byte file (found by the texture fuzz target).
// Every chunk must lie within the file, up to IEND.
TEST_F(GfxServerTest, PngFilesWhoseChunksRunPastTheirEndAreRefusedBeforeTheyAreRead) {
    // The test needs HX_SOURCE_DIR in its environment to find this small valid PNG.
    const std::string rgb = readFile(std::string(getenv("HX_SOURCE_DIR")) + "/fuzz/corpus/texture_png/rgb.png");
    // The edits below use fixed offsets, so the layout is checked first. The signature takes 8
    // bytes and IHDR 25, which puts the IDAT length at 33 and its type at 37.
    ASSERT_EQ(rgb.size(), 74u);
    ASSERT_EQ(rgb.substr(37, 4), "IDAT");
    auto withIdatLength = [&rgb](uint32_t n) {
        std::string s = rgb;
        // A chunk's checksum covers its type and data but not its length, so this edit leaves the
        // checksum valid.
        for (int i = 0; i < 4; ++i) s[33 + i] = (char)((n >> (8 * (3 - i))) & 0xff);
        return s;
    };
    // IDAT really holds 17 bytes (0x11). With 0x12 it still fits, but the next chunk is then read
    // one byte late, at 63 instead of 62: its length becomes 00 00 00 49, or 73, which runs past
    // the 74 bytes. Text after IEND is no error.
    const struct {
        const char* name;
        std::string bytes;
        const char* error;  // null: it loads
    } cases[] = {
        {"long_idat.png", withIdatLength(0x40000011), "a chunk runs past the end of the file"},
        {"huge_idat.png", withIdatLength(0x80000000), "a chunk runs past the end of the file"},
        {"one_over.png", withIdatLength(0x12), "a chunk runs past the end of the file"},
        {"no_iend.png", rgb.substr(0, rgb.size() - 12), "the file ends before its IEND chunk"},
        {"cut_in_iend.png", rgb.substr(0, rgb.size() - 1), "a chunk runs past the end of the file"},
        // Not even an IHDR first: libpng refuses that, but only after
        // reading the first chunk's 1.7 GB.
        {"no_ihdr.png", rgb.substr(0, 8) + "gggg" + rgb.substr(12), "a chunk runs past the end of the file"},
        {"ok.png", rgb, nullptr},
        {"trailing.png", rgb + "after the end", nullptr},
    };
    for (const auto& c : cases) {
        nTexture t;
        const std::string path = writeFile(c.name, c.bytes);
        if (!c.error) {
            ASSERT_TRUE(t.Load(path.c_str())) << c.name << ": " << t.GetError();
            EXPECT_EQ(t.GetWidth(), 3) << c.name;
            continue;
        }
        EXPECT_FALSE(t.Load(path.c_str())) << c.name;
        EXPECT_NE(t.GetError().find(c.error), std::string::npos) << c.name << ": " << t.GetError();
    }
}

TEST_F(GfxServerTest, ScreenshotWritesA24BitBmpOfTheFrame) {
    // A width of 33 makes rows of 99 bytes, so the padding to 100 is tested too.
    gfx->SetDisplayMode("dev(0)-w(33)-h(7)");
    gfx->OpenDisplay();
    gfx->SetClearColor(0.0f, 0.5f, 1.0f, 1.0f);
    std::string shot = dir + "/shot.bmp";
    ASSERT_TRUE(gfx->Screenshot(shot.c_str()));
    std::string b = readFile(shot);
    // Stops here if the header is incomplete, as the reads below index into it unchecked.
    ASSERT_GE(b.size(), 54u);
    EXPECT_EQ(b.substr(0, 2), "BM");
    const uint32_t row = (33 * 3 + 3) & ~3u;  // 100 bytes with padding
    EXPECT_EQ(le32(b, 2), 54 + row * 7);
    EXPECT_EQ(b.size(), 54 + row * 7);
    // Offset 10 holds the start of the pixels, 18 the width, 22 the height and 28 the bit count.
    EXPECT_EQ(le32(b, 10), 54u);
    EXPECT_EQ(le32(b, 18), 33u);
    EXPECT_EQ(le32(b, 22), 7u);
    EXPECT_EQ((uint8_t)b[28], 24);
    // Nothing was drawn, so the first pixel is the clear colour, stored blue, green, red. The
    // green of 0.5 becomes 127.5, cut to 127.
    EXPECT_EQ((uint8_t)b[54], 255) << "blue";
    EXPECT_EQ((uint8_t)b[55], 127) << "green";
    EXPECT_EQ((uint8_t)b[56], 0) << "red";
    // A folder that does not exist: false, and no stray file.
    EXPECT_FALSE(gfx->Screenshot((dir + "/no/such/dir/x.bmp").c_str()));
    EXPECT_EQ(run("/sys/servers/gfx.screenshot {" + dir + "/s2.bmp}"), "true");
}

TEST_F(GfxServerTest, CursorRequestsAndTitle) {
    run("/sys/servers/gfx.settitle {Echowalk:  Student}");
    // The two spaces in the title must survive the way through the script.
    EXPECT_EQ(gfx->GetTitle(), "Echowalk:  Student");
    gfx->SetCursorPos(512, 384);
    int x, y;
    gfx->GetCursorPos(x, y);
    EXPECT_EQ(x, 512);
    EXPECT_EQ(y, 384);
    gfx->HideCursor();
    EXPECT_FALSE(gfx->IsCursorShown());
    run("/sys/servers/gfx.showcursor");
    EXPECT_TRUE(gfx->IsCursorShown());
    EXPECT_EQ(gfx->CountCalls("SetCursorPos 512 384"), 1);
}

TEST_F(GfxServerTest, GlServerRunsHeadlessUnderTheNullSetting) {
    // Checked first because without this setting OpenDisplay could try to open a real window.
    ASSERT_STREQ(getenv("HX_GFX"), "null");
    // The class is asked for as nd3d8server, but the object made is an nglserver. The IsA check
    // also justifies the static_cast after it.
    nRoot* o = kernel->New("nd3d8server", "/sys/servers/gfx2", "nroot");
    ASSERT_TRUE(o->IsA("nglserver"));
    nGfxServer* gl = static_cast<nGfxServer*>(o);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(gl->OpenDisplay());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("HX_GFX=null"), std::string::npos) << log;
    EXPECT_STREQ(gl->GetBackendName(), "null");
    EXPECT_TRUE(gl->Trigger());
    ASSERT_TRUE(gl->BeginScene());
    gl->EndScene();
    EXPECT_EQ(gl->CountCalls("EndScene"), 1);
    gl->CloseDisplay();
}

}  // namespace
