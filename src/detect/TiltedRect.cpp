/*
 * Geometry of a rectangle turned about its centre, held as centre, size and angle with y pointing
 * down. Corners and Bounds are worked out from the two axis vectors on each call. MinimumAround
 * reduces a set of points to its convex hull, tries the direction of each hull edge and passes the
 * best rectangle so far through Normalized, which brings the angle into range.
 */
#include "detect/TiltedRect.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Twice the signed area of the triangle o, a, b: zero when the three lie on one line. (0,0),
// (1,0), (0,1) give +1, and swapping the last two gives -1.
double cross(const QPointF& o, const QPointF& a, const QPointF& b)
{
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

// Andrew's monotone chain; collinear points are dropped.
std::vector<QPointF> convexHull(std::vector<QPointF> p)
{
    std::sort(p.begin(), p.end(), [](const QPointF& a, const QPointF& b) {
        return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
    });
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (p.size() < 3)
        return p;
    std::vector<QPointF> hull(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p[i]) <= 0)
            --k;
        hull[k++] = p[i];
    }
    // The second chain runs back from the last point. The limit t keeps it from popping points of
    // the first chain. It ends on the starting point again, and the resize drops that repeat.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], p[i - 1]) <= 0)
            --k;
        hull[k++] = p[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

} // namespace

QPointF TiltedRect::AxisU() const
{
    const double a = angle * kPi / 180.0;
    return QPointF(std::cos(a), std::sin(a));
}

QPointF TiltedRect::AxisV() const
{
    const double a = angle * kPi / 180.0;
    return QPointF(-std::sin(a), std::cos(a));
}

std::array<QPointF, 4> TiltedRect::Corners() const
{
    const QPointF u = AxisU() * (size.width() / 2);
    const QPointF v = AxisV() * (size.height() / 2);
    return { centre - u - v, centre + u - v, centre + u + v, centre - u + v };
}

QRectF TiltedRect::Bounds() const
{
    const auto c = Corners();
    double l = c[0].x(), r = l, t = c[0].y(), b = t;
    for (const QPointF& p : c) {
        l = std::min(l, p.x());
        r = std::max(r, p.x());
        t = std::min(t, p.y());
        b = std::max(b, p.y());
    }
    return QRectF(QPointF(l, t), QPointF(r, b));
}

TiltedRect TiltedRect::Normalized(QPointF centre, QSizeF size, double angle)
{
    angle = std::remainder(angle, 180.0); // (-90, 90]; a half turn is the same rectangle
    // 100 degrees arrives here as -80 and leaves as 10 with width and height exchanged. Exactly
    // -45 becomes 45, while 45 stays.
    if (angle > 45) {
        angle -= 90;
        size.transpose();
    } else if (angle <= -45) {
        angle += 90;
        size.transpose();
    }
    return TiltedRect { centre, size, angle };
}

TiltedRect TiltedRect::MinimumAround(std::vector<QPointF> points)
{
    const std::vector<QPointF> hull = convexHull(std::move(points));
    // Points that all lie on one line end here too, since the hull keeps just their two ends.
    if (hull.size() < 3)
        return {};
    double bestArea = std::numeric_limits<double>::max();
    TiltedRect best;
    for (size_t i = 0; i < hull.size(); ++i) {
        const QPointF e = hull[(i + 1) % hull.size()] - hull[i];
        const double len = std::hypot(e.x(), e.y());
        if (len <= 0)
            continue;
        const QPointF u = e / len;
        const QPointF v(-u.y(), u.x());
        double minU = std::numeric_limits<double>::max(), maxU = -minU, minV = minU, maxV = -minU;
        for (const QPointF& p : hull) {
            const double pu = p.x() * u.x() + p.y() * u.y();
            const double pv = p.x() * v.x() + p.y() * v.y();
            minU = std::min(minU, pu);
            maxU = std::max(maxU, pu);
            minV = std::min(minV, pv);
            maxV = std::max(maxV, pv);
        }
        const double area = (maxU - minU) * (maxV - minV);
        if (area < bestArea) {
            bestArea = area;
            // The middle is found in edge coordinates, so it has to be turned back into x and y
            // before it can serve as the centre.
            const double cu = (minU + maxU) / 2, cv = (minV + maxV) / 2;
            best = Normalized(u * cu + v * cv, QSizeF(maxU - minU, maxV - minV),
                std::atan2(u.y(), u.x()) * 180.0 / kPi);
        }
    }
    return best;
}
