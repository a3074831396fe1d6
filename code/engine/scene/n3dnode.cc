/*
 * Keeps a node's place as separate translation, rotation and scale values beside a cached matrix
 * that is rebuilt on demand. The part setters take the mutex, store a value and raise matrixDirty;
 * GetM, updateMatrix, LookAt and SaveCmds then rebuild through buildLocked under the same lock. M
 * and LookAt write the matrix itself and raise explicitMatrix, which changes how later part
 * changes are applied. The command functions further down pop script arguments and forward to
 * these methods, and SaveCmds emits the ids under which n_3dnode_init registers the setters.
 */
#include "scene/n3dnode.h"

#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"
#include "scene/nscenegraph2.h"

// Null until n_3dnode_init stores the server that registers the class.
nKernelServer* n3DNode::kernelServer = nullptr;

bool n3DNode::Attach(nSceneGraph2* sg) {
    // Tested before BeginNode so that an inactive node opens no context. Once BeginNode has run,
    // EndNode has to follow.
    if (!sg || !active.load()) return false;
    sg->BeginNode(this);
    AttachChildren(sg);
    sg->EndNode();
    return true;
}

// The caller must hold mutex. It is not taken here because std::mutex is not recursive, so locking
// it again on the same thread could hang.
void n3DNode::buildLocked() {
    if (explicitMatrix) {
        // Just the translation is replaced, so the turn and scale given to M or LookAt survive.
        // For example, M with position (1, 2, 3) followed by Tx(5) leaves t at (5, 2, 3), which is
        // what goes into the matrix here.
        matrix.set_translation(t);
        matrixDirty = false;
        return;
    }
    matrix44 m;
    // The order of the steps matters: with s = (2, 2, 2), no rotation and t = (5, 0, 0), the point
    // (1, 0, 0) is scaled to (2, 0, 0) and then moved to (7, 0, 0). Translating first would scale
    // the offset too and give 12.
    m.scale(s);
    // A turn by zero degrees changes nothing, so such an axis is skipped. The angles are stored in
    // degrees and converted only here.
    if (r.z != 0.0f) m.rotate_z(n_deg2rad(r.z));
    if (r.x != 0.0f) m.rotate_x(n_deg2rad(r.x));
    if (r.y != 0.0f) m.rotate_y(n_deg2rad(r.y));
    m.translate(t);
    matrix = m;
    matrixDirty = false;
}

// The translation setters leave explicitMatrix alone, so a matrix set directly is moved at the
// next rebuild and not thrown away.
void n3DNode::Tx(float x) { std::lock_guard<std::mutex> l(mutex); t.x = x; dirty(); }
void n3DNode::Ty(float y) { std::lock_guard<std::mutex> l(mutex); t.y = y; dirty(); }
void n3DNode::Tz(float z) { std::lock_guard<std::mutex> l(mutex); t.z = z; dirty(); }
void n3DNode::Txyz(float x, float y, float z) { std::lock_guard<std::mutex> l(mutex); t.set(x, y, z); dirty(); }
// Clearing explicitMatrix makes the next rebuild use t, r and s again. M and LookAt do not touch r
// and s, so these still hold what their own setters last stored: Ry(90), then M, then Rx(10)
// builds with r = (10, 90, 0).
void n3DNode::Rx(float d) { std::lock_guard<std::mutex> l(mutex); r.x = d; explicitMatrix = false; dirty(); }
void n3DNode::Ry(float d) { std::lock_guard<std::mutex> l(mutex); r.y = d; explicitMatrix = false; dirty(); }
void n3DNode::Rz(float d) { std::lock_guard<std::mutex> l(mutex); r.z = d; explicitMatrix = false; dirty(); }
void n3DNode::Rxyz(float x, float y, float z) {
    std::lock_guard<std::mutex> l(mutex);
    r.set(x, y, z);
    explicitMatrix = false;
    dirty();
}
// Scale follows the same rule as rotation: it ends the explicit state, because a single scale
// factor cannot be put into a matrix that was set as a whole.
void n3DNode::Sx(float v) { std::lock_guard<std::mutex> l(mutex); s.x = v; explicitMatrix = false; dirty(); }
void n3DNode::Sy(float v) { std::lock_guard<std::mutex> l(mutex); s.y = v; explicitMatrix = false; dirty(); }
void n3DNode::Sz(float v) { std::lock_guard<std::mutex> l(mutex); s.z = v; explicitMatrix = false; dirty(); }
void n3DNode::Sxyz(float x, float y, float z) {
    std::lock_guard<std::mutex> l(mutex);
    s.set(x, y, z);
    explicitMatrix = false;
    dirty();
}

