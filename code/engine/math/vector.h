/*
 * Supplies plain float value types for two, three and four components, with arithmetic that works
 * component by component, plus degree and radian conversion. Default construction gives all zeros.
 * Methods named as verbs and the compound operators change the object in place, while the other
 * operators return a new value.
 */
#ifndef N_VECTOR_H
#define N_VECTOR_H
// vector2, vector3, vector4: small float vectors.

#include <cmath>

#ifndef N_PI
// Defined only if no earlier header has done so; the f suffix keeps the angle arithmetic in float.
#define N_PI 3.14159265358979323846f
#endif

// 90 degrees gives about 1.5708.
inline float n_deg2rad(float d) { return d * (N_PI / 180.0f); }
inline float n_rad2deg(float r) { return r * (180.0f / N_PI); }

class vector2 {
public:
    float x = 0.0f, y = 0.0f;
    vector2() = default;
    vector2(float _x, float _y) : x(_x), y(_y) {}
    void set(float _x, float _y) { x = _x; y = _y; }
    float len() const { return std::sqrt(x * x + y * y); }
    void norm() {
        float l = len();
        // The test avoids dividing zero by zero, so a zero vector is left as it is.
        if (l > 0.0f) { x /= l; y /= l; }
    }
    float dot(const vector2& v) const { return x * v.x + y * v.y; }
    vector2 operator+(const vector2& v) const { return vector2(x + v.x, y + v.y); }
    vector2 operator-(const vector2& v) const { return vector2(x - v.x, y - v.y); }
    vector2 operator*(float s) const { return vector2(x * s, y * s); }
    vector2& operator+=(const vector2& v) { x += v.x; y += v.y; return *this; }
    vector2& operator-=(const vector2& v) { x -= v.x; y -= v.y; return *this; }
    vector2& operator*=(float s) { x *= s; y *= s; return *this; }
    // Exact comparison without tolerance; a vector holding a NaN is unequal even to itself.
    bool operator==(const vector2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const vector2& v) const { return !(*this == v); }
};

class vector3 {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f;
    vector3() = default;
    vector3(float _x, float _y, float _z) : x(_x), y(_y), z(_z) {}
    void set(float _x, float _y, float _z) { x = _x; y = _y; z = _z; }
    float len() const { return std::sqrt(x * x + y * y + z * z); }
    // Saves the square root when lengths are only compared; compare it with a squared limit.
    float len_squared() const { return x * x + y * y + z * z; }
    // Normalise in place; a zero vector stays zero.
    void norm() {
        // Taken once, before any component changes, so all three are divided by the same length:
        // (3,4,0) has length 5 and becomes (0.6,0.8,0).
        float l = len();
        if (l > 0.0f) { x /= l; y /= l; z /= l; }
    }
    vector3 normalized() const { vector3 v(*this); v.norm(); return v; }
    // Zero for perpendicular vectors; for unit vectors it is the cosine of the angle between them.
    float dot(const vector3& v) const { return x * v.x + y * v.y + z * v.z; }
    // Perpendicular to both inputs, with x cross y giving +z. Swapping the operands flips the
    // sign, and parallel inputs give the zero vector.
    vector3 cross(const vector3& v) const { return vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x); }
    // True when every component is within tol of v's.
    bool isequal(const vector3& v, float tol) const {
        // The limit is inclusive, and a NaN in any component makes the result false.
        return std::fabs(x - v.x) <= tol && std::fabs(y - v.y) <= tol && std::fabs(z - v.z) <= tol;
    }
    vector3 operator-() const { return vector3(-x, -y, -z); }
    vector3 operator+(const vector3& v) const { return vector3(x + v.x, y + v.y, z + v.z); }
    vector3 operator-(const vector3& v) const { return vector3(x - v.x, y - v.y, z - v.z); }
    vector3 operator*(float s) const { return vector3(x * s, y * s, z * s); }
    // No check on s: dividing by zero follows float rules and gives infinities or NaNs.
    vector3 operator/(float s) const { return vector3(x / s, y / s, z / s); }
    vector3& operator+=(const vector3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    vector3& operator-=(const vector3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    bool operator==(const vector3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const vector3& v) const { return !(*this == v); }
};

// Lets the scalar stand on the left, which a member operator cannot do.
inline vector3 operator*(float s, const vector3& v) { return v * s; }

class vector4 {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    vector4() = default;
    vector4(float _x, float _y, float _z, float _w) : x(_x), y(_y), z(_z), w(_w) {}
    // The default w of 1 marks a point, which picks up a matrix's translation; pass 0 for a
    // direction. It is explicit so a vector3 never turns into a vector4 unnoticed.
    explicit vector4(const vector3& v, float _w = 1.0f) : x(v.x), y(v.y), z(v.z), w(_w) {}
    void set(float _x, float _y, float _z, float _w) { x = _x; y = _y; z = _z; w = _w; }
    float len() const { return std::sqrt(x * x + y * y + z * z + w * w); }
    // Includes w, so for two points built with the default w it is 1 more than the vector3 dot
    // product.
    float dot(const vector4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
    // Drops w without dividing by it.
    vector3 xyz() const { return vector3(x, y, z); }
    vector4 operator+(const vector4& v) const { return vector4(x + v.x, y + v.y, z + v.z, w + v.w); }
    vector4 operator-(const vector4& v) const { return vector4(x - v.x, y - v.y, z - v.z, w - v.w); }
    vector4 operator*(float s) const { return vector4(x * s, y * s, z * s, w * s); }
    bool operator==(const vector4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const vector4& v) const { return !(*this == v); }
};

#endif
