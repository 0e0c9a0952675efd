/*
 * Cuts pieces from a strip of pages, copying JPEG blocks straight from the pages' files where an
 * order allows it. The constructor places each page in strip coordinates and keeps a header only
 * for upright JPEGs. Run splits the orders into three groups: those inside one page, those joined
 * across seams, and the rest, which are cut from the strip's rows. The strip group goes last
 * because a join whose coefficients do not fit is added to it. CopyRefusal gives the reason why a
 * rectangle cannot be copied, through the same page and span tests.
 */
#include "pieces/StripCut.h"

#include "codec/PictureFormat.h"
#include "codec/jpeg/JpegBlockSink.h"
#include "codec/jpeg/JpegCoefficientRange.h"
#include "codec/jpeg/JpegDecoder.h"
#include "codec/jpeg/JpegEncoder.h"
#include "image/PictureStrip.h"
#include "pieces/LosslessCheck.h"

#include <algorithm>
#include <cstring>

namespace {

// One page's block rows handed to the piece's encoder, from first to last
// (MCU rows of the page, inclusive).
class RowsToPiece : public JpegBlockSink {
public:
    RowsToPiece(const JpegBlockLayout& layout, int first, int last, JpegEncoder& encoder, JpegCoefficientRange& range,
        const std::atomic<bool>* cancel)
        : m_layout(layout)
        , m_first(first)
        , m_last(last)
        , m_encoder(encoder)
        , m_range(range)
        , m_cancel(cancel)
    {
        for (int c = 0; c < layout.components; ++c)
            m_storage[c].resize(size_t(layout.vSamp[c]) * size_t(layout.blocksPerRow[c]) * 64);
    }
    // Join reads these three after ReadBlocks to learn how the page ended: unfit for coefficients
    // outside the range, failed for a cancel or an encoder error, done once the last row is
    // written.
    bool unfit = false;
    bool failed = false;
    bool done = false;

    bool Storage(int index, JpegBlockRow* row) override
    {
        row->index = index;
        for (int c = 0; c < m_layout.components; ++c) {
            std::fill(m_storage[c].begin(), m_storage[c].end(), qint16(0));
            for (int v = 0; v < m_layout.vSamp[c]; ++v)
                row->rows[c][v] = m_storage[c].data() + size_t(v) * size_t(m_layout.blocksPerRow[c]) * 64;
        }
        return true;
    }
    bool Publish(const JpegBlockRow& row) override
    {
        if (m_cancel && m_cancel->load()) {
            failed = true;
            return false;
        }
        // Rows above the piece arrive too, since ReadBlocks is given only where to stop; they are
        // passed over.
        if (row.index < m_first)
            return true;
        if (!m_range.Fits(row)) {
            unfit = true;
            return false;
        }
        if (!m_encoder.WriteBlockRow(row)) {
            failed = true;
            return false;
        }
        done = row.index >= m_last;
        return !done;
    }
    void Drain() override { }

private:
    const JpegBlockLayout& m_layout;
    const int m_first, m_last;
    JpegEncoder& m_encoder;
    JpegCoefficientRange& m_range;
    const std::atomic<bool>* m_cancel;
    std::vector<qint16> m_storage[JpegBlockLayout::MaxComponents];
};

} // namespace

StripCut::StripCut(const PictureStrip& strip)
{
    m_down = strip.GetSettings().direction == PictureStrip::Direction::Down;
    for (const PictureStrip::Page& p : strip.Pages()) {
        Page page;
        // offset runs along the strip and inset across it. In a strip going down, an 800 x 600
        // page at offset 1200 and inset 50 is placed at (50, 1200, 850, 1800).
        const int x = m_down ? p.inset : p.offset;
        const int y = m_down ? p.offset : p.inset;
        page.place = Rect(x, y, x + p.size.width(), y + p.size.height());
        QString unused;
        // A JPEG that fails any of these tests gets an empty header, so later code need only ask
        // IsValid before using the path or the metadata pointer.
        if (PictureFormat::OfFile(p.path) == PictureFormat::Jpeg
            && (!PictureHeader::Read(p.path, &page.header, &unused) || !page.header.IsUprightJpeg()
                || page.header.Upright() != p.size || !page.header.metadata))
            page.header = PictureHeader();
        m_pages.push_back(std::move(page));
    }
}

