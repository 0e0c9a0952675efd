/*
 * Lays a picture over sheets of paper and writes them as one PDF behind a numbered overview page.
 * WriteFile and WriteImage each wrap their picture as a Source of rows, and Write does the rest:
 * it clips the part, asks Layout for the sheets, and reads the source twice from the top, with a
 * reset in between. The first pass shrinks the part for the overview page, the second feeds
 * RowBand, which hands out one row of sheets at a time in rising order. The PDF grows in memory
 * and goes to the path at the very end, so an earlier error or a cancel leaves the path untouched.
 */
#include "pieces/tiles/PrintTiles.h"

#include "base/AtomicFile.h"
#include "codec/PictureMetadata.h"
#include "pieces/PictureRows.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr double kMmPerInch = 25.4;

QPageSize::PageSizeId pageId(PrintTiles::Paper paper)
{
    // A4 leaves the switch for the return below, which also catches a value outside the enum.
    switch (paper) {
    case PrintTiles::Paper::A3:
        return QPageSize::A3;
    case PrintTiles::Paper::Letter:
        return QPageSize::Letter;
    case PrintTiles::Paper::A4:
        break;
    }
    return QPageSize::A4;
}

// Rows [top, bottom) of the part, read on from where the source stands.
class RowBand {
public:
    // Keeps a reference to the source, which must outlive the band and stand at its first row. The
    // part must already be clipped to the picture, since its left and width index straight into
    // the row buffer.
    RowBand(PrintTiles::Source& source, const Rect& part)
        : m_source(source)
        , m_part(part)
        , m_bpp(source.gray ? 1 : 4)
        , m_line(size_t(source.width) * m_bpp)
    {
    }

    // The part's rows [top, bottom) as an image (part's width); rows above
    // top are let go. Rows must be asked for in order.
    bool Take(int top, int bottom, QImage* out)
    {
        const QImage::Format format = m_source.gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
        QImage band(m_part.Width(), bottom - top, format);
        if (band.isNull())
            return false;
        // Rows already held.
        int y = top;
        // Neighbouring rows of sheets share the overlap, and the source cannot step back, so
        // shared rows come from the previous band. If that held rows 0 to 2769 and this one starts
        // at 2670, 100 rows are copied and reading goes on at 2770.
        for (; y < bottom && y < m_heldTop + m_held.height(); ++y)
            std::memcpy(band.scanLine(y - top), m_held.constScanLine(y - m_heldTop), size_t(m_part.Width()) * m_bpp);
        for (; y < bottom; ++y) {
            // Reads until the buffer holds picture row part.top + y. On the first call this also
            // passes over the rows above the part: with part.top 100, 101 rows are read and the
            // last one is used.
            while (m_next <= m_part.top + y) {
                if (m_source.read(m_line.data(), qsizetype(m_line.size()), 1) != 1)
                    return false;
                ++m_next;
            }
            std::memcpy(band.scanLine(y - top), m_line.data() + size_t(m_part.left) * m_bpp, size_t(m_part.Width()) * m_bpp);
        }
        // QImage shares its pixels between copies, so the held band and the caller's image cost
        // one buffer until one of them is written to.
        m_held = band;
        m_heldTop = top;
        *out = band;
        return true;
    }

private:
    PrintTiles::Source& m_source;
    Rect m_part;
    int m_bpp;
    // One full picture row, since the source gives whole rows even when the part is narrower.
    std::vector<uchar> m_line;
    int m_next = 0; // next picture row the source gives
    QImage m_held;
    int m_heldTop = 0;
};

