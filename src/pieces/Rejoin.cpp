/*
 * Puts the pieces of a picture back together, by copying either JPEG coefficient blocks or decoded
 * pixels. Run turns away sources that cannot be rebuilt, then chooses the path by the suffix of
 * out. Both paths sort the pieces by top edge and sweep down the picture, loading a piece when the
 * sweep reaches it, copying its share into one row buffer and dropping it once the sweep is past
 * its bottom. That buffer is not cleared between steps, so both rely on Run's tiling check. The
 * output is committed only after the encoder has finished.
 */
#include "pieces/Rejoin.h"

#include "base/AtomicFile.h"
#include "codec/jpeg/JpegBlockSink.h"
#include "codec/jpeg/JpegDecoder.h"
#include "codec/PictureFormat.h"
#include "codec/PieceFormat.h"
#include "codec/jpeg/JpegEncoder.h"
#include "codec/PieceEncoder.h"
#include "codec/PngEncoder.h"
#include "image/Picture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// One piece's DCT blocks, read whole (a piece is small beside its source).
class PieceBlocks : public JpegBlockSink {
public:
    JpegBlockLayout layout;
    std::vector<qint16> data[JpegBlockLayout::MaxComponents];

    // Must succeed before Row is used, since it sets layout and sizes data; ReadBlocks then fills
    // data by calling back into Storage and Publish below.
    bool Read(const QString& path, QString* error)
    {
        JpegDecoder decoder;
        if (!decoder.OpenFile(path)) {
            *error = decoder.LastError();
            return false;
        }
        layout = decoder.BlockLayout();
        for (int c = 0; c < layout.components; ++c)
            data[c].assign(size_t(layout.mcuRows) * size_t(layout.vSamp[c]) * size_t(layout.blocksPerRow[c]) * 64, 0);
        if (!decoder.ReadBlocks(*this, layout.mcuRows)) {
            *error = decoder.LastError();
            return false;
        }
        return true;
    }
    // blockRow counts the component's own block rows, not MCU rows: with vSamp 2, MCU row 3 holds
    // block rows 6 and 7. The caller keeps it in range.
    qint16* Row(int c, int blockRow) { return data[c].data() + size_t(blockRow) * size_t(layout.blocksPerRow[c]) * 64; }

    bool Storage(int index, JpegBlockRow* row) override
    {
        row->index = index;
        for (int c = 0; c < layout.components; ++c)
            for (int v = 0; v < layout.vSamp[c]; ++v)
                row->rows[c][v] = Row(c, index * layout.vSamp[c] + v);
        return true;
    }
    bool Publish(const JpegBlockRow& row) override
    {
        // Files read whole first hand out rows of their own memory.
        for (int c = 0; c < layout.components; ++c)
            for (int v = 0; v < layout.vSamp[c]; ++v) {
                qint16* mine = Row(c, row.index * layout.vSamp[c] + v);
                // Equal pointers mean the row is already in place, and memcpy must not be given
                // overlapping memory.
                if (row.rows[c][v] != mine)
                    std::memcpy(mine, row.rows[c][v], size_t(layout.blocksPerRow[c]) * 64 * sizeof(qint16));
            }
        return true;
    }
    void Drain() override { }
};

bool commit(AtomicFile& file, bool replace, const QString& out, QString* error)
{
    if (file.Commit(replace ? AtomicFile::Publish::Replace : AtomicFile::Publish::NoReplace))
        return true;
    *error = QCoreApplication::translate("Rejoin", "无法写入 %1：%2").arg(out, file.Reason());
    return false;
}

// A null cancel means the run cannot be interrupted. The error is set only when this returns true,
// so callers can return false at once.
bool cancelled(const std::atomic<bool>* cancel, QString* error)
{
    if (!cancel || !cancel->load())
        return false;
    *error = QCoreApplication::translate("Rejoin", "已中断");
    return true;
}

