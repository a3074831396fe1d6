#include "echowalk/ewsndobj.h"

nKernelServer* ewSndObj::kernelServer = nullptr;

ewSndObj::ewSndObj() = default;
ewSndObj::~ewSndObj() = default;
void ewSndObj::Compute(nSceneGraph2* sg) { n3DNode::Compute(sg); }
void ewSndObj::setHighlight(bool on) { highlighted = on; }
bool ewSndObj::isHighlighted() { return highlighted; }
void ewSndObj::setPlaying(bool p) { requestedPlaying = p; }
bool ewSndObj::isPlaying() { return playing; }
void ewSndObj::setPlayDelay(float s) { playDelay = s; }
