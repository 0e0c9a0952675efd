/*
 * Opens a JPEG from a path, a shared descriptor or memory, checks that its data can back the size
 * it claims, and delivers either pixel rows or rows of DCT blocks. Pixels take Start, then
 * ReadRows and SkipRows, then Finish, with any SetScale before Start; blocks take one ReadBlocks
 * call, which uses up the open file. Start may pass the pixel work to a JpegBandDecoder, whose
 * threads open further decoders over the same bytes. Failures inside libjpeg jump back to the Impl
 * method that called it, where Fail turns them into the text LastError returns.
 */
#include "codec/jpeg/JpegDecoder.h"

#include "codec/jpeg/JpegBandDecoder.h"

#include "codec/ExifOrientation.h"
#include "codec/jpeg/JpegBlockSink.h"
#include "codec/jpeg/JpegQuality.h"
#include "base/MemoryBudget.h"
#include "base/RegularFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include <jpeglib.h>
// after jpeglib.h, whose configuration decides which messages exist
#include <jerror.h>

namespace {

constexpr size_t kReadChunk = 256 * 1024;
constexpr int kMaxScans = 1000;

// What a file may cost is bounded by what its data can back, per coding
// mode. Any file may cost kFreeCost. Beyond that, progressive and
// multi-scan files, which libjpeg keeps whole as DCT coefficients (128
// bytes a block), may hold kCoefficientsPerByte bytes of them per byte of
// file, and a whole decode (those buffers and the picture) may take
// kCostPerByte per byte: a flat honest picture needs far more data than
// that, a file that claims a huge picture and then leaves out its later
// scans (or codes it arithmetically into nothing) does not.
constexpr double kFreeCost = 256.0 * 1024 * 1024;
constexpr double kCoefficientsPerByte = 512;
constexpr double kCostPerByte = 2048;
// Work, counted in blocks decoded summed over all scans, is bounded the same
// way: real progressive pictures have ten or twenty scans over data that
// grow with them; a file of a thousand refinement scans made of end-of-band
// runs does a picture's whole work for every few bytes. Checked while the
// scans are read, so such a file is refused within seconds.
constexpr double kFreeWork = 24.0 * 1024 * 1024;
constexpr double kWorkPerByte = 32;

// Fed to libjpeg when the bytes run out, so that it sees an end-of-image marker and winds up
// instead of asking for more.
const JOCTET kFakeEoi[2] = { 0xFF, JPEG_EOI };

struct ErrorManager {
    // Must stay the first member: libjpeg holds only a pointer to this part, and the handlers cast
    // it back to the whole ErrorManager.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
    bool tolerateEof; // end of file without EOI after all pixels are in
    bool singleScan; // Huffman-coded, one scan with every component
};

// libjpeg requires that error_exit does not return. The message is formatted before the jump
// because Fail reads it afterwards, and the jump must lead to a setjmp whose function is still
// running.
void onError(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->text);
    std::longjmp(err->jump, 1);
}

// Sorts warnings into those that end the decoding and those that are merely counted. The verdict
// on a missing end of file depends on the moment: during the header both flags are still false, so
// a file that stops there is refused.
bool isFatalWarning(int code, const ErrorManager& err)
{
    switch (code) {
    case JWRN_JPEG_EOF:
        // In a single Huffman scan, data really missing also raises "premature
        // end of data segment"; the end of the file alone only means the end
        // marker is missing. With several scans, whole scans may be gone.
        return !err.tolerateEof && !err.singleScan;
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
#if JPEG_LIB_VERSION >= 70 || defined(D_ARITH_CODING_SUPPORTED) || defined(C_ARITH_CODING_SUPPORTED)
    case JWRN_ARITH_BAD_CODE:
#endif
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

// Warnings that mean lost pixel data end the decoding like errors do.
void onMessage(j_common_ptr cinfo, int level)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    // libjpeg passes -1 for warnings and 0 or more for trace messages, which are dropped here.
    if (level != -1)
        return;
    err->pub.num_warnings++;
    if (isFatalWarning(err->pub.msg_code, *err)) {
        (*cinfo->err->format_message)(cinfo, err->text);
        std::longjmp(err->jump, 1);
    }
}

} // namespace

// Everything behind one decoder. created says that cinfo needs destroying, opened that a header
// was read, started that rows may be taken; failed sticks until the next open, so after an error
// the object gives no more rows.
struct JpegDecoder::Impl {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_source_mgr fileSource;
    jpeg_progress_mgr progress;
    bool created = false;
    bool opened = false;
    bool started = false;
    bool failed = false;
    QFile file;
    QString path;
    const uchar* memory = nullptr; // the file, when opened in memory
    // A descriptor shared with other decoders, read at readAt with pread.
    int sharedFd = -1;
    qint64 readAt = 0;
    std::vector<JOCTET> chunk;
    // A start part-way down the file: the header first, then the file from
    // resumeAt.
    QByteArray prefix;
    // -1 means a plain start. For a file in memory FillInput also uses it as the read position,
    // moving it to dataSize once the tail has been handed out, so the following call recognises
    // the end.
    qint64 resumeAt = -1;
    bool prefixServed = false;
    int restartShift = 0;
    qint64 dataStart = 0; // first byte of the scan's data
    int decodeThreads = 1;
    uchar* destination = nullptr;
    qsizetype destinationStride = 0;
    std::unique_ptr<JpegBandDecoder> bands;
    std::unique_ptr<JpegBandDecoder::Starts> partStarts; // made at the first part
    qint64 dataSize = 0;
    qint64 readSoFar = 0; // bytes handed to libjpeg from the file
    qint64 working = 0; // whole-image coefficient buffers
    int scan = 0; // the scan whose blocks scanBlocks counts
    double scanBlocks = 0;
    double workDone = 0; // blocks of the scans before it
    bool gray = false;
    bool cmyk = false;
    bool adobeInverted = false;
    int orientation = 1;
    QString error;
    QString ownReason; // set before an own ERREXIT-style failure