// Returns the first page that holds the whole rectangle, or -1 with inPage untouched. For a page
// at (50, 1200), a rectangle from (50, 1300) to (850, 1500) becomes (0, 100) to (800, 300) in
// inPage.
int StripCut::PageHolding(const Rect& rect, Rect* inPage) const
{
    for (size_t i = 0; i < m_pages.size(); ++i) {
        const Rect& p = m_pages[i].place;
        if (rect.left >= p.left && rect.top >= p.top && rect.right <= p.right && rect.bottom <= p.bottom) {
            if (inPage)
                *inPage = Rect(rect.left - p.left, rect.top - p.top, rect.right - p.left, rect.bottom - p.top);
            return int(i);
        }
    }
    return -1;
}

// Lists the pages the rectangle crosses, in strip order, when their blocks can be stacked into one
// JPEG. An empty list is a refusal, with the reason in why if that is given.
std::vector<int> StripCut::JoinSpan(const Rect& rect, QString* why) const
{
    const auto no = [why](const QString& text) {
        if (why)
            *why = text;
        return std::vector<int>();
    };
    std::vector<int> span;
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].place.top < rect.bottom && m_pages[i].place.bottom > rect.top)
            span.push_back(int(i));
    // Pages are joined by writing their MCU rows one after another, which works only for pages
    // stacked downwards.
    if (!m_down)
        return no(tr("跨过了左右相接的两张图片"));
    if (span.size() < 2)
        return no(tr("跨过了两张图片的接缝（或落在图片之间的底色上）"));
    JpegBlockLayout first;
    for (size_t k = 0; k < span.size(); ++k) {
        const Page& page = m_pages[size_t(span[k])];
        const Rect& p = page.place;
        if (!page.header.IsValid())
            return no(tr("跨过的图片中有不是正放的 JPEG"));
        JpegDecoder decoder;
        if (!decoder.OpenFile(page.header.path))
            return no(decoder.LastError());
        const JpegBlockLayout& layout = decoder.BlockLayout();
        // Equal left and right edges matter as well as coding, because Join uses one MCU column
        // for all pages.
        if (k == 0)
            first = layout;
        else if (!layout.SameCoding(first) || p.left != m_pages[size_t(span[0])].place.left || p.right != m_pages[size_t(span[0])].place.right)
            return no(tr("跨过的图片宽度、采样或量化表不同，只能重新编码"));
        const int mw = layout.McuWidth(), mh = layout.McuHeight();
        const bool across = rect.left >= p.left && rect.right <= p.right && (rect.left - p.left) % mw == 0
            && ((rect.right - p.left) % mw == 0 || rect.right == p.right);
        // Every seam inside the piece on the block rows of both pages.
        const bool top = k > 0 || (rect.top - p.top) % mh == 0;
        // Only the last page may end inside an MCU row. A partly filled row in the middle would
        // leave padding between the pages: with mh 16, a page 1200 high is fine (75 rows), one
        // 1000 high is not (1000 % 16 is 8).
        const bool bottom = k + 1 == span.size() ? ((rect.bottom - p.top) % mh == 0 || rect.bottom == p.bottom) : p.Height() % mh == 0;
        if (!across || !top || !bottom)
            return no(tr("跨过接缝，而接缝或图层的边不在 JPEG 的块网格上"));
    }
    return span;
}

// An empty string means the position allows a copy; the order's own settings are left to AsCut,
// and the coefficient range to Join.
QString StripCut::CopyRefusal(const Rect& rect) const
{
    Rect inPage;
    const int page = PageHolding(rect, &inPage);
    if (page < 0) {
        QString why;
        return JoinSpan(rect, &why).empty() ? why : QString();
    }
    const Page& p = m_pages[size_t(page)];
    if (!p.header.IsValid())
        return tr("所在的图片不是正放的 JPEG");
    return LosslessCheck::CopyRefusal(*p.header.metadata, inPage);
}

