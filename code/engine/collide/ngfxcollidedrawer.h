#ifndef N_GFXCOLLIDEDRAWER_H
#define N_GFXCOLLIDEDRAWER_H
// nGfxCollideDrawer: draws a collide context's wireframe (Visualize) as one
// unlit, untextured line list through the graphics server.  The lines are in
// world space, so they are drawn with the frame's view (the inverse of the
// viewer matrix the frame set) whatever model-view the last drawing left;
// the model-view and the render states it changes are restored afterwards.
//
//   gfx->SetMatrix(N_MXM_VIEWER, camera);   // as every frame does
//   nGfxCollideDrawer drawer(gfx);
//   context->Visualize(&drawer);

#include "collide/ncollidedrawer.h"
#include "gfx/ngfxserver.h"

class nGfxCollideDrawer : public nCollideDrawer {
public:
    explicit nGfxCollideDrawer(nGfxServer* g) : gfx(g) {}

    void BeginLines() override {
        savedLighting = gfx->GetState(N_RS_LIGHTING);
        savedTexture = gfx->GetState(N_RS_TEXTUREENABLE);
        gfx->SetState(N_RS_LIGHTING, 0);
        gfx->SetState(N_RS_TEXTUREENABLE, 0);
        gfx->PushMatrix(N_MXM_MODELVIEW);
        gfx->SetMatrix(N_MXM_MODELVIEW, gfx->GetMatrix(N_MXM_VIEW));
        gfx->Begin(N_PTYPE_LINE_LIST);
    }
    void Line(const vector3& a, const vector3& b, const vector4& color) override {
        gfx->Rgba(color);
        gfx->Coord(a);
        gfx->Coord(b);
    }
    void EndLines() override {
        gfx->End();
        gfx->PopMatrix(N_MXM_MODELVIEW);
        gfx->SetState(N_RS_LIGHTING, savedLighting);
        gfx->SetState(N_RS_TEXTUREENABLE, savedTexture);
    }

private:
    nGfxServer* gfx;
    int savedLighting = 1;
    int savedTexture = 1;
};

#endif