    // Metadata and DCT blocks (lossless cuts).
    PictureMetadata metadata;
    JpegBlockLayout layout;
    // Takes the place of a libjpeg virtual array while blocks are streamed: its address is the
    // handle libjpeg keeps, and rows is the pointer list AccessArray returns. Four entries are
    // enough because a JPEG sampling factor is at most 4.
    struct StreamArray {
        JBLOCKROW rows[4];
    };
    JpegBlockSink* sink = nullptr;
    int rowsWanted = 0;
    int currentRow = -1;
    bool stopRequested = false; // the sink asked to stop: not a failure
    JpegBlockRow row;
    StreamArray streamArrays[JpegBlockLayout::MaxComponents];
    int streamArrayCount = 0;
    // libjpeg's own two functions, kept so that the replacements can pass on requests that are not
    // for a streamed component.
    JBLOCKARRAY (*baseAccess)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;
    jvirt_barray_ptr (*baseRequest)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION) = nullptr;

    Impl()
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&err, 0, sizeof err);
        std::memset(&fileSource, 0, sizeof fileSource);
        std::memset(&progress, 0, sizeof progress);
    }
    ~Impl() { Reset(); }

    void Reset()
    {
        // These go before file is closed: the Stream they were built from carries the file's
        // descriptor, and their decoders read through it.
        bands.reset();
        partStarts.reset();
        prefix.clear();
        resumeAt = -1;
        prefixServed = false;
        restartShift = 0;
        dataStart = 0;
        // Thread count and destination fall back as well, so SetDecodeThreads and SetDestination
        // take effect only when called after the open.
        decodeThreads = 1;
        destination = nullptr;
        destinationStride = 0;
        path.clear();
        memory = nullptr;
        sharedFd = -1;
        readAt = 0;
        if (created)
            jpeg_destroy_decompress(&cinfo);
        created = opened = started = failed = false;
        file.close();
        chunk.clear();
        chunk.shrink_to_fit();
        readSoFar = working = 0;
        scan = 0;
        scanBlocks = workDone = 0;
        gray = cmyk = adobeInverted = false;
        orientation = 1;
        error.clear();
        ownReason.clear();
        err.tolerateEof = false;
        err.singleScan = false;
        err.text[0] = 0;
        metadata = PictureMetadata();
        layout = JpegBlockLayout();
        sink = nullptr;
        currentRow = -1;
        stopRequested = false;
        streamArrayCount = 0;
    }

    void Create()
    {
        // The error handlers must be in place before the create call, which already reports
        // through cinfo.err. client_data leads the static callbacks back to this object, and the
        // progress hook lets OnProgress stop a file while libjpeg is still reading it.
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = onError;
        err.pub.emit_message = onMessage;
        jpeg_create_decompress(&cinfo);
        cinfo.client_data = this;
        progress.progress_monitor = OnProgress;
        cinfo.progress = &progress;
        created = true;
    }

    static Impl* From(j_decompress_ptr c) { return reinterpret_cast<Impl*>(c->client_data); }

    // Nothing to prepare: OpenSource leaves the buffer empty, so libjpeg's first read lands in
    // FillInput.
    static void InitSource(j_decompress_ptr) { }
    // Gives libjpeg its next bytes: the saved header of a resumed start first, then either the
    // rest of the memory in one go or one chunk from the descriptor or file. It never suspends.
    // When data ends or a read fails, it warns and supplies an end marker; the warning may not
    // return, since onMessage jumps out if isFatalWarning says so.
    static boolean FillInput(j_decompress_ptr c)
    {
        Impl* d = From(c);
        if (d->resumeAt >= 0 && !d->prefixServed) {
            d->prefixServed = true;
            // The position moves while the header is being served, so the next call continues at
            // resumeAt. Only the decoder's own file is seeked; a shared descriptor is read at
            // readAt, which leaves its offset alone for the other decoders.
            if (d->file.isOpen() && !d->file.seek(d->resumeAt))
                ERREXIT(c, JERR_INPUT_EOF);
            d->readAt = d->resumeAt;
            d->fileSource.next_input_byte = reinterpret_cast<const JOCTET*>(d->prefix.constData());
            d->fileSource.bytes_in_buffer = size_t(d->prefix.size());
            d->readSoFar += d->prefix.size();
            return TRUE;
        }
        if (d->memory) { // the rest of a file in memory, at once
            if (d->resumeAt >= d->dataSize) {
                WARNMS(c, JWRN_JPEG_EOF);
                d->fileSource.next_input_byte = kFakeEoi;
                d->fileSource.bytes_in_buffer = 2;
                return TRUE;
            }
            d->fileSource.next_input_byte = d->memory + d->resumeAt;
            d->fileSource.bytes_in_buffer = size_t(d->dataSize - d->resumeAt);
            d->readSoFar += d->dataSize - d->resumeAt;
            d->resumeAt = d->dataSize;
            return TRUE;
        }
        const qint64 n = d->sharedFd >= 0
            ? RegularFile::ReadAt(d->sharedFd, d->chunk.data(), qint64(d->chunk.size()), d->readAt)
            : d->file.read(reinterpret_cast<char*>(d->chunk.data()), qint64(d->chunk.size()));
        if (n <= 0) {
            // Like libjpeg's own sources: warn, then end the stream cleanly.
            WARNMS(c, JWRN_JPEG_EOF);
            d->fileSource.next_input_byte = kFakeEoi;
            d->fileSource.bytes_in_buffer = 2;
            return TRUE;
        }
        d->fileSource.next_input_byte = d->chunk.data();
        d->fileSource.bytes_in_buffer = size_t(n);
        d->readSoFar += n;
        d->readAt += n;
        return TRUE;
    }
    // Bytes of the file libjpeg has taken in so far.
    qint64 Consumed() const
    {
        const qint64 left = cinfo.src ? qint64(cinfo.src->bytes_in_buffer) : 0;
        // jpeg_mem_src counts the whole file as buffered from the start, so there the consumed
        // part is the size less what is left. The source made here counts what it handed out: two
        // chunks of 262144 bytes with 100000 still unread make 424288.
        return !memory || resumeAt >= 0 ? readSoFar - left : dataSize - left;
    }
    // Stops decoding with a reason of our own.
    [[noreturn]] void Refuse(const QString& reason)
    {
        // To be called only from callbacks while libjpeg runs under one of the setjmp frames. Fail
        // prefers this reason to libjpeg's message.
        ownReason = reason;
        std::longjmp(err.jump, 1);
    }
    // libjpeg calls this repeatedly as it works. It weighs the blocks decoded so far against the
    // bytes taken in so far, so a file is stopped during its scans and not after them.
    static void OnProgress(j_common_ptr c)
    {
        auto* cinfo = reinterpret_cast<j_decompress_ptr>(c);
        Impl* d = From(cinfo);
        if (cinfo->input_scan_number > kMaxScans)
            d->Refuse(QCoreApplication::translate("JpegDecoder", "JPEG 文件已损坏：扫描段过多"));
        if (cinfo->input_scan_number != d->scan) {
            // A new scan has begun: the one before is added at its full size, and the new one's
            // size is the sum over the components it holds, which in a progressive file may be a
            // single one.
            d->workDone += d->scanBlocks;
            d->scan = cinfo->input_scan_number;
            d->scanBlocks = 0;
            for (int i = 0; i < cinfo->comps_in_scan; ++i)
                d->scanBlocks += double(cinfo->cur_comp_info[i]->width_in_blocks)
                    * double(cinfo->cur_comp_info[i]->height_in_blocks);
        }
        const double rows = std::max<double>(1, cinfo->total_iMCU_rows);
        // The current scan counts by the share of its MCU rows already read, held at 1 when the
        // row counter reaches the end. After 1000000 bytes the limit below is 25165824 + 32000000
        // = 57165824 blocks.
        const double work
            = d->workDone + d->scanBlocks * std::min(1.0, double(cinfo->input_iMCU_row) / rows);
        if (work > kFreeWork + kWorkPerByte * double(d->Consumed()))
            d->Refuse(QCoreApplication::translate("JpegDecoder", "JPEG 文件已损坏：扫描段要做的解码工作远超文件数据所能支撑的"));
    }
    static void SkipInput(j_decompress_ptr c, long count)
    {
        Impl* d = From(c);
        if (count <= 0)
            return;
        // A marker to be skipped may reach past the buffer. FillInput replaces the buffer whole,
        // so what it still held is counted off before each refill.
        while (count > long(d->fileSource.bytes_in_buffer)) {
            count -= long(d->fileSource.bytes_in_buffer);
            FillInput(c);
        }
        d->fileSource.next_input_byte += count;
        d->fileSource.bytes_in_buffer -= size_t(count);
    }
    static void TermSource(j_decompress_ptr) { }
    // A decoder started after restart marker n expects RST0 where the file
    // has RST(n+1): each marker is taken for the one libjpeg waits for.
    static boolean Resync(j_decompress_ptr c, int desired)
    {
        Impl* d = From(c);
        // With restartShift 3, a wait for RST0 accepts 0xD3 and a wait for RST7 wraps round to
        // 0xD2. Passed on to jpeg_resync_to_restart, such a marker would raise JWRN_MUST_RESYNC,
        // which isFatalWarning treats as the end of the decoding.
        if (d->restartShift != 0 && c->unread_marker == 0xD0 + ((desired + d->restartShift) & 7)) {
            c->unread_marker = 0;
            return TRUE;
        }
        return jpeg_resync_to_restart(c, desired);
    }
    bool OpenSource(const QString& path, int fd, const uchar* data, size_t size, const Resume* resume);
    // Decoding from several places at once needs one sequential Huffman scan holding every
    // component, at full scale and not yet started. Pictures under 64 rows are left to a single
    // decoder.
    bool CanBand() const
    {
        return opened && !failed && !started && !cinfo.progressive_mode && !cinfo.arith_code
            && cinfo.comps_in_scan == cinfo.num_components && cinfo.scale_denom <= cinfo.scale_num
            && cinfo.image_height >= 64;
    }
    JpegBandDecoder::Stream BandStream() const;

    void Fail()
    {
        // The one path from a libjpeg failure to state and text. ownReason is looked at first
        // because, after a refusal made here, msg_code may still hold the code of some earlier
        // message.
        failed = true;
        started = false;
        if (!ownReason.isEmpty())
            error = ownReason;
        else if (err.pub.msg_code == JERR_OUT_OF_MEMORY || err.pub.msg_code == JERR_NO_BACKING_STORE)
            error = QCoreApplication::translate("JpegDecoder", "内存不足，无法打开这张 JPEG 图片（或文件声称的尺寸与数据不符）");
        else if (err.pub.msg_code == JWRN_JPEG_EOF || err.pub.msg_code == JERR_INPUT_EOF)
            error = QCoreApplication::translate("JpegDecoder", "JPEG 文件不完整（数据提前结束）");
        else if (Unsupported(err.pub.msg_code))
            // A kind of JPEG the library does not decode (lossless, 12-bit,
            // hierarchical, arithmetic where it lacks it), not a damaged one.
            error = QCoreApplication::translate("JpegDecoder", "不支持这种 JPEG 图片：%1").arg(QString::fromLocal8Bit(err.text));
        else
            error = QCoreApplication::translate("JpegDecoder", "JPEG 文件已损坏：%1").arg(QString::fromLocal8Bit(err.text));
        // Frees what belongs to the image but keeps the decompressor itself, which Reset destroys
        // later.
        if (created)
            jpeg_abort_decompress(&cinfo);
    }

    static bool Unsupported(int code)
    {
        return code == JERR_SOF_UNSUPPORTED || code == JERR_BAD_PRECISION || code == JERR_ARITH_NOTIMPL
            || code == JERR_NOT_COMPILED;
    }
    bool ReadHeader();
    void CaptureFacts();
    static jvirt_barray_ptr RequestArray(
        j_common_ptr c, int pool, boolean preZero, JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION maxAccess);
    static JBLOCKARRAY AccessArray(
        j_common_ptr c, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count, boolean writable);
    void NextStreamRow(int index);
    bool ReadCoefficients();
    bool StartDecompress();
    bool ReadyToRead()
    {
        if (started && !failed)
            return true;
        // An earlier, more telling error is kept; the general text is for a decoder that was never
        // started.
        if (error.isEmpty())
            error = QCoreApplication::translate("JpegDecoder", "JPEG 解码未开始");
        return false;
    }
    bool Scale(int denominator);
    int Skip(int count);
    int Read(uchar* dest, qsizetype stride, int count);
    bool End();
    void ConvertCmyk(uchar* row) const;
};

