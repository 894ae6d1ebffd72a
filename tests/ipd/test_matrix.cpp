/*
 * Checks the affine matrix functions and the point, rectangle and quad helpers built on them
 * against values worked out by hand. A point (x, y) maps to (a·x + c·y + e, b·x + d·y + f), and
 * the expected numbers rest on that convention. Each test builds its own inputs, so the tests can
 * run in any order; the library's error state is the one thing that outlives a call, and the
 * inverse test clears it before each case. Many calls are repeated with the output on top of an
 * input, since callers may transform in place.
 */
#include "ipmatrix.h"

#include "global/core/diag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

IPMatrix M(float a, float b, float c, float d, float e, float f)
{
    return IPMatrix {a, b, c, d, e, f};
}

// A tolerance of 0 asks for exact values, which suits inputs whose results have no rounding, such
// as small integers and halves.
void expectMatrix(const IPMatrix& m, const IPMatrix& want, float tol = 1e-5f)
{
    EXPECT_NEAR(m.a, want.a, tol);
    EXPECT_NEAR(m.b, want.b, tol);
    EXPECT_NEAR(m.c, want.c, tol);
    EXPECT_NEAR(m.d, want.d, tol);
    EXPECT_NEAR(m.e, want.e, tol);
    EXPECT_NEAR(m.f, want.f, tol);
}

// Compares with == and no tolerance, so 0 and -0 count as equal and a NaN would match nothing.
bool sameBits(const IPMatrix& x, const IPMatrix& y)
{
    return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.e == y.e && x.f == y.f;
}

void expectPoint(const OLKPoint& p, float x, float y, float tol = 1e-4f)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}

OLKQuad quadBox(float left, float bottom, float right, float top)
{
    return OLKQuad {{left, bottom}, {left, top}, {right, top}, {right, bottom}};
}

} // namespace

TEST(Matrix, MultiplyAppliesTheFirstMatrixFirstAndAllowsAliasing)
{
    // Moving first and scaling second also scales the move: 10·2 = 20 and 20·3 = 60. In the other
    // order the translation would stay at 10, 20.
    IPMatrix translate = M(1, 0, 0, 1, 10, 20), scale = M(2, 0, 0, 3, 0, 0);
    IPMatrix out;
    ipMatrixMultiply(&out, &translate, &scale);
    expectMatrix(out, M(2, 0, 0, 3, 20, 60), 0);

    IPMatrix m1 = M(1, 2, 3, 4, 5, 6), m2 = M(-1, 0.5f, 2, 1, 7, -3);
    // One copy per operand, so that the output can overwrite the left input, the right input and,
    // with the square below, both at once. A product that stored entries before it had read all
    // its inputs would differ from the separate result.
    IPMatrix separate, intoFirst = m1, intoSecond = m2;
    ipMatrixMultiply(&separate, &m1, &m2);
    ipMatrixMultiply(&intoFirst, &intoFirst, &m2);
    ipMatrixMultiply(&intoSecond, &m1, &intoSecond);
    EXPECT_TRUE(sameBits(intoFirst, separate));
    EXPECT_TRUE(sameBits(intoSecond, separate));
    IPMatrix square = m1;
    ipMatrixMultiply(&square, &square, &square);
    IPMatrix want;
    ipMatrixMultiply(&want, &m1, &m1);
    EXPECT_TRUE(sameBits(square, want));
}

