#pragma once

#include "PhotoLike.h"

#include "codec/jpeg/JpegEncoder.h"

#include <QSaveFile>
#include <QString>

// Writes a photo-like width x height picture as a JPEG at path, the way
// pieces are encoded. False with *error set when it cannot.
inline bool writePhotoLikeJpeg(const QString& path, int width, int height, QString* error)
{
    const QImage photo = makePhotoLike(width, height);
    QSaveFile file(path);
    JpegEncoder enc;
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (!enc.Begin(&file, width, height, false) || !enc.WriteRows(photo.constBits(), photo.bytesPerLine(), height)
        || !enc.Finish()) {
        *error = enc.LastError();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
