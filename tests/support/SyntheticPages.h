#pragma once

// Pictures whose pieces are known, made by the tests and the detection
// benchmark: an album page of tilted photos on scanner grey with noise and
// dust, a long strip of panels and gutters, sprites on a flat colour, and a
// photograph-like picture with no plain background at all.

#include "base/Rect.h"
#include "detect/TiltedRect.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace synthetic {

// Cheap noise: the sum of four uniform bytes, centred, scaled; roughly normal
// with deviation sigma.
class Noise {
public:
    explicit Noise(quint64 seed)
        : m_state(seed * 0x9E3779B97F4A7C15ULL + 1)
    {
    }
    int Next(double sigma)
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        const int sum = int(m_state & 255) + int((m_state >> 8) & 255) + int((m_state >> 16) & 255)
            + int((m_state >> 24) & 255);
        return int(std::lround((sum - 510) * sigma / 147.8));
    }

private:
    quint64 m_state;
};

inline int clampByte(int v)
{
    return std::clamp(v, 0, 255);
}

inline void addNoise(QImage& image, double sigma, quint64 seed)
{
    Noise noise(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = noise.Next(sigma);
            const QRgb p = line[x];
            line[x] = qRgb(clampByte(qRed(p) + n), clampByte(qGreen(p) + n + noise.Next(sigma / 3)),
                clampByte(qBlue(p) + n));
        }
    }
}

// A photograph's content: a colour gradient, soft blobs and shapes, fine
// grain. Colours come from the whole range, as a print's do.
inline QImage photoContent(int w, int h, QRandomGenerator& rng)
{
    QImage img(w, h, QImage::Format_RGB32);
    auto colour = [&] { return QColor(rng.bounded(256), rng.bounded(256), rng.bounded(256)); };
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, colour());
    g.setColorAt(0.5, colour());
    g.setColorAt(1, colour());
    p.fillRect(QRect(0, 0, w, h), g);
    p.setRenderHint(QPainter::Antialiasing);
    const int shapes = 12 + int(rng.bounded(20));
    for (int i = 0; i < shapes; ++i) {
        const QColor c = colour();
        p.setBrush(c);
        p.setPen(QPen(c.darker(140), 1 + rng.bounded(3)));
        const double r = std::min(w, h) * (0.03 + rng.bounded(0.2));
        if (i % 3 == 0)
            p.drawRect(QRectF(rng.bounded(w), rng.bounded(h), r * 1.5, r));
        else
            p.drawEllipse(QPointF(rng.bounded(w), rng.bounded(h)), r, r * (0.5 + rng.bounded(1.0)));
    }
    p.end();
    addNoise(img, 5, rng.generate64());
    return img;
}

struct AlbumPage {
    QImage image;
    std::vector<TiltedRect> photos;
};

// count photos of random size, place and tilt (|tilt| <= maxTilt degrees) on
// scanner grey with noise, a faint light fall-off, specks of dust and a
// couple of hairs. Photos keep clear of the page edge and of each other.
inline AlbumPage makeAlbumPage(QSize size, int count, double maxTilt, quint32 seed)
{
    QRandomGenerator rng(seed);
    AlbumPage page;
    page.image = QImage(size, QImage::Format_RGB32);
    const int w = size.width(), h = size.height();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(page.image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int fall = (x * 6) / w + (y * 4) / h; // a scanner lamp is never even
            line[x] = qRgb(208 - fall, 206 - fall, 199 - fall);
        }
    }
    const double shortSide = std::min(w, h);
    const double margin = shortSide * 0.04;
    std::vector<QRectF> taken;
    QPainter p(&page.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < count; ++i) {
        for (int attempt = 0; attempt < 400; ++attempt) {
            // Shrinking with every failed try makes room in the end.
            const double shrink = 1.0 - attempt / 500.0;
            const double pw = shortSide * (0.15 + rng.bounded(0.35)) * shrink;
            const double ph = pw * (0.6 + rng.bounded(0.8));
            const double tilt = (rng.bounded(2.0) - 1.0) * maxTilt;
            const QPointF c(rng.bounded(double(w)), rng.bounded(double(h)));
            const TiltedRect r { c, QSizeF(pw, ph), tilt };
            const QRectF box = r.Bounds();
            if (box.left() < margin || box.top() < margin || box.right() > w - margin || box.bottom() > h - margin)
                continue;
            const QRectF clear = box.adjusted(-margin, -margin, margin, margin);
            if (std::any_of(taken.begin(), taken.end(), [&](const QRectF& t) { return t.intersects(clear); }))
                continue;
            taken.push_back(box);
            const QImage content = photoContent(int(pw) + 1, int(ph) + 1, rng);
            p.save();
            p.translate(c);
            p.rotate(tilt);
            p.drawImage(QRectF(-pw / 2, -ph / 2, pw, ph), content, QRectF(0, 0, pw, ph));
            p.restore();
            page.photos.push_back(TiltedRect::Normalized(c, QSizeF(pw, ph), tilt));
            break;
        }
    }
    p.end();
    addNoise(page.image, 3, seed);
    // Dust and hairs, after the noise so they stay crisp; on photos too.
    p.begin(&page.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double scale = shortSide / 2000.0;
    for (int i = 0; i < 60; ++i) {
        p.setBrush(i % 4 == 0 ? QColor(245, 245, 240) : QColor(40 + rng.bounded(60), 40, 40));
        const double r = (0.7 + rng.bounded(2.5)) * std::max(1.0, scale);
        p.drawEllipse(QPointF(rng.bounded(double(w)), rng.bounded(double(h))), r, r);
    }
    for (int i = 0; i < 3; ++i) {
        const QPointF a(rng.bounded(double(w)), rng.bounded(double(h)));
        const double len = shortSide * 0.02;
        QPainterPath hair(a);
        hair.cubicTo(a + QPointF(len, len / 3), a + QPointF(len / 2, -len / 2), a + QPointF(len * 1.5, len / 4));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(60, 55, 50), 1.2));
        p.drawPath(hair);
    }
    p.end();
    return page;
}

