/*
 * Holds a transform as sixteen floats and offers in-place building, composition, inversion and
 * application to points and directions. A fresh matrix is the identity; translate, scale and the
 * rotations then edit columns 0 to 2 directly, which equals a full product as long as column 3
 * stays 0,0,0,1. The affine shortcuts mult_simple and invert_simple rest on that same column,
 * while operator* and invert handle any 4x4 matrix. The transform methods read the result and
 * leave the matrix as it is.
 */
#ifndef N_MATRIX_H
#define N_MATRIX_H
// matrix44: 4x4 float matrix for row vectors.
//
// Points transform as p' = p * M; rows 0..2 hold the x, y and z axes and
// row 3 the translation (M41, M42, M43).  Composition A * B applies A first.
// rotate_x/y/z, translate and scale apply their transform after the
// current one (M := M * T).  Angles are radians.

#include <cmath>
#include <cstring>

#include "math/vector.h"

class matrix44 {
public:
    // Zero-based, row first, and contiguous: invert and the comparison treat it as one flat block
    // of 16 floats.
    float m[4][4];

    matrix44() { ident(); }
    matrix44(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31, float m32,
             float m33, float m34, float m41, float m42, float m43, float m44) {
        set(m11, m12, m13, m14, m21, m22, m23, m24, m31, m32, m33, m34, m41, m42, m43, m44);
    }

    void set(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31, float m32,
             float m33, float m34, float m41, float m42, float m43, float m44) {
        m[0][0] = m11; m[0][1] = m12; m[0][2] = m13; m[0][3] = m14;
        m[1][0] = m21; m[1][1] = m22; m[1][2] = m23; m[1][3] = m24;
        m[2][0] = m31; m[2][1] = m32; m[2][2] = m33; m[2][3] = m34;
        m[3][0] = m41; m[3][1] = m42; m[3][2] = m43; m[3][3] = m44;
    }

    void ident() {
        memset(m, 0, sizeof(m));
        m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
    }

    // Element access in the one-based names: M(1,1) .. M(4,4).
    float& M(int row, int col) { return m[row - 1][col - 1]; }
    // Indices run from 1 to 4 and are not checked; M(4,1) is m[3][0], the x translation.
    float M(int row, int col) const { return m[row - 1][col - 1]; }

    vector3 x_component() const { return vector3(m[0][0], m[0][1], m[0][2]); }
    vector3 y_component() const { return vector3(m[1][0], m[1][1], m[1][2]); }
    vector3 z_component() const { return vector3(m[2][0], m[2][1], m[2][2]); }
    vector3 pos_component() const { return vector3(m[3][0], m[3][1], m[3][2]); }
    void set_x_component(const vector3& v) { m[0][0] = v.x; m[0][1] = v.y; m[0][2] = v.z; }
    void set_y_component(const vector3& v) { m[1][0] = v.x; m[1][1] = v.y; m[1][2] = v.z; }
    void set_z_component(const vector3& v) { m[2][0] = v.x; m[2][1] = v.y; m[2][2] = v.z; }
    void set_translation(const vector3& v) { m[3][0] = v.x; m[3][1] = v.y; m[3][2] = v.z; }