TEST(Matrix, Inverse)
{
    // The determinant decides: 1e-6 is still inverted and 1e-8 is refused, so the cutoff lies
    // between them. The all-zero case has a translation, which does not make it invertible.
    struct Case {
        const char* name;
        IPMatrix m;
        int result;
    } cases[] = {
        {"scale and translate", M(2, 0, 0, 4, 10, 20), 0},
        {"general", M(1, 2, 3, 4, 5, 6), 0},
        {"determinant 1e-6", M(0.001f, 0, 0, 0.001f, 0, 0), 0},
        {"singular", M(1, 2, 2, 4, 0, 0), 19},
        {"determinant 1e-8", M(0.0001f, 0, 0, 0.0001f, 0, 0), 19},
        {"all zero", M(0, 0, 0, 0, 3, 4), 19},
    };
    for (const Case& c : cases) {
        // Without this, the error left by one singular case could satisfy the check of the next.
        olkClearError();
        // The nines are a marker: after a refusal they must still be there, which shows that a
        // failed call leaves its output alone.
        IPMatrix inverse = M(9, 9, 9, 9, 9, 9);
        EXPECT_EQ(calcInverseMatrix(&inverse, &c.m), c.result) << c.name;
        if (c.result) {
            EXPECT_EQ(olkGetError(), 19) << c.name;
            EXPECT_STREQ(olkGetErrorMessage(), "non-invertible matrix") << c.name;
            EXPECT_TRUE(sameBits(inverse, M(9, 9, 9, 9, 9, 9))) << c.name << ": output touched";
            continue;
        }
        IPMatrix product, identity;
        // The product is tested in both orders, within the tolerance of the identity test, because
        // the general case may round.
        ipMatrixMultiply(&product, &c.m, &inverse);
        ipMatrixSetIdentity(&identity);
        EXPECT_TRUE(ipMatrixIsIdentity(&product)) << c.name;
        ipMatrixMultiply(&product, &inverse, &c.m);
        EXPECT_TRUE(ipMatrixIsIdentity(&product)) << c.name;
    }
    // By hand: 1/2 and 1/4 for the scales, then -10/2 = -5 and -20/4 = -5 for the translation. All
    // are exact in binary, hence the tolerance of 0.
    IPMatrix m = M(2, 0, 0, 4, 10, 20);
    ASSERT_EQ(calcInverseMatrix(&m, &m), 0); // in place
    expectMatrix(m, M(0.5f, 0, 0, 0.25f, -5, -5), 0);
}

TEST(Matrix, IdentityAndQuarterTurns)
{
    IPMatrix m;
    // Codes 1 to 3 are counter-clockwise quarter turns. Others give the identity and are not
    // wrapped: -1 would otherwise equal code 3.
    struct Case {
        int code;
        IPMatrix want;
    } cases[] = {
        {0, M(1, 0, 0, 1, 0, 0)},
        {1, M(0, 1, -1, 0, 0, 0)},
        {2, M(-1, 0, 0, -1, 0, 0)},
        {3, M(0, -1, 1, 0, 0, 0)},
        {4, M(1, 0, 0, 1, 0, 0)},
        {-1, M(1, 0, 0, 1, 0, 0)},
    };
    for (const Case& c : cases) {
        ipMatrixFromQuarterTurns(&m, c.code);
        EXPECT_TRUE(sameBits(m, c.want)) << c.code;
    }
    // The identity test forgives 0.0004 in each of the six entries but not 0.0006 in a scale or
    // 0.001 in the translation.
    struct IdCase {
        IPMatrix m;
        int identity;
    } idCases[] = {
        {M(1, 0, 0, 1, 0, 0), 1},
        {M(1.0004f, 0.0004f, -0.0004f, 0.9996f, 0.0004f, -0.0004f), 1},
        {M(1.0006f, 0, 0, 1, 0, 0), 0},
        {M(1, 0, 0, 1, 0, 0.001f), 0},
        {M(0, 1, -1, 0, 0, 0), 0},
    };
    for (const IdCase& c : idCases)
        EXPECT_EQ(ipMatrixIsIdentity(&c.m), c.identity) << c.m.a << " " << c.m.f;
}

TEST(Matrix, RotationAndSkewAboutACentre)
{
    OLKPoint centre = {10, 5};
    IPMatrix r;
    ipMatrixMakeRotation(&r, M_PI / 2, &centre);
    OLKPoint p;
    ipPointTransform(&p, &r, &centre);
    expectPoint(p, 10, 5);
    OLKPoint east = {11, 5};
    ipPointTransform(&p, &r, &east);
    expectPoint(p, 10, 6); // counter-clockwise
    EXPECT_NEAR(ipMatrixGetAngle(&r), M_PI / 2, 1e-6);

    IPMatrix s;
    ipMatrixMakeSkew(&s, M_PI / 4, &centre);
    OLKPoint up = {10, 7};
    ipPointTransform(&p, &s, &up);
    expectPoint(p, 12, 7); // x moves by tan(angle) * height above the centre
    // This point is level with the centre, so its height above it is 0 and the skew does not move
    // it.
    ipPointTransform(&p, &s, &east);
    expectPoint(p, 11, 5);
}

