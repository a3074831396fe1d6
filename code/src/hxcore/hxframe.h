#ifndef HX_FRAME_H
#define HX_FRAME_H
// Pieces of a frame that every main loop draws the same way (the render
// handler and the wheelchair avatar).

#include <functional>
#include <string>

#include "gfx/ngfxserver.h"
#include "math/matrix.h"

class nChannelServer;
class nSceneGraph2;
class nVisNode;
class hxLoopSpecialFx;

// The floor grid: 51 lines along z and 51 along x from -25 to 25, unlit and
// untextured; the z axis green, the x axis red, the others light blue.
// Leaves lighting off and texturing on, as the loops expect.
void hxRenderFloorGrid(nGfxServer* gfx, const matrix44& view);

// One scene tree through the scene graph: both time channels set to t, the
// special-effects server (may be null) around the attach.
void hxRenderSceneTree(nChannelServer* channels, int timeChannel, int gtimeChannel, nSceneGraph2* sg,
                       hxLoopSpecialFx* fx, nVisNode* root, const matrix44& view, float t);

// The heartbeat's script line: the procedure, a blank and the time as
// "%f" in the C locale.  The procedure is the world script's own words, so
// it may be a command prefix with arguments of its own ("puts stdout",
// "::world::beat fast"); its length is not limited.
std::string hxHeartbeatLine(const std::string& procedure, double time);

// Once per iteration of a main loop: true when an end signal (SIGINT,
// SIGTERM, SIGHUP; os/nendsignal.h) has come, and then the loop ends.  The
// first time, while the loop is not stopping yet, it is said in the log
// ("-- WHO: SIGTERM: WHAT") and stop runs: the stop that Esc makes.
bool hxEndSignalEndsLoop(bool stopping, const char* who, const char* what, const std::function<void()>& stop);

#endif
