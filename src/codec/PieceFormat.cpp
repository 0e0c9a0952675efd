/*
 * Turns the chosen format into what writing a piece needs: an extension, a refusal for oversized
 * pieces and an encoder. MakeEncoder builds the encoder, hands it the metadata, then either sets
 * the row layout on it or wraps it in a RowConverter. Calling Begin is left to the caller.
 */
#include "codec/PieceFormat.h"

#include <QCoreApplication>

#include "codec/jpeg/JpegEncoder.h"
#include "codec/PictureMetadata.h"
#include "codec/PngEncoder.h"
#include "codec/RowConverter.h"
#include "codec/WebpEncoder.h"

QString PieceFormat::Extension() const
{
    switch (kind) {
    case Kind::Png:
        return QStringLiteral("png");
    case Kind::Webp:
        return QStringLiteral("webp");
    case Kind::Jpeg:
        break;
    }
    return QStringLiteral("jpg");
}

QString PieceFormat::SizeRefusal(int width, int height) const
{
    // 0 stands for no limit, as for PNG: a 20000 × 100 piece is refused as WebP (over 16383) but
    // passes as JPEG.
    const int limit = kind == Kind::Jpeg ? JpegMaxSide : kind == Kind::Webp ? WebpMaxSide : 0;
    if (limit == 0 || (width <= limit && height <= limit))
        return {};
    return QCoreApplication::translate("PieceFormat", "%1 × %2 像素太大，%3 每边最多 %4 像素；请改存为 PNG")
        .arg(width)
        .arg(height)
        .arg(kind == Kind::Jpeg ? QStringLiteral("JPEG") : QStringLiteral("WebP"))
        .arg(limit);
}

int PieceFormat::JpegQuality(const PictureMetadata* metadata) const
{
    // An estimate of 0 means unknown and, like null metadata, falls back to quality.
    if (sourceQuality && metadata && metadata->sourceQuality > 0)
        return metadata->sourceQuality;
    return quality;
}

std::unique_ptr<PieceEncoder> PieceFormat::MakeEncoder(
    std::shared_ptr<const PictureMetadata> metadata, QImage::Format rows) const
{
    std::unique_ptr<PieceEncoder> encoder;
    switch (kind) {
    case PieceFormat::Kind::Png:
        encoder = std::make_unique<PngEncoder>();
        break;
    case PieceFormat::Kind::Webp:
        encoder = std::make_unique<WebpEncoder>(webpLossless, quality);
        break;
    case PieceFormat::Kind::Jpeg: {
        auto jpeg = std::make_unique<JpegEncoder>();
        // Must read metadata here, before SetMetadata below takes it by move.
        jpeg->SetQuality(JpegQuality(metadata.get()));
        encoder = std::move(jpeg);
        break;
    }
    }
    encoder->SetMetadata(std::move(metadata), keepExif);
    if (rows == QImage::Format_Invalid)
        return encoder;
    if (encoder->TakesRows(rows)) {
        encoder->SetRows(rows);
        return encoder;
    }
    // The converter takes ownership of the encoder, so its target layout is asked for first.
    const QImage::Format to = RowConverter::Target(*encoder, rows);
    return std::make_unique<RowConverter>(std::move(encoder), rows, to, background);
}
