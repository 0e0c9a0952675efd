#include "detect/BandFinder.h"

#include <QCoreApplication>

#include "detect/BackgroundModel.h"

#include <algorithm>
#include <cmath>

namespace {

// A blank band this long (picture pixels) or longer is cut near the target
// rather than in its middle, keeping this much blank either side.
constexpr int kKeepBlank = 32;
// How far (picture pixels) compression disturbs the blank beside a panel.
constexpr double kRinging = 16;
// Bands up to this long (picture pixels) are read whole at full resolution.
constexpr int kWholeBand = 512;

QImage transposed(const QImage& image)
{
    QImage out(image.height(), image.width(), QImage::Format_RGB32);
    if (out.isNull())
        return out;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            reinterpret_cast<QRgb*>(out.scanLine(x))[y] = line[x];
    }
    return out;
}

int channelMedian(std::vector<int>& v)
{
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// A row's own colour (per-channel median, after averaging runs of `smooth`
// pixels) and how far its pixels stray from it.
struct RowLook {
    QRgb colour = 0;
    int spread = 0;
};

RowLook lookAt(const QRgb* line, int n, int smooth)
{
    smooth = std::clamp(smooth, 1, n);
    const int m = n - smooth + 1;
    std::vector<QRgb> avg(static_cast<size_t>(m));
    int sr = 0, sg = 0, sb = 0;
    for (int x = 0; x < n; ++x) {
        sr += qRed(line[x]);
        sg += qGreen(line[x]);
        sb += qBlue(line[x]);
        if (x >= smooth) {
            sr -= qRed(line[x - smooth]);
            sg -= qGreen(line[x - smooth]);
            sb -= qBlue(line[x - smooth]);
        }
        if (x >= smooth - 1)
            avg[size_t(x - smooth + 1)] = qRgb(sr / smooth, sg / smooth, sb / smooth);
    }
    std::vector<int> r(static_cast<size_t>(m)), g(static_cast<size_t>(m)), b(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        r[size_t(i)] = qRed(avg[size_t(i)]);
        g[size_t(i)] = qGreen(avg[size_t(i)]);
        b[size_t(i)] = qBlue(avg[size_t(i)]);
    }
    RowLook look;
    look.colour = qRgb(channelMedian(r), channelMedian(g), channelMedian(b));
    for (QRgb p : avg)
        look.spread = std::max(look.spread, BackgroundModel::Distance(p, look.colour));
    return look;
}

QRgb medianColour(const std::vector<QRgb>& colours)
{
    std::vector<int> r, g, b;
    for (QRgb c : colours) {
        r.push_back(qRed(c));
        g.push_back(qGreen(c));
        b.push_back(qBlue(c));
    }
    return qRgb(channelMedian(r), channelMedian(g), channelMedian(b));
}

struct Band {
    int first; // blank rows [first, end), picture pixels once refined
    int end;
};

// The blank run of rows in a window that touches its row `from`, as
// [first, end) within the window; {-1, -1} when row `from` is not blank.
Band runThrough(const std::vector<bool>& blank, int from)
{
    if (from < 0 || from >= int(blank.size()) || !blank[size_t(from)])
        return { -1, -1 };
    int first = from, end = from + 1;
    while (first > 0 && blank[size_t(first - 1)])
        --first;
    while (end < int(blank.size()) && blank[size_t(end)])
        ++end;
    return { first, end };
}

// The multiple of step in [lo, hi] nearest to goal; -1 when none lies there.
int nearestMultiple(int lo, int hi, int goal, int step)
{
    if (lo > hi)
        return -1;
    goal = std::clamp(goal, lo, hi);
    const int down = goal / step * step, up = down + step;
    int best = -1;
    for (int c : { down, up })
        if (c >= lo && c <= hi && (best < 0 || std::abs(c - goal) < std::abs(best - goal)))
            best = c;
    return best;
}

// Where the grid of step rows starts for row y: the last seam at or before
// it, or 0.
int gridOrigin(const std::vector<int>& seams, int y)
{
    int origin = 0;
    for (int seam : seams)
        if (seam <= y)
            origin = seam;
    return origin;
}

// Where in a blank band [lo, hi] (the part that keeps blank either side,
// within the whole band [first, last]) a cut nearest to goal goes: on a
// multiple of step where the band has one, even nearer its edge; else
// anywhere in [lo, hi].
int onStep(int lo, int hi, int first, int last, int goal, int step, const std::vector<int>& seams)
{
    // A seam in the band: the nearest to goal, in its safe part or else
    // anywhere in it.
    for (const auto& [from, to] : { std::pair { lo, hi }, std::pair { first, last } }) {
        int best = -1;
        for (int seam : seams)
            if (seam >= from && seam <= to && (best < 0 || std::abs(seam - goal) < std::abs(best - goal)))
                best = seam;
        if (best >= 0)
            return best;
    }
    // The grid of the picture the band lies in.
    const int origin = gridOrigin(seams, first);
    if (origin > 0)
        return origin + onStep(lo - origin, hi - origin, first - origin, last - origin, goal - origin, step, {});
    if (step > 1) {
        int c = nearestMultiple(lo, hi, goal, step);
        if (c < 0)
            c = nearestMultiple(std::max(first, lo - 1 - (hi - lo)), std::min(last, hi + 1 + (hi - lo)), goal, step);
        if (c < 0)
            c = nearestMultiple(first, last, goal, step);
        if (c >= 0)
            return c;
    }
    return std::clamp(goal, lo, hi);
}

// Cuts that keep every piece within settings.maxLength: from each cut the
// next goes through the blank band nearest to the target that lies within
// the limit; without one, through the quietest row of the copy in the
// limit's second half, with a warning.
std::vector<int> cutsWithin(const std::vector<Band>& found, const std::vector<RowLook>& rows, double along, int length,
    const DetectSettings& settings, DetectResult* result)
{
    const int limit = settings.maxLength;
    const int target = settings.targetLength > 0 ? std::min(settings.targetLength, limit) : limit;
    const int step = std::max(1, settings.cutStep);
    std::vector<int> cuts;
    QStringList forced;
    int start = 0;
    while (length - start > limit) {
        const int goal = start + target, last = start + limit;
        int best = -1;
        for (const Band& b : found) {
            const int keep = std::min((b.end - b.first - 1) / 2, kKeepBlank);
            const int lo = std::max(b.first + keep, start + 1), hi = std::min(b.end - 1 - keep, last);
            if (lo > hi)
                continue;
            const int cut = onStep(lo, hi, std::max(b.first + 1, start + 1), std::min(b.end - 1, last), goal, step, settings.seams);
            if (best < 0 || std::abs(cut - goal) < std::abs(best - goal))
                best = cut;
        }
        if (best < 0) {
            // The quietest row of the copy between half the limit and the
            // limit, snapped down to the step while that stays past the half.
            const int from = start + std::max(1, limit / 2);
            int quietest = -1, spread = 0;
            for (int y = int(std::ceil(from / along)); y < int(rows.size()) && int(y * along) <= last; ++y) {
                const int s = rows[size_t(y)].spread;
                if (quietest < 0 || s < spread || (s == spread && std::abs(int(y * along) - goal) < std::abs(int(quietest * along) - goal))) {
                    quietest = y;
                    spread = s;
                }
            }
            best = quietest < 0 ? last : std::clamp(int(quietest * along), from, last);
            const int origin = gridOrigin(settings.seams, best);
            if (step > 1 && origin + (best - origin) / step * step > start + limit / 2)
                best = origin + (best - origin) / step * step;
            forced << QString::number(best);
        }
        cuts.push_back(best);
        start = best;
    }
    if (!forced.isEmpty()) {
        const QString where = forced.size() > 10 ? forced.mid(0, 10).join(QCoreApplication::translate("BandFinder", "、")) + QStringLiteral("……")
                                                 : forced.join(QCoreApplication::translate("BandFinder", "、"));
        result->warnings << QCoreApplication::translate("BandFinder", "%n 处在 %1 像素的上限内没有空白带，已在最平静的一行切开（%2）", nullptr,
                                int(forced.size()))
                                .arg(limit)
                                .arg(where);
    }
    return cuts;
}

} // namespace

