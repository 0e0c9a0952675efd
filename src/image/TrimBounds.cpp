/*
 * Finds, in one pass down a picture's rows, the smallest box around the content of each of many
 * rectangles. FindInFile, FindInRows and Of clip the rectangles to the picture and pass rows to
 * Feed, which hands each row to FeedRow for the rectangles it crosses, and Scan widens their
 * boxes. Each rectangle keeps two boxes, one by alpha and one by colour, because the choice
 * between them may fall only at a late row. That choice rests on m_clear and m_alphaRows, which
 * all rectangles share, so Content is final only once the rows down to LastRow have been fed, in
 * order from the top.
 */
#include "image/TrimBounds.h"

#include "codec/PictureFormat.h"
#include "codec/OpenRowSource.h"
#include "codec/RowLayout.h"
#include "image/Picture.h"

#include <QCoreApplication>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>
#include <numeric>

namespace {

struct Rgba16Pixel {
    quint16 c[4]; // R G B A, native order
};

// rects as they lie inside a width x height picture.
std::vector<Rect> inside(const std::vector<Rect>& rects, int width, int height)
{
    // Results keep the index of their input, so a rectangle wholly outside the picture becomes an
    // empty Rect rather than being dropped. In a picture 100 wide, left -5 and right 120 become 0
    // and 100.
    std::vector<Rect> out(rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        const Rect c(std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width), std::min(r.bottom, height));
        out[i] = c.IsRectEmpty() ? Rect() : c;
    }
    return out;
}

} // namespace

// Takes first and last as inclusive columns and stores right and bottom one past the end. The
// bottom is overwritten without a comparison and the top is set only once, so rows must be added
// with growing y.
void TrimBounds::Box::Add(int y, int first, int last)
{
    if (!Found()) {
        left = first;
        right = last + 1;
        top = y;
    } else {
        left = std::min(left, first);
        right = std::max(right, last + 1);
    }
    bottom = y + 1;
}

TrimBounds::TrimBounds(std::vector<Rect> rects, const TrimRule& rule)
    : m_rule(rule)
{
    m_boxes.resize(rects.size());
    m_order.resize(rects.size());
    std::iota(m_order.begin(), m_order.end(), size_t(0));
    for (size_t i = 0; i < rects.size(); ++i) {
        m_boxes[i].rect = rects[i];
        if (!rects[i].IsRectEmpty())
            m_lastRow = std::max(m_lastRow, rects[i].bottom);
    }
    // Empty rectangles leave the feeding order but keep their slot in m_boxes, so Content can
    // still be asked for them by the caller's index.
    std::erase_if(m_order, [&](size_t i) { return rects[i].IsRectEmpty(); });
    // A caller's true settles the question from the start, so rows with alpha are scanned by alpha
    // alone. A caller's false leaves m_clear false, and FeedRow then never looks at alpha.
    if (rule.transparent)
        m_clear = *rule.transparent;
    std::sort(m_order.begin(), m_order.end(), [&](size_t a, size_t b) { return rects[a].top < rects[b].top; });
}

// One row of piece into box: the content found left of the box and right
// of it widens it; a row with content anywhere lowers its bottom. Rows
// below the content cost a full look, rows across it stop at the first
// content pixel past the box's edges.
template <typename Pixel, typename Test>
void TrimBounds::Scan(Piece& piece, Box& box, const uchar* row, int y, Test isContent)
{
    // The row starts at the picture's column 0, not at the piece's left edge, so p is indexed by
    // picture columns throughout.
    const Pixel* p = reinterpret_cast<const Pixel*>(row);
    const int l = piece.rect.left, r = piece.rect.right;
    if (!box.Found()) {
        int first = l;
        while (first < r && !isContent(p[first]))
            ++first;
        if (first == r)
            return;
        int last = r - 1;
        while (last > first && !isContent(p[last]))
            --last;
        box.Add(y, first, last);
        return;
    }
    // Only columns outside the box are searched here. With a piece over 0 to 100 and a box over 40
    // to 60, content at 30 and 50 stops first at 30, while last runs down to 59 and so reports
    // nothing on the right.
    int first = l;
    while (first < box.left && !isContent(p[first]))
        ++first;
    int last = r - 1;
    while (last >= box.right && !isContent(p[last]))
        --last;
    const bool leftOf = first < box.left, rightOf = last >= box.right;
    if (leftOf || rightOf) {
        // A side without new content passes the box's own edge, which the min and max in Add leave
        // as it is. In the example above this is Add(y, 30, 59), giving a box from 30 to 60.
        box.Add(y, leftOf ? first : box.left, rightOf ? last : box.right - 1);
        return;
    }
    // Nothing lies outside the box's columns, so a content pixel between them can only move the
    // bottom. A row without one changes nothing, and the bottom catches up if content follows
    // further down.
    for (int x = box.left; x < box.right; ++x)
        if (isContent(p[x])) {
            box.bottom = y + 1;
            return;
        }
}

