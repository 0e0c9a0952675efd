/*
 * Makes parts of a picture again from its file. Make first works out a Route for each part:
 * forward through the picture's sizes, then backward from the wanted rectangle to the rows and
 * columns of the file it depends on. Those rectangles give the memory estimate, and only when that
 * fits the budget are the part images allocated. One pass over the file then copies each band into
 * the routes that overlap it, and last each part goes through its adjustments. The steps can't be
 * reordered, as each uses what the one before it settled.
 */
#include "pieces/FullDepthParts.h"

#include "base/MemoryBudget.h"
#include "base/WorkerThread.h"
#include "codec/OpenRowSource.h"
#include "codec/PictureHeader.h"
#include "codec/PictureMetadata.h"
#include "codec/RowLayout.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int kBandRows = 64;

// Yields Rect() for a rectangle wholly outside, so callers need only IsRectEmpty. Columns 90 to
// 130 of a picture 100 wide become 90 to 100.
Rect clipped(const Rect& r, QSize size)
{
    const Rect c(std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, size.width()), std::min(r.bottom, size.height()));
    return c.IsRectEmpty() ? Rect() : c;
}

// One part on its way: the sizes of the picture before each adjustment
// and the rectangle of it that is needed, the file's rows first.
struct Route {
    std::vector<LayerAdjustment> steps;
    // One entry more than steps, as needs has too: with two steps, sizes[0] is the file as stored
    // and sizes[2] the picture the part is cut from.
    std::vector<QSize> sizes; // sizes[k]: before steps[k]; back: after the last
    std::vector<Rect> needs; // needs[k]: of the picture of sizes[k]
    QImage rows; // needs[0] of the file, as read
    bool ok = false;
};

// ok stays false when an adjustment refuses the size or a rectangle comes out empty; Make then
// skips the part and leaves its picture empty, without failing the others.
Route routeOf(const std::vector<LayerAdjustment>& orientation, const FullDepthParts::Part& part, QSize stored)
{
    Route route;
    route.steps = orientation;
    route.steps.insert(route.steps.end(), part.picture.begin(), part.picture.end());
    QSize size = stored;
    route.sizes.push_back(size);
    for (const LayerAdjustment& a : route.steps) {
        Rect ignored;
        if (!a.ApplyToSize(size, ignored))
            return route;
        route.sizes.push_back(size);
    }
    route.needs.resize(route.sizes.size());
    route.needs.back() = clipped(part.rect, size);
    if (route.needs.back().IsRectEmpty())
        return route;
    // Backward, since what step k must be given depends on what step k + 1 needs. The test lowers
    // k before the body, so the unsigned index runs down to 0 and stops; with no steps needs[0] is
    // already the clipped rectangle. Clipping each one keeps the later copy inside the band.
    for (size_t k = route.steps.size(); k-- > 0;) {
        route.needs[k] = clipped(route.steps[k].Needs(route.sizes[k], route.needs[k + 1]), route.sizes[k]);
        if (route.needs[k].IsRectEmpty())
            return route;
    }
    route.ok = true;
    return route;
}

} // namespace

std::vector<LayerAdjustment> FullDepthParts::Upright(int orientation)
{
    using A = LayerAdjustment;
    switch (orientation) {
    case 2:
        return { A::Make(A::Mirror) };
    case 3:
        return { A::Make(A::Mirror), A::Make(A::Flip) };
    case 4:
        return { A::Make(A::Flip) };
    // With H rows, a right turn takes (x, y) to (H - 1 - y, x), and the mirror then makes it (y,
    // x). Swapping the two steps would give the transversed picture instead.
    case 5: // transposed: (x, y) shows at (y, x)
        return { A::Make(A::TurnRight), A::Make(A::Mirror) };
    case 6:
        return { A::Make(A::TurnRight) };
    case 7: // transversed
        return { A::Make(A::TurnLeft), A::Make(A::Mirror) };
    case 8:
        return { A::Make(A::TurnLeft) };
    // Orientation 1 and numbers outside the tag's range leave the rows as they are stored.
    default:
        return {};
    }
}

// The path must be known too, because the deep samples are read from the file again.
bool FullDepthParts::IsDeep(const PictureMetadata& metadata)
{
    return metadata.sourceDepth > 8 && !metadata.sourcePath.isEmpty();
}