// The getters return copies made under the lock, so the three components belong together even
// while another thread calls Txyz. GetR and GetS give the stored parts, not values worked out from
// an explicit matrix.
vector3 n3DNode::GetT() { std::lock_guard<std::mutex> l(mutex); return t; }
vector3 n3DNode::GetR() { std::lock_guard<std::mutex> l(mutex); return r; }
vector3 n3DNode::GetS() { std::lock_guard<std::mutex> l(mutex); return s; }

void n3DNode::M(const matrix44& m) {
    std::lock_guard<std::mutex> l(mutex);
    matrix = m;
    // Taking over the position keeps t in step with the matrix, so that a later Tx changes one
    // axis and leaves the other two where this matrix put them.
    t = m.pos_component();
    explicitMatrix = true;
    // The new matrix is complete, so a rebuild still pending from earlier part changes is dropped.
    matrixDirty = false;
}

void n3DNode::updateMatrix() {
    std::lock_guard<std::mutex> l(mutex);
    if (matrixDirty) buildLocked();
}

matrix44 n3DNode::GetM() {
    std::lock_guard<std::mutex> l(mutex);
    if (matrixDirty) buildLocked();
    return matrix;
}

void n3DNode::LookAt(const vector3& p) {
    std::lock_guard<std::mutex> l(mutex);
    // lookat gets only a target and an up vector, so the node's position must already be in the
    // matrix. Without this step a Txyz made just before would be missed.
    if (matrixDirty) buildLocked();
    matrix44 m = matrix;
    m.lookat(p, vector3(0.0f, 1.0f, 0.0f));
    matrix = m;
    // Marks the turn as living in the matrix alone; r keeps its old angles, and a rebuild from the
    // parts would lose the new direction.
    explicitMatrix = true;
}

bool n3DNode::HasExplicitMatrix() {
    std::lock_guard<std::mutex> l(mutex);
    return explicitMatrix;
}

void n3DNode::SetAltShader(const char* path, bool recursive) {
    std::lock_guard<std::mutex> l(mutex);
    // A null path is stored as an empty string, which is also the state that SaveCmds does not
    // write.
    altShader = path ? path : "";
    altRecursive = recursive;
}

std::string n3DNode::GetAltShader() {
    std::lock_guard<std::mutex> l(mutex);
    return altShader;
}

bool n3DNode::GetAltShaderRecursive() {
    std::lock_guard<std::mutex> l(mutex);
    return altRecursive;
}

