/*
 * Holds what the encoders share: the source metadata, a device check and the wording of write
 * failures. SetMetadata stores the metadata; an encoder's Begin can then ask ExifFor and
 * ProfileFor for blocks to embed, where an empty answer means none.
 */
#include "codec/PieceEncoder.h"

#include "codec/ExifEditor.h"
#include "codec/PictureMetadata.h"

#include <QCoreApplication>
#include <QIODevice>

void PieceEncoder::SetMetadata(std::shared_ptr<const PictureMetadata> metadata, bool keepExif)
{
    m_metadata = std::move(metadata);
    m_keepExif = keepExif;
}

bool PieceEncoder::Writable(QIODevice* device, QString* error)
{
    if (device && device->isWritable())
        return true;
    *error = QCoreApplication::translate("PieceEncoder", "输出设备不可写");
    return false;
}

QString PieceEncoder::WriteFailure(QIODevice* device)
{
    const QString reason = device->errorString();
    // Qt reports "Unknown error" when the device set no text of its own.
    if (reason.isEmpty() || reason == QLatin1String("Unknown error"))
        return QCoreApplication::translate("PieceEncoder", "写入失败（磁盘可能已满）");
    return reason;
}

QByteArray PieceEncoder::ExifFor(int width, int height) const
{
    if (!m_keepExif || !m_metadata)
        return {};
    const QByteArray exif = m_metadata->ExifForPieces();
    return exif.isEmpty() ? exif : ExifEditor::Sized(exif, width, height);
}

QByteArray PieceEncoder::ProfileFor(bool gray) const
{
    // A shorter profile would not reach the end of the field read below.
    if (!m_metadata || m_metadata->iccProfile.size() < 20)
        return {};
    // Bytes 16..19 of an ICC header name the colour space it describes.
    const QByteArray space = m_metadata->iccProfile.mid(16, 4);
    // Signatures are four bytes, hence the space in "RGB ".
    return space == (gray ? QByteArrayLiteral("GRAY") : QByteArrayLiteral("RGB ")) ? m_metadata->iccProfile
                                                                                   : QByteArray();
}