// The pieces' blocks joined into one JPEG, a row of MCUs at a time.
bool joinBlocks(const ManifestCheck::Source& source, std::vector<const ManifestCheck::Piece*> pieces, const QString& out,
    bool replace, QString* error, const std::atomic<bool>* cancel)
{
    // The first piece sets the tables and sampling every other must share.
    JpegDecoder first;
    // Runs before the sort below, so this is the first piece in source.pieces, not necessarily the
    // topmost.
    if (!first.OpenFile(pieces.front()->path)) {
        *error = QCoreApplication::translate("Rejoin", "%1：%2").arg(pieces.front()->name, first.LastError());
        return false;
    }
    // A copy: sampling and tables stay those of the piece, while the size fields below are changed
    // to the whole picture's.
    JpegBlockLayout layout = first.BlockLayout();
    const auto metadata = std::make_shared<PictureMetadata>(first.Metadata());
    const int mw = layout.McuWidth(), mh = layout.McuHeight();
    layout.width = source.width;
    layout.height = source.height;
    // Rounded up, as the last MCU may be partly filled: width 1000 with mw 16 gives 1015 / 16 = 63
    // columns, and hSamp 2 makes that 126 blocks per row.
    const int columns = (source.width + mw - 1) / mw;
    layout.mcuRows = (source.height + mh - 1) / mh;
    for (int c = 0; c < layout.components; ++c)
        layout.blocksPerRow[c] = columns * layout.hSamp[c];
    for (const ManifestCheck::Piece* p : pieces) {
        const Rect& r = p->rect;
        // Inner edges must fall between MCUs, but an edge on the picture's own right or bottom may
        // cut through one. With mw 16 and width 1000, a piece from 496 to 1000 passes, while one
        // starting at 500 fails as 500 % 16 is 4.
        const bool onGrid = r.left % mw == 0 && r.top % mh == 0 && (r.right % mw == 0 || r.right == source.width)
            && (r.bottom % mh == 0 || r.bottom == source.height);
        if (!onGrid) {
            *error = QCoreApplication::translate("Rejoin", "%1 的边不在 JPEG 的块网格上（%2×%3），无法无损拼回；请拼成 PNG").arg(p->name).arg(mw).arg(mh);
            return false;
        }
    }
    std::sort(pieces.begin(), pieces.end(), [](auto* a, auto* b) { return a->rect.top < b->rect.top; });

    AtomicFile file(out);
    if (!file.Open()) {
        *error = QCoreApplication::translate("Rejoin", "无法写入 %1：%2").arg(out, file.Reason());
        return false;
    }
    JpegEncoder encoder;
    encoder.SetMetadata(metadata, false);
    if (!encoder.BeginBlocks(&file, layout, 0, source.width, source.height)) {
        *error = encoder.LastError();
        return false;
    }
    // One MCU row of the whole picture, reused for each step. row points into these vectors, so
    // they must not be resized once the pointers are set.
    std::vector<qint16> rowData[JpegBlockLayout::MaxComponents];
    JpegBlockRow row;
    for (int c = 0; c < layout.components; ++c) {
        rowData[c].assign(size_t(layout.vSamp[c]) * size_t(layout.blocksPerRow[c]) * 64, 0);
        for (int v = 0; v < layout.vSamp[c]; ++v)
            row.rows[c][v] = rowData[c].data() + size_t(v) * size_t(layout.blocksPerRow[c]) * 64;
    }
    std::map<const ManifestCheck::Piece*, std::unique_ptr<PieceBlocks>> open;
    size_t next = 0;
    for (int m = 0; m < layout.mcuRows; ++m) {
        if (cancelled(cancel, error))
            return false;
        const int y = m * mh;
        // Tops lie on the grid, so a piece is opened exactly at its first MCU row.
        while (next < pieces.size() && pieces[next]->rect.top <= y) {
            auto blocks = std::make_unique<PieceBlocks>();
            QString why;
            if (!blocks->Read(pieces[next]->path, &why)) {
                *error = QCoreApplication::translate("Rejoin", "%1：%2").arg(pieces[next]->name, why);
                return false;
            }
            // Compared with the first piece's own layout, as the local copy now has the picture's
            // size. The size check also keeps the row and column arithmetic below inside the
            // piece's data.
            if (!blocks->layout.SameCoding(first.BlockLayout()) || blocks->layout.width != pieces[next]->rect.Width()
                || blocks->layout.height != pieces[next]->rect.Height()) {
                *error = QCoreApplication::translate("Rejoin", "%1 与其他文件的 JPEG 参数（采样、量化表或尺寸）不同，无法无损拼回；请拼成 PNG").arg(pieces[next]->name);
                return false;
            }
            open.emplace(pieces[next], std::move(blocks));
            ++next;
        }
        for (auto it = open.begin(); it != open.end();) {
            // bottom is exclusive, so a piece ending at y has no row left to give and its memory
            // can go.
            if (it->first->rect.bottom <= y) {
                it = open.erase(it);
                continue;
            }
            const Rect& r = it->first->rect;
            PieceBlocks& b = *it->second;
            // The piece's own MCU row: with mh 16 and top 160, picture row 12 is the piece's row
            // 12 - 10 = 2.
            const int pieceRow = m - r.top / mh;
            for (int c = 0; c < layout.components; ++c) {
                // Both in blocks, not pixels: left 496 with mw 16 and hSamp 2 is block 62. The min
                // keeps the copy from running past the end of the output row.
                const int offset = (r.left / mw) * layout.hSamp[c];
                const int count = std::min(b.layout.blocksPerRow[c], layout.blocksPerRow[c] - offset);
                for (int v = 0; v < layout.vSamp[c]; ++v)
                    std::memcpy(row.rows[c][v] + size_t(offset) * 64, b.Row(c, pieceRow * layout.vSamp[c] + v),
                        size_t(count) * 64 * sizeof(qint16));
            }
            ++it;
        }
        row.index = m;
        if (!encoder.WriteBlockRow(row)) {
            *error = encoder.LastError();
            return false;
        }
    }
    if (!encoder.Finish()) {
        *error = encoder.LastError();
        return false;
    }
    return commit(file, replace, out, error);
}

