// libFuzzer target for the JPEG block copier and the EXIF editor. An input
// that starts with "Exif\0\0" is an EXIF block: it goes through the editor
// and the orientation reader, and what the pieces would carry must be no
// larger than it and never say "turn". Any other input is a JPEG: pieces on
// its block grid are copied, and every piece reported written must decode.
// Built when KORVEL_FUZZ is on (scripts/fuzz).

#include "codec/ExifEditor.h"
#include "codec/ExifOrientation.h"
#include "codec/jpeg/JpegBlockCutter.h"
#include "codec/jpeg/JpegBlockLayout.h"
#include "codec/jpeg/JpegDecoder.h"
#include "image/Picture.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

static void exif(const uint8_t* data, size_t size)
{
    const QByteArray block(reinterpret_cast<const char*>(data), qsizetype(size));
    ExifOrientation::Parse(data, size);
    const QByteArray piece = ExifEditor::ForPieces(block);
    if (piece.size() > block.size())
        abort();
    if (piece.isEmpty())
        return;
    const QByteArray sized = ExifEditor::Sized(piece, 7, 70000);
    if (sized.size() != piece.size())
        abort();
    if (ExifOrientation::Parse(reinterpret_cast<const uchar*>(sized.constData()), size_t(sized.size())) > 1)
        abort();
    ExifEditor::Tiff(sized);
}

static void blocks(const uint8_t* data, size_t size)
{
    JpegDecoder decoder;
    if (!decoder.OpenMemory(data, size))
        return;
    const JpegBlockLayout& layout = decoder.BlockLayout();
    // Large claims cost time without finding more.
    if (layout.width <= 0 || layout.height <= 0 || qint64(layout.width) * layout.height > 1 << 22)
        return;
    const int mw = layout.McuWidth(), mh = layout.McuHeight();
    std::vector<Rect> rects { Rect(0, 0, layout.width, layout.height), Rect(0, 0, std::min(mw, layout.width), 1) };
    if (layout.width > mw && layout.height > mh)
        rects.push_back(Rect(mw, mh, layout.width, layout.height));
    rects.push_back(Rect(mw / 2, 0, layout.width, layout.height)); // off the grid: refused
    std::vector<std::unique_ptr<QBuffer>> buffers(rects.size());
    std::vector<char> written(rects.size(), 0);
    JpegBlockCutter cutter(1);
    cutter.Cut(
        decoder, rects,
        [&](int i, QString*) -> QIODevice* {
            buffers[size_t(i)] = std::make_unique<QBuffer>();
            buffers[size_t(i)]->open(QIODevice::WriteOnly);
            return buffers[size_t(i)].get();
        },
        [&](int i, const PieceResult& r) {
            if (!r.IsWritten() && r.error.isEmpty())
                abort(); // a failure must say why
            written[size_t(i)] = r.IsWritten();
        });
    for (size_t i = 0; i < rects.size(); ++i) {
        if (!written[i])
            continue;
        Picture piece;
        if (!piece.LoadData(buffers[i]->data()))
            abort(); // a piece called written that no decoder reads
        const Rect& r = rects[i];
        if (piece.GetWidth() != r.Width() || piece.GetHeight() != r.Height())
            abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0)
        exif(data, size);
    else
        blocks(data, size);
    return 0;
}