void BandFinder::Find(const DetectInput& in, DetectResult* result)
{
    const bool columns = in.settings.direction == DetectSettings::Direction::Columns;
    const QImage image = columns ? transposed(in.reduced) : in.reduced;
    const int length = columns ? in.full.width() : in.full.height();
    const int across = columns ? in.full.height() : in.full.width();
    if (image.isNull()) {
        result->ok = false;
        result->error = QCoreApplication::translate("BandFinder", "内存不足，无法查找空白带");
        return;
    }
    const double along = columns ? in.ScaleX() : in.ScaleY();
    const double acrossScale = columns ? in.ScaleY() : in.ScaleX();
    const int w = image.width(), h = image.height();
    const int base = BackgroundModel::BaseThreshold(in.settings.sensitivity);
    const int spreadLimit = base / 2;
    const int colourLimit = base;

    std::vector<RowLook> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        rows[size_t(y)] = lookAt(reinterpret_cast<const QRgb*>(image.constScanLine(y)), w, 1);

    // The gutter colour: every run of even rows votes once, so one large
    // flat area inside a panel cannot outvote the many gutters.
    std::vector<QRgb> runColours;
    for (int y = 0; y < h;) {
        if (rows[size_t(y)].spread > spreadLimit) {
            ++y;
            continue;
        }
        std::vector<QRgb> run;
        for (; y < h && rows[size_t(y)].spread <= spreadLimit; ++y)
            run.push_back(rows[size_t(y)].colour);
        runColours.push_back(medianColour(run));
    }
    auto finish = [&](const std::vector<int>& cuts) {
        int start = 0;
        for (int c : cuts) {
            result->cuts.push_back(c);
            const Rect r = columns ? Rect(start, 0, c, across) : Rect(0, start, across, c);
            result->pieces.push_back(DetectedPiece { r, TiltedRect { QRectF(r.toQRect()).center(), QSizeF(r.Width(), r.Height()), 0 }, Rect() });
            start = c;
        }
        const Rect r = columns ? Rect(start, 0, length, across) : Rect(0, start, across, length);
        result->pieces.push_back(DetectedPiece { r, TiltedRect { QRectF(r.toQRect()).center(), QSizeF(r.Width(), r.Height()), 0 }, Rect() });
    };
    if (runColours.empty() && in.settings.targetLength <= 0 && in.settings.maxLength <= 0) {
        result->warnings << QCoreApplication::translate("BandFinder", "没有找到空白带，整张图片作为一块");
        finish({});
        return;
    }
    const QRgb gutter = runColours.empty() ? qRgb(255, 255, 255) : medianColour(runColours);
    auto blankLook = [&](const RowLook& look, int limit) {
        return look.spread <= limit && BackgroundModel::Distance(look.colour, gutter) <= colourLimit;
    };

    // Blank runs on the copy. Compression ringing and colour bleeding near a
    // panel's frame can break a gutter into pieces a row apart; they are one
    // band, and full resolution decides which part of it is blank. Only bands
    // with content on both sides are cut.
    const int joinRows = std::max(2, int(std::ceil(kRinging / along)));
    std::vector<Band> coarse;
    for (int y = 0; y < h;) {
        if (!blankLook(rows[size_t(y)], spreadLimit)) {
            ++y;
            continue;
        }
        const int first = y;
        while (y < h && blankLook(rows[size_t(y)], spreadLimit))
            ++y;
        if (!coarse.empty() && first - coarse.back().end <= joinRows)
            coarse.back().end = y;
        else
            coarse.push_back({ first, y });
    }
    coarse.erase(std::remove_if(coarse.begin(), coarse.end(), [h](const Band& b) { return b.first == 0 || b.end == h; }),
        coarse.end());

    // The bands again at full resolution, whole rows: a short band in one
    // window; a long one by its two edges and its middle, where its cut goes.
    const int margin = int(std::ceil(1.5 * along)) + 2;
    enum class Part { Whole, Upper, Middle, Lower };
    struct Zone {
        size_t band;
        Part part;
        int from, to; // picture rows along the strip
    };
    std::vector<Zone> zones;
    for (size_t i = 0; i < coarse.size(); ++i) {
        const int top = int(coarse[i].first * along), bottom = int(coarse[i].end * along);
        if (bottom - top <= kWholeBand) {
            zones.push_back({ i, Part::Whole, top - margin, bottom + margin });
        } else {
            const int mid = (top + bottom) / 2;
            zones.push_back({ i, Part::Upper, top - margin, top + margin });
            zones.push_back({ i, Part::Middle, mid - margin, mid + margin });
            zones.push_back({ i, Part::Lower, bottom - margin, bottom + margin });
        }
    }
    std::vector<Rect> windows;
    for (Zone& z : zones) {
        z.from = std::max(z.from, 0);
        z.to = std::min(z.to, length);
        windows.push_back(columns ? Rect(z.from, 0, z.to, across) : Rect(0, z.from, across, z.to));
    }
    std::vector<QImage> pixels;
    if (!in.detail->Fetch(windows, &pixels, &result->error)) {
        result->ok = false;
        return;
    }
    const int smooth = std::max(1, int(std::lround(acrossScale)));
    std::vector<std::vector<RowLook>> looks(zones.size());
    std::vector<int> deviations;
    for (size_t i = 0; i < zones.size(); ++i) {
        const QImage rowsImage = columns ? transposed(pixels[i]) : pixels[i];
        for (int y = 0; y < rowsImage.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(rowsImage.constScanLine(y));
            looks[i].push_back(lookAt(line, rowsImage.width(), smooth));
            deviations.push_back(looks[i].back().spread);
        }
    }
    // Single pixels are noisier than the copy's: the quietest quarter of the
    // rows tells how much.
    int quiet = 0;
    if (!deviations.empty()) {
        const auto q = deviations.begin() + std::ptrdiff_t(deviations.size() / 4);
        std::nth_element(deviations.begin(), q, deviations.end());
        quiet = *q;
    }
    const int fineLimit = std::max(spreadLimit, quiet * 3 / 2 + 3);

    // Edges and middles the windows could not pin down stay where the copy
    // put them; a window that shows content where the copy saw a band (faint
    // content the reduction blurred away) drops the band.
    std::vector<Band> bands(coarse.size());
    std::vector<int> middles(coarse.size());
    std::vector<bool> confirmed(coarse.size(), true);
    for (size_t i = 0; i < coarse.size(); ++i) {
        bands[i] = Band { int(coarse[i].first * along), int(coarse[i].end * along) };
        middles[i] = (bands[i].first + bands[i].end) / 2;
    }
    for (size_t i = 0; i < zones.size(); ++i) {
        const Zone& z = zones[i];
        std::vector<bool> blank;
        for (const RowLook& look : looks[i])
            blank.push_back(blankLook(look, fineLimit));
        const int rows = int(blank.size());
        Band& b = bands[z.band];
        switch (z.part) {
        case Part::Whole: {
            // The longest blank run; one reaching the window's end only
            // means the copy put that edge too far in.
            Band best { -1, -1 };
            for (int y = 0; y < rows;) {
                const Band run = runThrough(blank, y);
                if (run.first < 0) {
                    ++y;
                    continue;
                }
                if (run.end - run.first > best.end - best.first)
                    best = run;
                y = run.end;
            }
            if (best.first < 0) {
                confirmed[z.band] = false;
            } else {
                b = Band { z.from + best.first, z.from + best.end };
                middles[z.band] = (b.first + b.end) / 2;
            }
            break;
        }
        case Part::Upper: {
            const Band run = runThrough(blank, rows - 1);
            if (run.first < 0)
                confirmed[z.band] = false;
            else if (run.first > 0)
                b.first = z.from + run.first;
            break;
        }
        case Part::Lower: {
            const Band run = runThrough(blank, 0);
            if (run.first < 0)
                confirmed[z.band] = false;
            else if (run.end < rows)
                b.end = z.from + run.end;
            break;
        }
        case Part::Middle: {
            int best = -1;
            for (int y = 0; y < rows; ++y)
                if (blank[size_t(y)] && (best < 0 || std::abs(y - rows / 2) < std::abs(best - rows / 2)))
                    best = y;
            if (best < 0)
                confirmed[z.band] = false;
            else
                middles[z.band] = z.from + best;
            break;
        }
        }
    }
    std::vector<Band> found;
    std::vector<int> foundMiddles;
    for (size_t i = 0; i < coarse.size(); ++i) {
        if (confirmed[i] && bands[i].end > bands[i].first) {
            found.push_back(bands[i]);
            foundMiddles.push_back(std::clamp(middles[i], bands[i].first, bands[i].end - 1));
        }
    }

    std::vector<int> cuts;
    const int target = in.settings.targetLength;
    if (in.settings.maxLength > 0) {
        cuts = cutsWithin(found, rows, along, length, in.settings, result);
    } else if (target <= 0) {
        // Every band's middle, leaving out cuts that would make a piece
        // shorter than the smallest size.
        const double minLength = in.MinSide();
        int last = 0;
        for (size_t i = 0; i < found.size(); ++i) {
            const int cut = foundMiddles[i];
            if (cut - last < minLength || length - cut < minLength)
                continue;
            cuts.push_back(cut);
            last = cut;
        }
        if (found.empty())
            result->warnings << QCoreApplication::translate("BandFinder", "没有找到空白带，整张图片作为一块");
    } else {
        const int reach = std::max(1, target / 4);
        QStringList forced;
        for (long long k = 1; k * target < length; ++k) {
            const int mark = int(k * target);
            const Band* nearest = nullptr;
            int nearestGap = reach + 1;
            for (const Band& b : found) {
                const int gap = mark < b.first ? b.first - mark : (mark >= b.end ? mark - b.end + 1 : 0);
                if (gap < nearestGap) {
                    nearestGap = gap;
                    nearest = &b;
                }
            }
            int cut = mark;
            if (nearest) {
                const int keep = std::min((nearest->end - nearest->first - 1) / 2, kKeepBlank);
                cut = std::clamp(mark, nearest->first + keep, nearest->end - 1 - keep);
            } else {
                forced << QString::number(mark);
            }
            if (cut > (cuts.empty() ? 0 : cuts.back()) && cut < length)
                cuts.push_back(cut);
        }
        if (!forced.isEmpty()) {
            const QString where = forced.size() > 10 ? forced.mid(0, 10).join(QCoreApplication::translate("BandFinder", "、")) + QStringLiteral("……")
                                                     : forced.join(QCoreApplication::translate("BandFinder", "、"));
            result->warnings << QCoreApplication::translate("BandFinder", "%n 条切线前后 %1 像素内没有空白带，已在目标位置直接切开（%2）",
                                        nullptr, int(forced.size()))
                                    .arg(reach)
                                    .arg(where);
        }
    }
    finish(cuts);
}