    // Adds to row 3 only, so the offset is in the space after any earlier rotation or scale.
    void translate(const vector3& t) {
        m[3][0] += t.x;
        m[3][1] += t.y;
        m[3][2] += t.z;
    }
    // Row 3 is scaled too, since the scale comes after the translation: translating by (1,0,0) and
    // then scaling by 2 leaves an x translation of 2.
    void scale(const vector3& s) {
        for (int r = 0; r < 4; ++r) {
            m[r][0] *= s.x;
            m[r][1] *= s.y;
            m[r][2] *= s.z;
        }
    }
    // A positive angle turns +y toward +z. Every row is rotated, including the translation, so the
    // position swings about the origin.
    void rotate_x(float a) {
        float c = std::cos(a), s = std::sin(a);
        for (int r = 0; r < 4; ++r) {
            // Both old values are saved first, because the second assignment still needs the y
            // that the first one overwrites.
            float y = m[r][1], z = m[r][2];
            m[r][1] = y * c - z * s;
            m[r][2] = y * s + z * c;
        }
    }
    // A positive angle turns +z toward +x, hence the minus sign on the x term below.
    void rotate_y(float a) {
        float c = std::cos(a), s = std::sin(a);
        for (int r = 0; r < 4; ++r) {
            float x = m[r][0], z = m[r][2];
            m[r][0] = x * c + z * s;
            m[r][2] = -x * s + z * c;
        }
    }
    // A positive angle turns +x toward +y: at 90 degrees (1,0,0) becomes (0,1,0).
    void rotate_z(float a) {
        float c = std::cos(a), s = std::sin(a);
        for (int r = 0; r < 4; ++r) {
            float x = m[r][0], y = m[r][1];
            m[r][0] = x * c - y * s;
            m[r][1] = x * s + y * c;
        }
    }
    // Rotation about an arbitrary unit axis, applied after the current one.
    void rotate(const vector3& axis, float a) {
        // Normalised here, so the axis may have any nonzero length. With u = (0,0,1) the matrix
        // below has first row (c, s, 0), the same turn as rotate_z.
        vector3 u = axis.normalized();
        float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
        matrix44 r(t * u.x * u.x + c, t * u.x * u.y + s * u.z, t * u.x * u.z - s * u.y, 0.0f,
                   t * u.x * u.y - s * u.z, t * u.y * u.y + c, t * u.y * u.z + s * u.x, 0.0f,
                   t * u.x * u.z + s * u.y, t * u.y * u.z - s * u.x, t * u.z * u.z + c, 0.0f,
                   0.0f, 0.0f, 0.0f, 1.0f);
        *this = *this * r;
    }

