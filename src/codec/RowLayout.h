#pragma once

#include <QImage>

// The QImage layouts rows travel in, from the readers (RowSource) to the
// encoders (PieceEncoder):
//   Format_Grayscale8, Format_Grayscale16        gray
//   Format_RGB32                                 colour, B G R FF in memory
//   Format_ARGB32                                colour with alpha, B G R A,
//                                                not premultiplied
//   Format_RGBX64, Format_RGBA64                 16-bit R G B A in native
//                                                order, not premultiplied
namespace RowLayout {

// Whether format is one of them.
bool Is(QImage::Format format);
bool HasAlpha(QImage::Format format);
bool IsGray(QImage::Format format);
// The 16-bit ones (Grayscale16, RGBX64, RGBA64).
bool IsDeep(QImage::Format format);
// The layout for samples of 8 or 16 bits (sixteen): gray stays gray unless
// it has alpha, which only the colour layouts carry.
QImage::Format For(bool gray, bool alpha, bool sixteen);
// count pixels of 8-bit R G B A (or X) in memory turned to B G R A, the
// order of the colour layouts; in may be out.
void SwapRedBlue(const uchar* in, uchar* out, qsizetype count);
// image itself when its layout is one of them, else a copy in ARGB32 (with
// alpha) or RGB32; null when there is no memory for the copy.
QImage Rows(const QImage& image);

} // namespace RowLayout