// True when the order asks for a plain crop in a block-copying format: nothing ready-made, turned,
// padded or scaled. The order's own format, if set, goes before the common one.
bool StripCut::AsCut(const PieceOrder& order, const PieceFormat& format)
{
    const PieceFormat& own = order.format ? *order.format : format;
    if (!own.CopiesBlocks() || order.ready || order.skip || order.turn != 0 || order.rect.IsRectEmpty())
        return false;
    // Padded or reduced pieces are not any file's blocks.
    const Rect& frame = order.frame.IsRectEmpty() ? order.rect : order.frame;
    return frame == order.rect && (order.size.isEmpty() || order.size == QSize(order.rect.Width(), order.rect.Height()));
}

int StripCut::CopyPage(const PieceOrder& order, const PieceFormat& format, Rect* inPage) const
{
    if (!AsCut(order, format))
        return -1;
    Rect at;
    const int page = PageHolding(order.rect, &at);
    if (page < 0 || !m_pages[size_t(page)].header.IsValid()
        || !LosslessCheck::CanCopy(*m_pages[size_t(page)].header.metadata, at))
        return -1;
    if (inPage)
        *inPage = at;
    return page;
}

// Writes one JPEG from the MCU rows of several pages. span must come from JoinSpan for the same
// rectangle, as the grid is not tested again. With unfit set, the failure has no text and nothing
// is committed, so Run can still encode the piece to the same path.
PieceResult StripCut::Join(const PieceOrder& order, const std::vector<int>& span, AtomicFile::Publish publish,
    bool keepExif, const std::atomic<bool>* cancel, bool* unfit) const
{
    *unfit = false;
    const Rect& r = order.rect;
    const Page& top = m_pages[size_t(span.front())];
    JpegDecoder head;
    if (!head.OpenFile(top.header.path))
        return PieceResult::Failure(head.LastError());
    const JpegBlockLayout layout = head.BlockLayout();
    const int mw = layout.McuWidth(), mh = layout.McuHeight();
    const int leftMcu = (r.left - top.place.left) / mw;
    AtomicFile file(order.path);
    if (!file.Open())
        return PieceResult::Failure(file.Reason());
    JpegEncoder encoder;
    encoder.SetMetadata(top.header.metadata, keepExif);
    if (!encoder.BeginBlocks(&file, layout, leftMcu, r.Width(), r.Height()))
        return PieceResult::Failure(encoder.LastError());
    JpegCoefficientRange range(layout, leftMcu, r.Width(), r.Height());
    for (int index : span) {
        const Page& page = m_pages[size_t(index)];
        JpegDecoder decoder;
        // The file may have changed since JoinSpan looked at it. An empty LastError means it
        // opened but its coding differs.
        if (!decoder.OpenFile(page.header.path) || !decoder.BlockLayout().SameCoding(layout))
            return PieceResult::Failure(decoder.LastError().isEmpty() ? tr("图片 %1 在读取期间改变了").arg(page.header.path) : decoder.LastError());
        // Rows inside this page, to exclusive. A piece from 1000 to 1504 over pages 0 to 1200 and
        // 1200 to 2400, with mh 8, takes MCU rows 125 to 149 of the first and 0 to 37 of the
        // second.
        const int from = std::max(r.top, page.place.top) - page.place.top;
        const int to = std::min(r.bottom, page.place.bottom) - page.place.top;
        RowsToPiece rows(decoder.BlockLayout(), from / mh, (to - 1) / mh, encoder, range, cancel);
        const bool read = decoder.ReadBlocks(rows, (to - 1) / mh + 1);
        if (rows.unfit) {
            *unfit = true;
            return PieceResult::Failure(QString());
        }
        // Asked before rows.failed, which a cancel also sets without the encoder having an error
        // to report.
        if (cancel && cancel->load())
            return PieceResult::Failure(tr("已中断"));
        if (rows.failed)
            return PieceResult::Failure(encoder.LastError());
        if (!read || !rows.done)
            return PieceResult::Failure(decoder.LastError());
    }
    if (!encoder.Finish())
        return PieceResult::Failure(encoder.LastError());
    if (!file.Commit(order.replace ? AtomicFile::Publish::Replace : publish))
        return PieceResult::Failure(file.Reason());
    return PieceResult::Done();
}