    // Order matters: with A scaling by 2 and B moving x by 1, A * B takes x = 1 to 3, while B * A
    // takes it to 4. The product is built in a separate matrix, so an operand may also be the
    // destination, as in operator*=.
    matrix44 operator*(const matrix44& b) const {
        matrix44 r;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] + m[i][3] * b.m[3][j];
            }
        }
        return r;
    }
    matrix44& operator*=(const matrix44& b) { return *this = *this * b; }
    // this := this * b for affine matrices (last column taken as 0,0,0,1).
    void mult_simple(const matrix44& b) {
        matrix44 r;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Only row 3 has a 1 in its last column, so only that row picks up b's
                // translation.
                r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] + (i == 3 ? b.m[3][j] : 0.0f);
            }
            r.m[i][3] = (i == 3) ? 1.0f : 0.0f;
        }
        *this = r;
    }

    // Compares bytes, not values: 0.0 and -0.0 count as different. Use isequal for results of
    // arithmetic.
    bool operator==(const matrix44& b) const { return memcmp(m, b.m, sizeof(m)) == 0; }
    bool operator!=(const matrix44& b) const { return !(*this == b); }
    // The tolerance is absolute and applies to each element, so a difference of exactly tol still
    // passes.
    bool isequal(const matrix44& b, float tol) const {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (std::fabs(m[i][j] - b.m[i][j]) > tol) return false;
        return true;
    }

    // The inner loop starts above the diagonal so each pair is swapped once; visiting both halves
    // would swap everything back.
    void transpose() {
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j) {
                float t = m[i][j];
                m[i][j] = m[j][i];
                m[j][i] = t;
            }
    }

    // Signed volume factor of the upper 3x3 part: 1 for a rotation, 24 for a scale of (2,3,4),
    // negative when the axes are mirrored.
    float det3() const {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }

    // Inverse of an affine matrix (3x3 part and translation).  A singular
    // matrix is left unchanged; returns false then.
    bool invert_simple() {
        float d = det3();
        // Only an exact zero, an infinity or a NaN is rejected; a tiny determinant goes through
        // and yields large elements.
        if (d == 0.0f || !std::isfinite(d)) return false;
        float id = 1.0f / d;
        matrix44 r;
        // Transposed cofactors divided by the determinant. They go into r because each one reads
        // several elements of the old matrix.
        r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * id;
        r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * id;
        r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * id;
        r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * id;
        r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * id;
        r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * id;
        r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * id;
        r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * id;
        r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * id;
        r.m[0][3] = r.m[1][3] = r.m[2][3] = 0.0f;
        for (int j = 0; j < 3; ++j) {
            // The inverse must undo the translation after the inverted 3x3 part is applied, so it
            // is the negated old translation times that part. A scale of 2 with translation
            // (4,0,0) inverts to a scale of 0.5 with translation (-2,0,0).
            r.m[3][j] = -(m[3][0] * r.m[0][j] + m[3][1] * r.m[1][j] + m[3][2] * r.m[2][j]);
        }
        r.m[3][3] = 1.0f;
        *this = r;
        return true;
    }

    // Full 4x4 inverse; a singular matrix is left unchanged (false).
    bool invert() {
        float inv[16], a[16];
        // Flat copy in which a[4 * row + col] is m[row][col], so a[12] to a[14] are the
        // translation.
        memcpy(a, m, sizeof(a));
        // Each inv entry is a signed 3x3 determinant, already in transposed position, so inv only
        // needs dividing by the full determinant.
        inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
        inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
        inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
        inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
        inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
        inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
        inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
        inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
        inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
        inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
        inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
        inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
        inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
        inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
        inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
        inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
        // Expansion along the first row; its cofactors sit in inv[0], inv[4], inv[8] and inv[12]
        // because of the transposed layout.
        float d = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
        if (d == 0.0f || !std::isfinite(d)) return false;
        d = 1.0f / d;
        // First write to m, which is why the early return above leaves the matrix intact.
        for (int i = 0; i < 16; ++i) (&m[0][0])[i] = inv[i] * d;
        return true;
    }

    // Turn the axes so that -z points from the position toward 'to' (a
    // camera's view direction); the position is kept.
    void lookat(const vector3& to, const vector3& up) {
        vector3 pos = pos_component();
        // Points away from the target, so that -z faces it. From (0,0,5) toward the origin with up
        // (0,1,0), z is (0,0,1), x is (1,0,0) and y is (0,1,0).
        vector3 z = pos - to;
        // With the target at the position there is no direction to take, and the axes stay as they
        // were.
        if (z.len() == 0.0f) return;
        z.norm();
        vector3 x = up.cross(z);
        // An up vector parallel to the view direction gives no side axis, so the world x axis
        // stands in for it.
        if (x.len() == 0.0f) x = vector3(1.0f, 0.0f, 0.0f).cross(z);
        x.norm();
        // Needs no normalising, being the cross product of two perpendicular unit vectors. All
        // three axes are replaced, so any earlier scale in them is lost.
        vector3 y = z.cross(x);
        set_x_component(x);
        set_y_component(y);
        set_z_component(z);
    }

    // p * M with translation (w = 1).
    vector3 transform_coord(const vector3& p) const {
        float x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
        float y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
        float z = p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2];
        float w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
        // Projection matrices produce w other than 1: (4,2,6) with w = 2 becomes (2,1,3). At w = 0
        // the coordinates are returned undivided, and affine matrices skip the division.
        if (w != 0.0f && w != 1.0f) return vector3(x / w, y / w, z / w);
        return vector3(x, y, z);
    }
    // v * M without translation (directions).
    vector3 transform_normal(const vector3& v) const {
        // The result is not renormalised, so a scale of 2 doubles its length.
        return vector3(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                       v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
    }
    vector4 transform(const vector4& v) const {
        return vector4(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + v.w * m[3][0],
                       v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + v.w * m[3][1],
                       v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + v.w * m[3][2],
                       v.x * m[0][3] + v.y * m[1][3] + v.z * m[2][3] + v.w * m[3][3]);
    }
};

// Row-vector transform: v * m.
inline vector3 operator*(const matrix44& m, const vector3& v) { return m.transform_coord(v); }
// Keeps w and does no divide, unlike the vector3 form. Although the matrix is written on the left,
// (a * b) * v equals b * (a * v).
inline vector4 operator*(const matrix44& m, const vector4& v) { return m.transform(v); }

#endif
