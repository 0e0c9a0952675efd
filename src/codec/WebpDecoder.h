#pragma once

#include "codec/RowSource.h"

#include <QByteArray>

#include <vector>

// WebP through libwebp: lossy, lossless, with or without alpha. The file is
// decoded whole at the first read (libwebp decodes a picture at once; the
// format caps a side at 16383 pixels); rows are then handed out from it.
// An animation opens its first frame, as the player shows it, with a note
// saying so. The colour profile goes into Metadata().
class WebpDecoder : public RowSource {
public:
    // data (the whole file) is kept by the decoder.
    bool Open(QByteArray data);
    int ReadRows(uchar* dest, qsizetype stride, int count) override;

private:
    bool Decode();

    QByteArray m_data;
    bool m_animated = false;
    bool m_decoded = false;
    std::vector<uchar> m_pixels;
};
