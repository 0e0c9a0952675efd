#include "detect/PhotoFinder.h"

#include <QCoreApplication>

#include "detect/BackgroundModel.h"
#include "detect/BlobLabels.h"
#include "detect/EdgeProfile.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// A photo fills its rectangle; a region that fills less is several photos
// run together, or something else.
constexpr double kMinFill = 0.85;
// A region covering nearly all of the picture has no background around it.
constexpr double kMaxCover = 0.9;
// Tilts below this are the fit's own noise: the photo is straight.
constexpr double kStraight = 0.05;
// Sides whose turns differ by more than this (radians, about 0.2 degrees)
// disagree.
constexpr double kDisagree = 0.0035;

double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

// The four sides of a turned rectangle: outward normal, direction along the
// side, the side's half length and its distance from the centre. The sign
// turns the direction into the normal's sense of rotation.
struct Side {
    QPointF normal;
    QPointF along;
    double halfLength;
    double offset;
    double sense;
};

std::array<Side, 4> sidesOf(const TiltedRect& r)
{
    const QPointF u = r.AxisU(), v = r.AxisV();
    const double a = r.size.width() / 2, b = r.size.height() / 2;
    return { Side { -v, u, a, b, -1 }, Side { u, v, b, a, -1 }, Side { v, u, a, b, 1 },
        Side { -u, v, b, a, 1 } };
}

// Puts each side of rect on the line fitted to its edge; sides without a
// fit stay where they are.
TiltedRect fitted(const TiltedRect& rect, const std::array<EdgeProfile::Line, 4>& lines)
{
    const auto sides = sidesOf(rect);
    // Each fitted side tells the turn; a side that disagrees with the others
    // (a pale stretch of the photo pulled some of its points in) is left out.
    double turns[4];
    for (size_t e = 0; e < 4; ++e)
        turns[e] = lines[e].valid ? std::atan(sides[e].sense * lines[e].slope) : 0;
    auto meanTurn = [&](int skip) {
        double turn = 0, weight = 0;
        for (size_t e = 0; e < 4; ++e) {
            if (!lines[e].valid || int(e) == skip)
                continue;
            turn += lines[e].inliers * turns[e];
            weight += lines[e].inliers;
        }
        return weight > 0 ? turn / weight : 0;
    };
    int odd = -1;
    double oddness = kDisagree;
    for (int e = 0; e < 4; ++e) {
        if (lines[size_t(e)].valid && std::abs(turns[e] - meanTurn(e)) > oddness) {
            oddness = std::abs(turns[e] - meanTurn(e));
            odd = e;
        }
    }
    const double angle = rect.angle + meanTurn(odd) * 180.0 / kPi;
    const TiltedRect turned { rect.centre, rect.size, angle };
    const QPointF u = turned.AxisU(), v = turned.AxisV();
    const QPointF normals[4] = { -v, u, v, -u };
    double reach[4];
    for (size_t e = 0; e < 4; ++e) {
        const double shift = lines[e].valid ? lines[e].intercept : 0;
        reach[e] = dot(normals[e], sides[e].normal * (sides[e].offset + shift));
    }
    const QPointF centre = rect.centre + u * ((reach[1] - reach[3]) / 2) + v * ((reach[2] - reach[0]) / 2);
    return TiltedRect::Normalized(centre, QSizeF(reach[1] + reach[3], reach[0] + reach[2]), angle);
}

// One or more regions of the copy taken for one photo.
struct Part {
    std::vector<int> labels;
    Rect box; // on the copy
    TiltedRect rect; // picture pixels
};

// How a turned rectangle sits on the copy: the pixels inside it, those of
// the part's own regions, and the others that differ faintly from the
// background (a pale sky at a photo's edge, not plain background).
struct Cover {
    long long inside = 0;
    long long own = 0;
    long long faint = 0;
    // The share a photo fills: its regions and the faint pixels among them.
    double Filled() const { return inside ? double(own + faint) / double(inside) : 0; }
    // Of the rest, the share that is faint rather than plain.
    double FaintRest() const { return inside > own ? double(faint) / double(inside - own) : 1; }
};

Cover coverOf(const QImage& image, const BlobLabels& blobs, const Part& part, double sx, double sy,
    const BackgroundModel& background)
{
    // Faint: a quarter of the threshold, yet clear of the border's own noise.
    const double faint = std::max(background.Threshold() / 4.0, 3 * background.Noise() + 3);
    const TiltedRect& rect = part.rect;
    const QPointF u = rect.AxisU(), v = rect.AxisV();
    const double hw = rect.size.width() / 2, hh = rect.size.height() / 2;
    Cover c;
    for (int y = part.box.top; y < part.box.bottom; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = part.box.left; x < part.box.right; ++x) {
            const QPointF d = QPointF((x + 0.5) * sx, (y + 0.5) * sy) - rect.centre;
            if (std::abs(dot(d, u)) > hw || std::abs(dot(d, v)) > hh)
                continue;
            ++c.inside;
            const int label = blobs.LabelAt(x, y);
            if (label && std::find(part.labels.begin(), part.labels.end(), label) != part.labels.end())
                ++c.own;
            else if (background.Distance(line[x]) > faint)
                ++c.faint;
        }
    }
    return c;
}

TiltedRect rectOf(const BlobLabels& blobs, const std::vector<int>& labels, double sx, double sy)
{
    std::vector<QPointF> outline;
    for (int label : labels) {
        const std::vector<QPointF> points = blobs.OutlinePoints(blobs.Blobs()[size_t(label - 1)]);
        outline.insert(outline.end(), points.begin(), points.end());
    }
    for (QPointF& p : outline)
        p = QPointF(p.x() * sx, p.y() * sy);
    return TiltedRect::MinimumAround(std::move(outline));
}