// True doesn't mean every part was made: callers must look at each entry of out for an empty
// picture.
bool FullDepthParts::Make(const QString& path, QSize upright, const std::shared_ptr<const PictureMetadata>& metadata,
    const std::vector<Part>& parts, std::vector<Picture>* out, QString* error,
    const std::function<bool(int done, int total)>& going)
{
    // Sized up front so that out[i] belongs to parts[i] even when parts in between are skipped.
    out->assign(parts.size(), Picture());
    error->clear();
    try {
        if (metadata && !metadata->sourcePath.isEmpty() && !metadata->SourceUnchanged()) {
            *error = tr("图片文件在打开后被改动了");
            return false;
        }
        std::unique_ptr<RowSource> source = OpenRowSource(path, 0, error);
        if (!source)
            return false;
        const QSize stored(source->Width(), source->Height());
        // Compared after orientation, as upright is the size shown: a file stored 4000 x 3000 with
        // orientation 6 must match 3000 x 4000.
        const QSize now = PictureHeader::UprightSize(stored, source->Orientation());
        if (now != upright) {
            *error = tr("图片在打开后被改动了（%1 × %2 像素，先前是 %3 × %4）")
                         .arg(now.width())
                         .arg(now.height())
                         .arg(upright.width())
                         .arg(upright.height());
            return false;
        }
        const QImage::Format format = source->Format();
        const PictureMetadata said = metadata ? *metadata : source->Metadata();
        const int bytes = source->BytesPerPixel();
        const std::vector<LayerAdjustment> orientation = Upright(source->Orientation());
        std::vector<Route> routes;
        routes.reserve(parts.size());
        // What is held at once: every part's rows as read, and the parts
        // made from them, besides the reader's own memory and a band.
        qint64 needed = source->WorkingMemory() + qint64(stored.width()) * bytes * kBandRows;
        for (const Part& part : parts) {
            routes.push_back(routeOf(orientation, part, stored));
            const Route& r = routes.back();
            // Widened before multiplying: 50000 x 50000 pixels overflow an int even before the
            // bytes per pixel are counted.
            if (r.ok)
                needed += (qint64(r.needs.front().Width()) * r.needs.front().Height()
                              + qint64(r.needs.back().Width()) * r.needs.back().Height())
                    * bytes;
        }
        const qint64 budget = MemoryBudget::Available();
        if (needed > budget) {
            *error = MemoryBudget::TooBig(needed, budget);
            return false;
        }
        for (Route& r : routes) {
            if (!r.ok)
                continue;
            // QImage reports a failed allocation as a null image, not by throwing; the throw
            // brings it to the same handler as the vectors' failures.
            r.rows = QImage(r.needs.front().Width(), r.needs.front().Height(), format);
            if (r.rows.isNull())
                throw std::bad_alloc();
        }

        // One pass over the file, each band's rows copied to the parts
        // that take them.
        const qsizetype stride = qsizetype(stored.width()) * bytes;
        std::vector<uchar> band(size_t(stride) * kBandRows);
        source->SetDecodeThreads(WorkerThread::UsableCores());
        // Rows below the lowest part are not read.
        int bottom = 0;
        for (const Route& r : routes)
            if (r.ok)
                bottom = std::max(bottom, r.needs.front().bottom);
        // With no usable part bottom is 0 and no row is read.
        while (source->NextRow() < bottom) {
            // *error was cleared at the start and stays empty here, which is how a caller tells a
            // stop it asked for from a failure.
            if (going && !going(source->NextRow(), bottom))
                return false;
            const int row = source->NextRow();
            // The last band may be short: 150 rows come as 64, 64 and 22. The copy below goes by
            // n, the rows really delivered, not by the number asked.
            const int n = source->ReadRows(band.data(), stride, std::min(kBandRows, stored.height() - row));
            if (n <= 0) {
                *error = source->LastError().isEmpty() ? tr("图片数据不完整（数据提前结束）") : source->LastError();
                return false;
            }
            for (Route& r : routes) {
                if (!r.ok)
                    continue;
                const Rect& need = r.needs.front();
                // The rows common to band and part; none when from reaches to. For a band at row
                // 64 and a part needing rows 100 to 110, band rows 36 to 45 go to rows 0 to 9 of
                // the part.
                const int from = std::max(row, need.top), to = std::min(row + n, need.bottom);
                // Row by row through scanLine, because QImage pads its lines to 4 bytes while the
                // band is packed.
                for (int y = from; y < to; ++y)
                    std::memcpy(r.rows.scanLine(y - need.top), band.data() + (y - row) * stride + qsizetype(need.left) * bytes,
                        size_t(need.Width()) * bytes);
            }
        }
        if (going)
            going(bottom, bottom);

        // Each part through its adjustments, the rows it was read from let go.
        for (size_t i = 0; i < parts.size(); ++i) {
            Route& r = routes[i];
            if (!r.ok)
                continue;
            Picture part(std::move(r.rows), said);
            r.rows = QImage();
            bool made = true;
            for (size_t k = 0; k < r.steps.size() && made; ++k) {
                Picture next;
                // needs[k] tells the step where the part lies in the whole picture of sizes[k],
                // and the result covers needs[k + 1], ready to be the next step's input.
                made = r.steps[k].ApplyToPart(part, r.needs[k], r.sizes[k], r.needs[k + 1], &next);
                part = std::move(next);
            }
            Rect rect = parts[i].rect;
            // Once a step has failed, made stays false and the remaining adjustments aren't run.
            for (const LayerAdjustment& a : parts[i].own)
                made = made && a.Apply(part, rect);
            if (!made)
                continue;
            // Pixels made here, not the file's own as laid out in it.
            part.Image();
            (*out)[i] = std::move(part);
        }
        return true;
    } catch (const std::bad_alloc&) {
        // Parts finished before memory ran out are dropped as well, so a caller never gets half a
        // set with the error.
        out->assign(parts.size(), Picture());
        *error = tr("内存不足，无法按原有位深读取图片");
        return false;
    }
}