void TrimBounds::FeedRow(Piece& piece, const uchar* row, QImage::Format format, int y)
{
    const int tol = std::clamp(m_rule.tolerance, 0, 255);
    const int br = qRed(m_rule.background), bg = qGreen(m_rule.background), bb = qBlue(m_rule.background);
    const int gray = qGray(m_rule.background);
    const auto off = [tol](int v, int b) { return std::abs(v - b) > tol; };
    // Multiplying by 257 takes 0..255 onto 0..65535 exactly, so both depths trim alike. With white
    // and a tolerance of 8, the limit is 2056: a value of 63479 still counts as background and
    // 63478 as content.
    const auto off16 = [tol](int v, int b) { return std::abs(v - b * 257) > tol * 257; };
    const auto colourOff = [&](QRgb v) { return off(qRed(v), br) || off(qGreen(v), bg) || off(qBlue(v), bb); };
    const auto colour16Off = [&](const Rgba16Pixel& v) {
        return off16(v.c[0], br) || off16(v.c[1], bg) || off16(v.c[2], bb);
    };
    switch (format) {
    case QImage::Format_Grayscale8:
        Scan<uchar>(piece, piece.colour, row, y, [&](uchar v) { return off(v, gray); });
        break;
    case QImage::Format_Grayscale16:
        Scan<quint16>(piece, piece.colour, row, y, [&](quint16 v) { return off16(v, gray); });
        break;
    case QImage::Format_RGB32:
        Scan<QRgb>(piece, piece.colour, row, y, colourOff);
        break;
    case QImage::Format_RGBX64:
        Scan<Rgba16Pixel>(piece, piece.colour, row, y, colour16Off);
        break;
    case QImage::Format_ARGB32: {
        m_alphaRows = true;
        // Here the caller has said that the picture has no transparent pixels, so only the colour
        // box is filled. Since m_clear stays false, Content will pick that box.
        if (m_rule.transparent && !m_clear) {
            Scan<QRgb>(piece, piece.colour, row, y, colourOff);
            break;
        }
        // The alpha box is filled even while the picture may still prove opaque, since earlier
        // rows do not come again once a transparent pixel turns up.
        Scan<QRgb>(piece, piece.alpha, row, y, [](QRgb v) { return qAlpha(v) != 0; });
        // Until a transparent pixel shows, the picture may be opaque all
        // over (an alpha channel saved but not used) and is then trimmed by
        // its colour.
        if (!m_clear) {
            // Only the piece's own columns are examined, but a hit counts for every piece. From
            // then on the colour boxes stop growing, which is harmless because Content no longer
            // reads them.
            const QRgb* p = reinterpret_cast<const QRgb*>(row);
            m_clear = std::any_of(p + piece.rect.left, p + piece.rect.right, [](QRgb v) { return qAlpha(v) == 0; });
            if (!m_clear)
                Scan<QRgb>(piece, piece.colour, row, y, colourOff);
        }
        break;
    }
    case QImage::Format_RGBA64: {
        m_alphaRows = true;
        if (m_rule.transparent && !m_clear) {
            Scan<Rgba16Pixel>(piece, piece.colour, row, y, colour16Off);
            break;
        }
        // The same steps as for ARGB32, at 16 bits. Alpha is compared with exactly zero, so the
        // faintest non-zero value is content.
        Scan<Rgba16Pixel>(piece, piece.alpha, row, y, [](const Rgba16Pixel& v) { return v.c[3] != 0; });
        if (!m_clear) {
            const Rgba16Pixel* p = reinterpret_cast<const Rgba16Pixel*>(row);
            m_clear = std::any_of(p + piece.rect.left, p + piece.rect.right, [](const Rgba16Pixel& v) { return v.c[3] == 0; });
            if (!m_clear)
                Scan<Rgba16Pixel>(piece, piece.colour, row, y, colour16Off);
        }
        break;
    }
    default:
        break;
    }
}

