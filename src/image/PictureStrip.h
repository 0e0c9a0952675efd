#pragma once

#include "codec/RowSource.h"

#include <QImage>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Several pictures read as one long picture, one after another down the
// page (or across), never held whole: rows are read from each picture in
// turn, so memory is a picture's decoder (or, for a picture that must be
// turned or is not a JPEG, that one picture) whatever the strip's length.
// A picture narrower than the strip sits centred or at the start on the
// background colour.
//
// The rows come out as a RowSource's: QImage::Format_RGB32 (B, G, R, 0xFF),
// or Format_Grayscale8 when every picture is gray; a picture with
// transparency is laid on the background.
//
// Use:
//     PictureStrip strip;
//     if (!strip.Open(paths, settings, &error)) ...
//     strip.Start(); while (strip.NextRow() < strip.Height()) strip.ReadRows(...)
class PictureStrip : public RowSource {
public:
    enum class Direction { Down, Across };
    enum class Align { Centre, Start };
    struct Settings {
        Direction direction = Direction::Down;
        Align align = Align::Centre;
        QRgb background = qRgb(255, 255, 255);
        // Pictures of other widths (heights, across) are refused.
        bool sameWidth = false;
    };
    struct Page {
        QString path;
        QSize size; // upright
        int offset = 0; // where it starts along the strip
        int inset = 0; // where it starts across the strip
        bool gray = false;
    };

    // Names compared with their runs of digits as numbers: page2 before
    // page10, p007 beside p7.
    static bool NumberAwareLess(const QString& a, const QString& b);
    // The pictures to join as given: a folder stands for the pictures in it,
    // by name (NumberAwareLess); a .txt file for the file names it lists,
    // one a line, relative to its own folder. False with *error for an
    // empty folder or an unreadable list.
    static bool ExpandPages(QStringList* pictures, QString* error);

    PictureStrip();
    ~PictureStrip() override;
    PictureStrip(const PictureStrip&) = delete;
    PictureStrip& operator=(const PictureStrip&) = delete;

    // Reads every picture's header. False with *error naming the picture
    // that cannot be read or does not fit.
    bool Open(const QStringList& paths, const Settings& settings, QString* error);

    QSize Size() const { return m_size; }
    bool IsGray() const { return m_gray; }
    const std::vector<Page>& Pages() const { return m_pages; }
    const Settings& GetSettings() const { return m_settings; }

    // Reading from the first row again; any earlier reading is dropped.
    bool Start();
    // Up to count rows into dest, dest + stride, ...; returns the rows
    // written (0 at the end) or -1 with LastError() set.
    int ReadRows(uchar* dest, qsizetype stride, int count) override;
    // Passes over up to count rows; a picture passed over whole is never
    // opened. Returns the rows passed or -1.
    int SkipRows(int count);
    // One picture's place in the strip, read afresh (whatever the rows
    // read so far): Down, the strip's width by the picture's height;
    // Across, the picture's width by the strip's height; the picture's
    // pixels as ReadRows gives them, the background around. May be called
    // from several threads at once. False with *error.
    bool ReadPage(size_t page, QImage* out, QString* error) const;

private:
    struct Reader;
    bool MakeReader(size_t page, std::unique_ptr<Reader>* reader, QString* error) const;
    bool ReaderFor(size_t page, Reader** reader);
    // Writes the picture's row into target (its place across the strip).
    bool PageRow(Reader& reader, const Page& page, int row, uchar* target, QString* error) const;
    bool FillRow(int y, uchar* dest);

    Settings m_settings;
    std::vector<Page> m_pages;
    QSize m_size;
    bool m_gray = false;
    std::vector<std::unique_ptr<Reader>> m_readers; // per page, open while needed
};
