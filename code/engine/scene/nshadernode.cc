/*
 * Holds a pixel shader description as a scene node and turns it into a shader of the graphics
 * server on demand. Attach only records the node in the scene graph's open context. The shader is
 * made or updated when the graph asks for it through GetPixelShader. Script commands edit the
 * description and mark it changed, and that flag decides whether it is handed to the shader again.
 * SaveCmds writes the same settings back as setter commands, using the name tables in the opposite
 * direction, so tables, command codes and argument order must agree between setting and saving.
 */
#include "scene/nshadernode.h"

#include <strings.h>

#include "gfx/ngfxserver.h"
#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"
#include "scene/nscenegraph2.h"

nKernelServer* nShaderNode::kernelServer = nullptr;

namespace {

// One row of the tables below, which serve both directions: script name to constant and constant
// to script name.
struct NameValue {
    const char* name;
    int value;
};

// Names must be unique within a table, and so must values, because both lookups stop at the first
// match.
const NameValue kBlends[] = {{"zero", N_BLEND_ZERO},         {"one", N_BLEND_ONE},
                             {"srccolor", N_BLEND_SRCCOLOR}, {"invsrccolor", N_BLEND_INVSRCCOLOR},
                             {"srcalpha", N_BLEND_SRCALPHA}, {"invsrcalpha", N_BLEND_INVSRCALPHA},
                             {"destalpha", N_BLEND_DESTALPHA}, {"invdestalpha", N_BLEND_INVDESTALPHA},
                             {"destcolor", N_BLEND_DESTCOLOR}, {"invdestcolor", N_BLEND_INVDESTCOLOR}};
const NameValue kCmps[] = {{"never", N_CMP_NEVER},         {"less", N_CMP_LESS},
                           {"equal", N_CMP_EQUAL},         {"lessequal", N_CMP_LESSEQUAL},
                           {"greater", N_CMP_GREATER},     {"notequal", N_CMP_NOTEQUAL},
                           {"greaterequal", N_CMP_GREATEREQUAL}, {"always", N_CMP_ALWAYS}};
const NameValue kCulls[] = {{"none", N_CULL_NONE}, {"back", N_CULL_BACK}, {"front", N_CULL_FRONT}};
const NameValue kFills[] = {{"solid", N_FILL_SOLID}, {"wireframe", N_FILL_WIREFRAME}, {"point", N_FILL_POINT}};
const NameValue kOps[] = {{"mul", N_COLOROP_MODULATE}, {"add", N_COLOROP_ADD}, {"replace", N_COLOROP_REPLACE},
                          {"decal", N_COLOROP_DECAL}};

// Compares without regard to case and gives -1 for null or an unknown name. This works as an error
// mark only while no constant in the tables is negative.
template <size_t N>
int byName(const NameValue (&t)[N], const char* s) {
    if (!s) return -1;
    for (const auto& e : t)
        if (strcasecmp(e.name, s) == 0) return e.value;
    return -1;
}

// A value missing from the table gives an empty string, which byName does not find again.
template <size_t N>
const char* nameOf(const NameValue (&t)[N], int v) {
    for (const auto& e : t)
        if (e.value == v) return e.name;
    return "";
}

}  // namespace

// Each pair below converts one setting both ways. "SrcAlpha" gives N_BLEND_SRCALPHA, and that
// value gives back "srcalpha", so saved names come out in the table's spelling.
int n_blend_by_name(const char* s) { return byName(kBlends, s); }
const char* n_blend_name(int v) { return nameOf(kBlends, v); }
int n_cmp_by_name(const char* s) { return byName(kCmps, s); }
const char* n_cmp_name(int v) { return nameOf(kCmps, v); }
int n_cull_by_name(const char* s) { return byName(kCulls, s); }
const char* n_cull_name(int v) { return nameOf(kCulls, v); }
int n_fill_by_name(const char* s) { return byName(kFills, s); }
const char* n_fill_name(int v) { return nameOf(kFills, v); }
int n_colorop_by_name(const char* s) { return byName(kOps, s); }
const char* n_colorop_name(int v) { return nameOf(kOps, v); }

// The node holds its own reference to the shader made in GetPixelShader and gives it up here.
nShaderNode::~nShaderNode() {
    if (shader) shader->Release();
    shader = nullptr;
}

