// libFuzzer target for korvel-cut's layers file: the JSON parser, and the
// command line that merges the file's settings with its own options.

#include "cut/CutOptions.h"
#include "pieces/LayersFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    LayersFile file;
    QString error;
    if (file.Parse(json, &error)) {
        // What the parser lets through holds what the cutter relies on.
        for (const Rect& r : file.rects)
            if (r.Width() < 1 || r.Height() < 1)
                abort();
        if (file.name && (file.name->contains(QLatin1Char('/')) || file.name->contains(QLatin1String(".."))))
            abort();
        if (file.digits && (*file.digits < 1 || *file.digits > 4))
            abort();
    } else if (error.isEmpty()) {
        abort(); // a refusal must say why
    }

    static int fd = memfd_create("fuzz-layers", 0);
    if (fd >= 0 && ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == ssize_t(size)) {
        CutOptions options;
        QString message;
        const auto outcome = CutOptions::Parse({ QStringLiteral("korvel-cut"), QStringLiteral("--layers"),
                                                   QStringLiteral("/proc/self/fd/%1").arg(fd), QStringLiteral("p.jpg") },
            &options, &message);
        if (outcome == CutOptions::Outcome::Run) {
            if (options.layout.Count() < 1 || options.digits < 1 || options.outDir.isEmpty())
                abort();
        } else if (message.isEmpty()) {
            abort();
        }
    }
    return 0;
}