// The functions holding setjmp keep only trivially destructible locals, so a
// longjmp out of libjpeg skips no destructor.
bool JpegDecoder::Impl::ReadHeader()
{
    if (setjmp(err.jump)) {
        Fail();
        return false;
    }
    // libjpeg keeps markers only when asked before it reads the header. The orientation, the EXIF
    // block and the ICC profile are all taken from this saved list later, and 0xFFFF is enough for
    // the longest marker a JPEG can hold.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF); // ICC profile chunks
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        ownReason = QCoreApplication::translate("JpegDecoder", "JPEG 文件不含图像");
        Fail();
        return false;
    }
    // jpeg_read_header stops behind the first scan's header, so the bytes taken in by now end
    // where the coded data begins. BandStream passes the position on.
    dataStart = Consumed();
    // The library turns no component into pixels whose sampling does not
    // divide the largest one (3 rows beside 2), so neither the pixels nor a
    // copy of the blocks would ever decode.
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        if (comp.h_samp_factor <= 0 || comp.v_samp_factor <= 0 || cinfo.max_h_samp_factor % comp.h_samp_factor != 0
            || cinfo.max_v_samp_factor % comp.v_samp_factor != 0) {
            ownReason = QCoreApplication::translate("JpegDecoder", "不支持这种 JPEG 图片：各分量的采样比例不成整数倍");
            Fail();
            return false;
        }
    }

    // A file must be able to back the size it claims: every Huffman-coded
    // scan spends at least one bit per 8x8 block of each of its components.
    double firstScanBlocks = 0;
    for (int i = 0; i < cinfo.comps_in_scan; ++i)
        firstScanBlocks
            += double(cinfo.cur_comp_info[i]->width_in_blocks) * double(cinfo.cur_comp_info[i]->height_in_blocks);
    const auto unbacked = [&] {
        ownReason = QCoreApplication::translate("JpegDecoder", "JPEG 文件已损坏：声称 %1 × %2 像素，但数据只有 %3 字节")
                        .arg(cinfo.image_width)
                        .arg(cinfo.image_height)
                        .arg(dataSize);
        Fail();
        return false;
    };
    // A gray picture of 8000 × 8000 pixels has 1000000 blocks and so needs at least 125000 bytes.
    // Arithmetic coding is left out because it can spend less than a bit on a block.
    if (!cinfo.arith_code && firstScanBlocks > double(dataSize) * 8.0)
        return unbacked();
    // Progressive and multi-scan files are decoded into whole-image
    // coefficient buffers first.
    working = 0;
    if (cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components) {
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info& comp = cinfo.comp_info[c];
            // Rounded up to whole MCUs, as libjpeg allocates them: 13 blocks with a sampling
            // factor of 2 count as 14.
            const qint64 w = (qint64(comp.width_in_blocks) + comp.h_samp_factor - 1) / comp.h_samp_factor
                * comp.h_samp_factor;
            const qint64 h = (qint64(comp.height_in_blocks) + comp.v_samp_factor - 1) / comp.v_samp_factor
                * comp.v_samp_factor;
            working += w * h * qint64(sizeof(JBLOCK));
        }
    }
    // A file of 1000000 bytes may hold 268435456 + 512000000 = 780435456 bytes of coefficients.
    // Comparing as double keeps the sum from overflowing.
    if (double(working) > kFreeCost + kCoefficientsPerByte * double(dataSize))
        return unbacked();
    // From here on isFatalWarning lets a single Huffman scan run into the end of the file. Missing
    // data in such a scan still fails, through the warning about the data segment.
    err.singleScan
        = !cinfo.progressive_mode && !cinfo.arith_code && cinfo.comps_in_scan == cinfo.num_components;
    // Room for the coefficient buffers and libjpeg's own rows, nothing more:
    // beyond it libjpeg fails instead of allocating.
    cinfo.mem->max_memory_to_use = long(std::min<qint64>(working + (qint64(256) << 20), LONG_MAX));

    // Colour pictures come out at four bytes a pixel and gray ones at one; BandStream counts on
    // these sizes. libjpeg does not turn CMYK into RGB, so those files are read as four raw values
    // that ConvertCmyk rewrites in place.
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        gray = true;
        cinfo.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo.out_color_space = JCS_EXT_BGRX;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cmyk = true;
        cinfo.out_color_space = JCS_CMYK;
        adobeInverted = cinfo.saw_Adobe_marker;
        break;
    default:
        ownReason = QCoreApplication::translate("JpegDecoder", "不支持的 JPEG 颜色空间（%n 个分量）", nullptr, cinfo.num_components);
        Fail();
        return false;
    }
    // Decoders opened for band threads pass through this method too, so their rows are computed
    // with the same settings as those of a single decoder.
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;

    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1) {
            const int o = ExifOrientation::Parse(m->data, m->data_length);
            // A result of 0 moves on to the next APP1 marker, since that marker type also carries
            // other data such as XMP.
            if (o != 0) {
                orientation = o;
                break;
            }
        }
    }
    // Set last, so each refusal above leaves a decoder whose sizes read as 0 and which cannot be
    // started.
    opened = true;
    return true;
}

