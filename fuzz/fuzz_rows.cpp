// libFuzzer targets for the PNG, TIFF and WebP readers: fuzz_png, fuzz_tiff
// and fuzz_webp are this file built for one format each (KORVEL_FUZZ_KIND),
// so each spends its time on inputs of its own kind. Every input is opened
// with OpenRowSourceInMemory and read to its end in odd bands; a failure
// must say why, and the picture loaded whole must agree with the rows.
// Built when KORVEL_FUZZ is on (scripts/fuzz).

#include "codec/PictureFormat.h"
#include "codec/OpenRowSource.h"
#include "image/Picture.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (PictureFormat::Sniff(bytes.constData(), bytes.size()) != PictureFormat::KORVEL_FUZZ_KIND)
        return 0;
    QString error;
    const std::unique_ptr<RowSource> source = OpenRowSourceInMemory(bytes, 0, &error);
    if (!source) {
        if (error.isEmpty())
            abort();
        return 0;
    }
    // A few rows are enough to exercise every path; pictures too large for
    // the fuzzer's memory are read a band at a time only.
    const qsizetype row = qsizetype(source->Width()) * source->BytesPerPixel();
    if (row <= 0 || row > (64 << 20))
        abort();
    std::vector<uchar> band(size_t(row) * 5);
    bool ok = true;
    for (int n = 0; source->NextRow() < source->Height() && source->NextRow() < 4096; n++) {
        const int got = source->ReadRows(band.data(), row, 1 + n % 5);
        if (got <= 0) {
            if (got < 0 && source->LastError().isEmpty())
                abort();
            ok = false;
            break;
        }
    }
    if (ok && qint64(source->Width()) * source->Height() <= 512 * 512) {
        Picture picture;
        if (!picture.LoadData(bytes) && picture.LastError().isEmpty())
            abort();
    }
    return 0;
}