bool near(const Rect& a, const Rect& b, int gap)
{
    return a.left - gap < b.right && b.left - gap < a.right && a.top - gap < b.bottom && b.top - gap < a.bottom;
}

// True when most of a's area lies inside b.
bool mostlyInside(const TiltedRect& a, const TiltedRect& b)
{
    const QPointF u = b.AxisU(), v = b.AxisV();
    const QPointF au = a.AxisU() * (a.size.width() / 2), av = a.AxisV() * (a.size.height() / 2);
    int inside = 0, total = 0;
    for (int i = -4; i <= 4; ++i)
        for (int j = -4; j <= 4; ++j) {
            const QPointF d = a.centre + au * (i / 4.5) + av * (j / 4.5) - b.centre;
            ++total;
            if (std::abs(dot(d, u)) <= b.size.width() / 2 && std::abs(dot(d, v)) <= b.size.height() / 2)
                ++inside;
        }
    return 2 * inside > total;
}

} // namespace

void PhotoFinder::Find(const DetectInput& in, DetectResult* result)
{
    const QImage& image = in.reduced;
    const BackgroundModel& background = in.background;
    BlobLabels blobs(background.ContentMask(image), image.width(), image.height());
    // Hairs and specks touching a photo would stretch its rectangle.
    blobs.Open();
    blobs.Close();
    blobs.FillHoles();
    blobs.Label();

    const double sx = in.ScaleX(), sy = in.ScaleY();
    const double minSide = in.MinSide();
    const double pictureArea = double(in.full.width()) * in.full.height();
    std::vector<Part> parts;
    for (const BlobLabels::Blob& blob : blobs.Blobs()) {
        if (std::max(blob.box.Width() * sx, blob.box.Height() * sy) < minSide / 2)
            continue; // dust
        parts.push_back(Part { { blob.label }, blob.box, rectOf(blobs, { blob.label }, sx, sy) });
    }
    // A pale band right across a photo splits it in two regions; they are
    // one photo when what lies between them inside their common rectangle
    // is faint content rather than plain background.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < parts.size() && !merged; ++i)
            for (size_t j = i + 1; j < parts.size() && !merged; ++j) {
                if (!near(parts[i].box, parts[j].box, 2))
                    continue;
                Part joined = parts[i];
                joined.labels.insert(joined.labels.end(), parts[j].labels.begin(), parts[j].labels.end());
                const Rect& b = parts[j].box;
                joined.box = Rect(std::min(joined.box.left, b.left), std::min(joined.box.top, b.top),
                    std::max(joined.box.right, b.right), std::max(joined.box.bottom, b.bottom));
                joined.rect = rectOf(blobs, joined.labels, sx, sy);
                const Cover c = coverOf(image, blobs, joined, sx, sy, background);
                if (c.Filled() < kMinFill || c.FaintRest() < 0.5)
                    continue;
                parts[i] = std::move(joined);
                parts.erase(parts.begin() + std::ptrdiff_t(j));
                merged = true;
            }
    }

    std::vector<TiltedRect> found;
    for (const Part& part : parts) {
        const TiltedRect& rect = part.rect;
        if (rect.size.width() < minSide || rect.size.height() < minSide)
            continue; // dust, a hair or a scratch
        const QPointF where = rect.centre;
        if (rect.Area() > kMaxCover * pictureArea) {
            result->warnings << QCoreApplication::translate("PhotoFinder", "与背景不同的区域几乎占满整张图片，没有当作照片");
            continue;
        }
        if (coverOf(image, blobs, part, sx, sy, background).Filled() < kMinFill) {
            result->warnings << QCoreApplication::translate("PhotoFinder", "（%1, %2）附近的区域不是矩形（可能是几张相连的照片），没有采用")
                                    .arg(qRound(where.x()))
                                    .arg(qRound(where.y()));
            continue;
        }
        found.push_back(rect);
    }

    // A pale band across a photo can cut a corner of it off as a region of
    // its own; such a region lies inside the photo's rectangle.
    std::vector<TiltedRect> photos;
    for (size_t i = 0; i < found.size(); ++i) {
        const bool inner = std::any_of(found.begin(), found.end(), [&](const TiltedRect& other) {
            return &other != &found[i] && other.Area() > found[i].Area() && mostlyInside(found[i], other);
        });
        if (!inner)
            photos.push_back(found[i]);
    }
    found = std::move(photos);

    // Full-resolution profiles across every side of every photo, read in one pass.
    EdgeProfile profiles(*in.detail, background, in.Scale());
    for (const TiltedRect& rect : found)
        for (const Side& side : sidesOf(rect))
            profiles.AddSide(rect.centre + side.normal * side.offset, side.along, side.normal, side.halfLength);
    if (!profiles.Read(&result->error)) {
        result->ok = false;
        return;
    }
    for (size_t i = 0; i < found.size(); ++i) {
        std::array<EdgeProfile::Line, 4> lines;
        for (size_t e = 0; e < 4; ++e)
            lines[e] = profiles.FitSide(i * 4 + e);
        TiltedRect rect = fitted(found[i], lines);
        if (std::abs(rect.angle) < kStraight)
            rect.angle = 0;
        DetectedPiece piece;
        piece.outline = rect;
        result->pieces.push_back(piece);
    }
}
