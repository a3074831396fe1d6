#ifndef HX_LOOPPARTS_H
#define HX_LOOPPARTS_H
// What a frame loop calls on optional collaborators of packages it does not
// link.  The loop reaches each one through a reference by path (looked up
// again whenever the name tree changes); an object that is absent, or that
// does not implement the interface below, is skipped.
//
//   path                      interface        called by the loop
//   "/sys/servers/gui"        hxLoopGui        render()      after the scene
//   "/sys/servers/menuserver" hxLoopMenu       trigger()     every iteration
//   "/sys/servers/hxcollmgr"  hxLoopCollision  trigger()     every frame,
//                                              visualize()   before the scene
//   "/sys/servers/particle"   hxLoopParticles  Trigger()     every frame,
//                                              EndLoop()     when a loop ends
//   "/sys/servers/specialfx"  hxLoopSpecialFx  BeginAttach() around the
//                                              EndAttach(sg) scene's attach
//
// A server class implements an interface by deriving from it beside nRoot:
//
//   class hxGUIServer : public nRoot, public hxLoopGui {
//   public:
//       void render() override;   // draws the GUI over the scene
//   };
//
// This header needs no library: the interfaces are abstract and inline, so
// a package includes it and does not link hxcore for it.  Everything here
// is called on the main thread.

#include "kernel/nkernelserver.h"
#include "kernel/nroot.h"

class nSceneGraph2;

// The GUI server: draws every visible widget over the finished scene.
class hxLoopGui {
public:
    virtual ~hxLoopGui() = default;
    virtual void render() = 0;
};

// The menu server: its per-iteration work (menu sounds and their fades).
class hxLoopMenu {
public:
    virtual ~hxLoopMenu() = default;
    virtual void trigger() = 0;
};

// The collision manager: collides its contexts once per frame and draws
// them when asked to.
class hxLoopCollision {
public:
    virtual ~hxLoopCollision() = default;
    virtual void trigger() = 0;
    virtual void visualize() = 0;
};

// A particle server: per-frame step, and the end of a main loop.
class hxLoopParticles {
public:
    virtual ~hxLoopParticles() = default;
    virtual void Trigger() = 0;
    virtual void EndLoop() = 0;
};

// A special-effects server: brackets the attach of the scene tree.
class hxLoopSpecialFx {
public:
    virtual ~hxLoopSpecialFx() = default;
    virtual void BeginAttach() = 0;
    virtual void EndAttach(nSceneGraph2* sg) = 0;
};

// The object (found through its reference) as interface I, or null when
// nothing is there or the object does not implement I.
template <class I>
inline I* hxLoopPart(nRoot* o) {
    return o ? dynamic_cast<I*>(o) : nullptr;
}

#endif
