// Scene graph and scene nodes on the null backend.

#include <atomic>
#include <cstring>
#include <thread>

#include "gfx/npixelshader.h"
#include "gfx/ntexture.h"
#include "gfxtest.h"
#include "scene/nlightnode.h"
#include "scene/nlinknode.h"
#include "scene/nmeshnode.h"
#include "scene/nobjfile.h"
#include "scene/nshadernode.h"
#include "scene/ntexarraynode.h"

namespace {

// A visual node that notes each Compute with what it saw.
struct Seen {
    std::string name;
    // transform comes from the scene graph and modelView from the graphics server, both read in
    // the same Compute, so a test can check that the two agree.
    matrix44 transform;
    matrix44 modelView;
    // A plain pointer without a reference, good only while its shader lives.
    nPixelShader* shader;
};
// Global because the kernel makes the nodes from a class name, which leaves no way to hand them a
// list. SetUp clears it; a test that draws several frames clears it in between, or the entries
// pile up.
std::vector<Seen> seen;
// SetUp does not reset these two counters, so the test that uses them does.
int contextsCreated = 0;
int contextsDestroyed = 0;

// Stands in for a drawable node: its Compute draws nothing and only records, so the order of seen
// is the order in which the graph computed these nodes.
class nTestVis : public nVisNode {
public:
    void Compute(nSceneGraph2* sg) override {
        seen.push_back({GetName(), sg->GetTransform(), sg->GetGfxServer()->GetMatrix(N_MXM_MODELVIEW), sg->GetPixelShader()});
    }
    void RenderContextCreated(int rc) override {
        // Adding rc + 1 makes a notice for context 0 count as 1 instead of vanishing as 0.
        contextsCreated += rc + 1;
        nVisNode::RenderContextCreated(rc);
    }
    void RenderContextDestroyed(int rc) override {
        contextsDestroyed += rc + 1;
        nVisNode::RenderContextDestroyed(rc);
    }
};

// Registers the class under nvisnode, so its nodes take that class's script commands. The command
// list is opened and closed empty because the class adds none of its own.
bool testvis_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nvisnode", cl);
    cl->BeginCmds();
    cl->EndCmds();
    return true;
}
void* testvis_new() { return n_new_object<nTestVis>(); }

// Adds the recording node class and an open display to the base fixture. Tests build a tree with
// script commands, draw it with frame() and then look at seen or at the calls the graphics server
// noted.
class SceneTest : public GfxTest {
protected:
    void SetUp() override {
        // The base comes first, as it provides the kernel and the graphics server used below.
        GfxTest::SetUp();
        // The class must be known before a test can run "new ntestvis".
        kernel->AddModule("ntestvis", testvis_init, nullptr, testvis_new);
        seen.clear();
        gfx->OpenDisplay();
    }
    // One frame of root seen through view.
    void frame(const char* root, const matrix44& view = matrix44()) {
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(gfx->BeginScene());
        ASSERT_TRUE(sg->BeginScene(view));
        // The cast is unchecked, so root must name an existing visual node. Attach gathers the
        // tree, and the nodes are computed by EndScene.
        sg->Attach(static_cast<nVisNode*>(kernel->Lookup(root)), 0);
        sg->EndScene(true);
        gfx->EndScene();
    }
    std::vector<std::string> names() {
        std::vector<std::string> v;
        for (auto& s : seen) v.push_back(s.name);
        return v;
    }
};

TEST_F(SceneTest, MissingIntermediateNodesAre3DNodes) {
    // Only the mesh is asked for; a and b are made on the way as n3dnode, so transforms and
    // drawing can pass through them.
    run("new nmeshnode /usr/share/scene/a/b/mesh");
    EXPECT_EQ(run("/usr/share/scene/a.getclass"), "n3dnode");
    EXPECT_EQ(run("/usr/share/scene/a/b.getclass"), "n3dnode");
    EXPECT_EQ(run("/usr/share/scene/a/b/mesh.isa nvisnode"), "true");
}

