/*
 * Turns pixel rows, or DCT blocks taken from another JPEG, into a JPEG stream on a QIODevice or in
 * a QByteArray. The public methods check state and sizes, then hand over to Impl, which holds the
 * libjpeg compressor, the output buffer and the error text. Both routes start in Prepare and end
 * in Finish: pixels are pushed through jpeg_write_scanlines, while blocks are pulled by the
 * compressor through a replaced array accessor. A libjpeg error jumps back to the setjmp of the
 * Impl method that was running, which records the reason and aborts the stream but keeps the
 * compressor for the next Begin.
 */
#include "codec/jpeg/JpegEncoder.h"

#include "codec/jpeg/JpegBlockLayout.h"
#include "codec/PictureMetadata.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QIODevice>
#include <algorithm>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
// after jpeglib.h, whose configuration decides which messages exist
#include <jerror.h>
// Lossless pieces drive the compressor a row of MCUs at a time, which the
// public interface offers only for pixels.
#include <jpegint.h>

namespace {

// Per open encoder: korvel-cut may hold thousands at once.
constexpr size_t kBufferSize = 16 * 1024;
// Checked before libjpeg is involved, so that the caller gets a message naming the sizes.
constexpr int kMaxSide = 65500;

// pub has to stay the first member: libjpeg only knows its address, and onError casts that back to
// the whole struct.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The text is formatted before the jump because
// Fail reads it from err.text afterwards.
void onError(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->text);
    std::longjmp(err->jump, 1);
}

// Drops warnings and trace messages, which libjpeg's default handler may print to stderr.
void onMessage(j_common_ptr, int) { }

} // namespace

// Must stay at one address while the compressor exists: cinfo points to err, dest and, through
// client_data, to the Impl itself.
struct JpegEncoder::Impl {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    jpeg_destination_mgr dest;
    // Stays true until destruction, since one compressor object serves every Begin of this
    // encoder.
    bool created = false;
    bool started = false; // between Begin and Finish
    // Neither sink is owned. Once Prepare succeeds one of the two is set and the other is null.
    QIODevice* device = nullptr;
    QByteArray* array = nullptr;
    std::vector<JOCTET> buffer;
    std::vector<JSAMPROW> rows;
    int height = 0;
    QString error;
    QString sinkError; // set by the destination before it raises an error
    int quality = JpegEncoder::Quality;
    // Borrowed from the encoder's m_metadata and fetched anew by each Prepare.
    const PictureMetadata* metadata = nullptr;
    QByteArray exif; // the EXIF block this piece carries, if any
    QByteArray profile; // the ICC profile this piece carries, if any

    // Lossless pieces: the compressor reads the source's rows in place.
    struct BlockArray {
        // One pointer per block row of an MCU row; four are enough because BeginBlocks refuses a
        // vertical sampling factor above 4.
        JBLOCKROW rows[4];
    };
    bool blocks = false;
    BlockArray blockArrays[JpegBlockLayout::MaxComponents];
    // Handles given to libjpeg in place of real virtual arrays. They are the addresses of
    // blockArrays and serve only as identities that AccessBlocks compares.
    jvirt_barray_ptr blockPtrs[JpegBlockLayout::MaxComponents] = {};
    int blockComponents = 0;
    int blockV[JpegBlockLayout::MaxComponents] = {};
    int blockOffset[JpegBlockLayout::MaxComponents] = {}; // first block column in the source's rows
    const JpegBlockRow* currentRow = nullptr;
    int blockRowsDone = 0;
    // libjpeg's own accessor, kept for arrays that are not ours.
    JBLOCKARRAY (*baseAccess)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;

