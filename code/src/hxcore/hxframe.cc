/*
 * Supplies the steps that main loops share: drawing the grid, passing one scene tree through the
 * scene graph, formatting the heartbeat line and ending the loop on a signal. The functions keep
 * no state between calls; servers, channel numbers and the stop action come from the caller.
 */
#include "hxcore/hxframe.h"

#include <charconv>
#include <cmath>

#include "hxcore/hxloopparts.h"
#include "kernel/nkernelserver.h"
#include "os/nendsignal.h"
#include "scene/nscenegraph2.h"
#include "scene/nvisnode.h"
#include "time/nchannelserver.h"

void hxRenderFloorGrid(nGfxServer* gfx, const matrix44& view) {
    gfx->SetState(N_RS_LIGHTING, 0);
    gfx->SetState(N_RS_TEXTUREENABLE, 0);
    gfx->SetMatrix(N_MXM_MODELVIEW, view);
    gfx->Begin(N_PTYPE_LINE_LIST);
    for (float i = -25.0f; i <= 25.0f; i += 1.0f) {
        // Whole steps from -25 are exact in float, so the loop hits 0 and 25 exactly. Only the
        // pass at 0 needs a second colour, because its two lines differ.
        bool axis = std::fabs(i) <= 0.1f;
        if (axis) gfx->Rgba(0.5f, 1.0f, 0.5f, 1.0f);
        else gfx->Rgba(0.5f, 0.5f, 1.0f, 1.0f);
        gfx->Coord(i, 0.0f, -25.0f);
        gfx->Coord(i, 0.0f, 25.0f);
        if (axis) gfx->Rgba(1.0f, 0.5f, 0.5f, 1.0f);
        gfx->Coord(-25.0f, 0.0f, i);
        gfx->Coord(25.0f, 0.0f, i);
    }
    gfx->End();
    gfx->SetState(N_RS_TEXTUREENABLE, 1);
}

void hxRenderSceneTree(nChannelServer* channels, int timeChannel, int gtimeChannel, nSceneGraph2* sg,
                       hxLoopSpecialFx* fx, nVisNode* root, const matrix44& view, float t) {
    channels->SetChannel1f(timeChannel, t);
    channels->SetChannel1f(gtimeChannel, t);
    // When BeginScene refuses, the channels already hold t, but the attach and EndScene are both
    // skipped.
    if (!sg->BeginScene(view)) return;
    if (fx) fx->BeginAttach();
    sg->Attach(root, 0);
    if (fx) fx->EndAttach(sg);
    sg->EndScene(true);
}

std::string hxHeartbeatLine(const std::string& procedure, double time) {
    char num[64];
    auto r = std::to_chars(num, num + sizeof(num), time, std::chars_format::fixed, 6);
    std::string line = procedure;
    line += ' ';
    // A time too long for the 64 characters becomes zero; procedure "beat" at 1.5 gives "beat
    // 1.500000".
    if (r.ec == std::errc()) line.append(num, r.ptr);
    else line += "0.000000";
    return line;
}

bool hxEndSignalEndsLoop(bool stopping, const char* who, const char* what, const std::function<void()>& stop) {
    const int sig = nEndSignal();
    if (!sig) return false;
    if (!stopping) {
        n_printf("-- %s: %s: %s\n", who, nEndSignalName(sig), what);
        stop();
    }
    return true;
}