// Bands must follow one another downwards, since m_next never goes back and a finished piece is
// not taken up again. A piece over rows 60 to 100 gets rows 60 to 63 from a band of 0 to 64, stays
// active, and gets the rest from later bands.
void TrimBounds::Feed(const uchar* rows, qsizetype stride, QImage::Format format, int top, int count)
{
    const int bottom = top + count;
    // m_order is sorted by top, so the first piece starting below this band ends the search for
    // new ones.
    while (m_next < m_order.size() && m_boxes[m_order[m_next]].rect.top < bottom)
        m_active.push_back(m_order[m_next++]);
    for (size_t i : m_active) {
        Piece& piece = m_boxes[i];
        const int y0 = std::max(top, piece.rect.top), y1 = std::min(bottom, piece.rect.bottom);
        for (int y = y0; y < y1; ++y)
            FeedRow(piece, rows + qsizetype(y - top) * stride, format, y);
    }
    std::erase_if(m_active, [&](size_t i) { return m_boxes[i].rect.bottom <= bottom; });
}

Rect TrimBounds::Content(size_t i) const
{
    const Piece& piece = m_boxes[i];
    // Both flags are needed: when the caller declares transparency but the rows carry no alpha,
    // the alpha box was never filled and the colour box is the one to use.
    const Box& box = m_clear && m_alphaRows ? piece.alpha : piece.colour;
    if (piece.rect.IsRectEmpty() || !box.Found())
        return Rect();
    return Rect(box.left, box.top, box.right, box.bottom);
}

Rect TrimBounds::Of(const QImage& image, const Rect& rect, const TrimRule& rule)
{
    const Rect r(std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, image.width()),
        std::min(rect.bottom, image.height()));
    if (image.isNull() || r.IsRectEmpty())
        return Rect();
    const QImage rows = RowLayout::Rows(image);
    if (rows.isNull())
        return r; // no memory for a copy to look at: nothing is trimmed
    TrimBounds bounds({ r }, rule);
    // Only the rectangle's rows are fed, and passing r.top as the band's top keeps the result in
    // picture coordinates. Unless the rule settles it, transparency is judged by this rectangle
    // alone.
    bounds.Feed(rows.constScanLine(r.top), rows.bytesPerLine(), rows.format(), r.top, r.Height());
    return bounds.Content(0);
}

bool TrimBounds::HasClear(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return false;
    // Any other layout with alpha is converted to ARGB32, so the loop below needs to know just two
    // pixel types.
    const QImage rows = image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGBA64
        ? image
        : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < rows.height(); ++y) {
        if (rows.format() == QImage::Format_ARGB32) {
            const QRgb* p = reinterpret_cast<const QRgb*>(rows.constScanLine(y));
            if (std::any_of(p, p + rows.width(), [](QRgb v) { return qAlpha(v) == 0; }))
                return true;
        } else {
            const Rgba16Pixel* p = reinterpret_cast<const Rgba16Pixel*>(rows.constScanLine(y));
            if (std::any_of(p, p + rows.width(), [](const Rgba16Pixel& v) { return v.c[3] == 0; }))
                return true;
        }
    }
    return false;
}

// A negative pad counts as zero. Content from 10 to 20 with a pad of 15 in a frame from 0 to 30
// would reach -5 and 35, and is held to 0 and 30.
Rect TrimBounds::Padded(const Rect& content, int pad, const Rect& frame)
{
    if (content.IsRectEmpty())
        return Rect();
    pad = std::max(pad, 0);
    // The sum is made in long long and clamped, because a large pad could overflow an int before
    // the frame limits it.
    const auto grow = [](int v, int by) { return int(std::clamp<long long>((long long)v + by, INT_MIN, INT_MAX)); };
    return Rect(std::max(grow(content.left, -pad), frame.left), std::max(grow(content.top, -pad), frame.top),
        std::min(grow(content.right, pad), frame.right), std::min(grow(content.bottom, pad), frame.bottom));
}