TEST_F(SceneTest, DrawOrderFollowsRenderPriorityThenAttachOrder) {
    run("new n3dnode /usr/scene");
    const char* nodes[][2] = {{"/usr/scene/a", "5"}, {"/usr/scene/b", "1"}, {"/usr/scene/c", "5"}, {"/usr/scene/d", "-2"}};
    for (auto& n : nodes) {
        run(std::string("new n3dnode ") + n[0]);
        run(std::string(n[0]) + ".setrenderpri " + n[1]);
        // strrchr finds the last slash, so "/usr/scene/a" gets the child "/usr/scene/a/va" and the
        // recorded names tell the branches apart.
        run(std::string("new ntestvis ") + n[0] + "/v" + (strrchr(n[0], '/') + 1));
    }
    // An inactive node draws neither itself nor its children.
    run("new ntestvis /usr/scene/e/ve");
    run("/usr/scene/e.setactive false");
    frame("/usr/scene");
    // Lower priorities draw first: d at -2, b at 1, then a and c, both at 5, in the order they
    // were attached.
    EXPECT_EQ(names(), (std::vector<std::string>{"vd", "vb", "va", "vc"}));
    // That is four test nodes, their four parents and the root. The inactive e and its child ve
    // are not counted.
    EXPECT_EQ(sg->GetNumComputed(), 4 + 4 + 1) << "every 3-D node is computed too";
}

TEST_F(SceneTest, ModelViewIsTheNodeChainTimesTheView) {
    run("new n3dnode /usr/scene");
    run("/usr/scene.txyz 1 0 0");
    run("new n3dnode /usr/scene/arm");
    // Turn and shift are set apart, and the node always turns before it moves. The turn therefore
    // leaves its own shift of -2 along z as it is.
    run("/usr/scene/arm.ry 90");
    run("/usr/scene/arm.tz -2");
    run("new ntestvis /usr/scene/arm/v");
    matrix44 view;
    view.translate(vector3(0.0f, -5.0f, -5.0f));
    frame("/usr/scene", view);
    ASSERT_EQ(seen.size(), 1u);
    matrix44 arm;
    arm.rotate_y(n_deg2rad(90.0f));
    arm.translate(vector3(0.0f, 0.0f, -2.0f));
    matrix44 root;
    root.translate(vector3(1.0f, 0.0f, 0.0f));
    // A point goes through the matrices from left to right: its own node first, then the parent,
    // then the view. The origin moves to (0, 0, -2) by the arm, to (1, 0, -2) by the root and to
    // (1, -5, -7) by the view.
    matrix44 want = arm * root * view;
    EXPECT_TRUE(seen[0].transform.isequal(want, 1e-5f));
    EXPECT_TRUE(seen[0].modelView.isequal(want, 1e-5f)) << "set on the server before Compute";
    // The node's origin lands at (1, -5, -7) in view space.
    EXPECT_TRUE(want.transform_coord(vector3()).isequal(vector3(1.0f, -5.0f, -7.0f), 1e-5f));
}

TEST_F(SceneTest, TransformCommandsAndExplicitMatrices) {
    n3DNode* n = make<n3DNode>("n3dnode", "/usr/n");
    run("/usr/n.txyz 1 2 3");
    run("/usr/n.rxyz 10 20 30");
    run("/usr/n.sxyz 2 2 2");
    EXPECT_EQ(run("/usr/n.gett"), "1 2 3");
    EXPECT_EQ(run("/usr/n.getr"), "10 20 30");
    EXPECT_EQ(run("/usr/n.gets"), "2 2 2");
    matrix44 want;
    // The parts combine in a fixed order: scale, turns about z, x and y, then the shift. The
    // angles are given in degrees as x, y, z, so 30 is the z turn that comes first here.
    want.scale(vector3(2, 2, 2));
    want.rotate_z(n_deg2rad(30.0f));
    want.rotate_x(n_deg2rad(10.0f));
    want.rotate_y(n_deg2rad(20.0f));
    want.translate(vector3(1, 2, 3));
    EXPECT_TRUE(n->GetM().isequal(want, 1e-5f));
    // M sets the matrix; a translation afterwards keeps its turn.
    matrix44 m;
    m.rotate_y(1.0f);
    m.translate(vector3(4, 5, 6));
    n->M(m);
    // Only the position row of the matrix is replaced, and the node stays in its explicit matrix
    // state.
    run("/usr/n.txyz 7 0 9");
    matrix44 moved = m;
    moved.set_translation(vector3(7, 0, 9));
    EXPECT_TRUE(n->GetM().isequal(moved, 1e-6f));
    EXPECT_TRUE(n->HasExplicitMatrix());
    // A rotation goes back to the parts.
    run("/usr/n.ry 0");
    // Setting an angle drops the explicit matrix, so the turn given to M is lost and the node is
    // built from its parts again.
    EXPECT_FALSE(n->HasExplicitMatrix());
    // lookat turns -z toward the point.
    run("/usr/n.txyz 0 5 5");
    run("/usr/n.lookat 0 0 0");
    // From (0, 5, 5) to the origin the direction is (0, -5, -5), which is about (0, -0.707,
    // -0.707) at unit length. The node's z axis points the opposite way, hence the minus.
    vector3 fwd = -n->GetM().z_component();
    EXPECT_TRUE(fwd.isequal(vector3(0.0f, -1.0f, -1.0f).normalized(), 1e-5f));
    // The saved script rebuilds the node.
    std::string saved = kernel->GetPersistServer()->SaveObjectToString(n);
    // After lookat the turn is saved through a setmatrix line.
    EXPECT_NE(saved.find(".setmatrix"), std::string::npos) << saved;
}

