/*
 * Delivers a JPEG's pixel rows through the RowSource interface, either from the top with one
 * decoder or from a chosen row with a separate decompressor per part. OpenFile fills in the
 * picture's properties, ReadRows starts the decoder on first use, and Finish closes it. Parts can
 * be opened only before that first read.
 */
#include "codec/jpeg/JpegRowSource.h"

#include <QCoreApplication>

namespace {

// One part of a JPEG's rows, from its own decompressor: the rows between
// where it starts and the part's top are passed over at the first read.
class JpegPartSource final : public RowSource {
public:
    JpegPartSource(const RowSource& whole, std::unique_ptr<JpegBandDecoder::Rows> rows, int first, int top)
        : m_rows(std::move(rows))
        , m_first(first)
    {
        m_width = whole.Width();
        m_height = whole.Height();
        m_format = whole.Format();
        m_orientation = whole.Orientation();
        // Positions count in rows of the whole picture, so a part begins at its top, not at 0.
        m_next = top;
    }

    int ReadRows(uchar* dest, qsizetype stride, int count) override
    {
        count = RowsFor(count);
        if (count <= 0)
            return count;
        // The decompressor may start above the part: with first 64 and top 100, 36 rows are
        // skipped. Later reads find both positions level and pass straight through.
        while (m_first + m_rows->NextRow() < m_next) {
            const int n = m_rows->SkipRows(m_next - m_first - m_rows->NextRow());
            // No progress means the data ended early; a negative result carries the decoder's own
            // reason.
            if (n <= 0)
                return Fail(n < 0 ? m_rows->LastError() : Truncated());
        }
        int got = 0;
        while (got < count) {
            const int n = m_rows->ReadRows(dest + qsizetype(got) * stride, stride, count - got);
            if (n <= 0)
                return Fail(n < 0 ? m_rows->LastError() : Truncated());
            got += n;
        }
        // Moves on only after the whole band has arrived; a failed read leaves the position
        // unchanged.
        m_next += got;
        return got;
    }
    bool Finish() override
    {
        if (m_rows->Finish())
            return true;
        m_error = m_rows->LastError();
        return false;
    }

private:
    static QString Truncated() { return QCoreApplication::translate("JpegRowSource", "JPEG 文件不完整（数据提前结束）"); }

    std::unique_ptr<JpegBandDecoder::Rows> m_rows;
    int m_first = 0; // the picture row of the decompressor's first row
};

} // namespace

std::unique_ptr<RowSource> JpegRowSource::OpenPart(int top, QString* why)
{
    // Refusing here leaves why untouched; when the decoder itself fails to open the part, it has
    // been given why to fill.
    if (m_started || !m_decoder.CanDecodeParts())
        return nullptr;
    int first = 0;
    std::unique_ptr<JpegBandDecoder::Rows> rows = m_decoder.OpenPart(top, &first, why);
    if (!rows)
        return nullptr;
    return std::make_unique<JpegPartSource>(*this, std::move(rows), first, top);
}

double JpegRowSource::PartSkipCost()
{
    // Negative means parts are not available at all, as opposed to 0, where skipping costs
    // nothing.
    if (m_started || !m_decoder.CanDecodeParts())
        return -1;
    // Passing over a row is its entropy decoding, a little under half of
    // decoding it.
    return m_decoder.PartsStartAfresh() ? 0 : 0.45;
}

bool JpegRowSource::OpenFile(const QString& path)
{
    if (!m_decoder.OpenFile(path)) {
        m_error = m_decoder.LastError();
        return false;
    }
    m_width = m_decoder.Width();
    m_height = m_decoder.Height();
    m_format = m_decoder.IsGray() ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    m_orientation = m_decoder.ExifOrientation();
    m_working = m_decoder.WorkingMemory();
    m_metadata = m_decoder.Metadata();
    return true;
}

int JpegRowSource::ReadRows(uchar* dest, qsizetype stride, int count)
{
    // An error is final: every later read fails as well.
    if (!m_error.isEmpty())
        return -1;
    // Starting is put off until rows are wanted, because OpenPart is refused once it has happened.
    if (!m_started) {
        if (!m_decoder.Start())
            return Fail(m_decoder.LastError());
        m_started = true;
    }
    // A request past the end is shortened: at row 90 of 100, 16 rows become 10. At the end the
    // result is 0, not an error.
    count = std::min(count, m_height - m_next);
    if (count <= 0)
        return 0;
    int got = 0;
    // The decoder may deliver fewer rows than asked, so it is called until the band is full.
    while (got < count) {
        const int n = m_decoder.ReadRows(dest + qsizetype(got) * stride, stride, count - got);
        if (n < 0)
            return Fail(m_decoder.LastError());
        if (n == 0)
            return Fail(QCoreApplication::translate("JpegRowSource", "JPEG 文件不完整（数据提前结束）"));
        got += n;
    }
    m_next += got;
    return got;
}

bool JpegRowSource::Finish()
{
    if (m_decoder.Finish())
        return true;
    m_error = m_decoder.LastError();
    return false;
}