TEST(Matrix, ScaleSkewAndDistortion)
{
    float sx, sy;
    IPMatrix scale = M(2, 0, 0, 3, 7, 8);
    ipMatrixGetScale(&scale, &sx, &sy);
    EXPECT_FLOAT_EQ(sx, 2);
    EXPECT_FLOAT_EQ(sy, 3);
    // Plain scales are lengths, so a quarter turn gives 1 and 1. The signed ones give 1 and -1 for
    // the same matrix, although its determinant is +1: a negative signed scale alone does not mean
    // a mirror image.
    IPMatrix quarter = M(0, 1, -1, 0, 0, 0);
    ipMatrixGetScale(&quarter, &sx, &sy);
    EXPECT_FLOAT_EQ(sx, 1);
    EXPECT_FLOAT_EQ(sy, 1);
    ipMatrixGetSignedScale(&quarter, &sx, &sy);
    EXPECT_FLOAT_EQ(sx, 1);
    EXPECT_FLOAT_EQ(sy, -1);
    IPMatrix flipped = M(-2, 0, 0, 3, 0, 0);
    ipMatrixGetSignedScale(&flipped, &sx, &sy);
    EXPECT_FLOAT_EQ(sx, -2);
    EXPECT_FLOAT_EQ(sy, 3);

    // Skew is the angle whose tangent is the shear: 1 gives 45 degrees, 1.5 about 56.3. Only the
    // latter counts as distorted, so the limit lies between the two, and uneven scaling without
    // shear does not count.
    struct Case {
        const char* name;
        IPMatrix m;
        double skew;
        int distorted;
    } cases[] = {
        {"shear 1", M(1, 0, 1, 1, 0, 0), M_PI / 4, 0},
        {"pure rotation", M(0, 1, -1, 0, 5, 5), 0, 0},
        {"scale only", M(2, 0, 0, 3, 0, 0), 0, 0},
        {"uneven scale, no shear", M(2, 0, 0, 3.5f, 0, 0), 0, 0},
        {"shear 1.5", M(1, 0, 1.5f, 1, 0, 0), std::atan(1.5), 1},
        {"shear 0.5", M(1, 0, 0.5f, 1, 0, 0), std::atan(0.5), 0},
        {"identity", M(1, 0, 0, 1, 0, 0), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ipMatrixGetSkew(&c.m), c.skew, 1e-6) << c.name;
        EXPECT_EQ(ipMatrixIsDistorted(&c.m), c.distorted) << c.name;
    }
    // A turned shear keeps its skew once the rotation is taken out.
    IPMatrix shear = M(1, 0, 1, 1, 0, 0), turned;
    OLKPoint origin = {0, 0};
    IPMatrix rotation;
    ipMatrixMakeRotation(&rotation, 0.3, &origin);
    // The shear must be the left operand, to act first. Swapped, it would act on turned axes and
    // the angle would no longer be 45 degrees.
    ipMatrixMultiply(&turned, &shear, &rotation);
    EXPECT_NEAR(ipMatrixGetSkew(&turned), M_PI / 4, 1e-5);
}

