#ifndef EW_SNDOBJ_H
#define EW_SNDOBJ_H
// ewSndObj ("ewsndobj", superclass "n3dnode"): a sound object the teacher
// places (or one of the browser's), built by its type's "load.tcl" under
// "sndobj:TYPE".  Its child "sndpos" (an n3dnode) holds the sound: playing
// switches that child on.
//
//   setPlaying(b)   requested; takes effect in the frame after the play
//                   delay (default -1: the next frame; browse objects 0.5 s)
//                   when starting, at the next frame when stopping;
//   setHighlight(b) a red tint through the first shader child.
// While it plays it draws a yellow ring of radius 1.8 around itself.
//
// Script command: xxx (does nothing).
//
// Main thread only.

#include <string>

#include "scene/n3dnode.h"

class nSceneGraph2;

class ewSndObj : public n3DNode {
public:
    ewSndObj();
    ~ewSndObj() override;

    void Compute(nSceneGraph2* sg) override;

    virtual void setHighlight(bool on);
    virtual bool isHighlighted();
    virtual void setPlaying(bool playing);
    virtual bool isPlaying();
    virtual void setPlayDelay(float seconds);

    void setObjectTypeName(std::string name) { typeName = name; }
    std::string getObjectTypeName() const { return typeName; }

    // For tests.
    bool isRequestedPlaying() const { return requestedPlaying; }
    double getCountdown() const { return countdown; }

    static nKernelServer* kernelServer;

private:
    std::string typeName;
    double playDelay = -1.0;
    double countdown = -100.0;
    bool playing = false;
    bool highlighted = false;
    bool requestedPlaying = false;
    double lastTime = 0.0;
    bool haveLastTime = false;
};

#endif
