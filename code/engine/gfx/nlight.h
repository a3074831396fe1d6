#ifndef N_LIGHT_H
#define N_LIGHT_H
// nLight: one light source as the graphics server takes it.  Where it is
// comes from the model-view matrix handed over with it: a point or spot
// light sits at that matrix's origin, a directional or spot light shines
// along its -z axis.

#include "gfx/ngfxtypes.h"
#include "math/vector.h"

struct nLight {
    int type = N_LIGHT_POINT;
    vector4 diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    vector4 specular{0.0f, 0.0f, 0.0f, 0.0f};
    vector4 ambient{0.0f, 0.0f, 0.0f, 0.0f};
    // Attenuation 1 / (c + l*d + q*d*d) of point and spot lights.
    float attConst = 1.0f;
    float attLinear = 0.0f;
    float attQuadratic = 0.0f;
    // Spot cone half-angle in degrees (0..90) and fall-off exponent.
    float spotCutoff = 45.0f;
    float spotExponent = 0.0f;
};

#endif