TEST_F(SceneTest, ShadersTexturesAndAltShadersReachTheNodes) {
    run("new n3dnode /usr/scene");
    // A shader node applies to its parent and the visual nodes directly below it: v1 is drawn with
    // it, while v2 sits under another 3-D node and is not.
    run("new nshadernode /usr/scene/red/shader");
    run("/usr/scene/red/shader.setdiffuse 1 0 0 1");
    run("new ntestvis /usr/scene/red/v1");
    run("new ntestvis /usr/scene/red/child/v2");
    run("new nshadernode /usr/local/matlib/wireshader");
    run("/usr/local/matlib/wireshader.setfillmode wireframe");
    frame("/usr/scene");
    // The size is asserted before seen is indexed, since a short list would be read past its end.
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_TRUE(seen[0].shader);
    EXPECT_EQ(seen[0].shader->GetShaderDesc().diffuse, vector4(1, 0, 0, 1));
    EXPECT_NE(seen[1].shader, seen[0].shader) << "a child without a shader gets the default";
    EXPECT_EQ(seen[1].shader->GetShaderDesc().diffuse, vector4(1, 1, 1, 1));
    // An alternative shader over the whole subtree.
    run("/usr/scene/red.setaltshader /usr/local/matlib/wireshader true");
    seen.clear();
    frame("/usr/scene");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].shader->GetShaderDesc().fillMode, N_FILL_WIREFRAME);
    EXPECT_EQ(seen[1].shader->GetShaderDesc().fillMode, N_FILL_WIREFRAME);
    // Not recursive: the child keeps the default.
    run("/usr/scene/red.setaltshader /usr/local/matlib/wireshader false");
    seen.clear();
    frame("/usr/scene");
    EXPECT_EQ(seen[0].shader->GetShaderDesc().fillMode, N_FILL_WIREFRAME);
    EXPECT_EQ(seen[1].shader->GetShaderDesc().fillMode, N_FILL_SOLID);
    // An empty name takes the alternative shader off, and red's own solid shader is used again.
    run("/usr/scene/red.setaltshader {} true");
    seen.clear();
    frame("/usr/scene");
    EXPECT_EQ(seen[0].shader->GetShaderDesc().fillMode, N_FILL_SOLID);
    // Constant colours (a highlight) mark the shader changed.
    auto* sh = static_cast<nShaderNode*>(kernel->Lookup("/usr/scene/red/shader"));
    sh->SetConstColor(vector4(0.0f, -0.3f, -0.3f, 0.0f));
    seen.clear();
    frame("/usr/scene");
    EXPECT_EQ(seen[0].shader->GetShaderDesc().constColor, vector4(0.0f, -0.3f, -0.3f, 0.0f));
    // Bad names warn and change nothing.
    run("/usr/scene/red/shader.setalphablend srcalpha nonsense");
    // The unknown destination name leaves the destination blend at the value it had.
    EXPECT_EQ(sh->GetDesc().destBlend, N_BLEND_INVSRCALPHA);
}

