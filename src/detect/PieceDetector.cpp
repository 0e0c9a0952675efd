#include "detect/PieceDetector.h"

#include <QCoreApplication>

#include "detect/BandFinder.h"
#include "image/DetailSource.h"
#include "detect/DetectInput.h"
#include "detect/ObjectFinder.h"
#include "detect/PhotoFinder.h"
#include "image/Picture.h"
#include "codec/PictureFormat.h"
#include "codec/jpeg/JpegDecoder.h"
#include "codec/jpeg/ReducedJpeg.h"
#include "codec/LargeImage.h"
#include "base/WorkerThread.h"
#include "image/FreeRotation.h"
#include "image/LayerAdjustment.h"

#include <QPainter>

#include <memory>
#include <system_error>
#include <thread>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// A reduced copy keeps at least this many pixels, so pieces and gaps of a
// few dozen picture pixels still show in it.
constexpr double kKeptPixels = 1e6;
// The most a reduced copy of a file may hold (a forced small reduction of a
// huge picture is refused rather than decoded nearly whole).
constexpr qint64 kReducedBudget = 64LL * 1024 * 1024;
constexpr int kMaxPadding = 100000;
// The most a copy at twice the search's resolution may hold; past it the
// edges are read from the file's own rows.
constexpr qint64 kFineCopyPixels = 16LL * 1024 * 1024;
// From this size on a reduction is shared out over the cores.
constexpr qint64 kThreadedPixels = 8LL * 1024 * 1024;

DetectSettings sane(DetectSettings s)
{
    s.sensitivity = std::clamp(s.sensitivity, 0, 100);
    if (s.minSize > 1 || std::isnan(s.minSize))
        s.minSize = 1;
    s.padding = std::clamp(s.padding, -kMaxPadding, kMaxPadding);
    s.gap = std::max(s.gap, 0);
    s.targetLength = std::max(s.targetLength, 0);
    s.maxLength = std::max(s.maxLength, 0);
    s.cutStep = std::max(s.cutStep, 1);
    if (s.reduction != 1 && s.reduction != 2 && s.reduction != 4 && s.reduction != 8)
        s.reduction = 0;
    return s;
}

// The piece's upright box in whole pixels, outward, inside the picture.
Rect boxOf(const TiltedRect& outline, QSize full)
{
    const QRectF b = outline.Bounds();
    // A hair's breadth inward first, so a box on whole pixels stays put.
    const double e = 1e-6;
    return Rect(std::max(0, int(std::floor(b.left() + e))), std::max(0, int(std::floor(b.top() + e))),
        std::min(full.width(), int(std::ceil(b.right() - e))), std::min(full.height(), int(std::ceil(b.bottom() - e))));
}

