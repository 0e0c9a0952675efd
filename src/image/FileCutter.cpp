/*
 * Reads a picture's upright size, and cuts pieces out of it in two passes. Cut first decides
 * whether the file can be streamed or must be loaded whole, then sorts the pieces into straight
 * and turned ones. Straight pieces go through BandCutter first; turned ones follow through a
 * DetailSource with the same cutter, and only if the first pass read the picture to its end.
 * Results of both passes are put back at the callers' indices.
 */
#include "image/FileCutter.h"

#include "image/DetailSource.h"
#include "image/JpegDecoder.h"
#include "image/Picture.h"
#include "image/PictureFormat.h"
#include "image/RegularFile.h"
#include "image/TurnedPieces.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <climits>
#include <cstdlib>

namespace {

// Width and height from a BMP's headers: the file header (14 bytes), then
// an OS/2 core header (16-bit sizes) or a Windows one (32-bit, a negative
// height for top-down rows). The pixel data are checked when it is read.
bool bmpSize(QFile& file, int* width, int* height)
{
    // 22 bytes are enough for the 12-byte core header, whose height ends there; the Windows
    // header's height ends at byte 26.
    const QByteArray head = file.read(26);
    if (head.size() < 22)
        return false;
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    const quint32 infoSize = qFromLittleEndian<quint32>(b + 14);
    // Wider than int so that the absolute value of a height of -2147483648 can be held; it is then
    // refused by the INT_MAX test.
    long long w = 0, h = 0;
    if (infoSize == 12) {
        w = qFromLittleEndian<quint16>(b + 18);
        h = qFromLittleEndian<quint16>(b + 20);
    } else if (head.size() == 26) {
        w = qFromLittleEndian<qint32>(b + 18);
        h = std::llabs(qFromLittleEndian<qint32>(b + 22));
    }
    if (w < 1 || h < 1 || w > INT_MAX || h > INT_MAX)
        return false;
    *width = int(w);
    *height = int(h);
    return true;
}

} // namespace

FileCutter::FileCutter(int threads)
    : m_threads(threads)
{
}

bool FileCutter::ReadSize(const QString& path, int* width, int* height, QString* error)
{
    const auto fail = [&](const QString& why) {
        *error = why;
        return false;
    };
    QFile file;
    QString why;
    if (!RegularFile::Open(path, file, &why)) {
        const QFileInfo info(path);
        // A link whose target is gone does not exist by QFileInfo either, but is still a link, so
        // it keeps the reason given by the open.
        return fail(!info.exists() && !info.isSymLink() ? QStringLiteral("文件不存在") : why);
    }
    switch (PictureFormat::OfFile(path)) {
    case PictureFormat::Bmp:
        return bmpSize(file, width, height) || fail(QStringLiteral("BMP 文件头已损坏"));
    case PictureFormat::Jpeg: {
        // The decoder opens the path itself, so this handle is not needed any longer.
        file.close();
        JpegDecoder decoder;
        if (!decoder.OpenFile(path))
            return fail(decoder.LastError());
        // Orientations 5 to 8 stand the stored picture on its side.
        const bool sideways = decoder.ExifOrientation() >= 5;
        *width = sideways ? decoder.Height() : decoder.Width();
        *height = sideways ? decoder.Width() : decoder.Height();
        return true;
    }
    case PictureFormat::Unknown:
        break;
    }
    return fail(file.size() == 0 ? QStringLiteral("文件是空的")
                                 : QStringLiteral("无法识别的图片格式（不是 JPEG 或 BMP 图片）"));
}

FileCutter::Reading FileCutter::Cut(
    const QString& path, const std::vector<Piece>& pieces, std::vector<PieceOutcome>* outcomes)
{
    // The object can be used for several pictures; a reason left from the last one would otherwise
    // show up for this one.
    m_pictureError.clear();
    outcomes->assign(pieces.size(), PieceOutcome());
    if (pieces.empty())
        return Reading::Whole;
    // Every piece gets the picture's reason, so a caller looking only at outcomes still learns why
    // nothing was written.
    const auto unreadable = [&](const QString& why) {
        m_pictureError = why;
        for (PieceOutcome& o : *outcomes)
            o.error = why;
        return Reading::Unreadable;
    };

    // JPEG is streamed in bands; BMP is read whole, and so is a JPEG whose
    // EXIF orientation asks for turning, which only the whole picture allows.
    Picture picture;
    bool streamed = false;
    if (PictureFormat::OfFile(path) == PictureFormat::Jpeg) {
        JpegDecoder decoder;
        if (!decoder.OpenFile(path))
            return unreadable(decoder.LastError());
        streamed = decoder.ExifOrientation() == 1;
    }
    // When streaming, picture stays empty and both passes read from the path instead.
    if (!streamed && !picture.Load(path)) {
        const QFileInfo info(path);
        return unreadable(!info.exists() && !info.isSymLink() ? QStringLiteral("文件不存在") : picture.LastError());
    }

    std::vector<CutPiece> plain;
    // Original index of each entry in plain. Pieces turned by 0, 5 and 0 degrees give plainAt {0,
    // 2} and turnedAt {1}.
    std::vector<size_t> plainAt;
    std::vector<TurnedPieces::Piece> turned;
    std::vector<size_t> turnedAt;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].turn != 0) {
            turned.push_back(TurnedPieces::Piece { pieces[i].rect, pieces[i].turn, pieces[i].path });
            turnedAt.push_back(i);
        } else {
            plain.push_back(CutPiece { pieces[i].rect, pieces[i].path });
            plainAt.push_back(i);
        }
    }

    BandCutter cutter(m_threads);
    cutter.SetPublish(m_publish);
    cutter.SetCancel(m_cancel);
    if (m_progress)
        cutter.SetProgress(m_progress);
    // Only the streamed cut can clear this in the first pass, as a loaded picture has already been
    // read to its end.
    bool whole = true;
    if (!plain.empty()) {
        std::vector<PieceOutcome> got;
        if (streamed)
            whole = cutter.CutJpeg(path, plain, &got);
        else
            cutter.CutImage(picture.Image(), plain, &got);
        // Must be taken before the turned pieces are set up, because their outcomes start with it.
        m_pictureError = cutter.PictureError();
        for (size_t k = 0; k < got.size(); ++k)
            (*outcomes)[plainAt[k]] = got[k];
    }
    if (!turned.empty()) {
        // If the first pass broke off, the turned pieces are not tried and keep this reason. A
        // cancel replaces it with its own.
        std::vector<PieceOutcome> got(turned.size(), PieceOutcome { false, m_pictureError });
        if (Cancelled()) {
            for (PieceOutcome& o : got)
                o.error = QStringLiteral("已中断");
        } else if (whole) {
            // For a streamed file this starts from an empty picture, and OpenJpeg then points it
            // at the file; if that fails, the cut is not attempted.
            DetailSource source(picture.Image());
            whole = (!streamed || source.OpenJpeg(path, &m_pictureError))
                && TurnedPieces::Cut(source, turned, cutter, &got, &m_pictureError);
        }
        for (size_t k = 0; k < got.size(); ++k)
            (*outcomes)[turnedAt[k]] = got[k];
    }
    return whole ? Reading::Whole : Reading::Damaged;
}
