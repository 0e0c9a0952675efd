#include "detect/EdgeProfile.h"

#include "detect/BackgroundModel.h"
#include "image/DetailSource.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace {

// Profiles are averaged over this many pixels either side, along the edge.
constexpr int kAcross = 2;
// Profiles per side: one every kSpacing pixels, within these bounds.
constexpr double kSpacing = 24;
constexpr int kMinProfiles = 8;
constexpr int kMaxProfiles = 40;
// The ends of a side are left out: photos have rounded or worn corners.
constexpr double kSpan = 0.8;

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// Bilinear sample at continuous picture coordinates (pixel x covers
// [x, x + 1)); false outside the window.
bool sample(const QImage& window, QPoint origin, QPointF p, Rgb* out)
{
    const double fx = p.x() - 0.5 - origin.x(), fy = p.y() - 0.5 - origin.y();
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    if (x0 < 0 || y0 < 0 || x0 + 1 >= window.width() || y0 + 1 >= window.height())
        return false;
    const double ax = fx - x0, ay = fy - y0;
    const auto* l0 = reinterpret_cast<const QRgb*>(window.constScanLine(y0)) + x0;
    const auto* l1 = reinterpret_cast<const QRgb*>(window.constScanLine(y0 + 1)) + x0;
    const double w00 = (1 - ax) * (1 - ay), w10 = ax * (1 - ay), w01 = (1 - ax) * ay, w11 = ax * ay;
    out->r += w00 * qRed(l0[0]) + w10 * qRed(l0[1]) + w01 * qRed(l1[0]) + w11 * qRed(l1[1]);
    out->g += w00 * qGreen(l0[0]) + w10 * qGreen(l0[1]) + w01 * qGreen(l1[0]) + w11 * qGreen(l1[1]);
    out->b += w00 * qBlue(l0[0]) + w10 * qBlue(l0[1]) + w01 * qBlue(l1[0]) + w11 * qBlue(l1[1]);
    return true;
}

double medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

} // namespace

EdgeProfile::EdgeProfile(const DetailSource& detail, const BackgroundModel& background, double scale)
    : m_detail(detail)
    , m_background(background)
    // A guess from the copy is off by up to a pixel of it at the middle, and
    // its turn by about as much again at the ends of the side.
    , m_reach(int(std::ceil(3 * scale)) + 8)
{
}

void EdgeProfile::AddSide(QPointF middle, QPointF along, QPointF normal, double halfLength)
{
    const size_t side = m_sides.size();
    m_sides.push_back(SideGuess { middle, along, normal });
    const int count = std::clamp(int(2 * halfLength / kSpacing), kMinProfiles, kMaxProfiles);
    for (int k = 0; k < count; ++k) {
        const double s = halfLength * kSpan * (-1.0 + 2.0 * (k + 0.5) / count);
        m_profiles.push_back(Profile { side, s, middle + along * s });
    }
}

