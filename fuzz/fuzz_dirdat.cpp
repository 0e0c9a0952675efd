// libFuzzer target for dir.dat: any bytes decode to a folder or to a clean
// refusal, and a decoded folder written again reads back the same.

#include "doc/DirDatCodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString folder;
    const bool ok = DirDatCodec::Decode(bytes, &folder);

    // The same from a device, as the program reads the file.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QString fromDevice;
    if (DirDatCodec::Decode(buffer, &fromDevice) != ok || (ok && fromDevice != folder))
        abort();

    if (ok) {
        QString again;
        const QByteArray written = DirDatCodec::Encode(folder);
        if (!folder.isEmpty() && written.isEmpty())
            return 0; // a folder the file cannot hold is refused on writing
        if (!DirDatCodec::Decode(written, &again) || again != folder)
            abort();
    }
    return 0;
}