bool JpegDecoder::Impl::StartDecompress()
{
    if (setjmp(err.jump)) {
        Fail();
        return false;
    }
    // For a progressive or multi-scan file this call reads all the scans into the coefficient
    // buffers, with OnProgress watching; for a single scan it only prepares and the data are read
    // row by row.
    jpeg_start_decompress(&cinfo);
    started = true;
    return true;
}

bool JpegDecoder::Impl::Scale(int denominator)
{
    if (setjmp(err.jump)) {
        Fail();
        return false;
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(denominator);
    // Works out the reduced size now, so OutputWidth and OutputHeight are right before Start: at a
    // denominator of 8, 1001 columns become 126. A reduced scale also makes CanBand refuse.
    jpeg_calc_output_dimensions(&cinfo);
    return true;
}

int JpegDecoder::Impl::Skip(int count)
{
    if (setjmp(err.jump)) {
        Fail();
        return -1;
    }
    // libjpeg returns how many rows it really skipped, which is fewer than count when the picture
    // ends first.
    return int(jpeg_skip_scanlines(&cinfo, JDIMENSION(count)));
}

void JpegDecoder::Impl::ConvertCmyk(uchar* row) const
{
    // Adobe writes inverted CMYK (255 = no ink), so R = C * K / 255 on the
    // stored values; plain CMYK is inverted first.
    const int w = int(cinfo.output_width);
    for (int x = 0; x < w; ++x) {
        uchar* p = row + x * 4;
        int c = p[0], m = p[1], y = p[2], k = p[3];
        if (!adobeInverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // All four values were read out before the first is overwritten. Adding 127 rounds to the
        // nearest: c 100 and k 201 give 20227 / 255 = 79, where the exact value is about 78.8.
        p[0] = uchar((y * k + 127) / 255); // B
        p[1] = uchar((m * k + 127) / 255); // G
        p[2] = uchar((c * k + 127) / 255); // R
        p[3] = 0xFF;
    }
}

int JpegDecoder::Impl::Read(uchar* dest, qsizetype stride, int count)
{
    if (setjmp(err.jump)) {
        Fail();
        return -1;
    }
    JSAMPROW rows[16];
    int done = 0;
    // Rows are asked for in groups of at most 16, the length of the pointer list: a count of 40
    // goes as 16, 16 and 8. libjpeg may return fewer than asked, so the loop advances by what
    // came. At the picture's end the result is smaller than count.
    while (done < count && cinfo.output_scanline < cinfo.output_height) {
        const int band = std::min(count - done, 16);
        for (int i = 0; i < band; ++i)
            rows[i] = dest + (done + i) * stride;
        const int n = int(jpeg_read_scanlines(&cinfo, rows, JDIMENSION(band)));
        // FillInput never suspends, so no rows means that no more will come; without this exit the
        // loop would not end.
        if (n <= 0)
            ERREXIT(&cinfo, JERR_INPUT_EOF);
        if (cmyk) {
            for (int i = 0; i < n; ++i)
                ConvertCmyk(rows[i]);
        }
        done += n;
    }
    return done;
}

bool JpegDecoder::Impl::End()
{
    if (setjmp(err.jump)) {
        Fail();
        return false;
    }
    // All pixels are in; a missing end marker costs nothing.
    err.tolerateEof = true;
    // Reads on to the end marker. Only after this is started cleared, so a read that follows is
    // refused by ReadyToRead.
    jpeg_finish_decompress(&cinfo);
    started = false;
    return true;
}

JpegDecoder::JpegDecoder()
    : m_d(std::make_unique<Impl>())
{
}
JpegDecoder::~JpegDecoder() = default;

// The common way in for all opens. The source is picked in the order descriptor, memory, path;
// then the libjpeg source is installed, the header read and the facts captured. Descriptor and
// memory are neither copied nor taken over, so both must stay usable as long as this decoder, its
// bands or its parts read from them.
bool JpegDecoder::Impl::OpenSource(
    const QString& filePath, int fd, const uchar* data, size_t size, const Resume* resume)
{
    Reset();
    if (fd >= 0) {
        struct stat st { };
        // Only a regular file has a size to hold the header's claims against and positions to read
        // at.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            error = QCoreApplication::translate("JpegDecoder", "无法打开文件：%1")
                        .arg(QCoreApplication::translate("RegularFile", "不是普通文件（管道、设备或套接字）"));
            failed = true;
            return false;
        }
        sharedFd = fd;
        dataSize = qint64(st.st_size);
        chunk.resize(kReadChunk);
    } else if (data) {
        if (size == 0) {
            error = QCoreApplication::translate("JpegDecoder", "JPEG 数据为空");
            failed = true;
            return false;
        }
        memory = data;
        dataSize = qint64(size);
    } else {
        QString why;
        if (!RegularFile::Open(filePath, file, &why)) {
            error = QCoreApplication::translate("JpegDecoder", "无法打开文件：%1").arg(why);
            failed = true;
            return false;
        }
        path = filePath;
        dataSize = file.size();
        chunk.resize(kReadChunk);
    }
    if (resume) {
        prefix = resume->header;
        resumeAt = resume->dataAt;
        // Restart markers are numbered modulo 8, so only the low three bits matter.
        restartShift = resume->restartShift & 7;
    }
    Create();
    // jpeg_mem_src takes one unbroken buffer. A resumed start has its header apart from the data,
    // so it goes through FillInput, which can serve the two in turn.
    if (data && !resume) {
        jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    } else {
        fileSource.init_source = InitSource;
        fileSource.fill_input_buffer = FillInput;
        fileSource.skip_input_data = SkipInput;
        fileSource.resync_to_restart = Resync;
        fileSource.term_source = TermSource;
        // A reopened decoder must not resume in the previous file's buffer.
        fileSource.next_input_byte = nullptr;
        fileSource.bytes_in_buffer = 0;
        cinfo.src = &fileSource;
    }
    if (!ReadHeader())
        return false;
    CaptureFacts();
    return true;
}

bool JpegDecoder::OpenFile(const QString& path)
{
    if (!m_d->OpenSource(path, -1, nullptr, 0, nullptr))
        return false;
    // Only this plain open records where the picture came from; the resumed, shared and memory
    // opens leave these fields at their defaults.
    const QFileInfo info(path);
    m_d->metadata.sourcePath = info.absoluteFilePath();
    m_d->metadata.sourceSize = info.size();
    m_d->metadata.sourceModified = info.lastModified();
    return true;
}

bool JpegDecoder::OpenMemory(const uchar* data, size_t size)
{
    if (!data)
        size = 0;
    // Null data becomes a non-null pointer with size 0. OpenSource then takes its memory branch
    // and reports empty data, where a null pointer would send it on to open an empty path.
    static const uchar none = 0;
    return m_d->OpenSource(QString(), -1, data ? data : &none, size, nullptr);
}

bool JpegDecoder::OpenFile(const QString& path, const Resume& resume)
{
    return m_d->OpenSource(path, -1, nullptr, 0, &resume);
}

bool JpegDecoder::OpenMemory(const uchar* data, size_t size, const Resume& resume)
{
    if (!data)
        size = 0;
    static const uchar none = 0;
    return m_d->OpenSource(QString(), -1, data ? data : &none, size, &resume);
}

// The caller keeps ownership of fd: Reset merely forgets it and does not close it.
bool JpegDecoder::OpenShared(int fd)
{
    return m_d->OpenSource(QString(), fd, nullptr, 0, nullptr);
}

bool JpegDecoder::OpenShared(int fd, const Resume& resume)
{
    return m_d->OpenSource(QString(), fd, nullptr, 0, &resume);
}

namespace {

// A band thread's decompressor: a decoder of its own on one thread, over
// the same bytes.
class BandRows final : public JpegBandDecoder::Rows {
public:
    int ReadRows(uchar* dest, qsizetype stride, int count) override { return dec.ReadRows(dest, stride, count); }
    int SkipRows(int count) override { return dec.SkipRows(count); }
    int NextRow() const override { return dec.NextRow(); }
    bool Finish() override { return dec.Finish(); }
    const QString& LastError() const override { return dec.LastError(); }

    JpegDecoder dec;
};

} // namespace

// Describes the open file to JpegBandDecoder. The open function captures descriptor, pointer and
// size by value and not this object, so calling it on another thread touches none of this
// decoder's state.
JpegBandDecoder::Stream JpegDecoder::Impl::BandStream() const
{
    JpegBandDecoder::Stream s;
    s.fd = file.isOpen() ? file.handle() : sharedFd;
    s.data = memory;
    s.size = dataSize;
    s.open = [fd = s.fd, data = memory, size = size_t(dataSize)](
                 const Resume* resume, QString* why) -> std::unique_ptr<JpegBandDecoder::Rows> {
        auto rows = std::make_unique<BandRows>();
        JpegDecoder& dec = rows->dec;
        const bool opened = data ? (resume ? dec.OpenMemory(data, size, *resume) : dec.OpenMemory(data, size))
                                 : (resume ? dec.OpenShared(fd, *resume) : dec.OpenShared(fd));
        // A freshly opened decoder has decodeThreads at 1, so this Start takes the single-decoder
        // path and does not split the work again.
        if (!opened || !dec.Start()) {
            *why = dec.LastError();
            return nullptr;
        }
        return rows;
    };
    s.width = int(cinfo.image_width);
    s.height = int(cinfo.image_height);
    s.bytesPerPixel = gray ? 1 : 4;
    s.mcuRowHeight = DCTSIZE * cinfo.max_v_samp_factor;
    // A scan of one component is not interleaved: its MCU is a single block whatever the sampling
    // factors say. A gray picture 100 pixels wide has 13 of them in a row, and with a vertical
    // factor of 2 each MCU row holds two such block rows.
    if (cinfo.comps_in_scan == 1) {
        s.mcusPerRow = int(cinfo.cur_comp_info[0]->width_in_blocks);
        s.blockRowsPerMcuRow = cinfo.cur_comp_info[0]->v_samp_factor;
    } else {
        const int mcuWidth = DCTSIZE * cinfo.max_h_samp_factor;
        // For a largest horizontal factor of 2 an MCU is 16 pixels wide, so 1000 columns need 63
        // MCUs.
        s.mcusPerRow = int((cinfo.image_width + JDIMENSION(mcuWidth) - 1) / JDIMENSION(mcuWidth));
        s.blockRowsPerMcuRow = 1;
    }
    s.restartInterval = int(cinfo.restart_interval);
    s.rowAbove = false;
    // A component with fewer rows than the largest is upsampled from neighbouring rows as well
    // (do_fancy_upsampling), so pixels at the top of a part can depend on the row above it.
    for (int c = 0; c < cinfo.num_components; ++c)
        s.rowAbove = s.rowAbove || cinfo.comp_info[c].v_samp_factor != cinfo.max_v_samp_factor;
    s.dataStart = dataStart;
    return s;
}

int JpegDecoder::Width() const
{
    return m_d->opened ? int(m_d->cinfo.image_width) : 0;
}
int JpegDecoder::Height() const
{
    return m_d->opened ? int(m_d->cinfo.image_height) : 0;
}
int JpegDecoder::Components() const
{
    return m_d->opened ? m_d->cinfo.num_components : 0;
}

JpegDecoder::ColorSpace JpegDecoder::FileColorSpace() const
{
    switch (m_d->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        return ColorSpace::Gray;
    case JCS_RGB:
        return ColorSpace::RGB;
    case JCS_CMYK:
        return ColorSpace::CMYK;
    case JCS_YCCK:
        return ColorSpace::YCCK;
    default:
        return ColorSpace::YCbCr;
    }
}

bool JpegDecoder::IsProgressive() const
{
    return m_d->opened && m_d->cinfo.progressive_mode;
}
int JpegDecoder::ExifOrientation() const
{
    return m_d->orientation;
}
bool JpegDecoder::IsGray() const
{
    return m_d->gray;
}

bool JpegDecoder::SetScale(int denominator)
{
    // The scale has to be settled before Start, because libjpeg sizes its output from it then.
    if (!m_d->opened || m_d->failed || m_d->started) {
        if (m_d->error.isEmpty())
            m_d->error = QCoreApplication::translate("JpegDecoder", "JPEG 文件未打开");
        return false;
    }
    if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8) {
        m_d->error = QCoreApplication::translate("JpegDecoder", "缩小倍数只能是 1、2、4 或 8");
        return false;
    }
    return m_d->Scale(denominator);
}