bool nShaderNode::Attach(nSceneGraph2* sg) {
    if (!sg) return false;
    // The last shader node attached to a context wins, and the context keeps only the pointer to
    // this node.
    sg->AttachShader(this);
    return true;
}

// Makes the shader on first use and sends the description only when something has changed, so
// repeated calls in a frame cost little. Null means no server was given or the server made no
// shader.
nPixelShader* nShaderNode::GetPixelShader(nGfxServer* gfx) {
    if (!gfx) return nullptr;
    // A shader is tied to the server that created it. After a change of server the old one is
    // released and the next block makes a new one.
    if (shader && shader->GetGfxServer() != gfx) {
        shader->Release();
        shader = nullptr;
    }
    if (!shader) {
        shader = gfx->NewPixelShader(nullptr);
        if (!shader) return nullptr;
        // A new shader has not received this node's description yet, so the flag forces it to be
        // sent below even if no setting was touched.
        changed = true;
    }
    if (changed) {
        // The flag is the only trigger for this call. Code that writes through Desc() without
        // SetChanged would leave an existing shader with the old settings.
        shader->SetShaderDesc(&desc);
        changed = false;
    }
    return shader;
}

// ---------------------------------------------------------------------------
// Script commands

namespace {

nShaderNode* self(void* o) { return n_self<nShaderNode>(o); }

// Reads four floats in the order r, g, b, a. The separate initialisers run from left to right,
// whereas reads placed directly in the constructor's arguments could run in any order and mix up
// the channels.
vector4 in4(nCmd* c) {
    float r = c->In()->GetF(), g = c->In()->GetF(), b = c->In()->GetF(), a = c->In()->GetF();
    return vector4(r, g, b, a);
}
// Writes x, y, z, w, the order in which in4 reads, so a getter's results can be passed straight to
// the matching setter.
void out4(nCmd* c, const vector4& v) {
    c->Out()->SetF(v.x);
    c->Out()->SetF(v.y);
    c->Out()->SetF(v.z);
    c->Out()->SetF(v.w);
}
// Saves one vector as the setter command with the given code. When GetCmd yields no command, the
// setting is left out and saving goes on.
void put4(nPersistServer* ps, nRoot* o, nFourCC id, const vector4& v) {
    if (nCmd* c = ps->GetCmd(o, id)) {
        c->In()->SetF(v.x);
        c->In()->SetF(v.y);
        c->In()->SetF(v.z);
        c->In()->SetF(v.w);
        ps->PutCmd(c);
    }
}

// A bad name warns and leaves the setting as it is.
bool checkName(int v, const char* what, const char* name) {
    // Relies on the lookups giving -1 for unknown names. Callers test the result before they write
    // to the description, which is what leaves the old setting in place.
    if (v >= 0) return true;
    std::string msg = std::string("nShaderNode: unknown ") + what + " '" + (name ? name : "") + "'";
    n_warn_at("nshadernode", __LINE__, msg.c_str());
    return false;
}

// Setters that write through Desc() follow it with SetChanged, so the next GetPixelShader passes
// the new value on. Getters use GetDesc and leave the flag alone.
void c_setlightenable(void* o, nCmd* c) { self(o)->Desc().lightEnable = c->In()->GetB(); self(o)->SetChanged(); }
void c_getlightenable(void* o, nCmd* c) { c->Out()->SetB(self(o)->GetDesc().lightEnable); }
void c_setdiffuse(void* o, nCmd* c) { self(o)->Desc().diffuse = in4(c); self(o)->SetChanged(); }
void c_getdiffuse(void* o, nCmd* c) { out4(c, self(o)->GetDesc().diffuse); }
void c_setambient(void* o, nCmd* c) { self(o)->Desc().ambient = in4(c); self(o)->SetChanged(); }
void c_getambient(void* o, nCmd* c) { out4(c, self(o)->GetDesc().ambient); }
void c_setemissive(void* o, nCmd* c) { self(o)->Desc().emissive = in4(c); self(o)->SetChanged(); }
void c_getemissive(void* o, nCmd* c) { out4(c, self(o)->GetDesc().emissive); }
void c_setspecular(void* o, nCmd* c) { self(o)->Desc().specular = in4(c); self(o)->SetChanged(); }
void c_getspecular(void* o, nCmd* c) { out4(c, self(o)->GetDesc().specular); }
void c_setshininess(void* o, nCmd* c) { self(o)->Desc().shininess = c->In()->GetF(); self(o)->SetChanged(); }
void c_setconst0(void* o, nCmd* c) { self(o)->SetConstColor(in4(c)); }
void c_getconst0(void* o, nCmd* c) { out4(c, self(o)->GetDesc().constColor); }
void c_setalphaenable(void* o, nCmd* c) { self(o)->Desc().alphaEnable = c->In()->GetB(); self(o)->SetChanged(); }
void c_getalphaenable(void* o, nCmd* c) { c->Out()->SetB(self(o)->GetDesc().alphaEnable); }
// Both names are looked up and checked before either factor is stored, so "srcalpha" with an
// unknown second name changes neither. If both are unknown, only the first is reported, because
// the test stops there.
void c_setalphablend(void* o, nCmd* c) {
    std::string src = c->In()->GetS(), dst = c->In()->GetS();
    int s = n_blend_by_name(src.c_str()), d = n_blend_by_name(dst.c_str());
    if (!checkName(s, "blend factor", src.c_str()) || !checkName(d, "blend factor", dst.c_str())) return;
    self(o)->Desc().srcBlend = s;
    self(o)->Desc().destBlend = d;
    self(o)->SetChanged();
}
// The switch and the reference value travel in one command, and SaveCmds writes them in this same
// order.
void c_setalphatest(void* o, nCmd* c) {
    bool on = c->In()->GetB();
    float ref = c->In()->GetF();
    self(o)->Desc().alphaTestEnable = on;
    self(o)->Desc().alphaRef = ref;
    self(o)->SetChanged();
}
void c_setzwriteenable(void* o, nCmd* c) { self(o)->Desc().zWriteEnable = c->In()->GetB(); self(o)->SetChanged(); }
void c_setzenable(void* o, nCmd* c) { self(o)->Desc().zEnable = c->In()->GetB(); self(o)->SetChanged(); }
void c_setzfunc(void* o, nCmd* c) {
    std::string n = c->In()->GetS();
    int v = n_cmp_by_name(n.c_str());
    // An unknown name returns before SetChanged, so the shader is not updated for nothing.
    if (!checkName(v, "compare function", n.c_str())) return;
    self(o)->Desc().zFunc = v;
    self(o)->SetChanged();
}
void c_setcullmode(void* o, nCmd* c) {
    std::string n = c->In()->GetS();
    int v = n_cull_by_name(n.c_str());
    if (!checkName(v, "cull mode", n.c_str())) return;
    self(o)->Desc().cullMode = v;
    self(o)->SetChanged();
}
void c_setfillmode(void* o, nCmd* c) {
    std::string n = c->In()->GetS();
    int v = n_fill_by_name(n.c_str());
    if (!checkName(v, "fill mode", n.c_str())) return;
    self(o)->Desc().fillMode = v;
    self(o)->SetChanged();
}
void c_setnumstages(void* o, nCmd* c) {
    int n = c->In()->GetI();
    // The number is a count, so N_MAXNUM_TEXSTAGES itself is allowed, as is 0. The stage arguments
    // of the commands below are indices and must stay under it.
    if (n < 0 || n > N_MAXNUM_TEXSTAGES) {
        n_warn_at("nshadernode", __LINE__, "nShaderNode: number of stages must be 0..4");
        return;
    }
    self(o)->Desc().numStages = n;
    self(o)->SetChanged();
}
void c_getnumstages(void* o, nCmd* c) { c->Out()->SetI(self(o)->GetDesc().numStages); }
void c_setcolorop(void* o, nCmd* c) {
    int stage = c->In()->GetI();
    std::string n = c->In()->GetS();
    int v = n_colorop_by_name(n.c_str());
    // The range test comes first and guards the array write below. A stage out of range is ignored
    // without a warning, as checkName is then not reached.
    if (stage < 0 || stage >= N_MAXNUM_TEXSTAGES || !checkName(v, "colour operation", n.c_str())) return;
    self(o)->Desc().colorOp[stage] = v;
    self(o)->SetChanged();
}
void c_setaddress(void* o, nCmd* c) {
    int stage = c->In()->GetI();
    std::string n = c->In()->GetS();
    // Matches these two words exactly, unlike the table lookups, which ignore case. The -1 makes
    // checkName reject anything else.
    int v = (n == "wrap") ? N_TADDR_WRAP : (n == "clamp") ? N_TADDR_CLAMP : -1;
    if (stage < 0 || stage >= N_MAXNUM_TEXSTAGES || !checkName(v, "texture address mode", n.c_str())) return;
    self(o)->Desc().address[stage] = v;
    self(o)->SetChanged();
}

}  // namespace

