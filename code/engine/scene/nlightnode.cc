/*
 * Stores the parameters of one light and passes the node to the scene graph when it is attached.
 * The script commands reach the nLight through L and change it in place; those with limits check
 * their arguments first and keep the old values on bad input. SaveCmds writes the same parameters
 * under the ids of the setter commands. There is no lock around the light data here.
 */
#include "scene/nlightnode.h"

#include <cstring>

#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"
#include "scene/nscenegraph2.h"

nKernelServer* nLightNode::kernelServer = nullptr;

bool nLightNode::Attach(nSceneGraph2* sg) {
    if (!sg) return false;
    // The light is only registered with the graph: no context is opened and no children are
    // attached from here.
    sg->AttachLight(this);
    return true;
}

namespace {

// The reverse of c_settype, used by both the getter and SaveCmds, so the words must stay the same
// in both functions. A value that is neither directional nor spot is reported as "point".
const char* typeName(int t) {
    switch (t) {
        case N_LIGHT_DIRECTIONAL: return "directional";
        case N_LIGHT_SPOT: return "spot";
        default: return "point";
    }
}

// Returns a reference to the node's own light, so assigning to a field of the result changes the
// node.
nLight& L(void* o) { return n_self<nLightNode>(o)->GetLight(); }
vector4 in4(nCmd* c) {
    // The declarators are evaluated from left to right, which keeps the arguments in the order r,
    // g, b, a.
    float r = c->In()->GetF(), g = c->In()->GetF(), b = c->In()->GetF(), a = c->In()->GetF();
    return vector4(r, g, b, a);
}
void out4(nCmd* c, const vector4& v) {
    c->Out()->SetF(v.x);
    c->Out()->SetF(v.y);
    c->Out()->SetF(v.z);
    c->Out()->SetF(v.w);
}
void c_settype(void* o, nCmd* c) {
    const char* s = c->In()->GetS();
    // The comparison is exact and case-sensitive: "spot" is accepted, while "Spot" ends in the
    // warning and leaves the type as it was.
    if (strcmp(s, "point") == 0) L(o).type = N_LIGHT_POINT;
    else if (strcmp(s, "directional") == 0) L(o).type = N_LIGHT_DIRECTIONAL;
    else if (strcmp(s, "spot") == 0) L(o).type = N_LIGHT_SPOT;
    else {
        std::string msg = std::string("nLightNode: unknown light type '") + s + "'";
        n_warn_at("nlightnode", __LINE__, msg.c_str());
    }
}
void c_gettype(void* o, nCmd* c) { c->Out()->SetS(typeName(L(o).type)); }
void c_setcolor(void* o, nCmd* c) { L(o).diffuse = in4(c); }
void c_getcolor(void* o, nCmd* c) { out4(c, L(o).diffuse); }
void c_setambient(void* o, nCmd* c) { L(o).ambient = in4(c); }
void c_getambient(void* o, nCmd* c) { out4(c, L(o).ambient); }
void c_setspecular(void* o, nCmd* c) { L(o).specular = in4(c); }
void c_getspecular(void* o, nCmd* c) { out4(c, L(o).specular); }
void c_setattenuation(void* o, nCmd* c) {
    float a = c->In()->GetF(), b = c->In()->GetF(), q = c->In()->GetF();
    // With negative factors already refused, the sum test catches the case of three zeros. So "1 0
    // 0" is stored and "0 0 0" is refused. All three values are read before the check, so a
    // refused command changes none of them.
    if (a < 0.0f || b < 0.0f || q < 0.0f || a + b + q <= 0.0f) {
        n_warn_at("nlightnode", __LINE__, "nLightNode: attenuation factors must be >= 0 and not all 0");
        return;
    }
    L(o).attConst = a;
    L(o).attLinear = b;
    L(o).attQuadratic = q;
}
void c_getattenuation(void* o, nCmd* c) {
    c->Out()->SetF(L(o).attConst);
    c->Out()->SetF(L(o).attLinear);
    c->Out()->SetF(L(o).attQuadratic);
}
void c_setspot(void* o, nCmd* c) {
    float cut = c->In()->GetF(), e = c->In()->GetF();
    // Both limits are inclusive: "90 128" is stored, while "91 10" is refused as a whole and
    // leaves cut-off and exponent unchanged.
    if (cut < 0.0f || cut > 90.0f || e < 0.0f || e > 128.0f) {
        n_warn_at("nlightnode", __LINE__, "nLightNode: spot cut-off must be 0..90 and exponent 0..128");
        return;
    }
    L(o).spotCutoff = cut;
    L(o).spotExponent = e;
}

}  // namespace