// Where piece's photo lies once its box is turned by piece.Turn(): the
// largest upright rectangle in whole pixels inside the photo's outline that
// the box's turned pixels cover (a photo running off the picture loses the
// parts the box does not hold), in the coordinates of the turn's result.
Rect straightPart(const DetectedPiece& piece)
{
    const float turn = piece.Turn();
    const Rect& box = piece.rect;
    QSize turned(box.Width(), box.Height());
    Rect ignored;
    if (turn == 0 || !LayerAdjustment::MakeFreeTurn(turn).ApplyToSize(turned, ignored))
        return {};
    // The turn keeps the box's centre at the result's centre (FreeRotation);
    // a turn it does exactly leaves every pixel where it was.
    const bool exact = FreeRotation::RightAngleFor(box.Width(), box.Height(), turn) == 0;
    const double a = exact ? 0.0 : double(turn) * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const QPointF boxCentre(box.left + box.Width() / 2.0, box.top + box.Height() / 2.0);
    const QPointF resultCentre(turned.width() / 2.0, turned.height() / 2.0);
    auto toResult = [&](QPointF p) {
        const QPointF d = p - boxCentre;
        return resultCentre + QPointF(d.x() * c - d.y() * s, d.x() * s + d.y() * c);
    };
    const QPointF centre = toResult(piece.outline.centre);
    // Straight now (to the turn's rounding): the photo's own width and height.
    const QSizeF size = piece.outline.size;
    double left = centre.x() - size.width() / 2, right = centre.x() + size.width() / 2;
    double top = centre.y() - size.height() / 2, bottom = centre.y() + size.height() / 2;
    // The box's edges after the turn: each keeps n . p <= limit, n its
    // outward normal. A corner beyond one moves the side that meets that
    // edge most squarely (the turn is within 45 degrees).
    struct Edge {
        QPointF normal;
        double limit;
    };
    std::vector<Edge> edges;
    const QPointF u(c, s), v(-s, c);
    for (const auto& [n, half] : { std::pair { u, box.Width() / 2.0 }, std::pair { -u, box.Width() / 2.0 },
             std::pair { v, box.Height() / 2.0 }, std::pair { -v, box.Height() / 2.0 } })
        edges.push_back(Edge { n, n.x() * resultCentre.x() + n.y() * resultCentre.y() + half });
    for (int round = 0; round < 4; ++round) {
        bool moved = false;
        for (const Edge& e : edges) {
            const QPointF corners[] = { { left, top }, { right, top }, { right, bottom }, { left, bottom } };
            for (const QPointF& p : corners) {
                const double over = e.normal.x() * p.x() + e.normal.y() * p.y() - e.limit;
                if (over <= 1e-9)
                    continue;
                moved = true;
                if (std::abs(e.normal.x()) >= std::abs(e.normal.y())) {
                    if (e.normal.x() > 0)
                        right -= over / e.normal.x();
                    else
                        left += over / -e.normal.x();
                } else if (e.normal.y() > 0) {
                    bottom -= over / e.normal.y();
                } else {
                    top += over / -e.normal.y();
                }
                break; // the corners are taken again after each move
            }
        }
        if (!moved)
            break;
    }
    // Inward to whole pixels: a pixel kept lies wholly inside the photo
    // (the hair of rounding the turn leaves is forgiven).
    const double e = 1e-3;
    const Rect kept(std::max(0, int(std::ceil(left - e))), std::max(0, int(std::ceil(top - e))),
        std::min(turned.width(), int(std::floor(right + e))), std::min(turned.height(), int(std::floor(bottom + e))));
    return kept.IsRectEmpty() ? Rect(0, 0, turned.width(), turned.height()) : kept;
}

// What Reduce makes for d = 2 of an RGB32 or ARGB32 picture, rows
// [firstOut, endOut) of out, four pixels at a time with the channels side by
// side in one word (each sum stays within its lane); the last row and column
// of an odd size average what they hold. Touches nothing but those rows and
// the source rows under them, so threads may halve different rows at once.
void halve(const uchar* source, qsizetype sourceStride, int w, int h, uchar* out, qsizetype outStride, int firstOut,
    int endOut)
{
    const int fullRows = h / 2, fullColumns = w / 2, outWidth = (w + 1) / 2;
    const auto mean = [](const QRgb* p, int n) {
        quint32 r = 0, g = 0, b = 0;
        for (int i = 0; i < n; ++i) {
            r += quint32(qRed(p[i]));
            g += quint32(qGreen(p[i]));
            b += quint32(qBlue(p[i]));
        }
        const quint32 half = quint32(n) / 2;
        return qRgb(int((r + half) / n), int((g + half) / n), int((b + half) / n));
    };
    for (int ry = firstOut; ry < endOut; ++ry) {
        const auto* l0 = reinterpret_cast<const QRgb*>(source + 2 * ry * sourceStride);
        auto* o = reinterpret_cast<QRgb*>(out + ry * outStride);
        if (ry >= fullRows) { // the odd last row
            for (int rx = 0; rx < outWidth; ++rx)
                o[rx] = mean(l0 + 2 * rx, std::min(2, w - 2 * rx));
            continue;
        }
        const auto* l1 = reinterpret_cast<const QRgb*>(source + (2 * ry + 1) * sourceStride);
        for (int rx = 0; rx < fullColumns; ++rx) {
            const quint32 a = l0[2 * rx], b = l0[2 * rx + 1], c = l1[2 * rx], e = l1[2 * rx + 1];
            const quint32 redBlue = (a & 0xff00ffu) + (b & 0xff00ffu) + (c & 0xff00ffu) + (e & 0xff00ffu) + 0x20002u;
            const quint32 green = (a & 0xff00u) + (b & 0xff00u) + (c & 0xff00u) + (e & 0xff00u) + 0x200u;
            o[rx] = 0xff000000u | ((redBlue >> 2) & 0xff00ffu) | ((green >> 2) & 0xff00u);
        }
        if (fullColumns < outWidth) { // the odd last column
            const QRgb pair[] = { l0[w - 1], l1[w - 1] };
            o[fullColumns] = mean(pair, 2);
        }
    }
}

