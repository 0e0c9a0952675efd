#pragma once

#include "codec/PictureHeader.h"
#include "pieces/CutJob.h"

#include <QString>

#include <vector>

class PictureStrip;

// Pieces of a joined strip (PictureStrip) cut by one CutJob. With a format
// that copies blocks, a piece lying wholly within one JPEG page, on that
// page's block grid and as cut, is copied block for block from the page
// (the page's own file, its own tables and sampling); every other piece,
// one crossing a seam between pages included, is cut from the strip's rows
// and encoded. The pieces' files and results are what one job over the
// strip would give, in the orders' order.
class StripCut {
    Q_DECLARE_TR_FUNCTIONS(StripCut)

public:
    // Reads the headers of the strip's JPEG pages (others stay empty).
    explicit StripCut(const PictureStrip& strip);

    // The page order's piece would be copied from, and where it lies there
    // (*inPage); -1 when it is cut from the strip's rows. format: the job's.
    int CopyPage(const PieceOrder& order, const PieceFormat& format, Rect* inPage = nullptr) const;
    // Why a piece at rect (strip pixels, clipped) would not be a copy of a
    // page's blocks; empty when it would.
    QString CopyRefusal(const Rect& rect) const;

    // Cuts orders: the copies page by page, then the rest from strip's rows
    // (again as CutJob::Run takes it). format is the job's; progress hears
    // rows of pieces done out of all.
    CutJob::Result Run(CutJob& job, PictureStrip& strip, const std::vector<PieceOrder>& orders, const PieceFormat& format,
        const CutJob::OpenSource& again, const CutJob::Progress& progress) const;

private:
    // The page wholly holding rect, or -1.
    int PageHolding(const Rect& rect, Rect* inPage) const;

    struct Page {
        Rect place; // in the strip
        PictureHeader header; // JPEG pages only
    };
    std::vector<Page> m_pages;
};