CutJob::Result StripCut::Run(CutJob& job, PictureStrip& strip, const std::vector<PieceOrder>& orders,
    const PieceFormat& format, const CutJob::OpenSource& again, const CutJob::Progress& progress,
    AtomicFile::Publish publish, const std::atomic<bool>* cancel) const
{
    CutJob::Result result;
    result.pieces.resize(orders.size());
    // Each group of orders: which page (-1: the strip's rows), which orders.
    std::vector<std::vector<size_t>> byPage(m_pages.size() + 1);
    std::vector<std::pair<size_t, std::vector<int>>> joins;
    // Copies whose rectangles are moved to page coordinates when a page is found; the others stay
    // in strip coordinates.
    std::vector<PieceOrder> moved(orders);
    long long total = 0;
    for (size_t i = 0; i < orders.size(); ++i) {
        if (!orders[i].skip)
            total += orders[i].ready ? orders[i].ready->GetHeight() : orders[i].rect.Height();
        Rect at;
        const int page = CopyPage(orders[i], format, &at);
        if (page >= 0) {
            moved[i].rect = at;
            if (!moved[i].frame.IsRectEmpty())
                moved[i].frame = at; // the same as rect: nothing padded
            byPage[size_t(page + 1)].push_back(i);
            continue;
        }
        if (AsCut(orders[i], format) && PageHolding(orders[i].rect, nullptr) < 0)
            if (std::vector<int> span = JoinSpan(orders[i].rect); !span.empty()) {
                joins.emplace_back(i, std::move(span));
                continue;
            }
        byPage[0].push_back(i);
    }
    long long before = 0; // rows of the pieces already cut
    // Runs one job over a group and puts its results back in their places: got.pieces[k] belongs
    // to orders[indices[k]].
    const auto runGroup = [&](int page, const std::vector<size_t>& indices) {
        std::vector<PieceOrder> group;
        long long rows = 0;
        for (size_t i : indices) {
            group.push_back(moved[i]);
            if (!moved[i].skip)
                rows += orders[i].ready ? orders[i].ready->GetHeight() : orders[i].rect.Height();
        }
        // base is captured by value because each job counts its rows from zero, and before grows
        // as groups finish.
        job.SetProgress([&, base = before](long long done, long long) {
            if (progress)
                progress(base + done, total);
        });
        CutJob::Result got;
        if (page < 0) {
            strip.Start();
            got = job.Run(strip, group, again);
        } else {
            got = job.Run(m_pages[size_t(page)].header, group);
        }
        before += rows;
        for (size_t k = 0; k < indices.size(); ++k)
            result.pieces[indices[k]] = got.readError.isEmpty() ? got.pieces[k] : PieceResult::Failure(got.readError);
        result.damaged = result.damaged || got.damaged;
        if (result.pictureError.isEmpty())
            result.pictureError = got.pictureError;
        result.outOfMemory = result.outOfMemory || got.outOfMemory;
        // Nothing written at all: the run's own read error, as a job over
        // the strip alone would give it.
        if (page < 0 && !got.readError.isEmpty() && indices.size() == orders.size())
            result.readError = got.readError;
    };
    for (size_t page = 0; page < m_pages.size() && !result.outOfMemory; ++page)
        if (!byPage[page + 1].empty())
            runGroup(int(page), byPage[page + 1]);
    const PieceFormat* own = nullptr;
    for (const auto& [i, span] : joins) {
        if (result.outOfMemory)
            break;
        own = orders[i].format ? &*orders[i].format : &format;
        bool unfit = false;
        try {
            result.pieces[i] = Join(orders[i], span, publish, own->keepExif, cancel, &unfit);
        } catch (const std::bad_alloc&) {
            result.outOfMemory = true;
            result.pieces[i] = PieceResult::Failure(tr("内存不足"));
        }
        // Neither before nor progress moves here, since runGroup will count this piece; moved[i]
        // is still in strip coordinates, as the strip run needs.
        if (unfit) {
            byPage[0].push_back(i); // encoded with the strip's other pieces
            continue;
        }
        before += orders[i].rect.Height();
        if (progress)
            progress(before, total);
    }
    // Unfit joins were added at the end; sorting puts the group back in the caller's order.
    std::sort(byPage[0].begin(), byPage[0].end());
    if (!byPage[0].empty() && !result.outOfMemory)
        runGroup(-1, byPage[0]);
    // The callback set by runGroup refers to locals of this function, so it must be replaced
    // before returning.
    job.SetProgress(progress);
    return result;
}