// The whole part reduced to fit within side pixels, box by box.
bool overview(PrintTiles::Source& source, const Rect& part, int side, QImage* out)
{
    // Side of the square box averaged into one pixel, at least 1 so a small part is not enlarged.
    // A 4000 x 3000 part with side 1600 gives 2.5, rounded up to 3, and an image of 1334 x 1000
    // whose last column averages boxes one pixel wide.
    const int k = std::max(1, int(std::ceil(std::max(part.Width(), part.Height()) / double(side))));
    const int w = (part.Width() + k - 1) / k, h = (part.Height() + k - 1) / k;
    QImage small(w, h, QImage::Format_RGB32);
    const int bpp = source.gray ? 1 : 4;
    std::vector<uchar> line(size_t(source.width) * bpp);
    std::vector<unsigned> sum(size_t(w) * 3);
    // Pixels added per box, counted because boxes at the right and bottom edges may hold fewer
    // than k x k.
    std::vector<unsigned> count(static_cast<size_t>(w));
    // Starts at the picture's row 0 because the source can only be read in order; rows above the
    // part are dropped and rows below it are not read.
    for (int y = 0; y < part.bottom; ++y) {
        if (source.read(line.data(), qsizetype(line.size()), 1) != 1)
            return false;
        if (y < part.top)
            continue;
        for (int x = 0; x < part.Width(); ++x) {
            const uchar* p = line.data() + size_t(part.left + x) * bpp;
            const int i = x / k;
            // A colour pixel lies in memory as blue, green, red and an unused byte, so red is
            // p[2]; a gray row's single byte goes into all three sums.
            sum[size_t(i) * 3] += bpp == 1 ? p[0] : p[2];
            sum[size_t(i) * 3 + 1] += bpp == 1 ? p[0] : p[1];
            sum[size_t(i) * 3 + 2] += p[0];
            ++count[size_t(i)];
        }
        const int row = (y - part.top) / k;
        // A row of boxes is complete after k rows, or earlier at the part's last row. The sums are
        // then cleared for the next one.
        if ((y - part.top) % k == k - 1 || y == part.bottom - 1) {
            QRgb* out = reinterpret_cast<QRgb*>(small.scanLine(row));
            for (int i = 0; i < w; ++i) {
                const unsigned n = std::max(1u, count[size_t(i)]);
                out[i] = qRgb(int(sum[size_t(i) * 3] / n), int(sum[size_t(i) * 3 + 1] / n), int(sum[size_t(i) * 3 + 2] / n));
            }
            std::fill(sum.begin(), sum.end(), 0u);
            std::fill(count.begin(), count.end(), 0u);
        }
    }
    *out = small;
    return true;
}

// Draws a circle of radius r around c, with a cross whose arms reach 1.6 r from the centre.
void registration(QPainter& p, QPointF c, double r)
{
    p.drawEllipse(c, r, r);
    p.drawLine(QPointF(c.x() - 1.6 * r, c.y()), QPointF(c.x() + 1.6 * r, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 1.6 * r), QPointF(c.x(), c.y() + 1.6 * r));
}

} // namespace

// The swap for landscape has to match the orientation Write gives the page layout, because
// positions on the page are worked out from this size.
QSizeF PrintTiles::PaperMm(const Settings& s)
{
    const QSizeF size = QPageSize(pageId(s.paper)).size(QPageSize::Millimeter);
    return s.landscape ? size.transposed() : size;
}

double PrintTiles::DpiOf(const Settings& s, const PictureMetadata* metadata)
{
    if (s.dpi > 0)
        return s.dpi;
    // A density of 1 or less counts as not given, and so does one in a unit other than the two
    // below. 60 per centimetre becomes 152.4 dpi. Only the horizontal density is used.
    if (metadata && metadata->hasDensity && metadata->xDensity > 1) {
        if (metadata->densityUnit == PictureMetadata::PerInch)
            return metadata->xDensity;
        if (metadata->densityUnit == PictureMetadata::PerCentimetre)
            return metadata->xDensity * 2.54;
    }
    return 150;
}

// Returns the sheets row by row, left to right, an order Write relies on when it indexes them by
// row * columns + column. With A4 upright, 10 mm margins, 10 mm overlap and 254 dpi, a sheet shows
// 1900 x 2770 pixels and the next starts 1800 or 2670 further on. A 4000 x 3000 part then takes 3
// columns and 2 rows.
std::vector<PrintTiles::Sheet> PrintTiles::Layout(const Settings& s, const Rect& part, double dpi)
{
    const QSizeF paper = PaperMm(s);
    const double pxPerMm = dpi / kMmPerInch;
    // What one sheet shows and how far the next one starts, in pixels.
    const double showW = (paper.width() - 2 * s.marginMm) * pxPerMm, showH = (paper.height() - 2 * s.marginMm) * pxPerMm;
    const double stepW = showW - s.overlapMm * pxPerMm, stepH = showH - s.overlapMm * pxPerMm;
    std::vector<Sheet> sheets;
    // Margins and overlap that leave a step under one pixel give no sheets; this also keeps the
    // divisions below from a zero or negative step.
    if (stepW < 1 || stepH < 1 || part.IsRectEmpty())
        return sheets;
    // n sheets cover the overlap plus n steps, so the overlap is taken off before dividing. At a
    // width of 3700 that is (3700 - 100) / 1800 = 2 exactly, and the 1e-9 keeps a rounding error
    // from adding a third, needless column.
    const int columns = std::max(1, int(std::ceil((part.Width() - (showW - stepW)) / stepW - 1e-9)));
    const int rows = std::max(1, int(std::ceil((part.Height() - (showH - stepH)) / stepH - 1e-9)));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Each offset is rounded from its own multiple of the step, so rounding errors do not
            // add up across the sheets. The far edges are clipped to the part, which leaves the
            // last column or row smaller.
            const int left = part.left + int(std::lround(c * stepW)), top = part.top + int(std::lround(r * stepH));
            sheets.push_back(Sheet { r, c,
                Rect(left, top, std::min(part.right, left + int(std::lround(showW))),
                    std::min(part.bottom, top + int(std::lround(showH)))) });
        }
    return sheets;
}