// Rows from the top, left to right within a row: a piece belongs to the row
// of the first piece whose bottom lies below its middle.
void readingOrder(std::vector<DetectedPiece>& pieces)
{
    std::sort(pieces.begin(), pieces.end(),
        [](const DetectedPiece& a, const DetectedPiece& b) { return a.rect.top < b.rect.top; });
    for (size_t start = 0; start < pieces.size();) {
        size_t end = start + 1;
        while (end < pieces.size() && (pieces[end].rect.top + pieces[end].rect.bottom) / 2 < pieces[start].rect.bottom)
            ++end;
        std::sort(pieces.begin() + std::ptrdiff_t(start), pieces.begin() + std::ptrdiff_t(end),
            [](const DetectedPiece& a, const DetectedPiece& b) { return a.rect.left < b.rect.left; });
        start = end;
    }
}

} // namespace

float DetectedPiece::Turn() const
{
    const float turn = float(-Tilt());
    return std::abs(turn) > LayerAdjustment::kSmallestTurn ? turn : 0.0f;
}

int PieceDetector::AutoReduction(QSize size)
{
    for (int d = 8; d > 1; d /= 2)
        if (double(size.width() / d) * double(size.height() / d) >= kKeptPixels)
            return d;
    return 1;
}

bool PieceDetector::SeeThrough(const QImage& picture)
{
    if (!picture.hasAlphaChannel())
        return false;
    const QImage argb = picture.format() == QImage::Format_ARGB32 ? picture : picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return true;
    }
    return false;
}

QImage PieceDetector::Reduce(const QImage& picture, int denominator)
{
    return Reduce(picture, denominator, SeeThrough(picture));
}

