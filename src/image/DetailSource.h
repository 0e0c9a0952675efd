#pragma once

#include "base/Rect.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

// Full-resolution pixels of a picture for a few small windows: from a picture
// in memory, or straight from a JPEG file, where only the rows the windows
// cross are decoded (the rows above, between and below are passed over) and
// decoding stops after the last of them. Windows are in the picture's upright
// pixels; EXIF-turned files are read in their stored order and each window is
// turned afterwards, so the pixels equal the loaded picture's.
class DetailSource {
public:
    DetailSource() = default;
    // A picture in memory; its pixels are shared, not copied.
    explicit DetailSource(const QImage& picture);
    // A JPEG file; reads its header. False with *error when the loader would
    // refuse it.
    bool OpenJpeg(const QString& path, QString* error);
    // Pixels from elsewhere (several pictures read as one): fetch answers
    // as Fetch does.
    using Fetcher = std::function<bool(const std::vector<Rect>& windows, std::vector<QImage>* out, QString* error)>;
    DetailSource(QSize size, Fetcher fetch);
    // A reduced copy (RGB32 or Grayscale8) standing in for a picture of
    // size full: each window is filled by bilinear interpolation of the
    // copy, pixel centre on pixel centre. For edges that need a few pixels'
    // precision, where reading the file's own rows would cost a second pass
    // over it.
    static DetailSource FromReduced(const QImage& reduced, QSize full);

    QSize Size() const { return m_size; }
    // How many picture pixels an edge spreads over in these pixels: 1 for
    // the picture's own, about d for a copy reduced by d.
    int Spread() const { return m_spread; }

    // out receives one RGB32 picture per window, each window clipped to the
    // picture (a window outside it gives a null picture). False with *error
    // when the file could not be read or memory ran short.
    bool Fetch(const std::vector<Rect>& windows, std::vector<QImage>* out, QString* error) const;

    // Where an upright window lies in the stored picture of a file with this
    // EXIF orientation (stored size storedWidth x storedHeight).
    static Rect StoredRect(const Rect& upright, int orientation, int storedWidth, int storedHeight);

private:
    bool FetchJpeg(const std::vector<Rect>& windows, std::vector<QImage>* out, QString* error) const;

    QImage m_image;
    QString m_path;
    Fetcher m_fetch;
    QSize m_size;
    int m_spread = 1;
};