bool EdgeProfile::Read(QString* error)
{
    const int reach = m_reach;
    std::vector<Rect> windows;
    windows.reserve(m_profiles.size());
    for (const Profile& p : m_profiles) {
        const SideGuess& g = m_sides[p.side];
        double l = 1e18, t = 1e18, r = -1e18, b = -1e18;
        for (int end : { -reach, reach })
            for (int j : { -kAcross, kAcross }) {
                const QPointF q = p.base + g.normal * end + g.along * j;
                l = std::min(l, q.x());
                r = std::max(r, q.x());
                t = std::min(t, q.y());
                b = std::max(b, q.y());
            }
        windows.push_back(Rect(int(std::floor(l)) - 2, int(std::floor(t)) - 2, int(std::ceil(r)) + 2,
            int(std::ceil(b)) + 2));
    }
    std::vector<QImage> pixels;
    if (!m_detail.Fetch(windows, &pixels, error))
        return false;

    // Distance from the local background along every profile, outward; NaN
    // where the profile leaves the picture. The background is measured at
    // each profile's outer end, so a scanner's uneven light does not count
    // as content and a pale photo edge still stands out from its surround.
    const int n = 2 * reach + 1;
    constexpr int kOuter = 5;
    std::vector<double> distance(m_profiles.size() * size_t(n), std::nan(""));
    std::vector<double> outer;
    std::vector<Rgb> colours(static_cast<size_t>(n));
    std::vector<bool> valid(static_cast<size_t>(n));
    for (size_t i = 0; i < m_profiles.size(); ++i) {
        const Profile& p = m_profiles[i];
        const SideGuess& g = m_sides[p.side];
        const QImage& window = pixels[i];
        if (window.isNull())
            continue;
        const QPoint origin(std::max(windows[i].left, 0), std::max(windows[i].top, 0));
        for (int k = 0; k < n; ++k) {
            Rgb sum;
            bool inside = true;
            for (int j = -kAcross; j <= kAcross && inside; ++j)
                inside = sample(window, origin, p.base + g.normal * (k - reach) + g.along * j, &sum);
            const double c = 2 * kAcross + 1;
            colours[size_t(k)] = Rgb { sum.r / c, sum.g / c, sum.b / c };
            valid[size_t(k)] = inside;
        }
        std::vector<double> r, gr, b;
        for (int k = n - kOuter; k < n; ++k)
            if (valid[size_t(k)]) {
                r.push_back(colours[size_t(k)].r);
                gr.push_back(colours[size_t(k)].g);
                b.push_back(colours[size_t(k)].b);
            }
        if (r.size() < 3)
            continue; // no background to compare with: the side runs along the picture's edge
        const Rgb local { medianOf(r), medianOf(gr), medianOf(b) };
        for (int k = 0; k < n; ++k) {
            if (!valid[size_t(k)])
                continue;
            const Rgb& v = colours[size_t(k)];
            distance[i * n + size_t(k)]
                = std::max({ std::abs(v.r - local.r), std::abs(v.g - local.g), std::abs(v.b - local.b) });
            if (k >= n - kOuter)
                outer.push_back(distance[i * n + size_t(k)]);
        }
    }

    // The level content must pass: clear of the noise the profiles' outer
    // ends show, and a quarter of the threshold the copy was searched with.
    const double level = std::max(m_background.Threshold() / 4.0, 3 * medianOf(outer) + 3);
    const int spread = m_detail.Spread() - 1;
    for (size_t i = 0; i < m_profiles.size(); ++i) {
        const double* d = &distance[i * n];
        auto content = [&](int k) { return k >= 0 && k < n && !std::isnan(d[k]) && d[k] > level; };
        auto plain = [&](int k) { return k >= n || (!std::isnan(d[k]) && d[k] <= level); };
        Profile& p = m_profiles[i];
        // Content for three samples inward, background for two outward: a
        // speck of dust or a thin line is no edge. Of several, the one
        // nearest the guess.
        for (int k = 2; k + 1 < n; ++k) {
            if (!(content(k) && content(k - 1) && content(k - 2) && plain(k + 1) && plain(k + 2)))
                continue;
            // The edge itself is where the blur between the two sides is
            // half way: a blurred step crosses a fixed low level early. The
            // two sides' levels are taken clear of the blur, which pixels
            // from a reduced copy spread over `spread` more samples.
            const int e = content(k - 2 - spread) && content(k - 3 - spread) ? spread : 0;
            const int o = k + 3 + spread < n && plain(k + 2 + spread) && plain(k + 3 + spread) ? spread : 0;
            const double inner = content(k - 3 - e) ? (d[k - 2 - e] + d[k - 3 - e]) / 2 : d[k - 2 - e];
            const double outer = k + 3 + o < n && plain(k + 3 + o) ? (d[k + 2 + o] + d[k + 3 + o]) / 2 : d[k + 1 + o];
            const double half = (inner + outer) / 2;
            int j = k + 1 + o;
            while (j > k - 2 - e && !(d[j - 1] > half && d[j] <= half))
                --j;
            if (j == k - 2 - e)
                continue;
            const double place = (j - 1 - reach) + (d[j - 1] - half) / (d[j - 1] - d[j]);
            if (!p.found || std::abs(place) < std::abs(p.place)) {
                p.place = place;
                p.found = true;
            }
        }
    }
    return true;
}

EdgeProfile::Line EdgeProfile::FitSide(size_t side) const
{
    std::vector<std::pair<double, double>> points; // (s, place)
    for (const Profile& p : m_profiles)
        if (p.side == side && p.found)
            points.emplace_back(p.s, p.place);
    Line line;
    const size_t needed = std::max<size_t>(4, points.size() / 3);
    std::vector<bool> use(points.size(), true);
    for (int round = 0; round < 4; ++round) {
        double n = 0, ss = 0, sp = 0, sss = 0, ssp = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            if (!use[i])
                continue;
            const auto [s, place] = points[i];
            n += 1;
            ss += s;
            sp += place;
            sss += s * s;
            ssp += s * place;
        }
        if (n < double(needed))
            return Line {};
        const double det = n * sss - ss * ss;
        if (std::abs(det) < 1e-9)
            return Line {};
        line.slope = (n * ssp - ss * sp) / det;
        line.intercept = (sp - line.slope * ss) / n;
        line.inliers = int(n);
        line.valid = true;
        // Leave out the points far off the line: beyond three typical
        // deviations, and never closer than a pixel and a half.
        std::vector<double> residual;
        for (size_t i = 0; i < points.size(); ++i)
            residual.push_back(std::abs(points[i].second - line.intercept - line.slope * points[i].first));
        std::vector<double> kept;
        for (size_t i = 0; i < points.size(); ++i)
            if (use[i])
                kept.push_back(residual[i]);
        const double limit = std::max(1.5, 3 * 1.4826 * medianOf(kept));
        bool changed = false;
        for (size_t i = 0; i < points.size(); ++i) {
            const bool keep = residual[i] <= limit;
            changed |= keep != use[i];
            use[i] = keep;
        }
        if (!changed)
            break;
    }
    return line;
}