int JpegDecoder::OutputWidth() const
{
    // output_width is 0 as long as libjpeg has not worked out an output size; until then the
    // stored width is the answer.
    return m_d->opened ? int(m_d->cinfo.output_width ? m_d->cinfo.output_width : m_d->cinfo.image_width) : 0;
}
int JpegDecoder::OutputHeight() const
{
    return m_d->opened ? int(m_d->cinfo.output_height ? m_d->cinfo.output_height : m_d->cinfo.image_height)
                       : 0;
}

qint64 JpegDecoder::WorkingMemory() const
{
    return m_d->working;
}

qint64 JpegDecoder::OutputAllowance() const
{
    // What is left for the picture once the coefficient buffers are taken off. A single-scan file
    // of 1000000 bytes has no such buffers and may produce 268435456 + 2048000000 = 2316435456
    // bytes.
    return qint64(kFreeCost + kCostPerByte * double(m_d->dataSize)) - m_d->working;
}

QString JpegDecoder::OutputRefusal(qint64 outputBytes, qint64 budget) const
{
    // The file's own limit comes before the caller's budget, so a size the data cannot back is
    // reported as damage and not as a lack of memory.
    if (outputBytes > OutputAllowance())
        return QCoreApplication::translate("JpegDecoder", "JPEG 文件已损坏：声称 %1 × %2 像素，但数据不足以构成这样的图片").arg(Width()).arg(Height());
    if (outputBytes + WorkingMemory() > budget)
        return MemoryBudget::TooBig(outputBytes + WorkingMemory(), budget);
    return {};
}