    Impl()
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&err, 0, sizeof err);
        std::memset(&dest, 0, sizeof dest);
    }
    ~Impl()
    {
        if (created)
            jpeg_destroy_compress(&cinfo);
    }

    // Returns false when the sink refused the bytes.
    bool Flush(size_t count)
    {
        if (count == 0)
            return true;
        if (array) {
            array->append(reinterpret_cast<const char*>(buffer.data()), qsizetype(count));
            return true;
        }
        const qint64 written = device->write(reinterpret_cast<const char*>(buffer.data()), qint64(count));
        if (written != qint64(count)) {
            // Kept apart from error because the ERREXIT that follows carries only libjpeg's
            // general text; Fail prefers this one.
            sinkError = JpegEncoder::WriteFailure(device);
            return false;
        }
        return true;
    }

    static Impl* From(j_compress_ptr c) { return reinterpret_cast<Impl*>(c->client_data); }

    static void InitDestination(j_compress_ptr c)
    {
        Impl* d = From(c);
        d->dest.next_output_byte = d->buffer.data();
        d->dest.free_in_buffer = d->buffer.size();
    }
    // Called when the buffer is full. The whole buffer is written without looking at
    // free_in_buffer, which libjpeg does not promise to keep current at this point. Returning TRUE
    // means the destination never suspends; a refused write leaves through ERREXIT.
    static boolean EmptyBuffer(j_compress_ptr c)
    {
        Impl* d = From(c);
        const bool ok = d->Flush(d->buffer.size());
        if (!ok)
            ERREXIT(c, JERR_FILE_WRITE);
        d->dest.next_output_byte = d->buffer.data();
        d->dest.free_in_buffer = d->buffer.size();
        return TRUE;
    }
    static void TermDestination(j_compress_ptr c)
    {
        Impl* d = From(c);
        // Only the used part goes out: with 10000 of 16384 bytes still free, 6384 are written.
        const bool ok = d->Flush(d->buffer.size() - d->dest.free_in_buffer);
        if (!ok)
            ERREXIT(c, JERR_FILE_WRITE);
        d->dest.next_output_byte = d->buffer.data();
        d->dest.free_in_buffer = d->buffer.size();
    }

    // Runs after a longjmp. The sink's reason comes first, then memory shortage, then libjpeg's
    // own text. The error must be read before the abort, so Abandon comes last.
    void Fail()
    {
        if (!sinkError.isEmpty())
            error = sinkError;
        else if (err.pub.msg_code == JERR_OUT_OF_MEMORY)
            error = QCoreApplication::translate("JpegEncoder", "内存不足，无法编码图片");
        else
            error = QCoreApplication::translate("JpegEncoder", "JPEG 编码失败：%1").arg(QString::fromLocal8Bit(err.text));
        Abandon();
    }
    // Frees the memory of the current image but keeps the compressor object. Bytes still in the
    // buffer are not flushed, and error is left alone so that LastError still gives the reason.
    void Abandon()
    {
        if (created)
            jpeg_abort_compress(&cinfo);
        started = false;
        blocks = false;
    }

    bool Begin(int width, int height, bool gray);
    bool Write(const uchar* first, qsizetype stride, int count);
    bool End();

    void Create();
    void SetDensity();
    void WriteMarkers();
    bool BeginBlocks(const JpegBlockLayout& source, int leftMcu, int width, int height);
    bool WriteBlockRow(const JpegBlockRow& row);
    bool EndBlocks();
    static JBLOCKARRAY AccessBlocks(
        j_common_ptr c, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count, boolean writable);
};

void JpegEncoder::Impl::Create()
{
    if (created)
        return;
    // The error handler goes in before jpeg_create_compress, which can itself fail; callers have
    // therefore already done their setjmp.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    jpeg_create_compress(&cinfo);
    cinfo.client_data = this;
    created = true;
}

// Before jpeg_start_compress: the source's density in the JFIF header.
void JpegEncoder::Impl::SetDensity()
{
    // Without a known density the values from jpeg_set_defaults stand, so this has to run after
    // that call.
    if (!metadata || !metadata->hasDensity)
        return;
    cinfo.density_unit = UINT8(metadata->densityUnit);
    cinfo.X_density = UINT16(metadata->xDensity);
    cinfo.Y_density = UINT16(metadata->yDensity);
}