// Writes the state as a series of setter commands, after those of the base class, whose failure
// ends the save. A setting whose command cannot be had is skipped and the result is still true.
bool nShaderNode::SaveCmds(nPersistServer* ps) {
    if (!nVisNode::SaveCmds(ps)) return false;
    const nPixelShaderDesc& d = desc;
    nCmd* c;
    // The assignment inside the condition is intended: the command is filled and put only when
    // GetCmd returned one.
    if ((c = ps->GetCmd(this, N_FOURCC('S', 'L', 'E', 'N')))) { c->In()->SetB(d.lightEnable); ps->PutCmd(c); }
    put4(ps, this, N_FOURCC('S', 'D', 'I', 'F'), d.diffuse);
    put4(ps, this, N_FOURCC('S', 'A', 'M', 'B'), d.ambient);
    put4(ps, this, N_FOURCC('S', 'E', 'M', 'I'), d.emissive);
    put4(ps, this, N_FOURCC('S', 'S', 'P', 'C'), d.specular);
    if ((c = ps->GetCmd(this, N_FOURCC('S', 'S', 'H', 'N')))) { c->In()->SetF(d.shininess); ps->PutCmd(c); }
    put4(ps, this, N_FOURCC('S', 'C', 'S', '0'), d.constColor);
    if ((c = ps->GetCmd(this, N_FOURCC('S', 'A', 'E', 'N')))) { c->In()->SetB(d.alphaEnable); ps->PutCmd(c); }
    if ((c = ps->GetCmd(this, N_FOURCC('S', 'A', 'B', 'L')))) {
        // Source before destination, as c_setalphablend reads them. Names are stored instead of
        // numbers because that setter takes names.
        c->In()->SetS(n_blend_name(d.srcBlend));
        c->In()->SetS(n_blend_name(d.destBlend));
        ps->PutCmd(c);
    }
    if ((c = ps->GetCmd(this, N_FOURCC('S', 'A', 'T', 'S')))) {
        c->In()->SetB(d.alphaTestEnable);
        c->In()->SetF(d.alphaRef);
        ps->PutCmd(c);
    }
    if ((c = ps->GetCmd(this, N_FOURCC('S', 'Z', 'W', 'E')))) { c->In()->SetB(d.zWriteEnable); ps->PutCmd(c); }
    if ((c = ps->GetCmd(this, N_FOURCC('S', 'Z', 'E', 'N')))) { c->In()->SetB(d.zEnable); ps->PutCmd(c); }
    // The depth, cull and fill settings are also stored by name, so a value without a table entry
    // would be saved as an empty string.
    if ((c = ps->GetCmd(this, N_FOURCC('S', 'Z', 'F', 'C')))) { c->In()->SetS(n_cmp_name(d.zFunc)); ps->PutCmd(c); }
    if ((c = ps->GetCmd(this, N_FOURCC('S', 'C', 'U', 'L')))) { c->In()->SetS(n_cull_name(d.cullMode)); ps->PutCmd(c); }
    if ((c = ps->GetCmd(this, N_FOURCC('S', 'F', 'I', 'L')))) { c->In()->SetS(n_fill_name(d.fillMode)); ps->PutCmd(c); }
    if ((c = ps->GetCmd(this, N_FOURCC('S', 'N', 'S', 'T')))) { c->In()->SetI(d.numStages); ps->PutCmd(c); }
    // Goes through every stage, not just the first numStages, so settings of stages not in use at
    // the moment are kept too.
    for (int i = 0; i < N_MAXNUM_TEXSTAGES; ++i) {
        // Modulate is left out, which relies on a node starting with it when the commands are
        // replayed. If only stage 2 is set to add, a single command is written, with the arguments
        // 2 and "add".
        if (d.colorOp[i] != N_COLOROP_MODULATE && (c = ps->GetCmd(this, N_FOURCC('S', 'C', 'O', 'P')))) {
            c->In()->SetI(i);
            c->In()->SetS(n_colorop_name(d.colorOp[i]));
            ps->PutCmd(c);
        }
        // Wrap is left out in the same way. Clamp is the only other mode c_setaddress accepts, so
        // the name can be written as a constant.
        if (d.address[i] != N_TADDR_WRAP && (c = ps->GetCmd(this, N_FOURCC('S', 'A', 'D', 'R')))) {
            c->In()->SetI(i);
            c->In()->SetS("clamp");
            ps->PutCmd(c);
        }
    }
    return true;
}

