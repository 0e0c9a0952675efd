#include "codec/LibraryVersions.h"

#include <QtGlobal>

#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

namespace {

// libjpeg-turbo has no run-time version call; its headers carry the
// number as MMMmmmppp.
QString TurboVersion()
{
#ifdef LIBJPEG_TURBO_VERSION_NUMBER
    const long n = LIBJPEG_TURBO_VERSION_NUMBER;
    return QStringLiteral("%1.%2.%3").arg(n / 1000000).arg(n / 1000 % 1000).arg(n % 1000);
#else
    return QStringLiteral("libjpeg %1").arg(JPEG_LIB_VERSION);
#endif
}

// libwebp reports its version at run time as 0xMMmmpp.
QString WebpVersion()
{
    const int n = WebPGetEncoderVersion();
    return QStringLiteral("%1.%2.%3").arg(n >> 16).arg((n >> 8) & 0xFF).arg(n & 0xFF);
}

} // namespace

QList<LibraryVersion> LibraryVersions()
{
    return {
        { QStringLiteral("Qt"), QString::fromLatin1(qVersion()) },
        { QStringLiteral("libjpeg-turbo"), TurboVersion() },
        { QStringLiteral("libpng"), QString::fromLatin1(png_get_libpng_ver(nullptr)) },
        { QStringLiteral("libwebp"), WebpVersion() },
    };
}