// After jpeg_start_compress: EXIF (APP1), then the ICC profile (APP2).
void JpegEncoder::Impl::WriteMarkers()
{
    // A marker's length field holds at most 65535 and counts its own two bytes, which leaves 65533
    // for data. A larger EXIF block is left out, since jpeg_write_marker would raise an error.
    if (!exif.isEmpty() && exif.size() <= 65533)
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.constData()),
            static_cast<unsigned int>(exif.size()));
    // No size check is needed here: libjpeg splits a long profile over several APP2 markers.
    if (!profile.isEmpty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(profile.constData()),
            static_cast<unsigned int>(profile.size()));
}

// The functions holding setjmp keep only trivially destructible locals, so a
// longjmp out of libjpeg skips no destructor.
bool JpegEncoder::Impl::Begin(int width, int height, bool gray)
{
    // Each method that calls libjpeg sets the jump point again, because a jmp_buf is valid only
    // while the function that filled it is still running.
    if (setjmp(err.jump)) {
        Fail();
        return false;
    }
    Create();
    blocks = false;
    dest.init_destination = InitDestination;
    dest.empty_output_buffer = EmptyBuffer;
    dest.term_destination = TermDestination;
    cinfo.dest = &dest;

    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = gray ? 1 : 4;
    cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    // Needs in_color_space and overwrites sampling, tables and density, so everything specific to
    // this stream is set after it. That also clears what an earlier BeginBlocks left in the reused
    // compressor.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, gray ? JCS_GRAYSCALE : JCS_YCbCr);
    if (!gray) {
        // 4:2:0: luma 2x2, both chroma 1x1.
        cinfo.comp_info[0].h_samp_factor = 2;
        cinfo.comp_info[0].v_samp_factor = 2;
        cinfo.comp_info[1].h_samp_factor = cinfo.comp_info[1].v_samp_factor = 1;
        cinfo.comp_info[2].h_samp_factor = cinfo.comp_info[2].v_samp_factor = 1;
    }
    // TRUE limits the table entries to 255, as baseline JPEG demands.
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    // Optimised Huffman tables would need a first pass over the whole picture before anything
    // could be written.
    cinfo.optimize_coding = FALSE;
    cinfo.write_JFIF_header = TRUE;
    SetDensity();
    // TRUE writes all tables again even if the reused compressor has already sent them in an
    // earlier stream.
    jpeg_start_compress(&cinfo, TRUE);
    WriteMarkers();
    started = true;
    this->height = height;
    return true;
}

bool JpegEncoder::Impl::Write(const uchar* first, qsizetype stride, int count)
{
    if (setjmp(err.jump)) {
        Fail();
        return false;
    }
    int done = 0;
    while (done < count) {
        // rows has 16 entries, so 40 rows go in as bands of 16, 16 and 8.
        const int band = std::min(count - done, int(rows.size()));
        // The cast only satisfies libjpeg's signature; the compressor does not change its input
        // rows. The signed offset lets a negative stride walk upwards through memory.
        for (int i = 0; i < band; ++i)
            rows[size_t(i)] = const_cast<JSAMPROW>(first + (done + i) * stride);
        // Zero rows accepted would otherwise repeat this loop forever.
        const JDIMENSION n = jpeg_write_scanlines(&cinfo, rows.data(), JDIMENSION(band));
        if (n == 0)
            ERREXIT(&cinfo, JERR_FILE_WRITE);
        done += int(n);
    }
    return true;
}

bool JpegEncoder::Impl::End()
{
    if (setjmp(err.jump)) {
        Fail();
        return false;
    }
    // The last buffer goes out here through TermDestination, so a full disk may show up only now.
    jpeg_finish_compress(&cinfo);
    started = false;
    return true;
}

JpegEncoder::JpegEncoder()
    : m_d(std::make_unique<Impl>())
{
}
JpegEncoder::~JpegEncoder() = default;

static bool checkSize(int width, int height, QString* error)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        *error = QCoreApplication::translate("JpegEncoder", "无法保存 %1 × %2 的图片：JPEG 每边只能是 1 到 %3 像素")
                     .arg(width)
                     .arg(height)
                     .arg(kMaxSide);
        return false;
    }
    return true;
}

