/*
 * Keeps the texture file names of one node together with the textures loaded from them. SetTexture
 * stores the names as given, expands them to absolute paths and loads them through the graphics
 * server it looks up in the kernel's tree. Attach then hands the node to the scene graph.
 * GetTexture and SaveCmds work from the stored names and not from the loaded textures, and
 * SaveCmds writes them with the same command codes that lead back to SetTexture.
 */
#include "scene/ntexarraynode.h"

#include "gfx/ngfxserver.h"
#include "gfx/ntexture.h"
#include "kernel/nkernelserver.h"
#include "kernel/npersistserver.h"
#include "scene/nscenegraph2.h"
#include "scene/nscenepath.h"

nKernelServer* nTexArrayNode::kernelServer = nullptr;

// The base Attach is not called, so this node passes on its textures without asking the graph to
// compute it.
bool nTexArrayNode::Attach(nSceneGraph2* sg) {
    if (!sg) return false;
    sg->AttachTexArray(this);
    return true;
}

bool nTexArrayNode::SetTexture(int stage, const char* file, const char* alphaFile) {
    // The stage indexes files and alphaFiles directly, so the range check has to come before any
    // access.
    if (stage < 0 || stage >= N_MAXNUM_TEXSTAGES) {
        n_warn_at("ntexarraynode", __LINE__, "nTexArrayNode: texture stage must be 0..3");
        return false;
    }
    // The names are stored before loading, so after a failed load GetTexture and SaveCmds still
    // see the requested file.
    files[stage] = file ? file : "";
    alphaFiles[stage] = alphaFile ? alphaFile : "";
    if (files[stage].empty()) {
        texArray.Clear(stage);
        return true;
    }
    std::string abs = n_scene_abs_path(files[stage]);
    // An empty alpha name is kept empty instead of being expanded, because emptiness is what turns
    // it into a null pointer in the load call.
    std::string absAlpha = alphaFiles[stage].empty() ? std::string() : n_scene_abs_path(alphaFiles[stage]);
    nGfxServer* gfx = nullptr;
    if (nKernelServer::ks) {
        nRoot* o = nKernelServer::ks->Lookup("/sys/servers/gfx");
        if (o && o->IsA("ngfxserver")) gfx = static_cast<nGfxServer*>(o);
    }
    if (!gfx) {
        n_warn_at("ntexarraynode", __LINE__, "nTexArrayNode: no graphics server at /sys/servers/gfx");
        // Without a server the stage is emptied, so that the previous texture does not stay in
        // place under the new name.
        texArray.Clear(stage);
        return false;
    }
    if (!texArray.SetTexture(gfx, stage, abs.c_str(), absAlpha.empty() ? nullptr : absAlpha.c_str(), mipMaps, false)) {
        std::string msg = "nTexArrayNode: could not load texture '" + abs + "'";
        n_warn_at("ntexarraynode", __LINE__, msg.c_str());
        return false;
    }
    return true;
}

std::string nTexArrayNode::GetTexture(int stage) const {
    if (stage < 0 || stage >= N_MAXNUM_TEXSTAGES) return std::string();
    return files[stage];
}

bool nTexArrayNode::SaveCmds(nPersistServer* ps) {
    if (!nVisNode::SaveCmds(ps)) return false;
    for (int i = 0; i < N_MAXNUM_TEXSTAGES; ++i) {
        if (files[i].empty()) continue;
        // The shorter command is written when there is no alpha file. Inputs go in prototype
        // order: stage 1 with only a colour file gives STXT with 1 and then the name.
        if (alphaFiles[i].empty()) {
            if (nCmd* c = ps->GetCmd(this, N_FOURCC('S', 'T', 'X', 'T'))) {
                c->In()->SetI(i);
                c->In()->SetS(files[i]);
                ps->PutCmd(c);
            }
        } else if (nCmd* c = ps->GetCmd(this, N_FOURCC('S', 'T', 'X', 'A'))) {
            c->In()->SetI(i);
            c->In()->SetS(files[i]);
            c->In()->SetS(alphaFiles[i]);
            ps->PutCmd(c);
        }
    }
    return true;
}

namespace {
void c_settexture(void* o, nCmd* c) {
    // Each read takes the next input, so the reads stay separate statements; as arguments of one
    // call their order would not be fixed.
    int stage = c->In()->GetI();
    std::string f = c->In()->GetS();
    std::string a = c->In()->GetS();
    c->Out()->SetB(n_self<nTexArrayNode>(o)->SetTexture(stage, f.c_str(), a.c_str()));
}
void c_settexture1(void* o, nCmd* c) {
    int stage = c->In()->GetI();
    std::string f = c->In()->GetS();
    c->Out()->SetB(n_self<nTexArrayNode>(o)->SetTexture(stage, f.c_str(), nullptr));
}
void c_gettexture(void* o, nCmd* c) { c->Out()->SetS(n_self<nTexArrayNode>(o)->GetTexture(c->In()->GetI())); }
void c_setgenmipmaps(void* o, nCmd* c) { n_self<nTexArrayNode>(o)->SetGenMipMaps(c->In()->GetB()); }
}  // namespace

bool n_texarraynode_init(nClass* cl, nKernelServer* ks) {
    nTexArrayNode::kernelServer = ks;
    ks->AddClass("nvisnode", cl);
    cl->BeginCmds();
    // The codes here must match those in SaveCmds, or saved nodes could not be written through
    // these commands.
    cl->AddCmd("b_settexture_is", N_FOURCC('S', 'T', 'X', 'T'), c_settexture1);
    cl->AddCmd("b_settexturealpha_iss", N_FOURCC('S', 'T', 'X', 'A'), c_settexture);
    cl->AddCmd("s_gettexture_i", N_FOURCC('G', 'T', 'X', 'T'), c_gettexture);
    cl->AddCmd("v_setgenmipmaps_b", N_FOURCC('S', 'G', 'M', 'M'), c_setgenmipmaps);
    cl->EndCmds();
    return true;
}

void* n_texarraynode_new() { return n_new_object<nTexArrayNode>(); }