QImage PieceDetector::Reduce(const QImage& picture, int denominator, bool seeThrough)
{
    const int d = std::max(1, denominator);
    QImage source = picture;
    // On a picture with transparency the pieces are what is not see-through
    // (sprites on a transparent sheet), whatever colour lies under the
    // transparent pixels: the reduced copy shows opacity, opaque as black.
    const bool byAlpha = seeThrough;
    if (byAlpha && source.format() != QImage::Format_ARGB32)
        source = source.convertToFormat(QImage::Format_ARGB32);
    else if (source.format() != QImage::Format_RGB32 && source.format() != QImage::Format_ARGB32
        && source.format() != QImage::Format_Grayscale8)
        source = source.convertToFormat(QImage::Format_RGB32);
    if (source.isNull())
        return {};
    const bool gray = source.format() == QImage::Format_Grayscale8;
    const int w = source.width(), h = source.height();
    const int rw = (w + d - 1) / d, rh = (h + d - 1) / d;
    QImage out(rw, rh, QImage::Format_RGB32);
    if (out.isNull())
        return {};
    if (d == 2 && !gray && !byAlpha) {
        halve(source.constBits(), source.bytesPerLine(), w, h, out.bits(), out.bytesPerLine(), 0, rh);
        return out;
    }
    const uchar* const sourceBits = source.constBits();
    const qsizetype sourceStride = source.bytesPerLine();
    uchar* const outBits = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    // Rows [ry0, ry1) of the copy; threads take rows of their own.
    const auto reduceRows = [&](int ry0, int ry1) {
        std::vector<quint32> sums(size_t(rw) * 3);
        for (int ry = ry0; ry < ry1; ++ry) {
            std::fill(sums.begin(), sums.end(), 0);
            const int y0 = ry * d, y1 = std::min(h, y0 + d);
            // Block by block, so no pixel pays for finding its block.
            const auto accumulate = [&](auto add) {
                for (int y = y0; y < y1; ++y) {
                    const uchar* line = sourceBits + y * sourceStride;
                    quint32* s = sums.data();
                    for (int x0 = 0; x0 < w; x0 += d, s += 3) {
                        const int x1 = std::min(w, x0 + d);
                        for (int x = x0; x < x1; ++x)
                            add(line, x, s);
                    }
                }
            };
            if (gray) {
                accumulate([](const uchar* line, int x, quint32* s) {
                    s[0] += line[x];
                    s[1] += line[x];
                    s[2] += line[x];
                });
            } else if (byAlpha) {
                accumulate([](const uchar* line, int x, quint32* s) {
                    const quint32 clear = 255 - quint32(qAlpha(reinterpret_cast<const QRgb*>(line)[x]));
                    s[0] += clear;
                    s[1] += clear;
                    s[2] += clear;
                });
            } else if (d <= 16) {
                // Red and blue side by side in one word, green in another:
                // a block's sums (at most 256 x 255) stay within their lanes.
                for (int y = y0; y < y1; ++y) {
                    const auto* line = reinterpret_cast<const QRgb*>(sourceBits + y * sourceStride);
                    quint32* s = sums.data();
                    for (int x0 = 0; x0 < w; x0 += d, s += 3) {
                        const int x1 = std::min(w, x0 + d);
                        quint32 redBlue = 0, green = 0;
                        for (int x = x0; x < x1; ++x) {
                            redBlue += line[x] & 0xff00ffu;
                            green += line[x] & 0xff00u;
                        }
                        s[0] += redBlue;
                        s[1] += green;
                    }
                }
                for (size_t k = 0; k < sums.size(); k += 3) {
                    const quint32 redBlue = sums[k], green = sums[k + 1];
                    sums[k] = redBlue >> 16;
                    sums[k + 1] = green >> 8;
                    sums[k + 2] = redBlue & 0xffffu;
                }
            } else {
                accumulate([](const uchar* line, int x, quint32* s) {
                    const QRgb p = reinterpret_cast<const QRgb*>(line)[x];
                    s[0] += quint32(qRed(p));
                    s[1] += quint32(qGreen(p));
                    s[2] += quint32(qBlue(p));
                });
            }
            auto* outLine = reinterpret_cast<QRgb*>(outBits + ry * outStride);
            for (int rx = 0; rx < rw; ++rx) {
                const quint32 n = quint32((std::min(w, rx * d + d) - rx * d) * (y1 - y0));
                const quint32* s = &sums[size_t(rx) * 3];
                outLine[rx] = qRgb(int((s[0] + n / 2) / n), int((s[1] + n / 2) / n), int((s[2] + n / 2) / n));
            }
        }
    };
    // A large picture is reduced on every core this process may use (the
    // detection dialog makes its copy while the user waits).
    int threads = qint64(w) * h >= kThreadedPixels ? std::min(WorkerThread::UsableCores(), rh) : 1;
    // Room for every thread first: a vector growing while threads run
    // could throw and end the program with them still running.
    std::vector<std::thread> workers;
    try {
        workers.reserve(size_t(threads));
    } catch (const std::bad_alloc&) {
        threads = 1;
    }
    for (int t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(reduceRows, int(qint64(rh) * t / threads), int(qint64(rh) * (t + 1) / threads));
        } catch (const std::system_error&) {
            reduceRows(int(qint64(rh) * t / threads), int(qint64(rh) * (t + 1) / threads));
        }
    }
    reduceRows(0, int(qint64(rh) / threads));
    for (std::thread& worker : workers)
        worker.join();
    return out;
}

QImage PieceDetector::Reduced(const QImage& picture, int denominator, bool seeThrough)
{
    return denominator <= 1 && !seeThrough ? picture : Reduce(picture, denominator, seeThrough);
}