TEST(Matrix, TransformsOfPointsRectsAndQuads)
{
    IPMatrix flip = M(1, 0, 0, -1, 0, 0);
    // The initialiser starts with top and ends with right, so this box is 20 wide and 10 high.
    OLKRect r = {10, 0, 0, 20}, out;
    ipRectTransform(&out, &flip, &r);
    EXPECT_EQ(out.top, -10); // not normalised
    EXPECT_EQ(out.bottom, 0);
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(out.right, 20);
    IPMatrix shift = M(1, 0, 0, 1, 5, -5);
    ipRectTransform(&r, &shift, &r); // in place
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 25);

    float x, y;
    IPMatrix m = M(1, 2, 3, 4, 5, 6);
    ipMatrixTransformXY(&m, 1, 1, &x, &y);
    EXPECT_EQ(x, 9);
    EXPECT_EQ(y, 12);

    OLKQuad q = quadBox(0, 0, 2, 1), t;
    ipQuadTransform(&t, &m, &q);
    // The upper right corner is (2, 1), so it lands on (10, 14).
    EXPECT_EQ(t.ur.x, 1 * 2 + 3 * 1 + 5);
    EXPECT_EQ(t.ur.y, 2 * 2 + 4 * 1 + 6);
    ipQuadTransform(&q, &m, &q);
    EXPECT_TRUE(ipQuadEqual(&q, &t));

    OLKRect bbox;
    // The lower left and upper right corners both have x 0 here, so a box taken from those two
    // alone would have no width; all four corners must count.
    OLKQuad diamond = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};
    ipQuadGetBBox(&bbox, &diamond);
    EXPECT_EQ(bbox.top, 1);
    EXPECT_EQ(bbox.left, -1);
    EXPECT_EQ(bbox.bottom, -1);
    EXPECT_EQ(bbox.right, 1);

    OLKQuad nearly = diamond;
    nearly.ur.x += 0.0004f;
    EXPECT_TRUE(ipQuadEqual(&diamond, &nearly));
    // The nudges add up: 0.0004 is within the tolerance, 0.0008 is not.
    nearly.ur.x += 0.0004f;
    EXPECT_FALSE(ipQuadEqual(&diamond, &nearly));

    OLKRect zero = {0, 0, 0, 0}, tiny = {0, 0, 1e-9f, 0};
    EXPECT_TRUE(ipRectIsZero(&zero));
    EXPECT_FALSE(ipRectIsZero(&tiny)); // exact, unlike the other tests

    ipQuadScale(&diamond, 2, 3);
    EXPECT_EQ(diamond.ur.y, 3);
    EXPECT_EQ(diamond.lr.x, 2);
    // Nothing is checked afterwards; a null quad just has to be accepted without a crash.
    ipQuadScale(nullptr, 2, 3);
}

TEST(Matrix, RotatingQuadsByQuarterTurns)
{
    OLKQuad q = quadBox(0, 0, 20, 10);
    OLKQuad same = q;
    ipQuadRotateAbout(&same, 0.0004, 10, 5);
    EXPECT_EQ(memcmp(&same, &q, sizeof q), 0); // too small an angle: untouched

    OLKPoint p = {1, 0};
    ipPointRotateAbout(&p, 0, 0, 90);
    expectPoint(p, 0, 1);

    // About the centre (10, 5) of a 20 x 10 box.
    struct Case {
        // Corners keep their names as they turn. At 90 degrees the lower left corner, offset (-10,
        // -5) from the centre, goes to offset (5, -10), which is (15, -5).
        double degrees;
        OLKQuad want;
    } cases[] = {
        {90, {{15, -5}, {5, -5}, {5, 15}, {15, 15}}},
        {180, {{20, 10}, {20, 0}, {0, 0}, {0, 10}}},
        {270, {{5, 15}, {15, 15}, {15, -5}, {5, -5}}},
        {-90, {{5, 15}, {15, 15}, {15, -5}, {5, -5}}},
    };
    for (const Case& c : cases) {
        OLKQuad t = q;
        ipQuadRotateAbout(&t, c.degrees, 10, 5);
        EXPECT_TRUE(ipQuadEqual(&t, &c.want)) << c.degrees;
        // The angle is expected in the half-turn range either side of 0: 270 reads as -90, while
        // 180 stays 180.
        EXPECT_NEAR(quadGetAngle(&t), std::remainder(c.degrees, 360.0), 1e-3) << c.degrees;
    }
    OLKQuad fourTimes = q;
    for (int i = 0; i < 4; ++i)
        ipQuadRotateAbout(&fourTimes, 90, 10, 5);
    // Compared with a tolerance, since four turns may each add rounding.
    EXPECT_TRUE(ipQuadEqual(&fourTimes, &q));

    OLKRect r = {10, 0, 0, 20};
    ipRectRotateAbout(&r, 0, 0, 180); // two corners mapped, not normalised
    EXPECT_NEAR(r.top, -10, 1e-4);
    EXPECT_NEAR(r.right, -20, 1e-4);
    EXPECT_NEAR(r.left, 0, 1e-4);

    OLKPoint a = {1, 0}, b = {2, 0}, centre = {0, 0};
    ipSegmentRotateAbout(&a, &b, 0, 0, 180);
    expectPoint(a, -1, 0);
    expectPoint(b, -2, 0);
    // Carries on from the turned a at (-1, 0), not from its starting value.
    ipPointRotateAboutPoint(&a, &centre, 90);
    expectPoint(a, 0, -1);
}

