/*
 * Works out which cells of a ground grid a view pyramid covers, row by row, and the cell box
 * around it. GrCullFrustumToGrid takes the extent of the five points, then offers each of the
 * eight pyramid edges to GrCullAddOutlineLine, which keeps those on the outline as half-planes in
 * a local array. Each row starts from the full x extent and is cut down by those lines. Rounding
 * goes outward, so a partly covered cell counts.
 */
#include "Engine/Gr/GrCull.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

namespace {

// The planes are the two faces that meet in the edge, the points its two ends; the last two pairs
// name the remaining points of the first and the second face. A triangular side has one such
// point, so it stands twice, as in {4, 4}; the base has two.
struct Edge {
    uint8_t planes[2];
    uint8_t points[2];
    uint8_t firstPlanePoints[2];
    uint8_t secondPlanePoints[2];
};
constexpr Edge kEdges[GR_CULL_EDGES] = {
    {{0, 1}, {0, 1}, {4, 4}, {2, 2}}, {{1, 2}, {0, 2}, {1, 1}, {3, 3}},
    {{2, 3}, {0, 3}, {2, 2}, {4, 4}}, {{3, 0}, {0, 4}, {3, 3}, {1, 1}},
    {{0, 4}, {1, 4}, {0, 0}, {3, 2}}, {{1, 4}, {2, 1}, {0, 0}, {4, 4}},
    {{2, 4}, {3, 2}, {0, 0}, {1, 4}}, {{3, 4}, {4, 3}, {0, 0}, {2, 1}},
};

// How far the two ends of a row span may cross before the span counts as empty.
constexpr float SPAN_TOLERANCE = 0.1f;

float DistSq(const Vec3& a, const Vec3& b) {
    Vec3 d;
    MathSub3(&d, a, b);
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// A vertical face projects to a segment: only its longest span is outline.
bool LongestOfFace(const Vec3& p, const Vec3& q, const Vec3& r1, const Vec3& r2) {
    // Squared lengths order like lengths, so no root is needed. A tie keeps the edge.
    float d = DistSq(p, q);
    return !(DistSq(p, r1) > d || DistSq(q, r1) > d || DistSq(p, r2) > d || DistSq(q, r2) > d);
}

}  // namespace

void GrCullAddOutlineLine(uint32_t* lineCount, Vec3* lines, const float planes[5][4],
                          const Vec3 points[5], uint32_t edge) {
    const Edge&  row = kEdges[edge];
    const float* A   = planes[row.planes[0]];
    const float* B   = planes[row.planes[1]];
    const Vec3&  P   = points[row.points[0]];
    const Vec3&  Q   = points[row.points[1]];
    // An edge seen end-on projects to a single point and gives no direction for a line.
    if (P.x == Q.x && P.y == Q.y)
        return;
    // When both faces look up, or both look down, the projection continues across the edge, so the
    // edge is interior.
    if ((A[2] > 0 && B[2] > 0) || (A[2] < 0 && B[2] < 0))
        return;
    if (A[2] == 0 &&
        !LongestOfFace(P, Q, points[row.firstPlanePoints[0]], points[row.firstPlanePoints[1]]))
        return;
    if (B[2] == 0 &&
        !LongestOfFace(P, Q, points[row.secondPlanePoints[0]], points[row.secondPlanePoints[1]]))
        return;
    // (a, b) is the edge turned by a quarter and scaled to about length one: P (0, 0) and Q (3, 4)
    // give (-4, 3), a squared length of 25 and so (-0.8, 0.6).
    float a = P.y - Q.y, b = Q.x - P.x;
    float inv = a * a + b * b;
    MathFastRecipSqrt(&inv);
    a *= inv;
    b *= inv;
    float c = -(a * P.x + b * P.y);
    if (a == 0)
        return;  // parallel to the rows: the extent of the points bounds them
    // Point the normal to the side the planes' normals point to (outwards).
    float sx = A[0] + B[0], sy = A[1] + B[1];
    float dx = Q.x - P.x, dy = Q.y - P.y;
    // Differing signs mean that the line's normal and the summed plane normals lie on opposite
    // sides of the edge. For the edge (3, 4) with normal (-0.8, 0.6), nCross is -5; a sum of (1,
    // 0) gives sCross 4, so the line flips to (0.8, -0.6), and c must flip with it.
    float sCross = sx * dy - sy * dx, nCross = a * dy - b * dx;
    if ((sCross < 0) != (nCross < 0)) {
        a = -a;
        b = -b;
        c = -c;
    }
    for (uint32_t i = 0; i < *lineCount; ++i)
        if (lines[i].x == a && lines[i].y == b && lines[i].z == c)
            return;
    if (*lineCount >= GR_CULL_MAX_LINE_COUNT) {
        // A degenerate frustum can give more outline edges than a pentagon has;
        // the rows are still bounded by the lines kept and the points' extent.
        LogMsg(LOG_DEBUG, "GrCullAddOutlineLine: outline line beyond %u dropped\n",
               GR_CULL_MAX_LINE_COUNT);
        return;
    }
    lines[(*lineCount)++] = {a, b, c};
}

void GrCullFrustumToGrid(const GrCullFrustum& frustum, const float gridStep[2],
                         const GrIntRange* horzLineRange, GrIntRange* horzLineData,
                         int32_t overallBounds[4]) {
    ASSERTMSG(gridStep[0] > 0, "gridStep.x > 0");
    ASSERTMSG(gridStep[1] > 0, "gridStep.y > 0");
    // The range is read even when no rows are wanted, so the pointer must be valid; it then has to
    // name an empty range.
    ASSERTMSG(horzLineData || (horzLineRange->min == horzLineRange->max),
              "horzLineData || (horzLineRange.min == horzLineRange.max)");
    ASSERTMSG(horzLineData || overallBounds, "horzLineData || overallBounds");

    const Vec3* pts = frustum.points;
    float       minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
    for (int i = 1; i < 5; ++i) {
        minX = pts[i].x < minX ? pts[i].x : minX;
        maxX = pts[i].x > maxX ? pts[i].x : maxX;
        minY = pts[i].y < minY ? pts[i].y : minY;
        maxY = pts[i].y > maxY ? pts[i].y : maxY;
    }
    const float   rx = 1.0f / gridStep[0], ry = 1.0f / gridStep[1];
    // With a step of 2, an extent of 3 to 5 gives floor(1.5) = 1 and ceil(2.5) = 3, that is cells
    // 1 and 2.
    const int32_t x0 = MathFloor(minX * rx), y0 = MathFloor(minY * ry);
    const int32_t x1 = MathCeil(maxX * rx), y1 = MathCeil(maxY * ry);

    if (horzLineData) {
        Vec3     lines[GR_CULL_MAX_LINE_COUNT];
        uint32_t lineCount = 0;
        for (uint32_t e = 0; e < GR_CULL_EDGES; ++e)
            GrCullAddOutlineLine(&lineCount, lines, frustum.planes, pts, e);

        const int32_t first = horzLineRange->min, last = horzLineRange->max;
        auto          row   = [&](int32_t j) -> GrIntRange& { return horzLineData[j - first]; };
        int32_t       j     = first;
        // Rows are written only inside the range, also when the frustum starts below it.
        for (; j < (last < y0 ? last : y0); ++j)
            row(j) = {0, 0};
        float yl = float(j) * gridStep[1];
        for (; j < (last < y1 ? last : y1); ++j) {
            float yh = yl + gridStep[1];
            // The extent of the points bounds the row wherever no stored line does.
            float lo = minX, hi = maxX;
            for (uint32_t i = 0; i < lineCount; ++i) {
                const Vec3& l = lines[i];
                ASSERTMSG(l.x != 0, "curr->x");
                // Takes the edge of the row where the half-plane reaches furthest in x, so no
                // touched cell is lost. For the line (0.6, 0.8, -4) and a row from 0 to 1, y = 0
                // gives x up to 6.67, while y = 1 would stop at 5.33.
                float y = l.y > 0 ? yl : yh;
                float x = (-l.y * y - l.z) / l.x;
                if (l.x < 0)
                    lo = x > lo ? x : lo;
                else
                    hi = x < hi ? x : hi;
            }
            // The tolerance is in world units, not cells. The negated test also sends a NaN span
            // to the empty branch.
            if (!(hi + SPAN_TOLERANCE >= lo)) {
                LogMsg(LOG_DEBUG, "GrCullFrustumToGrid: row %d span %f..%f crosses; row left empty\n",
                       j, double(lo), double(hi));
                row(j) = {0, 0};
            } else {
                row(j) = {MathFloor(lo * rx), MathCeil(hi * rx)};
            }
            yl = yh;
        }
        for (; j < last; ++j)
            row(j) = {0, 0};
    }
    if (overallBounds) {
        // This box covers the whole projection and is not clipped to the requested rows.
        overallBounds[0] = x0;
        overallBounds[1] = y0;
        overallBounds[2] = x1;
        overallBounds[3] = y1;
    }
}