DetailSource PieceDetector::DetailOf(const QImage& picture, bool seeThrough)
{
    if (!seeThrough)
        return DetailSource(picture);
    // Otherwise the colour under clear pixels would read as content (no
    // blank band found, edges in the wrong place).
    return DetailSource(picture.size(), [picture](const std::vector<Rect>& windows, std::vector<QImage>* out, QString* error) {
        for (size_t i = 0; i < windows.size(); ++i) {
            const QRect r = windows[i].toQRect() & picture.rect();
            if (r.isEmpty())
                continue;
            (*out)[i] = Reduce(picture.copy(r), 1, true);
            if ((*out)[i].isNull()) {
                *error = QCoreApplication::translate("DetailSource", "内存不足，无法读取图片的细节");
                return false;
            }
        }
        return true;
    });
}

DetectResult PieceDetector::FindInImage(const QImage& picture, const DetectSettings& settings)
{
    if (picture.isNull()) {
        DetectResult r;
        r.error = QCoreApplication::translate("PieceDetector", "没有图片");
        return r;
    }
    const DetectSettings s = sane(settings);
    const int d = s.reduction ? s.reduction : AutoReduction(picture.size());
    const bool seeThrough = SeeThrough(picture);
    const QImage reduced = Reduced(picture, d, seeThrough);
    if (reduced.isNull()) {
        DetectResult r;
        r.error = QCoreApplication::translate("PieceDetector", "内存不足，无法缩小图片来查找");
        return r;
    }
    return Find(reduced, DetailOf(picture, seeThrough), s);
}

DetectResult PieceDetector::FindInFile(const QString& path, const DetectSettings& settings)
{
    DetectSettings given = settings;
    if (given.cutStep == 0) {
        // Block rows of a JPEG stored upright; any row elsewhere.
        JpegDecoder header;
        const bool rows = given.direction == DetectSettings::Direction::Rows;
        if (PictureFormat::OfFile(path) == PictureFormat::Jpeg && header.OpenFile(path) && header.ExifOrientation() == 1)
            given.cutStep = rows ? header.BlockLayout().McuHeight() : header.BlockLayout().McuWidth();
    }
    const DetectSettings s = sane(given);
    DetectResult failed;
    if (PictureFormat::OfFile(path) != PictureFormat::Jpeg) {
        Picture picture;
        if (!picture.Load(path)) {
            failed.error = picture.LastError();
            return failed;
        }
        return FindInImage(picture.Image(), s);
    }
    ReducedJpeg reduced;
    DetailSource detail;
    if (!reduced.Open(path) || !detail.OpenJpeg(path, &failed.error)) {
        if (failed.error.isEmpty())
            failed.error = reduced.LastError();
        return failed;
    }
    const int d = s.reduction ? s.reduction : AutoReduction(reduced.PictureSize());
    // libjpeg's cost is nearly all entropy decoding, the same at 1/4 as at
    // 1/8: a copy at twice the search's resolution costs about what the
    // search's own does, and stands in for the full-resolution rows along
    // the edges, which would take a second pass over the file. Edges are
    // found where the blur across them is half way, which a reduction
    // leaves in place.
    const QSize full = reduced.PictureSize(); // before Read, which ends the decoder
    const QSize fine = ReducedJpeg::ReducedSize(full, d / 2);
    if (d >= 4 && qint64(fine.width()) * fine.height() <= kFineCopyPixels) {
        // The search's copy is made from each run of rows as it comes in,
        // while the rows are at hand, by the thread that decoded them. The
        // decode is split over the cores: all the search waits for is one
        // pass of entropy decoding.
        const bool upright = reduced.Orientation() == 1;
        QImage copy = upright ? LargeImage::Allocate(ReducedJpeg::ReducedSize(fine, 2), QImage::Format_RGB32) : QImage();
        if (upright && copy.isNull()) {
            failed.error = QCoreApplication::translate("PieceDetector", "内存不足，无法查找");
            return failed;
        }
        uchar* const copyBits = upright ? copy.bits() : nullptr;
        const qsizetype copyStride = copy.bytesPerLine();
        std::atomic<bool> gray = false;
        const auto rowsDone = [&](const QImage& half, int first, int count) {
            if (half.format() == QImage::Format_Grayscale8) {
                gray = true; // averaged afterwards
                return;
            }
            halve(half.constBits(), half.bytesPerLine(), half.width(), half.height(), copyBits, copyStride, first / 2,
                (first + count + 1) / 2);
        };
        const QImage half = reduced.Read(d / 2, kFineCopyPixels, WorkerThread::UsableCores(),
            upright ? ReducedJpeg::RowsDone(rowsDone) : ReducedJpeg::RowsDone());
        if (half.isNull()) {
            failed.error = reduced.LastError();
            return failed;
        }
        if (!upright || gray)
            copy = Reduce(half, 2);
        if (copy.isNull()) {
            failed.error = QCoreApplication::translate("PieceDetector", "内存不足，无法查找");
            return failed;
        }
        return Find(copy, DetailSource::FromReduced(half, full), s);
    }
    const QImage copy = reduced.Read(d, kReducedBudget);
    if (copy.isNull()) {
        failed.error = reduced.LastError();
        return failed;
    }
    return Find(copy, detail, s);
}