bool JpegDecoder::Start()
{
    if (!m_d->opened || m_d->failed) {
        if (m_d->error.isEmpty())
            m_d->error = QCoreApplication::translate("JpegDecoder", "JPEG 文件未打开");
        return false;
    }
    if (m_d->started)
        return true;
    if (m_d->decodeThreads > 1 && m_d->CanBand()) {
        try {
            auto bands = std::make_unique<JpegBandDecoder>(
                m_d->BandStream(), m_d->decodeThreads, m_d->destination, m_d->destinationStride);
            // With a single thread there is nothing to gain: the band decoder is dropped and
            // cinfo, untouched so far, decodes by itself.
            if (bands->Threads() > 1) {
                // From now on bands does the reading and cinfo is never started, which is why
                // ReadRows, SkipRows, NextRow and Finish each look at bands first.
                m_d->bands = std::move(bands);
                m_d->started = true;
                return true;
            }
        } catch (const std::bad_alloc&) {
            // no room for the ring of rows: one decoder needs none
        }
    }
    return m_d->StartDecompress();
}

bool JpegDecoder::CanDecodeParts() const
{
    return m_d->CanBand();
}

bool JpegDecoder::PartsStartAfresh()
{
    if (!CanDecodeParts())
        return false;
    // Built at the first question about parts and kept until the next open, so later parts reuse
    // the same Starts.
    if (!m_d->partStarts)
        m_d->partStarts = std::make_unique<JpegBandDecoder::Starts>(m_d->BandStream());
    return m_d->partStarts->Any();
}

std::unique_ptr<JpegBandDecoder::Rows> JpegDecoder::OpenPart(int top, int* first, QString* why)
{
    *first = 0;
    if (!CanDecodeParts()) {
        *why = m_d->error.isEmpty() ? QCoreApplication::translate("JpegDecoder", "JPEG 文件未打开") : m_d->error;
        return nullptr;
    }
    // Called for its side effect: it creates partStarts, which the next line dereferences. The
    // check above has made sure that it gets that far.
    PartsStartAfresh();
    return m_d->partStarts->Open(top, first, why);
}

void JpegDecoder::SetDecodeThreads(int threads)
{
    m_d->decodeThreads = std::max(1, threads);
}

void JpegDecoder::SetDestination(uchar* bits, qsizetype stride)
{
    m_d->destination = bits;
    m_d->destinationStride = stride;
}