// A piece's pixels: JPEG and BMP through the program's own decoders, other
// formats through Qt's readers.
bool loadPixels(const ManifestCheck::Piece& piece, QImage* image, QString* error)
{
    Picture picture;
    if (picture.Load(piece.path)) {
        *image = picture.Image();
    } else {
        QImageReader reader(piece.path);
        // Zero lifts Qt's limit on the size of a decoded image, which could refuse large pieces.
        reader.setAllocationLimit(0);
        *image = reader.read();
        if (image->isNull()) {
            *error = QCoreApplication::translate("Rejoin", "%1：无法读取（%2）").arg(piece.name, reader.errorString());
            return false;
        }
    }
    // joinPixels takes its row count and copy width from the rectangle, so a smaller image would
    // be read past its end.
    if (image->size() != QSize(piece.rect.Width(), piece.rect.Height())) {
        *error = QCoreApplication::translate("Rejoin", "%1 的尺寸 %2×%3 与清单中的矩形不符").arg(piece.name).arg(image->width()).arg(image->height());
        return false;
    }
    return true;
}

bool joinPixels(const ManifestCheck::Source& source, std::vector<const ManifestCheck::Piece*> pieces, const QString& out,
    const PieceFormat& format, bool replace, QString* error, const std::atomic<bool>* cancel)
{
    std::sort(pieces.begin(), pieces.end(), [](auto* a, auto* b) { return a->rect.top < b->rect.top; });
    // Gray only when every piece is: a first pass over the headers.
    bool gray = true;
    for (const ManifestCheck::Piece* p : pieces) {
        QImageReader reader(p->path);
        // Gives the format without decoding the pixels. Where Qt cannot tell, the format is
        // invalid, which counts as colour here.
        const QImage::Format f = reader.imageFormat();
        if (f != QImage::Format_Grayscale8 && f != QImage::Format_Mono && f != QImage::Format_Grayscale16) {
            gray = false;
            break;
        }
    }
    AtomicFile file(out);
    if (!file.Open()) {
        *error = QCoreApplication::translate("Rejoin", "无法写入 %1：%2").arg(out, file.Reason());
        return false;
    }
    auto encoder = format.MakeEncoder(nullptr);
    if (auto* png = dynamic_cast<PngEncoder*>(encoder.get()))
        png->SetFast(true);
    if (!encoder->Begin(&file, source.width, source.height, gray)) {
        *error = encoder->LastError();
        return false;
    }
    constexpr int kBand = 64;
    const QImage::Format bandFormat = gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    QImage band(source.width, kBand, bandFormat);
    if (band.isNull()) {
        *error = QCoreApplication::translate("Rejoin", "内存不足");
        return false;
    }
    std::map<const ManifestCheck::Piece*, QImage> open;
    size_t next = 0;
    for (int y = 0; y < source.height; y += kBand) {
        if (cancelled(cancel, error))
            return false;
        const int rows = std::min(kBand, source.height - y);
        // A piece may begin inside a band, so the test is against the band's end, not its start as
        // in joinBlocks.
        while (next < pieces.size() && pieces[next]->rect.top < y + rows) {
            QImage image;
            if (!loadPixels(*pieces[next], &image, error))
                return false;
            // Converted once on loading, so that rows can be copied as plain bytes whatever the
            // file held.
            open.emplace(pieces[next], image.convertToFormat(bandFormat));
            ++next;
        }
        for (auto it = open.begin(); it != open.end();) {
            const Rect& r = it->first->rect;
            if (r.bottom <= y) {
                it = open.erase(it);
                continue;
            }
            const int from = std::max(y, r.top), to = std::min(y + rows, r.bottom);
            const int bytes = r.Width() * (gray ? 1 : 4);
            for (int yy = from; yy < to; ++yy)
                std::memcpy(band.scanLine(yy - y) + r.left * (gray ? 1 : 4), it->second.constScanLine(yy - r.top), size_t(bytes));
            ++it;
        }
        if (!encoder->WriteRows(band.constBits(), band.bytesPerLine(), rows)) {
            *error = encoder->LastError();
            return false;
        }
    }
    if (!encoder->Finish()) {
        *error = encoder->LastError();
        return false;
    }
    return commit(file, replace, out, error);
}

} // namespace