bool n3DNode::SaveCmds(nPersistServer* ps) {
    if (!nVisNode::SaveCmds(ps)) return false;
    nCmd* c;
    bool expl;
    vector3 tt, rr, ss;
    matrix44 m;
    std::string alt;
    bool altRec;
    {
        // Everything guarded by the mutex is copied in one go, so the saved values form one
        // consistent state. The lock is released before the persist server is called, so that
        // those calls do not run with the mutex held.
        std::lock_guard<std::mutex> l(mutex);
        if (matrixDirty) buildLocked();
        expl = explicitMatrix;
        tt = t;
        rr = r;
        ss = s;
        m = matrix;
        alt = altShader;
        altRec = altRecursive;
    }
    // An explicit matrix is written instead of the parts, since it already contains the
    // translation. Its sixteen values go out row by row, the order in which c_setmatrix reads
    // them.
    if (expl) {
        if ((c = ps->GetCmd(this, N_FOURCC('S', 'M', 'A', 'T')))) {
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) c->In()->SetF(m.m[i][j]);
            ps->PutCmd(c);
        }
    } else {
        // Parts still at their defaults, zero for translation and rotation and one for scale, are
        // left out. A node with only Tx(3) set writes a single TXYZ command with 3, 0, 0.
        if (tt != vector3() && (c = ps->GetCmd(this, N_FOURCC('T', 'X', 'Y', 'Z')))) {
            c->In()->SetF(tt.x); c->In()->SetF(tt.y); c->In()->SetF(tt.z);
            ps->PutCmd(c);
        }
        if (rr != vector3() && (c = ps->GetCmd(this, N_FOURCC('R', 'X', 'Y', 'Z')))) {
            c->In()->SetF(rr.x); c->In()->SetF(rr.y); c->In()->SetF(rr.z);
            ps->PutCmd(c);
        }
        if (ss != vector3(1.0f, 1.0f, 1.0f) && (c = ps->GetCmd(this, N_FOURCC('S', 'X', 'Y', 'Z')))) {
            c->In()->SetF(ss.x); c->In()->SetF(ss.y); c->In()->SetF(ss.z);
            ps->PutCmd(c);
        }
    }
    // Active is the default of a new node, so only the inactive state needs a command. The same
    // goes for a priority of 0 below.
    if (!GetActive() && (c = ps->GetCmd(this, N_FOURCC('S', 'A', 'C', 'T')))) {
        c->In()->SetB(false);
        ps->PutCmd(c);
    }
    if (GetRenderPri() != 0 && (c = ps->GetCmd(this, N_FOURCC('S', 'R', 'P', 'R')))) {
        c->In()->SetI(GetRenderPri());
        ps->PutCmd(c);
    }
    if (!alt.empty() && (c = ps->GetCmd(this, N_FOURCC('S', 'A', 'L', 'S')))) {
        c->In()->SetS(alt);
        c->In()->SetB(altRec);
        ps->PutCmd(c);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Script commands

namespace {

n3DNode* self(void* o) { return n_self<n3DNode>(o); }

void c_tx(void* o, nCmd* c) { self(o)->Tx(c->In()->GetF()); }
void c_ty(void* o, nCmd* c) { self(o)->Ty(c->In()->GetF()); }
void c_tz(void* o, nCmd* c) { self(o)->Tz(c->In()->GetF()); }
void c_rx(void* o, nCmd* c) { self(o)->Rx(c->In()->GetF()); }
void c_ry(void* o, nCmd* c) { self(o)->Ry(c->In()->GetF()); }
void c_rz(void* o, nCmd* c) { self(o)->Rz(c->In()->GetF()); }
void c_sx(void* o, nCmd* c) { self(o)->Sx(c->In()->GetF()); }
void c_sy(void* o, nCmd* c) { self(o)->Sy(c->In()->GetF()); }
void c_sz(void* o, nCmd* c) { self(o)->Sz(c->In()->GetF()); }
void c_txyz(void* o, nCmd* c) {
    // Each GetF takes the next argument, and separate declarators are evaluated from left to
    // right. Calling GetF three times inside the argument list of Txyz would leave the order open.
    float x = c->In()->GetF(), y = c->In()->GetF(), z = c->In()->GetF();
    self(o)->Txyz(x, y, z);
}
void c_rxyz(void* o, nCmd* c) {
    float x = c->In()->GetF(), y = c->In()->GetF(), z = c->In()->GetF();
    self(o)->Rxyz(x, y, z);
}
void c_sxyz(void* o, nCmd* c) {
    float x = c->In()->GetF(), y = c->In()->GetF(), z = c->In()->GetF();
    self(o)->Sxyz(x, y, z);
}
void out3(nCmd* c, const vector3& v) {
    c->Out()->SetF(v.x);
    c->Out()->SetF(v.y);
    c->Out()->SetF(v.z);
}
void c_gett(void* o, nCmd* c) { out3(c, self(o)->GetT()); }
void c_getr(void* o, nCmd* c) { out3(c, self(o)->GetR()); }
void c_gets(void* o, nCmd* c) { out3(c, self(o)->GetS()); }
void c_setactive(void* o, nCmd* c) { self(o)->SetActive(c->In()->GetB()); }
void c_getactive(void* o, nCmd* c) { c->Out()->SetB(self(o)->GetActive()); }
void c_setrenderpri(void* o, nCmd* c) { self(o)->SetRenderPri(c->In()->GetI()); }
void c_getrenderpri(void* o, nCmd* c) { c->Out()->SetI(self(o)->GetRenderPri()); }
void c_setaltshader(void* o, nCmd* c) {
    // The path is copied into a string before the flag is read, and the two reads must follow the
    // "sb" of the command's prototype.
    std::string p = c->In()->GetS();
    bool rec = c->In()->GetB();
    self(o)->SetAltShader(p.c_str(), rec);
}
void c_getaltshader(void* o, nCmd* c) { c->Out()->SetS(self(o)->GetAltShader()); }
void c_setmatrix(void* o, nCmd* c) {
    matrix44 m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m.m[i][j] = c->In()->GetF();
    self(o)->M(m);
}
void c_getmatrix(void* o, nCmd* c) {
    matrix44 m = self(o)->GetM();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) c->Out()->SetF(m.m[i][j]);
}
void c_lookat(void* o, nCmd* c) {
    float x = c->In()->GetF(), y = c->In()->GetF(), z = c->In()->GetF();
    self(o)->LookAt(vector3(x, y, z));
}
void c_updatematrix(void* o, nCmd*) { self(o)->updateMatrix(); }

}  // namespace

