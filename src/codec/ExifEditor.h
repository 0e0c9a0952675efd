#pragma once

#include <QByteArray>

// Makes a photo's EXIF block fit for the pieces cut from it. A piece is
// written upright and shows only part of the picture, so it must not say
// "turn me" again nor carry the whole picture's thumbnail, and the size the
// block records is the piece's.
//
// The block is edited in place, never rebuilt: every offset in it (maker
// notes included) stays valid. Blocks are the body of an APP1 segment,
// "Exif\0\0" followed by the TIFF structure.
class ExifEditor {
public:
    // The orientation tag set to 1; the thumbnail unlinked (IFD0 points to no
    // further IFD) and its bytes removed from the end of the block, or zeroed
    // where other data follow them. Empty when body holds no readable TIFF
    // structure.
    static QByteArray ForPieces(const QByteArray& body);

    // PixelXDimension and PixelYDimension of the Exif IFD set to width and
    // height where the block has them (a 16-bit field takes at most 65535).
    static QByteArray Sized(const QByteArray& block, int width, int height);

    // The TIFF structure alone, without "Exif\0\0" (PNG's eXIf chunk).
    static QByteArray Tiff(const QByteArray& block);
};
