#pragma once

#include "codec/jpeg/JpegBlockLayout.h"

// Receives a JPEG's blocks from JpegDecoder::ReadBlocks, one MCU row at a
// time, in order. Called on the decoding thread; every call may wait.
class JpegBlockSink {
public:
    virtual ~JpegBlockSink() = default;

    // Storage for MCU row `index` (single-scan files only: they are
    // streamed through it): fills row->rows with blocksPerRow[c] * vSamp[c]
    // blocks per component, every value 0, which the decoder fills (it
    // writes only the nonzero values; clearing reused storage is the sink's
    // part, so it can be done off the decoding thread). False stops the
    // reading.
    virtual bool Storage(int index, JpegBlockRow* row) = 0;
    // Row row.index is complete. Its blocks stay valid until the storage is
    // reused by the sink (streamed files) or until Drain() has returned
    // (files read whole first). False stops the reading.
    virtual bool Publish(const JpegBlockRow& row) = 0;
    // The decoder is about to release its memory: returns once no one uses
    // the published rows any more.
    virtual void Drain() = 0;
};