DetectResult PieceDetector::FindInStrip(const QStringList& paths, const PictureStrip::Settings& stripSettings,
    const DetectSettings& settings)
{
    DetectResult failed;
    auto strip = std::make_shared<PictureStrip>();
    if (!strip->Open(paths, stripSettings, &failed.error))
        return failed;
    DetectSettings given = settings;
    if (given.cutStep == 0) {
        // The block rows every picture shares, when each is a JPEG stored
        // upright, each picture's counted from its own first row.
        int step = 0;
        for (const PictureStrip::Page& page : strip->Pages()) {
            JpegDecoder header;
            const bool rows = given.direction == DetectSettings::Direction::Rows;
            int mcu = 1;
            if (PictureFormat::OfFile(page.path) == PictureFormat::Jpeg && header.OpenFile(page.path) && header.ExifOrientation() == 1)
                mcu = rows ? header.BlockLayout().McuHeight() : header.BlockLayout().McuWidth();
            step = step == 0 ? mcu : (step == mcu ? step : 1);
        }
        given.cutStep = std::max(step, 1);
    }
    // Cut lines across the strip's run meet its seams.
    const bool down = stripSettings.direction == PictureStrip::Direction::Down;
    if (given.seams.empty() && down == (given.direction == DetectSettings::Direction::Rows))
        for (const PictureStrip::Page& page : strip->Pages())
            if (page.offset > 0)
                given.seams.push_back(page.offset);
    const DetectSettings s = sane(given);
    const QSize full = strip->Size();
    const int d = s.reduction ? s.reduction : AutoReduction(full);
    const QSize small = ReducedJpeg::ReducedSize(full, d);
    if (qint64(small.width()) * small.height() * 4 > kReducedBudget) {
        failed.error = QCoreApplication::translate("PieceDetector", "拼接后的图片太大，无法查找");
        return failed;
    }
    QImage reduced(small, QImage::Format_RGB32);
    if (reduced.isNull()) {
        failed.error = QCoreApplication::translate("PieceDetector", "内存不足，无法查找");
        return failed;
    }
    reduced.fill(stripSettings.background);
    {
        QPainter painter(&reduced);
        const bool down = stripSettings.direction == PictureStrip::Direction::Down;
        for (const PictureStrip::Page& page : strip->Pages()) {
            QImage copy;
            if (PictureFormat::OfFile(page.path) == PictureFormat::Jpeg) {
                copy = ReducedJpeg::Decode(page.path, d, kReducedBudget, &failed.error);
            } else {
                Picture picture;
                if (picture.Load(page.path))
                    copy = Reduce(picture.Image(), d);
                else
                    failed.error = picture.LastError();
            }
            if (copy.isNull()) {
                failed.error = QCoreApplication::translate("PieceDetector", "%1：%2").arg(page.path, failed.error);
                return failed;
            }
            const QPoint at = down ? QPoint(page.inset, page.offset) : QPoint(page.offset, page.inset);
            const QRectF target(double(at.x()) / d, double(at.y()) / d, double(page.size.width()) / d, double(page.size.height()) / d);
            painter.drawImage(target, copy);
        }
    }
    // Full-resolution windows, read down the strip in order; a window
    // above the rows already read starts the strip again.
    DetailSource detail(full, [strip](const std::vector<Rect>& windows, std::vector<QImage>* out, QString* error) {
        std::vector<size_t> order(windows.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return windows[a].top < windows[b].top; });
        strip->Start();
        const int width = strip->Width();
        for (size_t i : order) {
            const Rect r(std::max(windows[i].left, 0), std::max(windows[i].top, 0), std::min(windows[i].right, width),
                std::min(windows[i].bottom, strip->Height()));
            if (r.IsRectEmpty())
                continue;
            if (strip->NextRow() > r.top)
                strip->Start();
            if (strip->SkipRows(r.top - strip->NextRow()) < 0)
                break;
            QImage rows(width, r.Height(), strip->IsGray() ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
            if (rows.isNull()) {
                *error = QCoreApplication::translate("PieceDetector", "内存不足，无法查找");
                return false;
            }
            if (strip->ReadRows(rows.bits(), rows.bytesPerLine(), r.Height()) != r.Height()) {
                *error = strip->LastError();
                return false;
            }
            (*out)[i] = rows.copy(r.left, 0, r.Width(), r.Height()).convertToFormat(QImage::Format_RGB32);
        }
        return true;
    });
    return Find(reduced, detail, s);
}