int JpegDecoder::DecodeThreads() const
{
    return m_d->bands ? m_d->bands->Threads() : 1;
}

int JpegDecoder::ReadRows(uchar* dest, qsizetype stride, int count)
{
    if (!m_d->ReadyToRead())
        return -1;
    if (count <= 0)
        return 0;
    if (m_d->bands) {
        const int n = m_d->bands->Read(dest, stride, count);
        if (n < 0) {
            // The failure happened in another decoder, so Fail, which reads this one's libjpeg
            // message, would give the wrong text. State and reason are copied over instead, and
            // later calls are refused.
            m_d->failed = true;
            m_d->error = m_d->bands->LastError();
        }
        return n;
    }
    return m_d->Read(dest, stride, count);
}

int JpegDecoder::SkipRows(int count)
{
    if (!m_d->ReadyToRead())
        return -1;
    if (count <= 0)
        return 0;
    if (m_d->bands) {
        const int n = m_d->bands->Skip(count);
        if (n < 0) {
            m_d->failed = true;
            m_d->error = m_d->bands->LastError();
        }
        return n;
    }
    return m_d->Skip(count);
}

int JpegDecoder::NextRow() const
{
    if (m_d->bands)
        return m_d->bands->NextRow();
    return m_d->created ? int(m_d->cinfo.output_scanline) : 0;
}

bool JpegDecoder::Finish()
{
    if (!m_d->started || m_d->failed)
        return false;
    if (m_d->bands) {
        // Every row must have been read or skipped before Finish; stopping early counts as a
        // failure.
        if (m_d->bands->NextRow() < Height()) {
            m_d->ownReason = QCoreApplication::translate("JpegDecoder", "JPEG 解码未读完全部行");
            m_d->Fail();
            return false;
        }
        const bool ok = m_d->bands->Finish();
        if (!ok) {
            m_d->failed = true;
            m_d->error = m_d->bands->LastError();
        }
        m_d->started = false;
        m_d->bands.reset();
        return ok;
    }
    // libjpeg would itself raise an error on finishing with rows left over; asking first gives the
    // reason in clear words.
    if (m_d->cinfo.output_scanline < m_d->cinfo.output_height) {
        m_d->ownReason = QCoreApplication::translate("JpegDecoder", "JPEG 解码未读完全部行");
        m_d->Fail();
        return false;
    }
    return m_d->End();
}

const QString& JpegDecoder::LastError() const
{
    return m_d->error;
}

// --- Metadata and DCT blocks (lossless cuts) ---------------------------------

void JpegDecoder::Impl::CaptureFacts()
{
    // jpeg_read_icc_profile joins the saved APP2 chunks into a buffer from malloc that belongs to
    // the caller, hence the copy and the free. Without a profile icc is null, which free accepts.
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccLength) && icc)
        metadata.iccProfile = QByteArray(reinterpret_cast<const char*>(icc), qsizetype(iccLength));
    std::free(icc);
    if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0) {
        metadata.hasDensity = true;
        // JFIF defines the units 0 to 2; any other value is stored as 0, which means that the two
        // densities give only an aspect ratio.
        metadata.densityUnit = cinfo.density_unit <= 2 ? cinfo.density_unit : 0;
        metadata.xDensity = cinfo.X_density;
        metadata.yDensity = cinfo.Y_density;
    }
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        // The first EXIF block; it is edited for the pieces only if they keep it.
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 || std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        metadata.exif = QByteArray(reinterpret_cast<const char*>(m->data), qsizetype(m->data_length));
        break;
    }

    layout.width = int(cinfo.image_width);
    layout.height = int(cinfo.image_height);
    layout.components = std::min(cinfo.num_components, JpegBlockLayout::MaxComponents);
    layout.jpegColorSpace = int(cinfo.jpeg_color_space);
    layout.adobeMarker = cinfo.saw_Adobe_marker;
    layout.maxH = cinfo.max_h_samp_factor;
    layout.maxV = cinfo.max_v_samp_factor;
    layout.mcuRows = int(cinfo.total_iMCU_rows);
    for (int c = 0; c < layout.components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        layout.hSamp[c] = comp.h_samp_factor;
        layout.vSamp[c] = comp.v_samp_factor;
        layout.quantSlot[c] = comp.quant_tbl_no;
        // Whole MCUs again: 13 blocks with a factor of 2 become 14. RequestArray recognises a
        // component's array by exactly this figure, so the rounding must match libjpeg's.
        layout.blocksPerRow[c]
            = int((comp.width_in_blocks + JDIMENSION(comp.h_samp_factor) - 1) / JDIMENSION(comp.h_samp_factor))
            * comp.h_samp_factor;
    }
    // These are the tables known at the end of the header. A file with several scans can replace
    // one later on, which ReadCoefficients checks for before it publishes a row.
    for (int t = 0; t < 4; ++t) {
        if (!cinfo.quant_tbl_ptrs[t])
            continue;
        layout.hasQuant[t] = true;
        std::copy(cinfo.quant_tbl_ptrs[t]->quantval, cinfo.quant_tbl_ptrs[t]->quantval + 64, layout.quant[t]);
    }
    // Null when the picture lacks the component or its slot holds no table, so the estimate below
    // gets no pointer to a table of zeros.
    const auto table = [&](int component) -> const unsigned short* {
        if (component >= layout.components)
            return nullptr;
        const int slot = layout.quantSlot[component];
        return slot >= 0 && slot < 4 && layout.hasQuant[slot] ? layout.quant[slot] : nullptr;
    };
    metadata.sourceQuality = JpegQuality::Estimate(table(0), layout.components >= 3 ? table(1) : nullptr);
    metadata.grid = JpegBlockGrid(layout.width, layout.height, layout.McuWidth(), layout.McuHeight(), orientation);
}

// Used in place of request_virt_barray while streaming. jpeg_read_coefficients asks for one
// whole-picture array per component, in component order; a request that matches the next
// component's width and row count gets the address of a StreamArray and no memory. Other requests
// go to libjpeg unchanged.
jvirt_barray_ptr JpegDecoder::Impl::RequestArray(
    j_common_ptr c, int pool, boolean preZero, JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION maxAccess)
{
    Impl* d = reinterpret_cast<Impl*>(c->client_data);
    const int k = d->streamArrayCount;
    if (k >= d->layout.components || int(blocksPerRow) != d->layout.blocksPerRow[k]
        || int(maxAccess) != d->layout.vSamp[k])
        return d->baseRequest(c, pool, preZero, blocksPerRow, rows, maxAccess);
    ++d->streamArrayCount;
    return reinterpret_cast<jvirt_barray_ptr>(&d->streamArrays[k]);
}

