// libFuzzer target for picture loading: every input goes through
// Picture::LoadData (memory) and Picture::Load (a file, here an anonymous
// memfd, so the chunked file reader is exercised too). A loaded picture is
// also cropped, drawn and encoded, which touches its pixels.
// Built when KORVEL_FUZZ is on (scripts/fuzz).

#include "image/Picture.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

static void exercise(const Picture& pic)
{
    if (!pic.IsValid()) {
        if (pic.LastError().isEmpty())
            abort(); // a failure must say why
        if (pic.GetWidth() != 0 || pic.GetHeight() != 0)
            abort();
        return;
    }
    Picture piece;
    pic.Crop(Rect(1, 1, pic.GetWidth() / 2 + 1, pic.GetHeight() / 2 + 1), &piece);
    QImage canvas(16, 16, QImage::Format_RGB32);
    {
        QPainter p(&canvas);
        pic.Draw(p, QRect(-3, -2, 40, 30));
    }
    if (size_t(pic.GetWidth()) * size_t(pic.GetHeight()) <= 256 * 256) {
        QByteArray jpeg;
        if (!pic.EncodeJpeg(&jpeg))
            abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    Picture fromMemory;
    const bool memoryOk = fromMemory.LoadData(bytes);
    exercise(fromMemory);

    static int fd = memfd_create("fuzz-input", 0);
    if (fd >= 0 && ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == ssize_t(size)) {
        Picture fromFile;
        const bool fileOk = fromFile.Load(QStringLiteral("/proc/self/fd/%1").arg(fd));
        exercise(fromFile);
        // Both roads must agree.
        if (fileOk != memoryOk || (fileOk && fromFile.Image() != fromMemory.Image()))
            abort();
    }
    return 0;
}