TEST_F(SceneTest, LinksAttachTheirTargetInTheirPlaceAndStopCircles) {
    run("new n3dnode /usr/scene");
    // The model lies outside /usr/scene, so it can be drawn only through the link.
    run("new n3dnode /usr/local/model");
    run("/usr/local/model.tx 10");
    run("new ntestvis /usr/local/model/v");
    run("new nlinknode /usr/scene/place/link");
    run("/usr/scene/place.tz 3");
    run("/usr/scene/place/link.settarget /usr/local/model");
    EXPECT_EQ(run("/usr/scene/place/link.gettarget"), "/usr/local/model");
    frame("/usr/scene");
    ASSERT_EQ(seen.size(), 1u);
    // The target keeps its own transform and adds that of the link's place: 10 along x from the
    // model and 3 along z from place.
    EXPECT_TRUE(seen[0].transform.pos_component().isequal(vector3(10.0f, 0.0f, 3.0f), 1e-5f));
    // A link to itself and a circle of links end.
    run("new nlinknode /usr/scene/loop");
    // The link points at its own ancestor, so following it without a stop would never end the
    // frame.
    run("/usr/scene/loop.settarget /usr/scene");
    run("/usr/scene/place/link.settarget /usr/scene/nothing");
    seen.clear();
    frame("/usr/scene");
    // The other link now names a node that does not exist, which puts the model's test node out of
    // reach. Nothing is left to record.
    EXPECT_TRUE(seen.empty());
}

TEST_F(SceneTest, LightsReachTheServerWithTheirPlace) {
    run("new n3dnode /usr/scene");
    run("new nlightnode /usr/scene/sun/light");
    run("/usr/scene/sun/light.settype directional");
    run("/usr/scene/sun/light.setcolor 1 0.9 0.8 1");
    run("/usr/scene/sun.rx -45");
    run("/usr/scene/sun/light.settype sideways");
    // The unknown type "sideways" is refused and the light stays directional.
    EXPECT_EQ(run("/usr/scene/sun/light.gettype"), "directional");
    // Clears the calls noted so far, so the counts below belong to one frame.
    gfx->ClearCalls();
    frame("/usr/scene");
    ASSERT_EQ(gfx->GetNumLights(), 1);
    EXPECT_EQ(gfx->GetLight(0).type, N_LIGHT_DIRECTIONAL);
    EXPECT_EQ(gfx->GetLight(0).diffuse, vector4(1.0f, 0.9f, 0.8f, 1.0f));
    matrix44 sun;
    sun.rotate_x(n_deg2rad(-45.0f));
    // With the identity as the view, the light's matrix is just the turn of its parent node.
    EXPECT_TRUE(gfx->GetLightModelView(0).isequal(sun, 1e-6f));
    EXPECT_EQ(gfx->CountCalls("ClearLights"), 1);
    EXPECT_EQ(gfx->CountCalls("AddLight 1"), 1);
}

TEST_F(SceneTest, ReleasesDuringAFrameWaitForTheSafePoint) {
    run("new n3dnode /usr/scene");
    run("new ntestvis /usr/scene/a/v");
    run("new ntestvis /usr/scene/b/v");
    ASSERT_TRUE(gfx->BeginScene());
    ASSERT_TRUE(sg->BeginScene(matrix44()));
    sg->Attach(static_cast<nVisNode*>(kernel->Lookup("/usr/scene")), 0);
    // The node is deleted between Attach and EndScene. Its name is gone at once, but the object
    // waits in the kernel's pending list because the frame still points at it.
    run("delete /usr/scene/b");
    EXPECT_EQ(kernel->Lookup("/usr/scene/b"), nullptr);
    EXPECT_GT(kernel->GetNumPendingDeletes(), 0u);
    sg->EndScene(true);
    gfx->EndScene();
    EXPECT_EQ(names(), (std::vector<std::string>{"v", "v"})) << "still drawn this frame";
    // The script server's Trigger is where waiting objects are freed. It has to run outside a
    // frame.
    script->Trigger();
    EXPECT_EQ(kernel->GetNumPendingDeletes(), 0u);
}

