/*
 * Compresses pictures to JPEG through libjpeg, row by row, into a device or a byte array. The
 * public calls run in order, Begin, WriteRows until the height is reached, then Finish, and check
 * their arguments before the matching Impl method calls libjpeg. Compressed bytes collect in a
 * fixed buffer that the destination callbacks flush to the sink. A libjpeg error jumps back to the
 * setjmp of the running Impl method, where Fail stores the text and drops the picture.
 */
#include "image/JpegEncoder.h"

#include <QByteArray>
#include <QIODevice>
#include <algorithm>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
// after jpeglib.h, whose configuration decides which messages exist
#include <jerror.h>

namespace {

// Per open encoder: korvel-cut may hold thousands at once.
constexpr size_t kBufferSize = 16 * 1024;
constexpr int kMaxSide = 65500;

// The pub field must stay first: onError receives a pointer to it and casts that to the whole
// struct.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->text);
    // libjpeg requires that error_exit does not return. The target belongs to a live stack frame,
    // so every Impl method that calls into compression sets jump anew.
    std::longjmp(err->jump, 1);
}

// Drops warnings and trace messages, which libjpeg's default handler could print to stderr.
void onMessage(j_common_ptr, int) { }

} // namespace

// cinfo keeps pointers to err, dest and this object, so an Impl must not be copied or moved once
// created.
struct JpegEncoder::Impl {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    jpeg_destination_mgr dest;
    bool created = false;
    bool started = false; // between Begin and Finish
    // Begin sets one of device and array and nulls the other. Neither is owned, so the sink must
    // outlive the encoding.
    QIODevice* device = nullptr;
    QByteArray* array = nullptr;
    std::vector<JOCTET> buffer;
    std::vector<JSAMPROW> rows;
    int height = 0;
    QString error;
    QString sinkError; // set by the destination before it raises an error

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
        // A short write counts as failure too, since the rest of the buffer is not retried.
        if (written != qint64(count)) {
            sinkError = device->errorString();
            if (sinkError.isEmpty() || sinkError == QLatin1String("Unknown error"))
                sinkError = QStringLiteral("写入失败（磁盘可能已满）");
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
    static boolean EmptyBuffer(j_compress_ptr c)
    {
        Impl* d = From(c);
        // The whole buffer is flushed whatever free_in_buffer says, because libjpeg need not have
        // updated it at this call.
        const bool ok = d->Flush(d->buffer.size());
        // Raised here rather than inside Flush, so that the jump does not skip destructors of
        // Flush's strings.
        if (!ok)
            ERREXIT(c, JERR_FILE_WRITE);
        d->dest.next_output_byte = d->buffer.data();
        d->dest.free_in_buffer = d->buffer.size();
        return TRUE;
    }
    // Called by jpeg_finish_compress for the partly filled buffer: with 6000 of 16384 bytes free,
    // 10384 are flushed.
    static void TermDestination(j_compress_ptr c)
    {
        Impl* d = From(c);
        const bool ok = d->Flush(d->buffer.size() - d->dest.free_in_buffer);
        if (!ok)
            ERREXIT(c, JERR_FILE_WRITE);
        d->dest.next_output_byte = d->buffer.data();
        d->dest.free_in_buffer = d->buffer.size();
    }

    void Fail()
    {
        // The device's own message wins over libjpeg's generic write error.
        if (!sinkError.isEmpty())
            error = sinkError;
        else if (err.pub.msg_code == JERR_OUT_OF_MEMORY)
            error = QStringLiteral("内存不足，无法编码图片");
        else
            error = QStringLiteral("JPEG 编码失败：%1").arg(QString::fromLocal8Bit(err.text));
        Abandon();
    }
    void Abandon()
    {
        // Aborting releases the picture's working memory but keeps cinfo for the next Begin.
        if (created)
            jpeg_abort_compress(&cinfo);
        started = false;
    }

    bool Begin(int width, int height, bool gray);
    bool Write(const uchar* first, qsizetype stride, int count);
    bool End();
};

// The functions holding setjmp keep only trivially destructible locals, so a
// longjmp out of libjpeg skips no destructor.
bool JpegEncoder::Impl::Begin(int width, int height, bool gray)
{
    if (setjmp(err.jump)) {
        Fail();
        return false;
    }
    if (!created) {
        // The error manager must be in place first, as jpeg_create_compress can already raise an
        // error.
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = onError;
        err.pub.emit_message = onMessage;
        jpeg_create_compress(&cinfo);
        cinfo.client_data = this;
        created = true;
    }
    dest.init_destination = InitDestination;
    dest.empty_output_buffer = EmptyBuffer;
    dest.term_destination = TermDestination;
    cinfo.dest = &dest;

    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = gray ? 1 : 4;
    cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    // Derives its defaults from in_color_space, so that must be set before.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, gray ? JCS_GRAYSCALE : JCS_YCbCr);
    // Must follow jpeg_set_colorspace, which resets the sampling factors.
    if (!gray) {
        // 4:2:0: luma 2x2, both chroma 1x1.
        cinfo.comp_info[0].h_samp_factor = 2;
        cinfo.comp_info[0].v_samp_factor = 2;
        cinfo.comp_info[1].h_samp_factor = cinfo.comp_info[1].v_samp_factor = 1;
        cinfo.comp_info[2].h_samp_factor = cinfo.comp_info[2].v_samp_factor = 1;
    }
    jpeg_set_quality(&cinfo, Quality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    // Optimised tables would need a second pass, with the whole picture's coefficients held until
    // Finish.
    cinfo.optimize_coding = FALSE;
    cinfo.write_JFIF_header = TRUE;
    // Calls InitDestination, so the buffer must already have its size.
    jpeg_start_compress(&cinfo, TRUE);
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
        // Offers at most rows.size() rows per call: with 16 pointers, 40 rows go as 16, 16 and 8.
        const int band = std::min(count - done, int(rows.size()));
        for (int i = 0; i < band; ++i)
            rows[size_t(i)] = const_cast<JSAMPROW>(first + (done + i) * stride);
        const JDIMENSION n = jpeg_write_scanlines(&cinfo, rows.data(), JDIMENSION(band));
        // Without progress the loop would not end.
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
        *error = QStringLiteral("无法保存 %1 × %2 的图片：JPEG 每边只能是 1 到 %3 像素")
                     .arg(width)
                     .arg(height)
                     .arg(kMaxSide);
        return false;
    }
    return true;
}

bool JpegEncoder::Begin(QIODevice* device, int width, int height, bool gray)
{
    m_d->Abandon();
    m_d->error.clear();
    m_d->sinkError.clear();
    if (!device || !device->isWritable()) {
        m_d->error = QStringLiteral("输出设备不可写");
        return false;
    }
    if (!checkSize(width, height, &m_d->error))
        return false;
    m_d->device = device;
    m_d->array = nullptr;
    m_d->buffer.resize(kBufferSize);
    m_d->rows.resize(16);
    return m_d->Begin(width, height, gray);
}

// Appends to out, leaving bytes already there in place.
bool JpegEncoder::Begin(QByteArray* out, int width, int height, bool gray)
{
    m_d->Abandon();
    m_d->error.clear();
    m_d->sinkError.clear();
    if (!out) {
        m_d->error = QStringLiteral("输出设备不可写");
        return false;
    }
    if (!checkSize(width, height, &m_d->error))
        return false;
    m_d->device = nullptr;
    m_d->array = out;
    m_d->buffer.resize(kBufferSize);
    m_d->rows.resize(16);
    return m_d->Begin(width, height, gray);
}

bool JpegEncoder::WriteRows(const uchar* firstRow, qsizetype stride, int count)
{
    if (!m_d->started) {
        // Keeps the error that stopped the encoding, so calls after a failure do not hide its
        // cause.
        if (m_d->error.isEmpty())
            m_d->error = QStringLiteral("JPEG 编码未开始");
        return false;
    }
    // Summed in 64 bits so a huge count cannot overflow. With 90 of 100 rows written, 20 more are
    // refused and the picture is abandoned.
    if (count < 0 || !firstRow || qint64(RowsWritten()) + count > m_d->height) {
        m_d->error = QStringLiteral("JPEG 编码：行数超出图片高度");
        m_d->Abandon();
        return false;
    }
    return m_d->Write(firstRow, stride, count);
}

int JpegEncoder::RowsWritten() const
{
    return m_d->created ? int(m_d->cinfo.next_scanline) : 0;
}

bool JpegEncoder::Finish()
{
    if (!m_d->started) {
        if (m_d->error.isEmpty())
            m_d->error = QStringLiteral("JPEG 编码未开始");
        return false;
    }
    // Missing rows abandon the picture, though bytes already flushed remain in the sink.
    if (RowsWritten() != m_d->height) {
        m_d->error
            = QStringLiteral("JPEG 编码：只写了 %1 行，图片有 %2 行").arg(RowsWritten()).arg(m_d->height);
        m_d->Abandon();
        return false;
    }
    return m_d->End();
}

const QString& JpegEncoder::LastError() const
{
    return m_d->error;
}