// What every Begin does first: the piece's metadata, a clean slate, a sink
// and a size the format can hold.
bool JpegEncoder::Prepare(QIODevice* device, QByteArray* array, int width, int height, const QByteArray& profile)
{
    m_d->metadata = m_metadata.get();
    m_d->exif = ExifFor(width, height);
    m_d->profile = profile;
    // Drops a stream still in progress before its sink is replaced.
    m_d->Abandon();
    m_d->error.clear();
    m_d->sinkError.clear();
    if (!array && !Writable(device, &m_d->error))
        return false;
    if (!checkSize(width, height, &m_d->error))
        return false;
    m_d->device = array ? nullptr : device;
    m_d->array = array;
    // Allocated at the first Begin, not in the constructor, so an unused encoder holds no buffer;
    // later calls find the size already right.
    m_d->buffer.resize(kBufferSize);
    // This size is also the largest band Write passes to libjpeg at once.
    m_d->rows.resize(16);
    return true;
}

bool JpegEncoder::Begin(QIODevice* device, int width, int height, bool gray)
{
    return Prepare(device, nullptr, width, height, ProfileFor(gray)) && m_d->Begin(width, height, gray);
}

bool JpegEncoder::Begin(QByteArray* out, int width, int height, bool gray)
{
    return Prepare(nullptr, out, width, height, ProfileFor(gray)) && m_d->Begin(width, height, gray);
}

bool JpegEncoder::WriteRows(const uchar* firstRow, qsizetype stride, int count)
{
    // An earlier reason is kept, so that calling on after a failure does not hide what went wrong.
    if (!m_d->started) {
        if (m_d->error.isEmpty())
            m_d->error = QCoreApplication::translate("JpegEncoder", "JPEG 编码未开始");
        return false;
    }
    // Added in 64 bits so that a huge count cannot overflow. With a height of 100 and 90 rows
    // written, a count of 16 gives 106 and ends the encoding.
    if (count < 0 || !firstRow || qint64(RowsWritten()) + count > m_d->height) {
        m_d->error = QCoreApplication::translate("JpegEncoder", "JPEG 编码：行数超出图片高度");
        m_d->Abandon();
        return false;
    }
    return m_d->Write(firstRow, stride, count);
}

int JpegEncoder::RowsWritten() const
{
    // libjpeg's own counter, which starting a stream sets back to 0.
    return m_d->created ? int(m_d->cinfo.next_scanline) : 0;
}

bool JpegEncoder::Finish()
{
    if (!m_d->started) {
        if (m_d->error.isEmpty())
            m_d->error = QCoreApplication::translate("JpegEncoder", "JPEG 编码未开始");
        return false;
    }
    if (m_d->blocks) {
        // Every MCU row must have been supplied, because nothing is left to read from once the
        // stream is closed.
        if (BlockRowsLeft() != 0) {
            m_d->error = QCoreApplication::translate("JpegEncoder", "JPEG 编码：还缺 %n 行 MCU", nullptr, BlockRowsLeft());
            m_d->Abandon();
            return false;
        }
        return m_d->EndBlocks();
    }
    if (RowsWritten() != m_d->height) {
        m_d->error
            = QCoreApplication::translate("JpegEncoder", "JPEG 编码：只写了 %n 行，图片有 %1 行", nullptr, RowsWritten()).arg(m_d->height);
        m_d->Abandon();
        return false;
    }
    return m_d->End();
}

const QString& JpegEncoder::LastError() const
{
    return m_d->error;
}

// --- Lossless pieces -----------------------------------------------------------

