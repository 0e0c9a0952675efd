#pragma once

#include "base/JobProgress.h"
#include "image/Picture.h"
#include "image/PictureStrip.h"
#include "base/WorkerThread.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class RowSource;
struct PictureMetadata;

// Opens a picture file on worker threads, so the window that asked stays
// responsive, and offers a first look at it long before it is decoded.
//
// For a JPEG file the loader reads the file into memory once, reads its
// header, takes the memory for the whole picture and looks over the
// file's markers (JpegStructure). If they end well, opened() comes at
// once: the picture's size is known from then on (Target()), while its
// pixels are still being written, and a first look decoded at an eighth
// of the size (libjpeg's DCT scaling) grows row by row beside the full
// decode (FirstLook(), firstLookGrown()). A file whose markers do not end
// well is decoded whole before opened(), so a file cut short never gets
// as far as opened(). PNG, TIFF and WebP files are read in rows straight
// into place: opened() comes once the header is read, the first look
// (every eighth row and column) grows with the rows, and the progress
// counts them; 16-bit ones are rounded to 8 bits on the way, the window
// working on 8 (korvel-cut and the batch cut them from the file at full
// depth, and the window's export reads its layers from it again). BMP files, and TIFFs whose orientation turns them, are read
// whole with Picture::Load before opened().
//
// finished(true) follows when every pixel is in; finished(false) with
// Error() when the file turns out to be damaged, memory runs short, or
// (Error() empty) the job was cancelled. The signals come from the worker
// threads; connected to an object of the GUI thread they arrive queued.
// Progress() counts picture rows and carries the cancel request.
class PictureLoader : public QObject {
    Q_OBJECT
public:
    // The first look holds every (1 << kFirstLookShift)-th row and column.
    static constexpr int kFirstLookShift = 3;

    explicit PictureLoader(QObject* parent = nullptr);
    ~PictureLoader() override;

    // False (no thread to be had) with Error() set.
    bool Start(const QString& path);
    // Several pictures joined into one (PictureStrip): only their headers
    // are read, and the target is a picture whose pixels stay in their
    // files (StripPixels), decoded as they are drawn or cut; opened() and
    // finished(true) come as soon as the headers are read. There is no
    // first look: the reduced copies are made afterwards (StripPixels).
    bool StartStrip(const QStringList& pages, const PictureStrip::Settings& settings);
    void Cancel() { m_progress.Cancel(); }
    JobProgress& Progress() { return m_progress; }

    // From opened() on: the picture, its pixels complete after finished(true).
    const Picture& Target() const { return m_target; }
    // From opened() on: the first look and how many of its rows are ready.
    const QImage& FirstLook() const { return m_firstLook; }
    int FirstLookRows() const { return m_firstLookRows.load(std::memory_order_acquire); }
    // After finished(false): why; empty when cancelled.
    const QString& Error() const { return m_error; }
    // From opened() on: what the user should know about what was opened
    // (the first frame of an animation, one page of several), or empty.
    const QString& Note() const { return m_note; }

signals:
    void opened();
    void firstLookGrown();
    void finished(bool ok);

private:
    void Run(const QString& path, const std::atomic<bool>& stop);
    bool LoadJpeg(const std::atomic<bool>& stop);
    // A PNG, TIFF or WebP file that needs no turning, opened to be read in
    // rows; null for anything else.
    static std::unique_ptr<RowSource> OpenRows(const QString& path);
    // Where the pixels come from, into metadata, so the export can tell
    // the file is still the one opened (and read a 16-bit one again at
    // its own depth).
    static void Known(const QString& path, PictureMetadata* metadata);
    // The rows of source (upright, nothing read yet) into the picture at 8
    // bits, the first look growing beside; the picture carries metadata
    // as loaded from a file, or nothing (a strip).
    bool LoadRows(RowSource& source, const PictureMetadata* metadata, const std::atomic<bool>& stop);
    bool LoadStrip(const QStringList& pages, const PictureStrip::Settings& settings, const std::atomic<bool>& stop);
    void LookFirst(const std::atomic<bool>& stop, uchar* lookBits);
    bool Stopped(const std::atomic<bool>& stop) const;

    JobProgress m_progress;
    WorkerThread m_full;
    WorkerThread m_first;
    QByteArray m_bytes;
    // The file as it was when its bytes were read.
    struct Source {
        QString path;
        qint64 size = -1;
        QDateTime modified;
    } m_source;
    Picture m_target;
    QImage m_firstLook;
    std::atomic<int> m_firstLookRows { 0 };
    QString m_error;
    QString m_note;
};
