#pragma once

#include "doc/CKorvelDoc.h"
#include "image/Picture.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdlib>
#include <vector>

// A picture made of vertical blocks of distinct solid colours, one layer per
// block, so a written file tells which layer it came from.
namespace ExportFixture {

constexpr int kBlockWidth = 16;
constexpr int kBlockHeight = 24;

inline QColor blockColor(int i)
{
    return QColor::fromHsv((i * 37) % 360, 200, 80 + (i * 53) % 160);
}

inline void makeDocument(CKorvelDoc& doc, int layers)
{
    QImage image(kBlockWidth * layers, kBlockHeight, QImage::Format_RGB32);
    for (int i = 0; i < layers; ++i)
        for (int y = 0; y < kBlockHeight; ++y)
            for (int x = 0; x < kBlockWidth; ++x)
                image.setPixel(i * kBlockWidth + x, y, blockColor(i).rgb());
    doc.OpenPicture(Picture(image));
    for (int i = 0; i < layers; ++i)
        doc.AddLayer(Rect(i * kBlockWidth, 0, (i + 1) * kBlockWidth, kBlockHeight));
}

// The layers' pictures, as the document hands them to an ExportRun.
inline std::vector<Picture> layersOf(const CKorvelDoc& doc)
{
    std::vector<Picture> pictures;
    for (int i = 0; i < doc.LayerCount(); ++i)
        pictures.push_back(doc.Layer(i)->GetImage());
    return pictures;
}

// True when path is a JPEG of one block of the given colour (JPEG tolerance).
inline bool holdsBlock(const QString& path, int block)
{
    Picture picture;
    if (!picture.Load(path) || picture.GetWidth() != kBlockWidth || picture.GetHeight() != kBlockHeight)
        return false;
    const QColor want = blockColor(block);
    const QImage& image = picture.Image();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor got = image.pixelColor(x, y);
            if (std::abs(got.red() - want.red()) > 8 || std::abs(got.green() - want.green()) > 8
                || std::abs(got.blue() - want.blue()) > 8)
                return false;
        }
    return true;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace ExportFixture