bool n_3dnode_init(nClass* cl, nKernelServer* ks) {
    n3DNode::kernelServer = ks;
    ks->AddClass("nvisnode", cl);
    cl->BeginCmds();
    // A prototype lists results, name and arguments, with v for none, and must match what the
    // function pops and pushes. The ids of the setters are repeated in SaveCmds, so a change here
    // needs the same change there.
    cl->AddCmd("v_tx_f", N_FOURCC('T', 'X', '_', '_'), c_tx);
    cl->AddCmd("v_ty_f", N_FOURCC('T', 'Y', '_', '_'), c_ty);
    cl->AddCmd("v_tz_f", N_FOURCC('T', 'Z', '_', '_'), c_tz);
    cl->AddCmd("v_txyz_fff", N_FOURCC('T', 'X', 'Y', 'Z'), c_txyz);
    cl->AddCmd("v_rx_f", N_FOURCC('R', 'X', '_', '_'), c_rx);
    cl->AddCmd("v_ry_f", N_FOURCC('R', 'Y', '_', '_'), c_ry);
    cl->AddCmd("v_rz_f", N_FOURCC('R', 'Z', '_', '_'), c_rz);
    cl->AddCmd("v_rxyz_fff", N_FOURCC('R', 'X', 'Y', 'Z'), c_rxyz);
    cl->AddCmd("v_sx_f", N_FOURCC('S', 'X', '_', '_'), c_sx);
    cl->AddCmd("v_sy_f", N_FOURCC('S', 'Y', '_', '_'), c_sy);
    cl->AddCmd("v_sz_f", N_FOURCC('S', 'Z', '_', '_'), c_sz);
    cl->AddCmd("v_sxyz_fff", N_FOURCC('S', 'X', 'Y', 'Z'), c_sxyz);
    cl->AddCmd("fff_gett_v", N_FOURCC('G', 'E', 'T', 'T'), c_gett);
    cl->AddCmd("fff_getr_v", N_FOURCC('G', 'E', 'T', 'R'), c_getr);
    cl->AddCmd("fff_gets_v", N_FOURCC('G', 'E', 'T', 'S'), c_gets);
    cl->AddCmd("v_setactive_b", N_FOURCC('S', 'A', 'C', 'T'), c_setactive);
    cl->AddCmd("b_getactive_v", N_FOURCC('G', 'A', 'C', 'T'), c_getactive);
    cl->AddCmd("v_setrenderpri_i", N_FOURCC('S', 'R', 'P', 'R'), c_setrenderpri);
    cl->AddCmd("i_getrenderpri_v", N_FOURCC('G', 'R', 'P', 'R'), c_getrenderpri);
    cl->AddCmd("v_setaltshader_sb", N_FOURCC('S', 'A', 'L', 'S'), c_setaltshader);
    cl->AddCmd("s_getaltshader_v", N_FOURCC('G', 'A', 'L', 'S'), c_getaltshader);
    cl->AddCmd("v_setmatrix_ffffffffffffffff", N_FOURCC('S', 'M', 'A', 'T'), c_setmatrix);
    cl->AddCmd("ffffffffffffffff_getmatrix_v", N_FOURCC('G', 'M', 'A', 'T'), c_getmatrix);
    cl->AddCmd("v_lookat_fff", N_FOURCC('L', 'K', 'A', 'T'), c_lookat);
    cl->AddCmd("v_updatematrix_v", N_FOURCC('U', 'P', 'D', 'M'), c_updatematrix);
    cl->EndCmds();
    return true;
}

void* n_3dnode_new() { return n_new_object<n3DNode>(); }