PrintTiles::Result PrintTiles::WriteFile(const QString& picture, const Settings& settings, const QString& path)
{
    auto rows = std::make_shared<PictureRows>();
    Result failed;
    if (!rows->Open(picture)) {
        failed.error = rows->Error();
        return failed;
    }
    Source source;
    source.width = rows->Width();
    source.height = rows->Height();
    source.gray = rows->IsGray();
    // Both callbacks hold the reader through the shared pointer, so it lives as long as the source
    // does.
    source.read = [rows](uchar* dest, qsizetype stride, int count) { return rows->Read(dest, stride, count); };
    source.reset = [rows, picture](QString* error) {
        if (rows->Open(picture))
            return true;
        *error = rows->Error();
        return false;
    };
    const double dpi = DpiOf(settings, rows->Metadata().get());
    Result r = Write(source, dpi, settings, path, QFileInfo(picture).fileName());
    // When the overview pass cannot read the picture, Write passes on source.error, which is empty
    // here; the reader's own reason is filled in instead.
    if (!r.ok && r.error.isEmpty())
        r.error = rows->Error();
    return r;
}

PrintTiles::Result PrintTiles::WriteImage(const QImage& image, double dpi, const Settings& settings, const QString& path)
{
    // Transparency prints as the paper: laid over white.
    const QImage rgb = PictureRows::AsRows(image, false);
    // The next row to give, shared because read and reset are separate callbacks that must move
    // the same position.
    auto next = std::make_shared<int>(0);
    Source source;
    source.width = rgb.width();
    source.height = rgb.height();
    source.gray = rgb.format() == QImage::Format_Grayscale8;
    // The used bytes of a row, without the padding QImage adds to fill up 4 bytes: a gray row 5
    // pixels wide copies 5 bytes, not 8.
    const size_t bytes = size_t(rgb.width()) * (source.gray ? 1 : 4);
    source.read = [rgb, next, bytes](uchar* dest, qsizetype stride, int count) {
        const int n = std::min(count, rgb.height() - *next);
        for (int i = 0; i < n; ++i)
            std::memcpy(dest + qsizetype(i) * stride, rgb.constScanLine(*next + i), bytes);
        *next += n;
        return n;
    };
    source.reset = [next](QString*) {
        *next = 0;
        return true;
    };
    Settings s = settings;
    return Write(source, dpi > 0 ? dpi : 150, s, path, QString());
}

