#pragma once

#include <QImage>
#include <QSize>

// A writable picture for pixels that are written from end to end. Large
// ones are placed on huge pages where the system offers them: first
// touching hundreds of megabytes page by page can cost more than the pixel
// work itself. The pixels are uninitialised; null when memory is short.
namespace LargeImage {
QImage Allocate(QSize size, QImage::Format format);
} // namespace LargeImage
