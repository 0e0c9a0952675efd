#pragma once

#include "image/AtomicFile.h"
#include "image/BandCutter.h"
#include "image/Rect.h"

#include <QString>

#include <atomic>
#include <vector>

// Cuts pieces out of one picture file, the same way for korvel-cut and the
// window's batch: a JPEG that needs no turning is streamed in bands, a BMP
// or an EXIF-turned JPEG is read whole; pieces with a turn (found tilted
// photos) are read at full resolution around them, turned and written
// after the others. Every piece goes through the core's PieceWriter, so it
// is whole at its name or not there.
class FileCutter {
public:
    struct Piece {
        Rect rect; // inside the picture, not empty
        float turn = 0; // degrees, clockwise positive; 0 for none
        QString path;
    };
    enum class Reading {
        Whole, // the picture was read to its end
        Unreadable, // it could not be opened: nothing was written
        Damaged, // it broke off part way: pieces finished before are written
    };

    // threads: all threads used, the calling one included (0: one per core).
    explicit FileCutter(int threads = 0);

    void SetPublish(AtomicFile::Publish mode) { m_publish = mode; }
    void SetCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    void SetProgress(BandCutter::Progress progress) { m_progress = std::move(progress); }

    // The size of the picture at path as it will be cut (upright, as the
    // window shows it), from its header alone. False with *error in words.
    static bool ReadSize(const QString& path, int* width, int* height, QString* error);

    // outcomes gets one entry per piece, in order.
    Reading Cut(const QString& path, const std::vector<Piece>& pieces, std::vector<PieceOutcome>* outcomes);
    // Why the picture could not be read, or broke off.
    const QString& PictureError() const { return m_pictureError; }

private:
    bool Cancelled() const { return m_cancel && m_cancel->load(); }

    int m_threads;
    AtomicFile::Publish m_publish = AtomicFile::Publish::NoReplace;
    const std::atomic<bool>* m_cancel = nullptr;
    BandCutter::Progress m_progress;
    QString m_pictureError;
};