JBLOCKARRAY JpegEncoder::Impl::AccessBlocks(
    j_common_ptr c, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count, boolean writable)
{
    // The compressor calls this for each component while compress_data runs. client_data belongs
    // to the fields shared by all libjpeg objects, so it can be read through the common pointer.
    Impl* d = reinterpret_cast<Impl*>(c->client_data);
    int k = 0;
    while (k < d->blockComponents && array != d->blockPtrs[k])
        ++k;
    if (k == d->blockComponents)
        return d->baseAccess(c, array, start, count, writable);
    const int v = d->blockV[k];
    // Only the MCU row being written can be served, read-only and whole. For v = 2 with 3 rows
    // done, the request must be for 2 block rows starting at 6.
    if (writable || !d->currentRow || int(count) != v || int(start) != d->blockRowsDone * v)
        ERREXIT(c, JERR_BAD_VIRTUAL_ACCESS);
    // No block is copied: the pointers lead into the source's row, moved right to the piece's
    // first block column.
    for (int i = 0; i < v; ++i)
        d->blockArrays[k].rows[i] = reinterpret_cast<JBLOCKROW>(d->currentRow->rows[k][i]) + d->blockOffset[k];
    return d->blockArrays[k].rows;
}

bool JpegEncoder::Impl::BeginBlocks(const JpegBlockLayout& source, int leftMcu, int width, int height)
{
    if (setjmp(err.jump)) {
        Fail();
        return false;
    }
    Create();
    dest.init_destination = InitDestination;
    dest.empty_output_buffer = EmptyBuffer;
    dest.term_destination = TermDestination;
    cinfo.dest = &dest;
    // The memory manager lives as long as the compressor, so the accessor is replaced once. Saving
    // it again would make AccessBlocks its own fallback and recurse without end.
    if (cinfo.mem->access_virt_barray != AccessBlocks) {
        baseAccess = cinfo.mem->access_virt_barray;
        cinfo.mem->access_virt_barray = AccessBlocks;
    }

    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = source.components;
    cinfo.in_color_space = J_COLOR_SPACE(source.jpegColorSpace);
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, J_COLOR_SPACE(source.jpegColorSpace));
    // The colour space decides how many components libjpeg sets up; the loops below rely on that
    // being the layout's count.
    if (cinfo.num_components != source.components)
        ERREXIT(&cinfo, JERR_BAD_J_COLORSPACE);
    // The coefficients are already divided by the source's tables, so these must be taken over
    // exactly for the picture to stay the same.
    for (int t = 0; t < 4; ++t) {
        if (!source.hasQuant[t])
            continue;
        // jpeg_set_defaults fills only the first two slots; the others may still be null.
        if (!cinfo.quant_tbl_ptrs[t])
            cinfo.quant_tbl_ptrs[t] = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&cinfo));
        std::copy(source.quant[t], source.quant[t] + 64, cinfo.quant_tbl_ptrs[t]->quantval);
        // Marks the changed table as not yet written to a stream.
        cinfo.quant_tbl_ptrs[t]->sent_table = FALSE;
    }
    blockComponents = source.components;
    for (int c = 0; c < source.components; ++c) {
        cinfo.comp_info[c].h_samp_factor = source.hSamp[c];
        cinfo.comp_info[c].v_samp_factor = source.vSamp[c];
        cinfo.comp_info[c].quant_tbl_no = source.quantSlot[c];
        blockV[c] = source.vSamp[c];
        // With leftMcu 3, a component sampled 2 wide starts at block column 6 and one sampled 1
        // wide at column 3.
        blockOffset[c] = leftMcu * source.hSamp[c];
        blockPtrs[c] = reinterpret_cast<jvirt_barray_ptr>(&blockArrays[c]);
    }
    // jpeg_set_colorspace turns this marker on for CMYK, so the source's choice has to be set
    // after it.
    if (source.jpegColorSpace == JCS_CMYK)
        cinfo.write_Adobe_marker = source.adobeMarker; // it decides whether values read inverted
    // Optimising would need a statistics pass over all blocks first, but each row is offered only
    // once.
    cinfo.optimize_coding = FALSE;
    SetDensity();
    blocks = true;
    currentRow = nullptr;
    blockRowsDone = 0;
    // Opens the destination and writes the file header without reading a block. The EXIF and ICC
    // markers must follow before prepare_for_pass, which writes the frame and scan headers.
    jpeg_write_coefficients(&cinfo, blockPtrs);
    WriteMarkers();
    // One sequential scan in one pass: what jpeg_finish_compress would do,
    // a row at a time.
    (*cinfo.master->prepare_for_pass)(&cinfo);
    // More than one pass would have to read the rows again.
    if (!cinfo.master->is_last_pass)
        ERREXIT(&cinfo, JERR_NOT_COMPILED);
    started = true;
    this->height = height;
    return true;
}

