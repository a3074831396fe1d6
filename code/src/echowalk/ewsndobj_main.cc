/*
 * Turns play requests into timed switches of the sound child and draws a ring while the object
 * plays. setPlaying only records the wish and starts a countdown; Compute carries it out and then
 * updates the flag that isPlaying returns. A node that is not computed therefore neither starts
 * nor stops.
 */
#include "echowalk/ewsndobj.h"

#include <cmath>

#include "gfx/ngfxserver.h"
#include "kernel/nkernelserver.h"
#include "scene/nscenegraph2.h"
#include "scene/nshadernode.h"
#include "time/ntimeserver.h"

nKernelServer* ewSndObj::kernelServer = nullptr;

namespace {

// Countdown values: idle, and the window in which a switch is due.
const double kIdle = -100.0;
// Idle, at -100, must stay below this bound, or Compute would switch again in each frame.
const double kDueLow = -90.0;
const float kRingRadius = 1.8f;

double timeNow() {
    nKernelServer* ks = nKernelServer::ks;
    nTimeServer* ts = ks ? ks->GetTimeServer() : nullptr;
    return ts ? ts->GetTime() : 0.0;
}

}  // namespace

ewSndObj::ewSndObj() = default;

ewSndObj::~ewSndObj() = default;

void ewSndObj::setPlaying(bool flag) {
    requestedPlaying = flag;
    countdown = flag ? playDelay : -1.0;
    // The delay runs from now, not from whenever the node was last drawn.
    lastTime = timeNow();
    haveLastTime = true;
}

bool ewSndObj::isPlaying() { return playing; }

void ewSndObj::setPlayDelay(float seconds) { playDelay = seconds; }

bool ewSndObj::isHighlighted() { return highlighted; }

// Only the first shader among the direct children is tinted; the flag is kept even when there is
// none.
void ewSndObj::setHighlight(bool on) {
    for (nRoot* c = GetHead(); c; c = c->GetSucc()) {
        if (c->IsA("nshadernode")) {
            nShaderNode* shader = static_cast<nShaderNode*>(c);
            shader->SetConstColor(on ? vector4(0.0f, -0.3f, -0.3f, 0.0f) : vector4(0.0f, 0.0f, 0.0f, 0.0f));
            shader->SetChanged();
            break;
        }
    }
    highlighted = on;
}

void ewSndObj::Compute(nSceneGraph2* sg) {
    n3DNode::Compute(sg);

    if (playing && sg) {
        nKernelServer* ks = nKernelServer::ks;
        nGfxServer* gfx = ks ? static_cast<nGfxServer*>(ks->Lookup("/sys/servers/gfx")) : nullptr;
        if (gfx) {
            // The node's place in the world: its model-view times the viewer.
            matrix44 viewer = sg->GetView();
            viewer.invert_simple();
            vector3 p = (sg->GetTransform() * viewer).pos_component();
            gfx->PushMatrix(N_MXM_MODELVIEW);
            gfx->SetState(N_RS_LIGHTING, 0);
            gfx->SetState(N_RS_TEXTUREENABLE, 0);
            // The points below are world coordinates, so the view alone is the model-view; the
            // node's own rotation does not tilt the ring.
            gfx->SetMatrix(N_MXM_MODELVIEW, sg->GetView());
            gfx->Begin(N_PTYPE_LINE_STRIP);
            gfx->Rgba(1.0f, 1.0f, 0.0f, 1.0f);
            // Steps of 0.2 run to 6.4, just past a full turn of 6.283, so no gap is left.
            for (float a = 0.0f; a < 6.48f; a += 0.2f)
                gfx->Coord(p.x + std::sin(a) * kRingRadius, p.y, p.z + std::cos(a) * kRingRadius);
            gfx->Coord(p.x, p.y, p.z + kRingRadius);
            gfx->End();
            gfx->SetState(N_RS_TEXTUREENABLE, 1);
            gfx->PopMatrix(N_MXM_MODELVIEW);
        }
    }

    // Tested before the countdown is reduced: a delay of 0.5 with frames of 0.2 s goes 0.3, 0.1,
    // -0.1, and the fourth Compute switches.
    if (countdown < 0.0 && countdown > kDueLow) {
        nRoot* pos = Find("sndpos");
        if (pos && pos->IsA("n3dnode")) static_cast<n3DNode*>(pos)->SetActive(requestedPlaying);
        playing = requestedPlaying;
        countdown = kIdle;
    }

    double now = timeNow();
    if (countdown >= 0.0) countdown -= haveLastTime ? now - lastTime : 0.0;
    lastTime = now;
    haveLastTime = true;
}
