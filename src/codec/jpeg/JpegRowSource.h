#pragma once

#include "codec/jpeg/JpegDecoder.h"
#include "codec/RowSource.h"

// A JPEG file as a RowSource, so the band cutter reads every format the same
// way: gray rows or B, G, R, FF, as JpegDecoder makes them, started at the
// first read.
class JpegRowSource : public RowSource {
public:
    bool OpenFile(const QString& path);
    int ReadRows(uchar* dest, qsizetype stride, int count) override;
    bool Finish() override;
    void SetDecodeThreads(int threads) override { m_decoder.SetDecodeThreads(threads); }
    std::unique_ptr<RowSource> OpenPart(int top, QString* why) override;
    double PartSkipCost() override;

private:
    JpegDecoder m_decoder;
    bool m_started = false;
};
