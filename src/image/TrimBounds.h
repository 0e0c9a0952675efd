#pragma once

#include "base/Rect.h"

#include <QImage>
#include <QRgb>
#include <QString>

#include <atomic>
#include <optional>
#include <vector>

class RowSource;

// What trimming takes off a piece's edges. On a picture with transparent
// pixels a piece loses the fully transparent rows and columns around its
// content; on one without any (an opaque picture, or one whose alpha
// channel is opaque all over) it loses the rows and columns whose every
// pixel lies within tolerance of the background colour, per channel.
// Which of the two is decided for all the rectangles looked at together
// (all pieces of a picture), so an opaque sprite filling its cell keeps its
// white edges.
struct TrimRule {
    QRgb background = 0xffffffff;
    int tolerance = 8; // 0..255
    // Decided by the caller (whether the picture has transparent pixels:
    // the window's layers are looked at one by one); unset, by the pixels
    // looked at.
    std::optional<bool> transparent {};
};

// The content's bounds of many rectangles of one picture, found from its
// rows as they come (top to bottom, a band at a time), so a picture of any
// size is looked at once without being held.
class TrimBounds {
public:
    // rects lie inside the picture; an empty one has no content.
    TrimBounds(std::vector<Rect> rects, const TrimRule& rule);

    // Rows top .. top + count - 1 of the picture, in one of RowSource's
    // layouts (Grayscale8/16, RGB32, ARGB32, RGBX64, RGBA64).
    void Feed(const uchar* rows, qsizetype stride, QImage::Format format, int top, int count);
    // No row below this one matters.
    int LastRow() const { return m_lastRow; }

    // The part of rect i that holds content; empty when it holds none.
    Rect Content(size_t i) const;
    size_t Count() const { return m_boxes.size(); }

    // The same for one rectangle of a picture in memory (any format).
    static Rect Of(const QImage& image, const Rect& rect, const TrimRule& rule);
    // Whether image holds a fully transparent pixel.
    static bool HasClear(const QImage& image);
    // Reads the picture at path once, upright (page: a TIFF's page), in
    // bands where its format gives rows, else whole; *content gets one
    // rectangle per rect. False with *error when it cannot be read to the
    // bottom of the lowest rect, or when cancel turns true.
    static bool FindInFile(const QString& path, int page, const std::vector<Rect>& rects, const TrimRule& rule,
        std::vector<Rect>* content, QString* error, const std::atomic<bool>* cancel = nullptr);
    // The same from a source of upright rows (opened, nothing read yet).
    static bool FindInRows(RowSource& source, const std::vector<Rect>& rects, const TrimRule& rule,
        std::vector<Rect>* content, QString* error, const std::atomic<bool>* cancel = nullptr);

    // What a trimmed piece shows: content grown by pad on every side, but
    // never past frame (the untrimmed piece); empty content stays empty.
    static Rect Padded(const Rect& content, int pad, const Rect& frame);

private:
    struct Box {
        int left = 0, top = 0, right = 0, bottom = 0; // right < left: nothing found yet
        void Add(int y, int first, int last);
        bool Found() const { return right > left; }
    };
    struct Piece {
        Rect rect;
        Box alpha; // bounds of pixels that are not fully transparent
        Box colour; // bounds of pixels off the background
    };
    template <typename Pixel, typename Test> void Scan(Piece& piece, Box& box, const uchar* row, int y, Test test);
    void FeedRow(Piece& piece, const uchar* row, QImage::Format format, int y);

    std::vector<Piece> m_boxes;
    std::vector<size_t> m_order; // by top
    size_t m_next = 0;
    std::vector<size_t> m_active;
    TrimRule m_rule;
    int m_lastRow = 0;
    bool m_clear = false; // a fully transparent pixel was seen in some rectangle
    bool m_alphaRows = false; // rows with alpha came
};
