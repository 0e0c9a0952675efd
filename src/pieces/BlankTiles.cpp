/*
 * Decides whether pieces of a picture are a single colour by comparing pixels with the first pixel
 * of the piece. The in-memory path clips one rectangle and scans it in one go; the file path sorts
 * the pieces by top edge and sweeps the picture downwards in bands. Both share one scanning
 * routine, whose per-piece state survives from band to band, so a piece cut by a band edge is
 * still judged against its own first pixel.
 */
#include "pieces/BlankTiles.h"

#include "pieces/PictureRows.h"

#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace {

struct Probe {
    Rect rect;
    uchar first[4] = {};
    // Set once the first pixel is stored; a piece no row ever reached keeps it false.
    bool started = false;
    bool differs = false;
};

// Looks at rows [y0, y1) of probe; rows[0] is picture row top.
void look(Probe& probe, const uchar* rows, qsizetype stride, int top, int y0, int y1, int bpp, int tolerance)
{
    const Rect& r = probe.rect;
    const int channels = bpp == 1 ? 1 : 3; // the fourth byte of RGB32 is not a colour
    for (int y = y0; y < y1 && !probe.differs; ++y) {
        const uchar* p = rows + qsizetype(y - top) * stride + qsizetype(r.left) * bpp;
        if (!probe.started) {
            std::copy(p, p + bpp, probe.first);
            probe.started = true;
        }
        // Comparing with the stored pixel rather than the neighbour keeps a slow gradient from
        // passing: with 200 stored and a tolerance of 3, 203 matches and 204 differs.
        for (int x = r.left; x < r.right; ++x, p += bpp)
            for (int c = 0; c < channels; ++c)
                if (std::abs(int(p[c]) - int(probe.first[c])) > tolerance) {
                    probe.differs = true;
                    return;
                }
    }
}

} // namespace

bool BlankTiles::IsBlank(const QImage& image, const Rect& rect, int tolerance)
{
    const Rect r(std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, image.width()),
        std::min(rect.bottom, image.height()));
    if (r.IsRectEmpty() || image.isNull())
        return false;
    // Other formats are converted so that a pixel is one grey byte or four bytes, the layouts the
    // scan can step through.
    const QImage rows = image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_RGB32
            || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_ARGB32);
    const int bpp = rows.format() == QImage::Format_Grayscale8 ? 1 : 4;
    Probe probe { r };
    look(probe, rows.constScanLine(0), rows.bytesPerLine(), 0, r.top, r.bottom, bpp, tolerance);
    // A fully transparent piece is blank whatever its colours.
    if (probe.differs && rows.format() == QImage::Format_ARGB32) {
        bool clear = true;
        for (int y = r.top; y < r.bottom && clear; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(rows.constScanLine(y));
            for (int x = r.left; x < r.right && clear; ++x)
                clear = qAlpha(line[x]) == 0;
        }
        return clear;
    }
    return !probe.differs;
}

bool BlankTiles::Find(const QString& path, const std::vector<Rect>& rects, int tolerance, std::vector<bool>* blank,
    QString* error, const std::atomic<bool>* cancel)
{
    // All false until the sweep completes, so a failed or cancelled call reports no blank piece.
    blank->assign(rects.size(), false);
    std::vector<Probe> probes(rects.size());
    std::vector<size_t> order(rects.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rects[a].top < rects[b].top; });
    int lastBottom = 0;
    for (size_t i = 0; i < rects.size(); ++i) {
        probes[i].rect = rects[i];
        if (rects[i].IsRectEmpty())
            probes[i].differs = true;
        else
            lastBottom = std::max(lastBottom, rects[i].bottom);
    }
    PictureRows source;
    if (!source.Open(path)) {
        *error = source.Error();
        return false;
    }
    lastBottom = std::min(lastBottom, source.Height());
    const int bpp = source.BytesPerPixel();
    const qsizetype stride = source.Stride();
    // About 4 MB per band, within 16 to 1024 rows: a stride of 60000 bytes gives 69 rows, one of
    // 3000 would give 1398 and is held to 1024.
    const int bandRows = std::clamp(int((4 << 20) / std::max<qsizetype>(stride, 1)), 16, 1024);
    std::vector<uchar> band(size_t(stride) * size_t(bandRows));
    size_t next = 0;
    std::vector<size_t> active;
    for (int top = 0; top < lastBottom; top += bandRows) {
        if (cancel && cancel->load()) {
            *error = QCoreApplication::translate("BlankTiles", "已中断");
            return false;
        }
        const int rows = std::min(bandRows, source.Height() - top);
        if (source.Read(band.data(), stride, rows) < rows) {
            *error = source.Error();
            return false;
        }
        const int bottom = top + rows;
        // Sorted tops let this index only move forward, so each piece joins once, in the first
        // band that reaches it.
        while (next < order.size() && rects[order[next]].top < bottom)
            active.push_back(order[next++]);
        for (size_t i : active) {
            Probe& p = probes[i];
            if (!p.differs)
                look(p, band.data(), stride, top, std::max(top, p.rect.top), std::min(bottom, p.rect.bottom), bpp,
                    tolerance);
        }
        // Dropped only after the scan, since a piece ending in this band still needed its last
        // rows looked at.
        std::erase_if(active, [&](size_t i) { return probes[i].rect.bottom <= bottom || probes[i].differs; });
    }
    for (size_t i = 0; i < probes.size(); ++i)
        (*blank)[i] = !probes[i].differs && probes[i].started;
    return true;
}
