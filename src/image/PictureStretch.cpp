/*
 * Scales without smoothing by looking up one source pixel for each painter pixel. Draw first asks
 * VisiblePart which piece of the target can be seen, cuts that down to the rows whose source is
 * ready, and then has Fill compute it in bands that go to the painter one after another.
 * DrawnFormat fixes the pixel layout that Draw and Fill must agree on, since Fill copies raw bytes
 * or 32-bit words without converting them.
 */
#include "image/PictureStretch.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr qsizetype kBandBytes = 256 * 1024;

// Fill works from integer painter coordinates, which meet device pixels one to one only under a
// shift by whole pixels. Scaling, rotation or a shift of 0.5 is therefore turned down.
bool wholeTranslation(const QPainter& painter)
{
    const QTransform t = painter.combinedTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

} // namespace

QRect PictureStretch::VisiblePart(QPainter& painter, const QRect& target)
{
    if (target.isEmpty() || !painter.isActive() || !painter.device() || !wholeTranslation(painter))
        return {};
    const QTransform t = painter.combinedTransform();
    // The device's area in painter coordinates: with the painter moved by (10, 20), the device
    // begins at (-10, -20).
    QRect visible = QRect(-int(t.dx()), -int(t.dy()), painter.device()->width(), painter.device()->height())
                        .intersected(target);
    if (painter.hasClipping())
        visible = visible.intersected(painter.clipBoundingRect().toAlignedRect());
    return visible;
}

QImage::Format PictureStretch::DrawnFormat(const QImage& source)
{
    if (source.format() == QImage::Format_Grayscale8)
        return QImage::Format_Grayscale8;
    return source.depth() == 32 ? source.format() : QImage::Format_RGB32;
}

void PictureStretch::Fill(
    QImage& out, const QRect& part, const QRect& target, QSize full, const QImage& source, int shift)
{
    const qint64 W = full.width(), H = full.height();
    const qint64 tw = target.width(), th = target.height();
    const int vw = part.width();
    const bool gray = source.format() == QImage::Format_Grayscale8;
    // The column lookup is the same for every row, so its division is done once. With W 1000 drawn
    // 500 wide and shift 3, column 100 gives picture column 200 and source column 25. The minimum
    // covers a reduced copy whose width was rounded down.
    std::vector<int> columns(static_cast<size_t>(vw));
    for (int i = 0; i < vw; ++i)
        columns[size_t(i)]
            = std::min(int(((qint64(part.x() - target.x() + i) * W) / tw) >> shift), source.width() - 1);
    const size_t rowBytes = size_t(vw) * (gray ? 1 : 4);
    int lastRow = -1;
    for (int b = 0; b < part.height(); ++b) {
        const int sy = int(((qint64(part.y() - target.y() + b) * H) / th) >> shift);
        uchar* o = out.scanLine(b);
        // When enlarging, neighbouring rows often share a source row, and the finished row above
        // is copied. lastRow starts at -1, so the first row never looks above the image.
        if (sy == lastRow) {
            std::memcpy(o, out.constScanLine(b - 1), rowBytes);
            continue;
        }
        lastRow = sy;
        if (gray) {
            const uchar* in = source.constScanLine(sy);
            for (int i = 0; i < vw; ++i)
                o[i] = in[columns[size_t(i)]];
        } else {
            const auto* in = reinterpret_cast<const quint32*>(source.constScanLine(sy));
            auto* o32 = reinterpret_cast<quint32*>(o);
            for (int i = 0; i < vw; ++i)
                o32[i] = in[columns[size_t(i)]];
        }
    }
}

void PictureStretch::Draw(
    QPainter& painter, const QRect& target, QSize full, const QImage& source, int shift, int readyRows)
{
    if (source.isNull() || full.isEmpty() || target.isEmpty() || !painter.isActive())
        return;
    if (!wholeTranslation(painter) || !painter.device()) {
        // QPainter would scale the whole source, unfinished rows included, so nothing is drawn
        // until all rows are ready.
        if (readyRows >= source.height())
            painter.drawImage(target, source);
        return;
    }
    const QRect visible = VisiblePart(painter, target);
    if (visible.isEmpty())
        return;

    const qint64 H = full.height();
    const qint64 th = target.height();
    const int vw = visible.width(), vh = visible.height();
    const int rows = std::min(readyRows, source.height());
    const QImage* from = &source;
    QImage converted;
    if (source.format() != DrawnFormat(source)) {
        converted = source.convertToFormat(DrawnFormat(source));
        from = &converted;
    }
    // Rows of the part that have their source row already.
    int shown = 0;
    // Source rows never decrease down the target, so the first one not ready ends the search. With
    // H 800 drawn 400 high, shift 3 and 10 rows ready, row 39 reads source row 9 and row 40 would
    // need row 10: 40 rows are shown.
    while (shown < vh && int(((qint64(visible.y() - target.y() + shown) * H) / th) >> shift) < rows)
        ++shown;
    if (shown == 0)
        return;
    // Made and drawn a band of rows at a time: a band is still in the cache
    // when it is drawn, and no screen-sized buffer has its pages touched
    // afresh on every paint (that cost more than the stretch itself).
    const qsizetype rowBytes = qsizetype(vw) * (from->depth() / 8);
    // A part 1920 pixels wide in 32 bits takes 7680 bytes a row, which gives 34 rows to a band. A
    // row longer than the band size still gets one.
    const int bandRows = int(std::clamp<qsizetype>(kBandBytes / rowBytes, 1, shown));
    QImage band(vw, bandRows, from->format());
    if (band.isNull())
        return;
    for (int first = 0; first < shown; first += bandRows) {
        const int count = std::min(bandRows, shown - first);
        Fill(band, QRect(visible.x(), visible.y() + first, vw, count), target, full, *from, shift);
        painter.drawImage(QPoint(visible.x(), visible.y() + first), band, QRect(0, 0, vw, count));
    }
}
