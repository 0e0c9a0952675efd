#include "pieces/StripCut.h"

#include "codec/PictureFormat.h"
#include "image/PictureStrip.h"
#include "pieces/LosslessCheck.h"

#include <algorithm>

StripCut::StripCut(const PictureStrip& strip)
{
    const bool down = strip.GetSettings().direction == PictureStrip::Direction::Down;
    for (const PictureStrip::Page& p : strip.Pages()) {
        Page page;
        const int x = down ? p.inset : p.offset;
        const int y = down ? p.offset : p.inset;
        page.place = Rect(x, y, x + p.size.width(), y + p.size.height());
        QString unused;
        if (PictureFormat::OfFile(p.path) == PictureFormat::Jpeg
            && (!PictureHeader::Read(p.path, &page.header, &unused) || !page.header.IsUprightJpeg()
                || page.header.Upright() != p.size || !page.header.metadata))
            page.header = PictureHeader();
        m_pages.push_back(std::move(page));
    }
}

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

QString StripCut::CopyRefusal(const Rect& rect) const
{
    Rect inPage;
    const int page = PageHolding(rect, &inPage);
    if (page < 0)
        return tr("跨过了两张图片的接缝（或落在图片之间的底色上）");
    const Page& p = m_pages[size_t(page)];
    if (!p.header.IsValid())
        return tr("所在的图片不是正放的 JPEG");
    return LosslessCheck::CopyRefusal(*p.header.metadata, inPage);
}

int StripCut::CopyPage(const PieceOrder& order, const PieceFormat& format, Rect* inPage) const
{
    const PieceFormat& own = order.format ? *order.format : format;
    if (!own.CopiesBlocks() || order.ready || order.skip || order.turn != 0 || order.rect.IsRectEmpty())
        return -1;
    // Padded or reduced pieces are not any file's blocks.
    const Rect& frame = order.frame.IsRectEmpty() ? order.rect : order.frame;
    if (frame != order.rect || (!order.size.isEmpty() && order.size != QSize(order.rect.Width(), order.rect.Height())))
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

CutJob::Result StripCut::Run(CutJob& job, PictureStrip& strip, const std::vector<PieceOrder>& orders,
    const PieceFormat& format, const CutJob::OpenSource& again, const CutJob::Progress& progress) const
{
    CutJob::Result result;
    result.pieces.resize(orders.size());
    // Each group of orders: which page (-1: the strip's rows), which orders.
    std::vector<std::vector<size_t>> byPage(m_pages.size() + 1);
    std::vector<PieceOrder> moved(orders);
    long long total = 0;
    for (size_t i = 0; i < orders.size(); ++i) {
        Rect at;
        const int page = CopyPage(orders[i], format, &at);
        if (page >= 0) {
            moved[i].rect = at;
            if (!moved[i].frame.IsRectEmpty())
                moved[i].frame = at; // the same as rect: nothing padded
        }
        byPage[size_t(page + 1)].push_back(i);
        if (!orders[i].skip)
            total += orders[i].ready ? orders[i].ready->GetHeight() : orders[i].rect.Height();
    }
    long long before = 0; // rows of the groups already cut
    const auto runGroup = [&](int page, const std::vector<size_t>& indices) {
        std::vector<PieceOrder> group;
        long long rows = 0;
        for (size_t i : indices) {
            group.push_back(moved[i]);
            if (!moved[i].skip)
                rows += orders[i].rect.Height();
        }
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
    if (!byPage[0].empty() && !result.outOfMemory)
        runGroup(-1, byPage[0]);
    job.SetProgress(progress);
    return result;
}
