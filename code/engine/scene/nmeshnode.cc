/*
 * Loads a triangle mesh into main memory when its file name is set and draws it from graphics
 * buffers that are made at the first Compute. SetFilename drops both the old mesh and its buffers,
 * so the next Compute fills new ones from the new data. The buffers belong to one graphics server,
 * remembered in bufGfx, and are rebuilt when the scene graph brings another.
 */
#include "scene/nmeshnode.h"

#include "gfx/ngfxserver.h"
#include "gfx/nindexbuffer.h"
#include "gfx/nvertexbuffer.h"
#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"
#include "scene/nscenegraph2.h"
#include "scene/nscenepath.h"

nKernelServer* nMeshNode::kernelServer = nullptr;

nMeshNode::~nMeshNode() { releaseBuffers(); }

// Copes with either buffer being null, so it also serves to clean up after a half-finished
// makeBuffers.
void nMeshNode::releaseBuffers() {
    if (vbuf) vbuf->Release();
    if (ibuf) ibuf->Release();
    vbuf = nullptr;
    ibuf = nullptr;
    bufGfx = nullptr;
}

bool nMeshNode::SetFilename(const char* name) {
    fileName = name ? name : "";
    // Old data goes first, so a failed load leaves an empty mesh and not the previous one. Both
    // names stay set after a failure, so SaveCmds still writes the file name.
    releaseBuffers();
    mesh.Clear();
    absName.clear();
    if (fileName.empty()) return true;
    absName = n_scene_abs_path(fileName);
    std::string err;
    if (!n_load_obj(absName, mesh, err)) {
        std::string msg = "nMeshNode: could not load mesh: " + err;
        n_warn_at("nmeshnode", __LINE__, msg.c_str());
        return false;
    }
    return true;
}

bool nMeshNode::makeBuffers(nGfxServer* gfx) {
    releaseBuffers();
    int nv = mesh.NumVertices();
    int ni = (int)mesh.indices.size();
    // An empty mesh gets no buffers. A loaded quad, for example, asks for 4 vertices and 6
    // indices.
    if (nv <= 0 || ni <= 0) return false;
    vbuf = gfx->NewVertexBuffer(nullptr, N_VT_COORD | N_VT_NORM | N_VT_UV0, nv);
    ibuf = gfx->NewIndexBuffer(nullptr);
    // The tests run from left to right, so Begin is called only once both buffers exist.
    if (!vbuf || !ibuf || !ibuf->Begin(N_IBTYPE_WRITEONLY, N_PTYPE_TRIANGLE_LIST, ni)) {
        releaseBuffers();
        return false;
    }
    vbuf->LockVertices();
    // One index serves all three arrays, because n_parse_obj adds a coordinate, a normal and a
    // texture coordinate for each vertex.
    for (int i = 0; i < nv; ++i) {
        vbuf->Coord(i, mesh.coords[(size_t)i]);
        vbuf->Norm(i, mesh.norms[(size_t)i]);
        vbuf->Uv(i, 0, mesh.uvs[(size_t)i]);
    }
    vbuf->UnlockVertices();
    for (int i = 0; i < ni; ++i) ibuf->Index(i, mesh.indices[(size_t)i]);
    ibuf->End();
    bufGfx = gfx;
    return true;
}

void nMeshNode::Compute(nSceneGraph2* sg) {
    if (!sg || !IsLoaded()) return;
    nGfxServer* gfx = sg->GetGfxServer();
    if (!gfx) return;
    // makeBuffers sets both pointers or neither, so testing vbuf is enough before ibuf is used.
    // Buffers that belong to another server, or report none, are replaced.
    if (!vbuf || bufGfx != gfx || !vbuf->GetGfxServer() || !ibuf->GetGfxServer()) {
        if (!makeBuffers(gfx)) return;
    }
    gfx->DrawIndexed(vbuf, vbuf->GetNumVertices(), ibuf, 0, ibuf->GetNumIndices(), sg->GetPixelShader(),
                     sg->GetTextureArray());
}

bool nMeshNode::SaveCmds(nPersistServer* ps) {
    if (!nVisNode::SaveCmds(ps)) return false;
    // Only the name as it was given is saved, neither the absolute path nor the mesh data.
    if (!fileName.empty()) {
        if (nCmd* c = ps->GetCmd(this, N_FOURCC('S', 'F', 'N', 'M'))) {
            c->In()->SetS(fileName);
            ps->PutCmd(c);
        }
    }
    return true;
}

namespace {
void c_setfilename(void* o, nCmd* c) { c->Out()->SetB(n_self<nMeshNode>(o)->SetFilename(c->In()->GetS())); }
void c_getfilename(void* o, nCmd* c) { c->Out()->SetS(n_self<nMeshNode>(o)->GetFilename()); }
void c_getabsfilename(void* o, nCmd* c) { c->Out()->SetS(n_self<nMeshNode>(o)->GetAbsFilename()); }
void c_getnumvertices(void* o, nCmd* c) { c->Out()->SetI(n_self<nMeshNode>(o)->GetMesh().NumVertices()); }
void c_getnumtriangles(void* o, nCmd* c) { c->Out()->SetI(n_self<nMeshNode>(o)->GetMesh().NumTriangles()); }
void c_getbbox(void* o, nCmd* c) {
    const bbox3& b = n_self<nMeshNode>(o)->GetMesh().box;
    bool ok = n_self<nMeshNode>(o)->IsLoaded();
    // With nothing loaded the command still has to return six numbers, so both corners are given
    // as vector3().
    vector3 lo = ok ? b.vmin : vector3(), hi = ok ? b.vmax : vector3();
    c->Out()->SetF(lo.x); c->Out()->SetF(lo.y); c->Out()->SetF(lo.z);
    c->Out()->SetF(hi.x); c->Out()->SetF(hi.y); c->Out()->SetF(hi.z);
}
}  // namespace

bool n_meshnode_init(nClass* cl, nKernelServer* ks) {
    nMeshNode::kernelServer = ks;
    ks->AddClass("nvisnode", cl);
    cl->BeginCmds();
    cl->AddCmd("b_setfilename_s", N_FOURCC('S', 'F', 'N', 'M'), c_setfilename);
    cl->AddCmd("s_getfilename_v", N_FOURCC('G', 'F', 'N', 'M'), c_getfilename);
    cl->AddCmd("s_getabsfilename_v", N_FOURCC('G', 'A', 'F', 'N'), c_getabsfilename);
    cl->AddCmd("i_getnumvertices_v", N_FOURCC('G', 'N', 'V', 'X'), c_getnumvertices);
    cl->AddCmd("i_getnumtriangles_v", N_FOURCC('G', 'N', 'T', 'R'), c_getnumtriangles);
    cl->AddCmd("ffffff_getbbox_v", N_FOURCC('G', 'B', 'B', 'X'), c_getbbox);
    cl->EndCmds();
    return true;
}

void* n_meshnode_new() { return n_new_object<nMeshNode>(); }