// Expects the source at its first row and a positive dpi. Every early return leaves ok false,
// though sheets and pages may already be filled in.
PrintTiles::Result PrintTiles::Write(Source& source, double dpi, const Settings& s, const QString& path, const QString& title)
{
    Result result;
    const Rect whole(0, 0, source.width, source.height);
    Rect part = s.part.IsRectEmpty() ? whole : s.part;
    // Clips the wanted part to the picture; one lying wholly outside comes out empty and is
    // refused below.
    part = Rect(std::max(part.left, 0), std::max(part.top, 0), std::min(part.right, whole.right), std::min(part.bottom, whole.bottom));
    if (part.IsRectEmpty()) {
        result.error = QCoreApplication::translate("PrintTiles", "要打印的部分不在图片之内");
        return result;
    }
    result.sheets = Layout(s, part, dpi);
    if (result.sheets.empty()) {
        result.error = QCoreApplication::translate("PrintTiles", "页边距和重叠太大，纸上没有留下打印的地方");
        return result;
    }
    // Layout ends with the bottom right sheet, so its indices give both counts.
    const int columns = result.sheets.back().column + 1, rows = result.sheets.back().row + 1;
    const auto cancelled = [this] { return m_cancel && m_cancel->load(); };

    QImage small;
    try {
        if (!overview(source, part, 1600, &small)) {
            result.error = source.error;
            return result;
        }
    } catch (const std::bad_alloc&) {
        result.error = QCoreApplication::translate("PrintTiles", "内存不足");
        return result;
    }
    QString why;
    // The overview has used up the rows down to the part's bottom, so the sheets need the source
    // back at the top.
    if (!source.reset(&why)) {
        result.error = why;
        return result;
    }

    // The writer and painter live in the block below, so both are gone and the PDF is complete
    // before its bytes are taken from this buffer.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&pdf);
        writer.setCreator(QStringLiteral("Korvel"));
        writer.setTitle(title);
        writer.setResolution(1200);
        writer.setPageLayout(QPageLayout(QPageSize(pageId(s.paper)), s.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
            QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        QPainter p;
        if (!p.begin(&writer)) {
            result.error = QCoreApplication::translate("PrintTiles", "无法写 PDF");
            return result;
        }
        const QSizeF paper = PaperMm(s);
        const double dotsPerMm = writer.resolution() / kMmPerInch;
        p.scale(dotsPerMm, dotsPerMm); // draw in millimetres
        const double pxPerMm = dpi / kMmPerInch;
        QFont font(QStringLiteral("sans-serif"));
        font.setPointSizeF(9 / dotsPerMm); // the painter's millimetres scale the font too
        QPen thin(Qt::black, 0.2);

        // The overview: the part fitted into the page, the sheets over it.
        const double room = std::min((paper.width() - 2 * s.marginMm) / part.Width(), (paper.height() - 2 * s.marginMm - 12) / part.Height());
        // room is millimetres of paper per picture pixel, the smaller of the two fits, with 12 mm
        // kept free above for the caption. A 4000 x 3000 part on upright A4 with 10 mm margins
        // gets 190 / 4000 = 0.0475 and is shown 190 x 142.5 mm.
        const QRectF shown(s.marginMm, s.marginMm + 12, part.Width() * room, part.Height() * room);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRectF(s.marginMm, s.marginMm, paper.width() - 2 * s.marginMm, 10), Qt::AlignLeft | Qt::AlignVCenter,
            QCoreApplication::translate("PrintTiles", "%1：%2 × %3 像素，%4 dpi，%5 × %6 mm，%7 × %8 张 %9 纸")
                .arg(title.isEmpty() ? QCoreApplication::translate("PrintTiles", "图片") : title)
                .arg(part.Width())
                .arg(part.Height())
                .arg(std::lround(dpi))
                .arg(std::lround(part.Width() / pxPerMm))
                .arg(std::lround(part.Height() / pxPerMm))
                .arg(columns)
                .arg(rows)
                .arg(QPageSize(pageId(s.paper)).name()));
        p.drawImage(shown, small);
        p.setPen(QPen(QColor(220, 0, 0), 0.3));
        for (size_t i = 0; i < result.sheets.size(); ++i) {
            const Rect& r = result.sheets[i].rect;
            const QRectF sheet(shown.left() + (r.left - part.left) * room, shown.top() + (r.top - part.top) * room, r.Width() * room,
                r.Height() * room);
            p.drawRect(sheet);
            QFont big = font;
            // The number's height is 40% of the sheet's shorter side, turned from millimetres into
            // points and held between 6 and 48. A side of 20 mm gives about 22.7 points.
            big.setPointSizeF(std::clamp(std::min(sheet.width(), sheet.height()) * 0.4 * 72 / kMmPerInch, 6.0, 48.0) / dotsPerMm);
            p.setFont(big);
            // The overview is page 1, so sheet i is on page i + 2, the same number its own caption
            // gives.
            p.drawText(sheet, Qt::AlignCenter, QString::number(i + 2));
            p.setFont(font);
        }
        ++result.pages;

        // Made only after the reset, because the band counts the source's rows from 0.
        RowBand band(source, part);
        for (int row = 0; row < rows; ++row) {
            const Sheet* first = &result.sheets[size_t(row * columns)];
            QImage strip;
            bool got = false;
            try {
                // Sheets of one row share their top and bottom, so the first one's rows serve all
                // columns.
                got = band.Take(first->rect.top - part.top, first->rect.bottom - part.top, &strip);
            } catch (const std::bad_alloc&) {
                result.error = QCoreApplication::translate("PrintTiles", "内存不足");
            }
            if (!got) {
                if (result.error.isEmpty())
                    result.error = source.error.isEmpty() ? QCoreApplication::translate("PrintTiles", "图片数据不完整") : source.error;
                p.end();
                return result;
            }
            for (int c = 0; c < columns; ++c) {
                // Checked before each sheet is drawn.
                if (cancelled()) {
                    p.end();
                    result.error = QCoreApplication::translate("PrintTiles", "已中断");
                    return result;
                }
                const Sheet& sheet = result.sheets[size_t(row * columns + c)];
                // The painter's begin has already opened the first page for the overview, so a new
                // page is needed just for the sheets.
                writer.newPage();
                ++result.pages;
                const Rect& r = sheet.rect;
                // The true print size, which for a clipped sheet is smaller than the printable
                // area: 400 pixels at 254 dpi take 40 mm. The marks below follow this rectangle,
                // not the paper.
                const QRectF at(s.marginMm, s.marginMm, r.Width() / pxPerMm, r.Height() / pxPerMm);
                p.drawImage(at, strip.copy(r.left - part.left, 0, r.Width(), r.Height()));
                if (!s.marks)
                    continue;
                p.setPen(thin);
                // Marks start 1.5 mm off the picture. A 10 mm margin gives them 7 mm, ending 8.5
                // mm out; the shortest is 2 mm.
                const double gap = 1.5, len = std::max(2.0, s.marginMm - 3);
                // Crop marks at the corners of the part, outside it.
                for (const QPointF corner : { at.topLeft(), at.topRight(), at.bottomLeft(), at.bottomRight() }) {
                    // The signs point away from the picture, so neither line of a corner crosses
                    // it.
                    const double dx = corner.x() <= at.left() ? -1 : 1, dy = corner.y() <= at.top() ? -1 : 1;
                    p.drawLine(QPointF(corner.x() + dx * gap, corner.y()), QPointF(corner.x() + dx * (gap + len), corner.y()));
                    p.drawLine(QPointF(corner.x(), corner.y() + dy * gap), QPointF(corner.x(), corner.y() + dy * (gap + len)));
                }
                // Where the neighbours' overlap begins, as short ticks.
                if (s.overlapMm > 0) {
                    // Ticks are drawn just on sides with a neighbour. Since a step is the shown
                    // width less the overlap, the next sheet begins at right - o, and the previous
                    // one ends at left + o.
                    const double o = s.overlapMm;
                    if (c > 0)
                        p.drawLine(QPointF(at.left() + o, at.top() - gap), QPointF(at.left() + o, at.top() - gap - 2));
                    if (c + 1 < columns)
                        p.drawLine(QPointF(at.right() - o, at.top() - gap), QPointF(at.right() - o, at.top() - gap - 2));
                    if (row > 0)
                        p.drawLine(QPointF(at.left() - gap, at.top() + o), QPointF(at.left() - gap - 2, at.top() + o));
                    if (row + 1 < rows)
                        p.drawLine(QPointF(at.left() - gap, at.bottom() - o), QPointF(at.left() - gap - 2, at.bottom() - o));
                }
                // With the radius at most a quarter of the margin and the centre in its middle,
                // the arms reach at most 0.4 of the margin from the centre and stay inside it. A
                // 10 mm margin puts them between 1 and 9 mm from the picture.
                const double radius = std::min(2.5, s.marginMm / 4);
                const double off = s.marginMm / 2;
                registration(p, QPointF(at.center().x(), at.top() - off), radius);
                registration(p, QPointF(at.center().x(), at.bottom() + off), radius);
                registration(p, QPointF(at.left() - off, at.center().y()), radius);
                registration(p, QPointF(at.right() + off, at.center().y()), radius);
                p.setPen(Qt::black);
                // The text box stops 4 mm short of the middle, which is as far as the largest
                // registration cross reaches (1.6 x 2.5 mm).
                p.drawText(QRectF(at.left(), paper.height() - s.marginMm / 2 - 3, at.width() / 2 - 4, 6), Qt::AlignLeft | Qt::AlignVCenter,
                    QCoreApplication::translate("PrintTiles", "第 %1 行第 %2 列（第 %3 页，共 %4 页）")
                        .arg(row + 1)
                        .arg(c + 1)
                        .arg(result.pages)
                        .arg(int(result.sheets.size()) + 1));
            }
        }
        // Ending the painter finishes the document, so a failure here means the buffer must not be
        // written out.
        if (!p.end()) {
            result.error = QCoreApplication::translate("PrintTiles", "无法写 PDF");
            return result;
        }
    }
    QString reason;
    if (!AtomicFile::Write(path, pdf.data(), &reason)) {
        result.error = QCoreApplication::translate("PrintTiles", "无法写入 %1：%2").arg(path, reason);
        return result;
    }
    result.ok = true;
    return result;
}
