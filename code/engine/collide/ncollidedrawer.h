#ifndef N_COLLIDEDRAWER_H
#define N_COLLIDEDRAWER_H
// nCollideDrawer: where nCollideContext::Visualize draws its wireframe.
//
// A drawer receives world-space line segments between BeginLines and
// EndLines.  The graphics server is connected by a small adapter whose
// BeginLines starts a line list, Line sets the colour and gives the two
// coordinates, and EndLines ends the primitive; the caller sets the view
// matrix beforehand.  Tests use a drawer that records the lines.

#include "math/vector.h"

class nCollideDrawer {
public:
    virtual ~nCollideDrawer() = default;
    virtual void BeginLines() = 0;
    // One segment from a to b in the colour (r, g, b, a) = (x, y, z, w).
    virtual void Line(const vector3& a, const vector3& b, const vector4& color) = 0;
    virtual void EndLines() = 0;
};

#endif