// The checks here come before either path opens the output. The first problem found ends the run
// with false and a message in error.
bool Rejoin::Run(const ManifestCheck::Source& source, const QString& out, bool replace, QString* error,
    const std::atomic<bool>* cancel)
{
    if (source.pieces.empty()) {
        *error = QCoreApplication::translate("Rejoin", "清单中没有 %1 的文件").arg(source.name);
        return false;
    }
    for (const ManifestCheck::Piece& p : source.pieces) {
        // Blocks and pixels are copied one to one, so a piece whose size differs from its
        // rectangle has no place to go.
        if (p.adjusted || p.size != QSize(p.rect.Width(), p.rect.Height())) {
            *error = QCoreApplication::translate("Rejoin", "%1 经过调整或转动，不是原图的一部分，无法拼回").arg(p.name);
            return false;
        }
    }
    // Blank tiles skipped and edges trimmed off are not in any file: the
    // picture cannot be rebuilt whole from what was written.
    const bool partial = !source.leftOut.empty()
        || std::any_of(source.pieces.begin(), source.pieces.end(),
            [](const ManifestCheck::Piece& p) { return !p.covers.IsRectEmpty() && p.covers != p.rect; });
    // An empty covers counts as untrimmed; only one that is set and differs from rect marks a
    // piece as trimmed.
    if (partial) {
        *error = QCoreApplication::translate("Rejoin", "%1 的部分像素被有意略去（空白图块或裁掉的边），无法拼回完整的原图").arg(source.name);
        return false;
    }
    // Both paths rely on this for cover without gaps; only the first fault is reported.
    const std::vector<ManifestCheck::Fault> faults = ManifestCheck::CheckTiling(source);
    if (!faults.empty()) {
        *error = QCoreApplication::translate("Rejoin", "%1：%2").arg(faults.front().file, faults.front().text);
        return false;
    }
    // Pointers into source.pieces; each path gets its own copy of the list and sorts that.
    std::vector<const ManifestCheck::Piece*> pieces;
    for (const ManifestCheck::Piece& p : source.pieces)
        pieces.push_back(&p);

    const QString suffix = QFileInfo(out).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        for (const ManifestCheck::Piece* p : pieces) {
            if (PictureFormat::OfFile(p->path) != PictureFormat::Jpeg) {
                *error = QCoreApplication::translate("Rejoin", "%1 不是 JPEG，无法无损拼成 JPEG；请拼成 PNG").arg(p->name);
                return false;
            }
        }
        return joinBlocks(source, pieces, out, replace, error, cancel);
    }
    PieceFormat format;
    if (suffix == QLatin1String("png")) {
        format.kind = PieceFormat::Kind::Png;
    } else {
        *error = QCoreApplication::translate("Rejoin", "%1：拼回的图片应以 .png（像素不变）或 .jpg（JPEG 块不变）结尾").arg(out);
        return false;
    }
    return joinPixels(source, pieces, out, format, replace, error, cancel);
}
