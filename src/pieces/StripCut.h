#pragma once

#include "base/AtomicFile.h"
#include "codec/PictureHeader.h"
#include "pieces/CutJob.h"

#include <QString>

#include <atomic>
#include <vector>

class PictureStrip;

// Pieces of a joined strip (PictureStrip) cut by one CutJob. With a format
// that copies blocks, a piece lying wholly within one JPEG page, on that
// page's block grid and as cut, is copied block for block from the page
// (the page's own file, its own tables and sampling). A piece across seams
// down the strip is joined block for block from the pages it crosses when
// they can be joined: upright JPEGs of one sampling and one set of
// quantisation tables, of one width and place across, the piece's edges
// and every seam inside it on the block grid. Every other piece is cut from
// the strip's rows and encoded. The pieces' files and results are what one
// job over the strip would give, in the orders' order.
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
    // publish and cancel are the job's (for the joined pieces, which it
    // does not write).
    CutJob::Result Run(CutJob& job, PictureStrip& strip, const std::vector<PieceOrder>& orders, const PieceFormat& format,
        const CutJob::OpenSource& again, const CutJob::Progress& progress, AtomicFile::Publish publish,
        const std::atomic<bool>* cancel) const;

private:
    // The page wholly holding rect, or -1.
    int PageHolding(const Rect& rect, Rect* inPage) const;
    // Whether order is written as cut, in a format that copies blocks.
    static bool AsCut(const PieceOrder& order, const PieceFormat& format);
    // The pages whose blocks a piece at rect across seams is joined from
    // (see above); empty when it cannot be. *why says why not.
    std::vector<int> JoinSpan(const Rect& rect, QString* why = nullptr) const;
    // Writes order's piece joined from the pages of span. *unfit: the
    // blocks hold values a baseline file cannot code (then nothing is
    // written and the piece should be encoded).
    PieceResult Join(const PieceOrder& order, const std::vector<int>& span, AtomicFile::Publish publish, bool keepExif,
        const std::atomic<bool>* cancel, bool* unfit) const;

    struct Page {
        Rect place; // in the strip
        PictureHeader header; // JPEG pages only
    };
    std::vector<Page> m_pages;
    bool m_down = true; // pages one below the other
};