TEST_F(SceneTest, NodesReleasedByAnotherThreadWhileFramesAreDrawn) {
    run("new n3dnode /usr/scene");
    std::vector<nRoot*> nodes;
    for (int i = 0; i < 200; ++i) {
        std::string p = "/usr/scene/n" + std::to_string(i);
        make<n3DNode>("n3dnode", p.c_str());
        // The list keeps the 3-D parent, not the test node, so one Release takes a whole branch
        // out of the scene.
        nodes.push_back(make<nVisNode>("ntestvis", (p + "/v").c_str())->GetParent());
    }
    std::atomic<bool> go{false};
    std::thread releaser([&] {
        while (!go.load()) std::this_thread::yield();
        for (nRoot* n : nodes) {
            n->Release();
            std::this_thread::yield();
        }
    });
    go = true;
    // Starts above any real count so that the loop runs at least once. It ends when a frame
    // records nothing, or after 400 frames if the releases are slow.
    size_t last = SIZE_MAX;
    for (int f = 0; f < 400 && last != 0; ++f) {
        seen.clear();
        frame("/usr/scene");
        last = seen.size();
    }
    releaser.join();
    seen.clear();
    // After the join every branch is released, so one more frame must record nothing however the
    // loop ended.
    frame("/usr/scene");
    EXPECT_TRUE(seen.empty());
    script->Trigger();
    EXPECT_EQ(kernel->GetNumPendingDeletes(), 0u);
}

TEST_F(SceneTest, RenderContextNoticesReachEveryVisualChild) {
    contextsCreated = contextsDestroyed = 0;
    n3DNode* root = make<n3DNode>("n3dnode", "/usr/scene");
    make<nVisNode>("ntestvis", "/usr/scene/a/b/leaf");
    make<nVisNode>("ntestvis", "/usr/scene/leaf2");
    // Below a plain object nothing is told.
    kernel->New("ntestvis", "/usr/scene/plain/leaf3", "nroot");
    // The notice starts at the root and goes down through a and b to leaf and directly to leaf2.
    root->RenderContextCreated(0);
    run("/usr/scene.rendercontextdestroyed 0");
    // Two leaves were told of context 0, each adding 1. If leaf3 below the plain nroot had been
    // told too, this would be 3.
    EXPECT_EQ(contextsCreated, 2);
    EXPECT_EQ(contextsDestroyed, 2);
}

TEST_F(SceneTest, RenderFrameUsesTheCameraConvention) {
    run("new n3dnode /usr/share/scene");
    run("new ntestvis /usr/share/scene/thing/v");
    // Without a camera: the identity moved to (0, 5, 5).
    EXPECT_EQ(run("/sys/servers/sgraph2.renderframe /usr/share/scene /usr/share/scene/camera"), "true");
    EXPECT_TRUE(gfx->GetMatrix(N_MXM_VIEWER).pos_component().isequal(vector3(0.0f, 5.0f, 5.0f), 1e-6f));
    run("new n3dnode /usr/share/scene/camera");
    run("/usr/share/scene/camera.txyz 0 2 10");
    EXPECT_EQ(run("/sys/servers/sgraph2.renderframe /usr/share/scene /usr/share/scene/camera"), "true");
    EXPECT_TRUE(gfx->GetMatrix(N_MXM_VIEWER).pos_component().isequal(vector3(0.0f, 2.0f, 10.0f), 1e-6f));
    ASSERT_EQ(seen.size(), 2u);
    // The view is the inverse of the camera: a node at the origin, seen from (0, 2, 10), lies at
    // (0, -2, -10). Entry 1 belongs to the second frame.
    EXPECT_TRUE(seen[1].transform.pos_component().isequal(vector3(0.0f, -2.0f, -10.0f), 1e-5f));
    // Each of the two renderframe calls counts as one frame on the console.
    EXPECT_EQ(console->GetNumFrames(), 2);
    // A closed window ends the loop.
    gfx->RequestQuit();
    // The result is what a script's frame loop tests, so a quit request shows up as "false".
    EXPECT_EQ(run("/sys/servers/sgraph2.renderframe /usr/share/scene /usr/share/scene/camera"), "false");
}

// ---------------------------------------------------------------------------
// Meshes