TEST(Matrix, TurningAgreesWithTheGeometryModule)
{
    // quadFromLine turns in the utility layer; the same steps through the
    // matrix functions must give the very same floats.
    OLKPoint start = {12.5f, -3}, end = {40, 27.25f};
    float width = 3;
    OLKQuad viaQuad;
    quadFromLine(&viaQuad, &start, &end, width);

    double degrees = pointAngleDegreesTo(&start, &end);
    // The end point is swung back level with the start, so that the box can be built upright and
    // then turned as a whole.
    OLKPoint e = end;
    ipPointRotateAbout(&e, start.x, start.y, -degrees);
    // Half the width, 1.5, is added on both sides and also beyond both ends, which makes the quad
    // longer than the line by its width.
    float half = width / 2;
    OLKQuad viaMatrix = {{start.x - half, start.y - half}, {start.x - half, start.y + half},
        {e.x + half, start.y + half}, {e.x + half, start.y - half}};
    ipQuadRotateAbout(&viaMatrix, degrees, start.x, start.y);
    // A comparison of bytes: reordering the arithmetic on either side can change the last bit of a
    // float and fail here.
    EXPECT_EQ(memcmp(&viaQuad, &viaMatrix, sizeof viaQuad), 0);
}

TEST(Matrix, HorizontalCrossingsAndChords)
{
    OLKPoint out, a = {0, 0}, b = {10, 10};
    EXPECT_TRUE(ipSegmentCrossesHorizontal(&out, &a, &b, 5));
    expectPoint(out, 5, 5);
    EXPECT_TRUE(ipSegmentCrossesHorizontal(&out, &a, &b, 10)); // at an end point
    expectPoint(out, 10, 10);
    EXPECT_FALSE(ipSegmentCrossesHorizontal(&out, &a, &b, 11));
    EXPECT_FALSE(ipSegmentCrossesHorizontal(&out, &a, &b, -1));

    OLKQuad square = quadBox(0, 0, 10, 10);
    OLKPoint centre = {5, 5}, p, q;
    ASSERT_TRUE(ipQuadChordAtPoint(&p, &q, &square, &centre, 0));
    expectPoint(p, 0, 5); // the left edge comes first
    expectPoint(q, 10, 5);
    // The order of p and q does not follow the angle: at 90 degrees the top point comes before the
    // bottom one.
    ASSERT_TRUE(ipQuadChordAtPoint(&p, &q, &square, &centre, 90));
    expectPoint(p, 5, 10);
    expectPoint(q, 5, 0);
    OLKPoint corner = {0, 0};
    // This line meets the outline only at corners, each shared by two edges. The two points
    // returned must be the opposite corners, 14.14 apart, and not one corner found twice.
    ASSERT_TRUE(ipQuadChordAtPoint(&p, &q, &square, &corner, 45)); // the diagonal
    EXPECT_NEAR(pointDistance(&p, &q), 10 * std::sqrt(2.0), 1e-3);
    // The horizontal through y 20 passes above the square, so there is no chord.
    OLKPoint outside = {5, 20};
    EXPECT_FALSE(ipQuadChordAtPoint(&p, &q, &square, &outside, 0));
}
