/*
 * Turns a source's stored density, file stamp and EXIF block into answers for whoever writes its
 * pieces.
 */
#include "codec/PictureMetadata.h"

#include "codec/ExifEditor.h"

#include <QFileInfo>

#include <cmath>

bool PictureMetadata::PixelsPerMetre(quint32* x, quint32* y, bool* metric) const
{
    if (!hasDensity || xDensity <= 0 || yDensity <= 0)
        return false;
    // 300 per inch gives 300 / 0.0254 = 11811.02, rounded to 11811 per metre; AspectOnly keeps the
    // factor 1.
    double scale = 1.0;
    if (densityUnit == PerInch)
        scale = 1.0 / 0.0254;
    else if (densityUnit == PerCentimetre)
        scale = 100.0;
    *metric = densityUnit == PerInch || densityUnit == PerCentimetre;
    *x = quint32(std::lround(xDensity * scale));
    *y = quint32(std::lround(yDensity * scale));
    return true;
}

bool PictureMetadata::SourceUnchanged() const
{
    if (sourcePath.isEmpty())
        return false;
    const QFileInfo info(sourcePath);
    return info.isFile() && info.size() == sourceSize && info.lastModified() == sourceModified;
}

QByteArray PictureMetadata::ExifForPieces() const
{
    if (exif.isEmpty())
        return {};
    // Copies share m_forPieces, so concurrent callers wait for one edit, and an empty result is
    // kept too.
    std::call_once(m_forPieces->once, [this] { m_forPieces->block = ExifEditor::ForPieces(exif); });
    return m_forPieces->block;
}