const char* kQuadObj =
    "# a unit quad in the x-z plane, with texture coordinates and normals\n"
    "o quad\n"
    "v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "vn 0 2 0\n"
    "usemtl none\ns off\n"
    "f 1/1/1 2/2/1 3/3/1 4/4/1\n";

TEST(ObjFileTest, ReadsFacesNormalsAndTextureCoordinates) {
    std::istringstream in(kQuadObj);
    nObjMesh m;
    std::string err;
    ASSERT_TRUE(n_parse_obj(in, m, err)) << err;
    // Four corners with different position, texture and normal triples give four vertices; the
    // corners that both triangles use are not doubled.
    EXPECT_EQ(m.NumVertices(), 4);
    EXPECT_EQ(m.NumTriangles(), 2);
    EXPECT_EQ(m.norms[0], vector3(0.0f, 1.0f, 0.0f)) << "normals are made unit length";
    // The file's v runs from the bottom, so it becomes 1 - v: (0, 0) turns into (0, 1), and (1, 1)
    // into (1, 0).
    EXPECT_EQ(m.uvs[0], vector2(0.0f, 1.0f)) << "v turned so that 0 is the image's top";
    EXPECT_EQ(m.uvs[2], vector2(1.0f, 0.0f));
    EXPECT_EQ(m.box.vmax, vector3(1.0f, 0.0f, 1.0f));
    // The quad is cut into a fan around its first corner: 0 1 2 and 0 2 3.
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
}

TEST(ObjFileTest, MakesSmoothNormalsAndTakesNegativeIndices) {
    // A tent: two faces sharing the ridge, no normals, relative indices.
    std::istringstream in(
        "v -1 0 0\nv 0 1 0\nv 0 1 1\nv -1 0 1\nv 1 0 0\nv 1 0 1\n"
        "f 1 3 2\nf 1 4 3\nf -2 -5 -4\nf -2 -4 -1\n");
    nObjMesh m;
    std::string err;
    ASSERT_TRUE(n_parse_obj(in, m, err)) << err;
    // Negative indices count back from the last vertex read. With six vertices, -2 is vertex 5, -5
    // is 2, -4 is 3 and -1 is 6, so the last two faces are 5 2 3 and 5 3 6.
    EXPECT_EQ(m.NumTriangles(), 4);
    // Without normals or texture coordinates in the file nothing splits a vertex, so the ridge is
    // shared by both slopes.
    EXPECT_EQ(m.NumVertices(), 6);
    EXPECT_FALSE(m.hasUvs);
    // The ridge vertices lean on both slopes: straight up.
    EXPECT_EQ(m.coords[1], vector3(0.0f, 1.0f, 1.0f));
    // Vertices are numbered by first use, and the first face is 1 3 2, so entry 1 is the file's
    // vertex 3. Its left faces point along (-1, 1, 0) and its right ones along (1, 1, 0); x
    // cancels out and (0, 1, 0) remains.
    EXPECT_TRUE(m.norms[1].isequal(vector3(0.0f, 1.0f, 0.0f), 1e-5f)) << m.norms[1].x << " " << m.norms[1].y;
}