struct Strip {
    QImage image;
    // Blank gutters between panels, [first, end) along the strip.
    std::vector<std::pair<int, int>> gutters;
};

// panels of random heights one below the other on near-white, separated by
// gutters of random heights; some gutters carry a faint gradient (down the
// gutter or across it), some panels have a frame and side margins, others
// run the full width.
inline Strip makeStrip(int width, int panels, quint32 seed)
{
    QRandomGenerator rng(seed);
    std::vector<int> heights, gaps;
    int total = 40;
    for (int i = 0; i < panels; ++i) {
        heights.push_back(300 + int(rng.bounded(1200)));
        total += heights.back();
        if (i + 1 < panels) {
            gaps.push_back(24 + int(rng.bounded(100)));
            total += gaps.back();
        }
    }
    total += 40;
    Strip s;
    s.image = QImage(width, total, QImage::Format_RGB32);
    s.image.fill(qRgb(250, 250, 248));
    QPainter p(&s.image);
    int y = 40;
    for (int i = 0; i < panels; ++i) {
        const bool framed = rng.bounded(3) != 0;
        const int inset = framed ? 20 + int(rng.bounded(30)) : 0;
        const QImage content = photoContent(width - 2 * inset, heights[size_t(i)], rng);
        p.drawImage(QPoint(inset, y), content);
        if (framed) {
            p.setPen(QPen(Qt::black, 3));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(inset + 1.5, y + 1.5, width - 2 * inset - 3, heights[size_t(i)] - 3));
        }
        y += heights[size_t(i)];
        if (i + 1 < panels) {
            const int g = gaps[size_t(i)];
            const int kind = int(rng.bounded(3));
            if (kind != 0) {
                QLinearGradient grad = kind == 1 ? QLinearGradient(0, y, 0, y + g) : QLinearGradient(0, 0, width, 0);
                grad.setColorAt(0, QColor(250, 250, 248));
                grad.setColorAt(1, QColor(236, 236, 240));
                p.fillRect(QRect(0, y, width, g), grad);
            }
            s.gutters.emplace_back(y, y + g);
            y += g;
        }
    }
    p.end();
    addNoise(s.image, 1.5, seed);
    return s;
}

struct SpriteSheet {
    QImage image;
    std::vector<Rect> sprites;
};