// A single scan fills the coefficient arrays row by row, never going back:
// each row lives in storage the sink lends, and is handed on when the
// decoder moves to the next one. Anything else means the file is not what
// its header said.
JBLOCKARRAY JpegDecoder::Impl::AccessArray(
    j_common_ptr c, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count, boolean writable)
{
    Impl* d = reinterpret_cast<Impl*>(c->client_data);
    int k = 0;
    while (k < d->streamArrayCount && array != reinterpret_cast<jvirt_barray_ptr>(&d->streamArrays[k]))
        ++k;
    if (k == d->streamArrayCount)
        return d->baseAccess(c, array, start, count, writable);
    const int v = d->layout.vSamp[k];
    // Only the current MCU row exists in storage, so the access must be for writing, cover exactly
    // that row's block rows and start on an MCU row boundary.
    if (!writable || int(count) != v || int(start) % v != 0)
        ERREXIT(c, JERR_BAD_VIRTUAL_ACCESS);
    // Components reach the same MCU row by different block rows: with a vertical factor of 2 start
    // 6 is MCU row 3, and with a factor of 1 start 3 is. The first component to ask for a new row
    // moves the stream on, and the others find it already current.
    const int index = int(start) / v;
    if (index != d->currentRow) {
        if (index != d->currentRow + 1)
            ERREXIT(c, JERR_BAD_VIRTUAL_ACCESS);
        d->NextStreamRow(index);
    }
    for (int i = 0; i < v; ++i)
        d->streamArrays[k].rows[i] = reinterpret_cast<JBLOCKROW>(d->row.rows[k][i]);
    return d->streamArrays[k].rows;
}

void JpegDecoder::Impl::NextStreamRow(int index)
{
    // The request for a new row proves that the previous one is complete, so that one is published
    // before its successor's storage is asked for. The very first request has nothing to publish.
    if (currentRow >= 0 && !sink->Publish(row))
        stopRequested = true;
    // Stopping happens on the request for the row after the last one wanted: with rowsWanted 5,
    // rows 0 to 4 have been published when row 5 is refused.
    if (!stopRequested && index >= rowsWanted)
        stopRequested = true;
    if (!stopRequested && !sink->Storage(index, &row))
        stopRequested = true;
    if (stopRequested)
        ERREXIT(&cinfo, JERR_BAD_VIRTUAL_ACCESS); // unwinds; ReadBlocks sees the request
    row.index = index; // the sink's storage comes cleared: libjpeg writes only nonzero values
    currentRow = index;
}

// Hands the blocks to the sink in one of two ways. A single sequential scan is streamed, with
// AccessArray and NextStreamRow publishing rows from inside libjpeg's read; otherwise libjpeg
// first gathers all coefficients, and the loop below publishes them.
bool JpegDecoder::Impl::ReadCoefficients()
{
    if (setjmp(err.jump)) {
        // Drain has to come before either abort, because published rows may point into memory the
        // abort frees. A stop the sink or the row limit asked for also arrives by this jump and
        // counts as success.
        sink->Drain();
        if (stopRequested) {
            jpeg_abort_decompress(&cinfo);
            return true;
        }
        Fail();
        return false;
    }
    const bool streaming = !cinfo.progressive_mode && cinfo.comps_in_scan == cinfo.num_components;
    if (streaming) {
        // Swapped before jpeg_read_coefficients, which makes the requests. The replacements are
        // not taken back: ReadBlocks leaves the decoder closed, and the next open creates a new
        // memory manager.
        baseRequest = cinfo.mem->request_virt_barray;
        baseAccess = cinfo.mem->access_virt_barray;
        cinfo.mem->request_virt_barray = RequestArray;
        cinfo.mem->access_virt_barray = AccessArray;
    }
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    if (streaming) {
        // The picture's last row has no successor whose request would publish it, so it is handed
        // over here.
        if (currentRow >= 0 && !sink->Publish(row))
            stopRequested = true;
    } else {
        // Progressive and multi-scan files: every row is complete only now.
        for (int c = 0; c < layout.components; ++c) {
            const JQUANT_TBL* used = cinfo.comp_info[c].quant_table;
            const int slot = layout.quantSlot[c];
            // quant_table is the table libjpeg saved when the component's first scan began, while
            // layout holds the one seen in the header. The pieces are written with the latter, so
            // a difference would change their pixels.
            if (!used || slot < 0 || slot > 3 || !std::equal(used->quantval, used->quantval + 64, layout.quant[slot])) {
                ownReason = QCoreApplication::translate("JpegDecoder", "JPEG 文件中途更换了量化表，无法无损切割");
                ERREXIT(&cinfo, JERR_BAD_VIRTUAL_ACCESS);
            }
        }
        for (int index = 0; index < std::min(rowsWanted, layout.mcuRows) && !stopRequested; ++index) {
            row.index = index;
            for (int c = 0; c < layout.components; ++c) {
                const int v = layout.vSamp[c];
                JBLOCKARRAY blocks = cinfo.mem->access_virt_barray(
                    reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], JDIMENSION(index * v), JDIMENSION(v), FALSE);
                for (int i = 0; i < v; ++i)
                    row.rows[c][i] = reinterpret_cast<qint16*>(blocks[i]);
            }
            if (!sink->Publish(row))
                stopRequested = true;
        }
    }
    sink->Drain();
    jpeg_abort_decompress(&cinfo);
    return true;
}

const PictureMetadata& JpegDecoder::Metadata() const
{
    return m_d->metadata;
}

const JpegBlockLayout& JpegDecoder::BlockLayout() const
{
    return m_d->layout;
}

bool JpegDecoder::StreamsBlocks() const
{
    // The same test as streaming in ReadCoefficients; the two must agree, since the sink is asked
    // for Storage only when rows are streamed.
    return m_d->opened && !m_d->cinfo.progressive_mode && m_d->cinfo.comps_in_scan == m_d->cinfo.num_components;
}

bool JpegDecoder::ReadBlocks(JpegBlockSink& sink, int rows)
{
    if (!m_d->opened || m_d->failed || m_d->started) {
        if (m_d->error.isEmpty())
            m_d->error = QCoreApplication::translate("JpegDecoder", "JPEG 文件未打开");
        return false;
    }
    m_d->sink = &sink;
    m_d->rowsWanted = rows;
    m_d->currentRow = -1;
    m_d->stopRequested = false;
    const bool ok = m_d->ReadCoefficients();
    // ReadCoefficients has aborted the decompressor on every way out, so nothing more can be read
    // without a new open. Width and Height now return 0, while Metadata and BlockLayout keep their
    // contents.
    m_d->opened = false;
    m_d->sink = nullptr;
    return ok;
}
