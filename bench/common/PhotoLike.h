#pragma once

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>

// A large picture that compresses like a photograph (smooth areas, edges,
// fine noise) without a big file in the repository: a generated 1024 x 768
// scene tiled, with every tile mirrored or flipped at random so rows and
// columns do not repeat exactly. RGB32.
inline QImage makePhotoLike(int width, int height, quint32 seed = 7)
{
    QRandomGenerator rng(seed);
    QImage tile(1024, 768, QImage::Format_RGB32);
    for (int y = 0; y < tile.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(tile.scanLine(y));
        for (int x = 0; x < tile.width(); ++x)
            line[x] = qRgb((x * 255) / 1024, (y * 255) / 768, ((x + y) * 255) / 1792);
    }
    {
        QPainter p(&tile);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 60; ++i) {
            const QColor c(rng.bounded(256), rng.bounded(256), rng.bounded(256));
            p.setBrush(c);
            p.setPen(QPen(c.darker(150), 1 + rng.bounded(4)));
            p.drawEllipse(QPointF(rng.bounded(1024), rng.bounded(768)), 10 + rng.bounded(150), 10 + rng.bounded(150));
        }
    }
    for (int y = 0; y < tile.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(tile.scanLine(y));
        for (int x = 0; x < tile.width(); ++x) {
            const int n = int(rng.bounded(17)) - 8;
            const QRgb v = line[x];
            line[x] = qRgb(std::clamp(qRed(v) + n, 0, 255), std::clamp(qGreen(v) + n, 0, 255),
                           std::clamp(qBlue(v) + n, 0, 255));
        }
    }
    const QImage variants[4] = {tile, tile.mirrored(true, false), tile.mirrored(false, true),
                                tile.mirrored(true, true)};
    QImage out(width, height, QImage::Format_RGB32);
    for (int ty = 0; ty < height; ty += tile.height()) {
        for (int tx = 0; tx < width; tx += tile.width()) {
            const QImage& v = variants[rng.bounded(4)];
            const int w = std::min(tile.width(), width - tx);
            const int h = std::min(tile.height(), height - ty);
            for (int y = 0; y < h; ++y)
                memcpy(out.scanLine(ty + y) + size_t(tx) * 4, v.constScanLine(y), size_t(w) * 4);
        }
    }
    return out;
}