// Pixel-art sprites (no smoothing, so their boxes are exact) on one flat
// colour, in a loose grid with at least `spacing` pixels between them.
inline SpriteSheet makeSprites(QSize size, QRgb flat, int spacing, quint32 seed)
{
    QRandomGenerator rng(seed);
    SpriteSheet s;
    s.image = QImage(size, QImage::Format_RGB32);
    s.image.fill(flat);
    QPainter p(&s.image);
    const int cell = 140;
    for (int cy = 0; cy + cell <= size.height(); cy += cell) {
        for (int cx = 0; cx + cell <= size.width(); cx += cell) {
            if (rng.bounded(4) == 0)
                continue;
            const int room = cell - spacing;
            const int sw = 24 + int(rng.bounded(room - 24)), sh = 24 + int(rng.bounded(room - 24));
            const int x0 = cx + int(rng.bounded(room - sw + 1)), y0 = cy + int(rng.bounded(room - sh + 1));
            // A body and a few parts that overlap it, so the sprite is one piece.
            QImage sprite(sw, sh, QImage::Format_ARGB32);
            sprite.fill(Qt::transparent);
            QPainter sp(&sprite);
            sp.setPen(Qt::NoPen);
            auto colour = [&] {
                QColor c;
                do
                    c = QColor(rng.bounded(256), rng.bounded(256), rng.bounded(256));
                while (std::abs(c.red() - qRed(flat)) + std::abs(c.green() - qGreen(flat)) + std::abs(c.blue() - qBlue(flat)) < 150);
                return c;
            };
            sp.setBrush(colour());
            sp.drawRect(0, sh / 4, sw, sh / 2);
            sp.setBrush(colour());
            sp.drawEllipse(QRect(sw / 4, 0, sw / 2, sh));
            sp.setBrush(colour());
            sp.drawRect(sw / 3, sh / 3, sw / 3, sh / 3);
            sp.end();
            // The box of what was really painted.
            Rect box(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
            for (int y = 0; y < sh; ++y)
                for (int x = 0; x < sw; ++x)
                    if (qAlpha(sprite.pixel(x, y)) != 0) {
                        box.left = std::min(box.left, x);
                        box.top = std::min(box.top, y);
                        box.right = std::max(box.right, x + 1);
                        box.bottom = std::max(box.bottom, y + 1);
                    }
            p.drawImage(QPoint(x0, y0), sprite);
            s.sprites.push_back(Rect(x0 + box.left, y0 + box.top, x0 + box.right, y0 + box.bottom));
        }
    }
    p.end();
    return s;
}

// An album page as a flatbed scans it on white: photos of the given sizes
// turned by the given tilts (degrees, clockwise), side by side, their
// content kept well away from white so every white pixel is page.
inline AlbumPage makeWhiteAlbumPage(const std::vector<QSizeF>& sizes, const std::vector<double>& tilts, quint32 seed)
{
    QRandomGenerator rng(seed);
    AlbumPage page;
    double width = 80, height = 0;
    for (const QSizeF& s : sizes) {
        width += s.width() + 120;
        height = std::max(height, s.height());
    }
    page.image = QImage(int(width), int(height) + 240, QImage::Format_RGB32);
    page.image.fill(Qt::white);
    QPainter p(&page.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    double x = 100;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const QSizeF s = sizes[i];
        QImage content = photoContent(int(s.width()) + 1, int(s.height()) + 1, rng);
        for (int y = 0; y < content.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(content.scanLine(y));
            for (int cx = 0; cx < content.width(); ++cx)
                line[cx] = qRgb(30 + qRed(line[cx]) * 2 / 3, 30 + qGreen(line[cx]) * 2 / 3, 30 + qBlue(line[cx]) * 2 / 3);
        }
        const QPointF c(x + s.width() / 2, 120 + height / 2);
        p.save();
        p.translate(c);
        p.rotate(tilts[i]);
        p.drawImage(QRectF(-s.width() / 2, -s.height() / 2, s.width(), s.height()), content, QRectF(QPointF(0, 0), s));
        p.restore();
        page.photos.push_back(TiltedRect::Normalized(c, s, tilts[i]));
        x += s.width() + 120;
    }
    p.end();
    addNoise(page.image, 1.5, seed);
    return page;
}

// How many lines at each side of a picture are white page: the margin
// left around a photo, left, top, right, bottom.
inline std::array<int, 4> whiteMargins(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    auto white = [&](int x, int y) {
        const QRgb c = image.pixel(x, y);
        return qRed(c) > 225 && qGreen(c) > 225 && qBlue(c) > 225;
    };
    // A line is page when nearly all of it is white.
    auto column = [&](int x) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            n += white(x, y);
        return n >= image.height() * 0.9;
    };
    auto row = [&](int y) {
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            n += white(x, y);
        return n >= image.width() * 0.9;
    };
    std::array<int, 4> m { 0, 0, 0, 0 };
    while (m[0] < image.width() && column(m[0]))
        ++m[0];
    while (m[1] < image.height() && row(m[1]))
        ++m[1];
    while (m[2] < image.width() && column(image.width() - 1 - m[2]))
        ++m[2];
    while (m[3] < image.height() && row(image.height() - 1 - m[3]))
        ++m[3];
    return m;
}

// A photograph with no plain background: content from edge to edge.
inline QImage makePhotograph(QSize size, quint32 seed)
{
    QRandomGenerator rng(seed);
    return photoContent(size.width(), size.height(), rng);
}

// Area where two turned rectangles overlap, over the area either covers.
inline double intersectionOverUnion(const TiltedRect& a, const TiltedRect& b)
{
    auto polygon = [](const TiltedRect& r) {
        const auto c = r.Corners();
        return QPolygonF({ c[0], c[1], c[2], c[3], c[0] });
    };
    const QPolygonF common = polygon(a).intersected(polygon(b));
    double area = 0;
    for (int i = 0; i + 1 < common.size(); ++i)
        area += common[i].x() * common[i + 1].y() - common[i + 1].x() * common[i].y();
    area = std::abs(area) / 2;
    const double united = a.Area() + b.Area() - area;
    return united > 0 ? area / united : 0;
}

inline double rectIou(const Rect& a, const Rect& b)
{
    const int w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    const double common = w > 0 && h > 0 ? double(w) * h : 0;
    return common / (double(a.Width()) * a.Height() + double(b.Width()) * b.Height() - common);
}

} // namespace synthetic
