/*
 * Finds separate regions in the reduced copy, then measures their upright boxes in full-resolution
 * pixels. Labelled regions are first sifted by size. The rest give coarse boxes, and one fetch
 * reads narrow strips along their sides. Pixels away from the regions set the noise level, and
 * pixels above it near a region's own label move the sides of its box. Boxes that overlap or lie
 * closer than the gap setting are joined last, so the size limits apply to single regions, before
 * joining.
 */
#include "detect/ObjectFinder.h"

#include <QCoreApplication>

#include "detect/BackgroundModel.h"
#include "detect/BlobLabels.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Distance between two boxes (0 when they touch or overlap).
double gapBetween(const Rect& a, const Rect& b)
{
    const int dx = std::max({ 0, b.left - a.right, a.left - b.right });
    const int dy = std::max({ 0, b.top - a.bottom, a.top - b.bottom });
    return std::hypot(double(dx), double(dy));
}

bool overlap(const Rect& a, const Rect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// With gap 0 only overlapping boxes join, and boxes that merely touch stay apart. With gap 5, a
// box ending at x = 10 joins one starting at 14 in the same rows, as 4 < 5.
void mergeClose(std::vector<Rect>& boxes, int gap)
{
    // A joined box may now reach one already passed over, so the search starts afresh after each
    // join until a full pass finds none.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < boxes.size() && !merged; ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                if (!overlap(boxes[i], boxes[j]) && gapBetween(boxes[i], boxes[j]) >= gap)
                    continue;
                Rect& a = boxes[i];
                const Rect& b = boxes[j];
                a = Rect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom));
                boxes.erase(boxes.begin() + std::ptrdiff_t(j));
                merged = true;
                break;
            }
    }
}

} // namespace

void ObjectFinder::Find(const DetectInput& in, DetectResult* result)
{
    const QImage& image = in.reduced;
    const BackgroundModel& background = in.background;
    BlobLabels blobs(background.ContentMask(image), image.width(), image.height());
    blobs.Label();

    const double sx = in.ScaleX(), sy = in.ScaleY();
    const double minSide = in.MinSide();
    const double pictureArea = double(in.full.width()) * in.full.height();
    std::vector<const BlobLabels::Blob*> kept;
    for (const BlobLabels::Blob& blob : blobs.Blobs()) {
        const double w = blob.box.Width() * sx, h = blob.box.Height() * sy;
        // The longer side decides, so a 30 x 4 region stays when minSide is 20.
        if (std::max(w, h) < minSide)
            continue; // dust
        if (w * h > 0.9 * pictureArea) {
            result->warnings << QCoreApplication::translate("ObjectFinder", "与背景不同的区域几乎占满整张图片，没有当作对象");
            continue;
        }
        kept.push_back(&blob);
    }

    // Four strips along each box, wide enough for the copy's error.
    const int mx = int(std::ceil(sx)) + 2, my = int(std::ceil(sy)) + 2;
    std::vector<Rect> strips;
    std::vector<Rect> coarse;
    for (const BlobLabels::Blob* blob : kept) {
        // Rounding outward keeps the whole region inside: at scale 2.5, columns 3 to 5 become 7 to
        // 13.
        const Rect c(int(std::floor(blob->box.left * sx)), int(std::floor(blob->box.top * sy)),
            int(std::ceil(blob->box.right * sx)), int(std::ceil(blob->box.bottom * sy)));
        coarse.push_back(c);
        // Each region adds exactly four strips, so those of kept[b] start at index 4 * b.
        strips.push_back(Rect(c.left - mx, c.top - my, c.right + mx, c.top + my));
        strips.push_back(Rect(c.right - mx, c.top - my, c.right + mx, c.bottom + my));
        strips.push_back(Rect(c.left - mx, c.bottom - my, c.right + mx, c.bottom + my));
        strips.push_back(Rect(c.left - mx, c.top - my, c.left + mx, c.bottom + my));
    }
    std::vector<QImage> pixels;
    if (!in.detail->Fetch(strips, &pixels, &result->error)) {
        result->ok = false;
        return;
    }
    auto reducedX = [&](int x) { return std::clamp(int(x / sx), 0, image.width() - 1); };
    auto reducedY = [&](int y) { return std::clamp(int(y / sy), 0, image.height() - 1); };
    // A strip reaching past the left or top border is taken to start at pixel 0 there.
    auto originOf = [](const Rect& r) { return QPoint(std::max(r.left, 0), std::max(r.top, 0)); };

    // The noise of single pixels, from the strips' pixels well away from
    // any region.
    std::vector<int> histogram(256, 0);
    long long plainCount = 0;
    for (size_t i = 0; i < strips.size(); ++i) {
        const QPoint o = originOf(strips[i]);
        for (int y = 0; y < pixels[i].height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(pixels[i].constScanLine(y));
            for (int x = 0; x < pixels[i].width(); ++x) {
                const bool near = blobs.NearAnyLabel(reducedX(o.x() + x), reducedY(o.y() + y));
                if (!near) {
                    ++histogram[size_t(background.Distance(line[x]))];
                    ++plainCount;
                }
            }
        }
    }
    int noise = 0;
    // Stops at the median distance: counts 4, 3, 3 give noise 1, since 2 * 4 < 10 but 2 * 7 is
    // not. With no plain pixels it stays 0.
    for (long long seen = 0; noise < 255 && 2 * (seen + histogram[size_t(noise)]) < plainCount; ++noise)
        seen += histogram[size_t(noise)];
    // Threshold 24 and noise 5 give max(12, 18) = 18.
    const int level = std::max(background.Threshold() / 2, 3 * noise + 3);

    std::vector<Rect> boxes;
    for (size_t b = 0; b < kept.size(); ++b) {
        const int label = kept[b]->label;
        Rect found(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
        for (size_t s = 4 * b; s < 4 * b + 4; ++s) {
            const QPoint o = originOf(strips[s]);
            for (int y = 0; y < pixels[s].height(); ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(pixels[s].constScanLine(y));
                for (int x = 0; x < pixels[s].width(); ++x) {
                    const int px = o.x() + x, py = o.y() + y;
                    // The label test keeps a neighbouring region in the same strip from stretching
                    // this box.
                    if (background.Distance(line[x]) <= level || !blobs.NearLabel(reducedX(px), reducedY(py), label))
                        continue;
                    found.left = std::min(found.left, px);
                    found.top = std::min(found.top, py);
                    found.right = std::max(found.right, px + 1);
                    found.bottom = std::max(found.bottom, py + 1);
                }
            }
        }
        // A side whose strip showed nothing keeps the copy's guess; only the
        // strips' own side of the box counts from each.
        const Rect& c = coarse[b];
        Rect box = c;
        if (found.left != INT_MAX) {
            // With c.left = 100 and mx = 6, a find at 97 moves the side. One at 130 came from
            // another side's strip, so 100 stays.
            box.left = found.left <= c.left + mx ? found.left : c.left;
            box.top = found.top <= c.top + my ? found.top : c.top;
            box.right = found.right >= c.right - mx ? found.right : c.right;
            box.bottom = found.bottom >= c.bottom - my ? found.bottom : c.bottom;
        }
        boxes.push_back(box);
    }
    mergeClose(boxes, in.settings.gap);
    for (const Rect& box : boxes) {
        DetectedPiece piece;
        // QRectF keeps half-pixel centres, which QRect's integer centre would lose.
        piece.outline = TiltedRect { QRectF(box.toQRect()).center(), QSizeF(box.Width(), box.Height()), 0 };
        result->pieces.push_back(piece);
    }
}