TEST(ObjFileTest, MalformedFilesAreRefusedWithTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Lines count from 1. An index past the end is reported as out of range, while 0 is a bad
    // corner because indices start at 1. A file without faces is an error too, even when it is
    // empty.
    const Case cases[] = {
        {"v 0 0 0\nv 1 0 0\nf 1 2 3\n", "line 3: face index 3 out of range"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2\n", "line 4: a face needs at least three corners"},
        {"v 0 zero 0\n", "line 1: bad number in 'v'"},
        {"v 0 0\n", "line 1: 'v' needs three numbers"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1/9 2 3\n", "line 4: texture index 9 out of range"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 x 3\n", "line 4: bad face corner 'x'"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 0 1 2\n", "line 4: bad face corner '0'"},
        {"# nothing\nv 1 1 1\n", "no faces"},
        {"", "no faces"},
        {"v nan 0 0\n", "line 1: bad number in 'v'"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        nObjMesh m;
        std::string err;
        EXPECT_FALSE(n_parse_obj(in, m, err)) << c.text;
        EXPECT_EQ(err, c.error) << c.text;
        // A refused file leaves the mesh empty, even when vertices were read before the bad line.
        EXPECT_EQ(m.NumVertices(), 0);
    }
}

TEST_F(SceneTest, MeshNodesLoadObjFilesAndDrawThem) {
    std::string obj = writeFile("quad.obj", kQuadObj);
    run("new n3dnode /usr/scene");
    // The assign lets "meshes:" stand for the test directory. The braces keep the path one word
    // for the script.
    run("/sys/servers/file2.setassign meshes {" + dir + "}");
    EXPECT_EQ(run("new nmeshnode /usr/scene/floor/mesh"), "/usr/scene/floor/mesh");
    EXPECT_EQ(run("/usr/scene/floor/mesh.setfilename meshes:quad.obj"), "true");
    EXPECT_EQ(run("/usr/scene/floor/mesh.getfilename"), "meshes:quad.obj");
    EXPECT_EQ(run("/usr/scene/floor/mesh.getabsfilename"), obj);
    EXPECT_EQ(run("/usr/scene/floor/mesh.getnumtriangles"), "2");
    // The box is printed as its lowest corner followed by its highest.
    EXPECT_EQ(run("/usr/scene/floor/mesh.getbbox"), "0 0 0 1 0 1");
    // Relative names are taken from the working directory of the moment.
    run("/sys/servers/file2.changedir {" + dir + "}");
    run("new nmeshnode /usr/scene/other/mesh");
    EXPECT_EQ(run("/usr/scene/other/mesh.setfilename quad.obj"), "true");
    EXPECT_EQ(run("/usr/scene/other/mesh.getabsfilename"), obj);
    // A missing file warns; the node draws nothing.
    EXPECT_EQ(run("/usr/scene/other/mesh.setfilename missing.obj"), "false");
    gfx->ClearCalls();
    frame("/usr/scene");
    // The floor mesh draws its 4 vertices with 6 indices, two triangles of three.
    EXPECT_EQ(gfx->CountCalls("DrawIndexed 0 4 6"), 1);
    // The second count takes in DrawIndexed calls of any size. It stays at 1 because the failed
    // load left the other node with nothing to draw, not with its earlier quad.
    EXPECT_EQ(gfx->CountCalls("DrawIndexed"), 1);
}

TEST_F(SceneTest, TextureArrayNodesLoadAndShareTextures) {
    // Four by four pixels of three bytes each, all set to 200.
    std::vector<uint8_t> rgb(4 * 4 * 3, 200);
    ASSERT_TRUE(n_write_bmp24(dir + "/t.bmp", 4, 4, rgb));
    run("new ntexarraynode /usr/scene/a/tex");
    run("new ntexarraynode /usr/scene/b/tex");
    EXPECT_EQ(run("/usr/scene/a/tex.settexture 0 {" + dir + "/t.bmp}"), "true");
    EXPECT_EQ(run("/usr/scene/b/tex.settexture 0 {" + dir + "/t.bmp}"), "true");
    auto* a = static_cast<nTexArrayNode*>(kernel->Lookup("/usr/scene/a/tex"));
    auto* b = static_cast<nTexArrayNode*>(kernel->Lookup("/usr/scene/b/tex"));
    // The same file gives both nodes the same texture object, not two copies.
    EXPECT_EQ(a->GetTextureArray().GetTexture(0), b->GetTextureArray().GetTexture(0));
    EXPECT_EQ(run("/usr/scene/a/tex.settexture 1 {" + dir + "/none.bmp}"), "false");
    EXPECT_EQ(run("/usr/scene/a/tex.gettexture 0"), dir + "/t.bmp");
    // Frees what is already waiting, so the count taken next changes only through the deletes that
    // follow.
    script->Trigger();
    int before = gfx->GetNumResources();
    run("delete /usr/scene/a");
    // Deleted nodes let go of their textures only when they are freed, so Trigger has to run
    // before the count is read.
    script->Trigger();
    EXPECT_EQ(gfx->GetNumResources(), before) << "b still holds the texture";
    run("delete /usr/scene/b");
    script->Trigger();
    // With b gone nobody holds the texture, and exactly one resource disappears.
    EXPECT_EQ(gfx->GetNumResources(), before - 1);
}

}  // namespace