bool nLightNode::SaveCmds(nPersistServer* ps) {
    if (!nVisNode::SaveCmds(ps)) return false;
    nCmd* c;
    if ((c = ps->GetCmd(this, N_FOURCC('S', 'T', 'Y', 'P')))) { c->In()->SetS(typeName(light.type)); ps->PutCmd(c); }
    // Writes one four-component command, in the order in which in4 reads it back.
    auto put4 = [&](nFourCC id, const vector4& v) {
        if (nCmd* k = ps->GetCmd(this, id)) {
            k->In()->SetF(v.x); k->In()->SetF(v.y); k->In()->SetF(v.z); k->In()->SetF(v.w);
            ps->PutCmd(k);
        }
    };
    // Colours and attenuation are written even when they were never changed, so the saved node
    // does not depend on the defaults of nLight.
    put4(N_FOURCC('S', 'C', 'O', 'L'), light.diffuse);
    put4(N_FOURCC('S', 'A', 'M', 'B'), light.ambient);
    put4(N_FOURCC('S', 'S', 'P', 'C'), light.specular);
    if ((c = ps->GetCmd(this, N_FOURCC('S', 'A', 'T', 'T')))) {
        c->In()->SetF(light.attConst); c->In()->SetF(light.attLinear); c->In()->SetF(light.attQuadratic);
        ps->PutCmd(c);
    }
    // The cone values are written only for a spot light, the type that uses them.
    if (light.type == N_LIGHT_SPOT && (c = ps->GetCmd(this, N_FOURCC('S', 'S', 'P', 'T')))) {
        c->In()->SetF(light.spotCutoff); c->In()->SetF(light.spotExponent);
        ps->PutCmd(c);
    }
    return true;
}

bool n_lightnode_init(nClass* cl, nKernelServer* ks) {
    nLightNode::kernelServer = ks;
    ks->AddClass("nvisnode", cl);
    cl->BeginCmds();
    // The setter ids have to agree with those in SaveCmds, and the prototype letters with what
    // each function reads and writes.
    cl->AddCmd("v_settype_s", N_FOURCC('S', 'T', 'Y', 'P'), c_settype);
    cl->AddCmd("s_gettype_v", N_FOURCC('G', 'T', 'Y', 'P'), c_gettype);
    cl->AddCmd("v_setcolor_ffff", N_FOURCC('S', 'C', 'O', 'L'), c_setcolor);
    cl->AddCmd("ffff_getcolor_v", N_FOURCC('G', 'C', 'O', 'L'), c_getcolor);
    cl->AddCmd("v_setambient_ffff", N_FOURCC('S', 'A', 'M', 'B'), c_setambient);
    cl->AddCmd("ffff_getambient_v", N_FOURCC('G', 'A', 'M', 'B'), c_getambient);
    cl->AddCmd("v_setspecular_ffff", N_FOURCC('S', 'S', 'P', 'C'), c_setspecular);
    cl->AddCmd("ffff_getspecular_v", N_FOURCC('G', 'S', 'P', 'C'), c_getspecular);
    cl->AddCmd("v_setattenuation_fff", N_FOURCC('S', 'A', 'T', 'T'), c_setattenuation);
    cl->AddCmd("fff_getattenuation_v", N_FOURCC('G', 'A', 'T', 'T'), c_getattenuation);
    cl->AddCmd("v_setspot_ff", N_FOURCC('S', 'S', 'P', 'T'), c_setspot);
    cl->EndCmds();
    return true;
}

void* n_lightnode_new() { return n_new_object<nLightNode>(); }