// Registers the class below nvisnode together with its commands. The codes of the setters are the
// ones SaveCmds asks for, so changing one here means changing it there as well.
bool n_shadernode_init(nClass* cl, nKernelServer* ks) {
    nShaderNode::kernelServer = ks;
    ks->AddClass("nvisnode", cl);
    cl->BeginCmds();
    // The letters after the last underscore list the inputs and those before the first one the
    // results: b for bool, i for int, f for float, s for string, v for none. They must match what
    // the function reads and writes, so "v_setalphatest_bf" goes with a GetB followed by a GetF.
    cl->AddCmd("v_setlightenable_b", N_FOURCC('S', 'L', 'E', 'N'), c_setlightenable);
    cl->AddCmd("b_getlightenable_v", N_FOURCC('G', 'L', 'E', 'N'), c_getlightenable);
    cl->AddCmd("v_setdiffuse_ffff", N_FOURCC('S', 'D', 'I', 'F'), c_setdiffuse);
    cl->AddCmd("ffff_getdiffuse_v", N_FOURCC('G', 'D', 'I', 'F'), c_getdiffuse);
    cl->AddCmd("v_setambient_ffff", N_FOURCC('S', 'A', 'M', 'B'), c_setambient);
    cl->AddCmd("ffff_getambient_v", N_FOURCC('G', 'A', 'M', 'B'), c_getambient);
    cl->AddCmd("v_setemissive_ffff", N_FOURCC('S', 'E', 'M', 'I'), c_setemissive);
    cl->AddCmd("ffff_getemissive_v", N_FOURCC('G', 'E', 'M', 'I'), c_getemissive);
    cl->AddCmd("v_setspecular_ffff", N_FOURCC('S', 'S', 'P', 'C'), c_setspecular);
    cl->AddCmd("ffff_getspecular_v", N_FOURCC('G', 'S', 'P', 'C'), c_getspecular);
    cl->AddCmd("v_setshininess_f", N_FOURCC('S', 'S', 'H', 'N'), c_setshininess);
    cl->AddCmd("v_setconst0_ffff", N_FOURCC('S', 'C', 'S', '0'), c_setconst0);
    cl->AddCmd("ffff_getconst0_v", N_FOURCC('G', 'C', 'S', '0'), c_getconst0);
    cl->AddCmd("v_setalphaenable_b", N_FOURCC('S', 'A', 'E', 'N'), c_setalphaenable);
    cl->AddCmd("b_getalphaenable_v", N_FOURCC('G', 'A', 'E', 'N'), c_getalphaenable);
    cl->AddCmd("v_setalphablend_ss", N_FOURCC('S', 'A', 'B', 'L'), c_setalphablend);
    cl->AddCmd("v_setalphatest_bf", N_FOURCC('S', 'A', 'T', 'S'), c_setalphatest);
    cl->AddCmd("v_setzwriteenable_b", N_FOURCC('S', 'Z', 'W', 'E'), c_setzwriteenable);
    cl->AddCmd("v_setzenable_b", N_FOURCC('S', 'Z', 'E', 'N'), c_setzenable);
    cl->AddCmd("v_setzfunc_s", N_FOURCC('S', 'Z', 'F', 'C'), c_setzfunc);
    cl->AddCmd("v_setcullmode_s", N_FOURCC('S', 'C', 'U', 'L'), c_setcullmode);
    cl->AddCmd("v_setfillmode_s", N_FOURCC('S', 'F', 'I', 'L'), c_setfillmode);
    cl->AddCmd("v_setnumstages_i", N_FOURCC('S', 'N', 'S', 'T'), c_setnumstages);
    cl->AddCmd("i_getnumstages_v", N_FOURCC('G', 'N', 'S', 'T'), c_getnumstages);
    cl->AddCmd("v_setcolorop_is", N_FOURCC('S', 'C', 'O', 'P'), c_setcolorop);
    cl->AddCmd("v_setaddress_is", N_FOURCC('S', 'A', 'D', 'R'), c_setaddress);
    cl->EndCmds();
    return true;
}

void* n_shadernode_new() { return n_new_object<nShaderNode>(); }
