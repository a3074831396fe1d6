/*
 * Draws the console's shaded band on top of a view and registers the console's script commands.
 * Render counts every call but draws only while the console is open and the graphics server is
 * inside a scene. It saves the two matrices and four render states it changes and puts them back
 * at the end.
 */
#include "gfx/nconserver.h"

#include "gfx/ngfxserver.h"
#include "kernel/nkernelserver.h"

nKernelServer* nConServer::kernelServer = nullptr;

nConServer::nConServer() : refGfx("/sys/servers/gfx") {}

void nConServer::Render() {
    // Counted before the early returns, so frames with the console closed count too.
    ++frames;
    if (!open.load()) return;
    nGfxServer* gfx = refGfx.getOrNull();
    if (!gfx || !gfx->InScene()) return;
    // A translucent band over the bottom quarter of the view, drawn in
    // screen units with an identity projection.
    matrix44 ident;
    gfx->PushMatrix(N_MXM_PROJECTION);
    gfx->PushMatrix(N_MXM_MODELVIEW);
    // The pushes above only saved copies; the current matrices still have to be replaced.
    gfx->SetMatrix(N_MXM_PROJECTION, ident);
    gfx->SetMatrix(N_MXM_MODELVIEW, ident);
    // Render states have no stack, so the old values are kept in locals.
    int light = gfx->GetState(N_RS_LIGHTING);
    int tex = gfx->GetState(N_RS_TEXTUREENABLE);
    int blend = gfx->GetState(N_RS_ALPHABLENDENABLE);
    int z = gfx->GetState(N_RS_ZENABLE);
    gfx->SetState(N_RS_LIGHTING, 0);
    gfx->SetState(N_RS_TEXTUREENABLE, 0);
    gfx->SetState(N_RS_ALPHABLENDENABLE, 1);
    gfx->SetState(N_RS_ZENABLE, 0);
    gfx->Begin(N_PTYPE_TRIANGLE_LIST);
    gfx->Rgba(0.0f, 0.0f, 0.0f, 0.6f);
    // The view runs from -1 to 1, so -1 to -0.5 is 0.5 of 2, a quarter.
    const float top = -0.5f;
    gfx->Coord(-1.0f, -1.0f, 0.0f);
    gfx->Coord(1.0f, -1.0f, 0.0f);
    gfx->Coord(1.0f, top, 0.0f);
    gfx->Coord(1.0f, top, 0.0f);
    gfx->Coord(-1.0f, top, 0.0f);
    gfx->Coord(-1.0f, -1.0f, 0.0f);
    gfx->End();
    // No return may be added between the pushes and this point, or later drawing inherits the
    // console's settings.
    gfx->SetState(N_RS_LIGHTING, light);
    gfx->SetState(N_RS_TEXTUREENABLE, tex);
    gfx->SetState(N_RS_ALPHABLENDENABLE, blend);
    gfx->SetState(N_RS_ZENABLE, z);
    gfx->PopMatrix(N_MXM_MODELVIEW);
    gfx->PopMatrix(N_MXM_PROJECTION);
}

namespace {
void c_render(void* o, nCmd*) { n_self<nConServer>(o)->Render(); }
void c_open(void* o, nCmd*) { n_self<nConServer>(o)->Open(); }
void c_close(void* o, nCmd*) { n_self<nConServer>(o)->Close(); }
void c_toggle(void* o, nCmd*) { n_self<nConServer>(o)->Toggle(); }
void c_isopen(void* o, nCmd* c) { c->Out()->SetB(n_self<nConServer>(o)->IsOpen()); }
void c_getnumframes(void* o, nCmd* c) { c->Out()->SetI(n_self<nConServer>(o)->GetNumFrames()); }
}  // namespace

bool n_conserver_init(nClass* cl, nKernelServer* ks) {
    nConServer::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_render_v", N_FOURCC('R', 'N', 'D', 'R'), c_render);
    cl->AddCmd("v_open_v", N_FOURCC('O', 'P', 'E', 'N'), c_open);
    cl->AddCmd("v_close_v", N_FOURCC('C', 'L', 'O', 'S'), c_close);
    cl->AddCmd("v_toggle_v", N_FOURCC('T', 'G', 'G', 'L'), c_toggle);
    cl->AddCmd("b_isopen_v", N_FOURCC('I', 'S', 'O', 'P'), c_isopen);
    cl->AddCmd("i_getnumframes_v", N_FOURCC('G', 'N', 'F', 'R'), c_getnumframes);
    cl->EndCmds();
    return true;
}

void* n_conserver_new() { return n_new_object<nConServer>(); }