bool TrimBounds::FindInRows(RowSource& source, const std::vector<Rect>& rects, const TrimRule& rule,
    std::vector<Rect>* content, QString* error, const std::atomic<bool>* cancel)
{
    // Filled with empty rectangles first and with results only after the last band, so a failed or
    // cancelled run leaves no partial bounds.
    content->assign(rects.size(), Rect());
    try {
        TrimBounds bounds(inside(rects, source.Width(), source.Height()), rule);
        const QImage::Format format = source.Format();
        const qsizetype stride = qsizetype(source.Width()) * source.BytesPerPixel();
        // Aims at 4 MB a band: a stride of 16000 bytes gives 262 rows. Very wide rows still come
        // 16 at a time, and narrow ones stop at 1024.
        const int bandRows = std::clamp(int((4 << 20) / std::max<qsizetype>(stride, 1)), 16, 1024);
        std::vector<uchar> band(size_t(stride) * size_t(bandRows));
        const int last = std::min(bounds.LastRow(), source.Height());
        for (int top = source.NextRow(); top < last;) {
            if (cancel && cancel->load()) {
                *error = QCoreApplication::translate("TrimBounds", "已中断");
                return false;
            }
            // The source may give fewer rows than asked for, so top advances by what came. A band
            // may run past the last row needed, which Feed clips for each piece.
            const int got = source.ReadRows(band.data(), stride, std::min(bandRows, source.Height() - top));
            if (got <= 0) {
                *error = source.LastError().isEmpty() ? QCoreApplication::translate("TrimBounds", "图片数据不完整")
                                                      : source.LastError();
                return false;
            }
            bounds.Feed(band.data(), stride, format, top, got);
            top += got;
        }
        for (size_t i = 0; i < rects.size(); ++i)
            (*content)[i] = bounds.Content(i);
        return true;
    } catch (const std::bad_alloc&) {
        *error = QCoreApplication::translate("TrimBounds", "内存不足");
        return false;
    }
}

bool TrimBounds::FindInFile(const QString& path, int page, const std::vector<Rect>& rects, const TrimRule& rule,
    std::vector<Rect>* content, QString* error, const std::atomic<bool>* cancel)
{
    content->assign(rects.size(), Rect());
    // With no rectangle to look at, including an empty list, the file is not opened and the call
    // succeeds.
    if (std::all_of(rects.begin(), rects.end(), [](const Rect& r) { return r.IsRectEmpty(); }))
        return true;
    try {
        const PictureFormat::Kind kind = PictureFormat::OfFile(path);
        if (kind == PictureFormat::Jpeg || PictureFormat::ReadsInRows(kind)) {
            std::unique_ptr<RowSource> source = OpenRowSource(path, page, error);
            if (!source)
                return false;
            // The rectangles are in upright coordinates, so rows can be used as they come only
            // when the orientation is 1. Otherwise the source is let go and the picture is loaded
            // whole below.
            if (source->Orientation() == 1)
                return FindInRows(*source, rects, rule, content, error, cancel);
        }
        // A BMP, or a picture that must be turned upright: read whole.
        Picture picture;
        if (!picture.Load(path, page)) {
            *error = picture.LastError();
            return false;
        }
        const QImage& image = picture.Image();
        const QImage rows = RowLayout::Rows(image);
        if (rows.isNull()) {
            *error = QCoreApplication::translate("TrimBounds", "内存不足");
            return false;
        }
        TrimBounds bounds(inside(rects, rows.width(), rows.height()), rule);
        const int last = std::min(bounds.LastRow(), rows.height());
        // The whole picture goes in as one band from row 0, cut off at the lowest bottom. When
        // every rectangle lies outside the picture, last is 0 and nothing is fed.
        if (last > 0)
            bounds.Feed(rows.constScanLine(0), rows.bytesPerLine(), rows.format(), 0, last);
        for (size_t i = 0; i < rects.size(); ++i)
            (*content)[i] = bounds.Content(i);
        return true;
    } catch (const std::bad_alloc&) {
        *error = QCoreApplication::translate("TrimBounds", "内存不足");
        return false;
    }
}