DetectResult PieceDetector::Find(const QImage& reduced, const DetailSource& detail, const DetectSettings& settings)
{
    DetectResult result;
    const QSize full = detail.Size();
    if (reduced.isNull() || full.isEmpty() || reduced.width() > full.width() || reduced.height() > full.height()) {
        result.error = QCoreApplication::translate("PieceDetector", "没有可查找的图片");
        return result;
    }
    DetectInput in;
    in.reduced = reduced.format() == QImage::Format_RGB32 ? reduced : reduced.convertToFormat(QImage::Format_RGB32);
    in.detail = &detail;
    in.full = full;
    in.settings = sane(settings);
    if (in.reduced.isNull()) {
        result.error = QCoreApplication::translate("PieceDetector", "内存不足，无法查找");
        return result;
    }
    result.ok = true;
    if (in.settings.mode != DetectSettings::Mode::Bands) {
        in.background = BackgroundModel::FromBorder(in.reduced, in.settings.sensitivity);
        if (!in.background.IsPlain()) {
            result.warnings << QCoreApplication::translate("PieceDetector", "图片边缘不是单一的底色，分不出%1和背景，没有找到%1")
                                   .arg(in.settings.mode == DetectSettings::Mode::Photos ? QCoreApplication::translate("PieceDetector", "照片")
                                                                                        : QCoreApplication::translate("PieceDetector", "对象"));
            return result;
        }
    }
    switch (in.settings.mode) {
    case DetectSettings::Mode::Photos:
        PhotoFinder::Find(in, &result);
        break;
    case DetectSettings::Mode::Objects:
        ObjectFinder::Find(in, &result);
        break;
    case DetectSettings::Mode::Bands:
        BandFinder::Find(in, &result);
        return result; // pieces tile the strip; no padding, already in order
    }
    if (!result.ok) {
        result.pieces.clear();
        return result;
    }
    std::vector<DetectedPiece> kept;
    const int pad = in.settings.padding;
    for (DetectedPiece piece : result.pieces) {
        piece.outline.size = QSizeF(piece.outline.size.width() + 2.0 * pad, piece.outline.size.height() + 2.0 * pad);
        if (piece.outline.size.width() < 1 || piece.outline.size.height() < 1)
            continue;
        piece.rect = boxOf(piece.outline, full);
        if (piece.rect.IsRectEmpty())
            continue;
        piece.straight = straightPart(piece);
        kept.push_back(piece);
    }
    readingOrder(kept);
    result.pieces = std::move(kept);
    return result;
}