bool JpegEncoder::Impl::WriteBlockRow(const JpegBlockRow& row)
{
    if (setjmp(err.jump)) {
        Fail();
        return false;
    }
    // Set only for the duration of the call, in which AccessBlocks reads it; the caller may reuse
    // the row afterwards.
    currentRow = &row;
    // One call consumes one MCU row of all components. The pixel argument is null because this
    // controller takes its input from the block arrays.
    if (!(*cinfo.coef->compress_data)(&cinfo, nullptr))
        ERREXIT(&cinfo, JERR_CANT_SUSPEND);
    currentRow = nullptr;
    ++blockRowsDone;
    return true;
}

bool JpegEncoder::Impl::EndBlocks()
{
    if (setjmp(err.jump)) {
        Fail();
        return false;
    }
    (*cinfo.master->finish_pass)(&cinfo);
    // The single pass has already run and is_last_pass is set, so this only writes the trailer,
    // flushes and resets the compressor.
    jpeg_finish_compress(&cinfo);
    started = false;
    blocks = false;
    return true;
}

void JpegEncoder::SetQuality(int quality)
{
    // Out of range values move to the nearest end: 0 becomes 1 and 150 becomes 100. A stream
    // already begun keeps its tables, and lossless pieces do not use the value.
    m_d->quality = std::clamp(quality, 1, 100);
}

bool JpegEncoder::BeginBlocks(
    QIODevice* device, const JpegBlockLayout& source, int leftMcu, int width, int height)
{
    // The blocks are the source's own, so its profile fits them whatever it describes.
    if (!Prepare(device, nullptr, width, height, m_metadata ? m_metadata->iccProfile : QByteArray()))
        return false;
    // Rounded up, since a partly covered MCU is still stored whole: 100 pixels at 16 per MCU take
    // 7 columns.
    const int columns = (width + source.McuWidth() - 1) / source.McuWidth();
    // The component count is checked before the loop because it bounds the indexes into the
    // layout's arrays.
    bool fits = source.components >= 1 && source.components <= JpegBlockLayout::MaxComponents && leftMcu >= 0;
    // The piece must end inside the source's row: starting at MCU 3 with 7 columns and sampling 2,
    // it needs 20 blocks there.
    for (int c = 0; fits && c < source.components; ++c)
        fits = (leftMcu + columns) * source.hSamp[c] <= source.blocksPerRow[c] && source.vSamp[c] <= 4;
    if (!fits) {
        m_d->error = QCoreApplication::translate("JpegEncoder", "JPEG 编码：图层超出原图的块");
        return false;
    }
    return m_d->BeginBlocks(source, leftMcu, width, height);
}

bool JpegEncoder::WriteBlockRow(const JpegBlockRow& row)
{
    if (!m_d->started || !m_d->blocks) {
        if (m_d->error.isEmpty())
            m_d->error = QCoreApplication::translate("JpegEncoder", "JPEG 编码未开始");
        return false;
    }
    if (BlockRowsLeft() <= 0) {
        m_d->error = QCoreApplication::translate("JpegEncoder", "JPEG 编码：行数超出图片高度");
        m_d->Abandon();
        return false;
    }
    return m_d->WriteBlockRow(row);
}

int JpegEncoder::BlockRowsLeft() const
{
    if (!m_d->started || !m_d->blocks)
        return 0;
    // libjpeg rounds the height up to whole MCU rows: 100 lines at 16 per MCU make 7, so after 3
    // written rows 4 are left.
    return int(m_d->cinfo.total_iMCU_rows) - m_d->blockRowsDone;
}
