#pragma once

#include <QImage>
#include <QRgb>
#include <QString>

#include <memory>

class PieceEncoder;
struct PictureMetadata;

// How pieces are written: file format, quality, whether JPEG pieces are
// copied block for block where they can be, and whether the source's EXIF
// block goes along. The default is the program's one encoding: baseline
// JPEG at quality 90, no EXIF.
struct PieceFormat {
    enum class Kind { Jpeg, Png, Webp };
    // JPEG pieces copied from a JPEG source without decoding: never, where
    // a piece allows it (others are encoded), or for every piece (a run
    // with a piece that does not allow it writes nothing).
    enum class Lossless { Off, Auto, Require };

    static constexpr int DefaultQuality = 90;
    static constexpr int JpegMaxSide = 65500; // libjpeg's limit, a tad under the format's 65535
    static constexpr int WebpMaxSide = 16383;

    Kind kind = Kind::Jpeg;
    int quality = DefaultQuality; // JPEG 1..100, WebP 0..100
    bool sourceQuality = false; // JPEG: the quality estimated from the source's tables
    Lossless lossless = Lossless::Off;
    bool webpLossless = false;
    bool keepExif = false;
    // What transparent pixels are laid over in a format without alpha (JPEG).
    QRgb background = 0xFFFFFFFF;

    // "jpg", "png" or "webp", without the dot.
    QString Extension() const;
    // Why a width x height piece cannot be written in this format (it would
    // be a broken file); empty when it can.
    QString SizeRefusal(int width, int height) const;
    // The JPEG quality to encode with, given the source's metadata (may be null).
    int JpegQuality(const PictureMetadata* metadata) const;
    // The encoder for this format, with metadata set (may be null), taking
    // rows in the layout rows (see PieceEncoder::SetRows; Format_Invalid:
    // gray or RGB32 as Begin says). What the format cannot keep of them
    // (alpha in JPEG, 16 bits outside PNG) is converted on the way.
    std::unique_ptr<PieceEncoder> MakeEncoder(
        std::shared_ptr<const PictureMetadata> metadata, QImage::Format rows = QImage::Format_Invalid) const;
    bool CopiesBlocks() const { return kind == Kind::Jpeg && lossless != Lossless::Off; }

    friend bool operator==(const PieceFormat&, const PieceFormat&) = default;
};
