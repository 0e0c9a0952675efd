#pragma once

#include <QString>

#include <vector>

class CKorvelDoc;
class ExportUi;

// The batch export: asks for the settings, then writes every layer of the
// document, in list order, as its own numbered JPEG. Layer i gets number
// start + i whether it is written, skipped or fails. An existing target is
// replaced only after the replace question; "全部" stops further questions,
// "取消" ends the run with no closing message.
//
// The JPEG encodes run ahead on a few worker threads into memory (a bounded
// number of buffers in flight); the questions, the existence tests and the
// writes stay on the calling thread, in order, each when its layer's turn
// comes. Every file is written to a temporary file and renamed over the
// target when complete, so a failed write never costs an existing file. A
// file that could not be written is named in the closing message.
class ExportRun {
public:
    struct Failure {
        QString file; // the file name alone, "pic7.jpg"
        QString reason;
    };

    ExportRun(const CKorvelDoc& doc, ExportUi& ui);

    // Relative save folders are taken inside this folder (default: the start
    // folder, see SaveFolders.h).
    void SetBaseFolder(const QString& folder) { m_baseFolder = folder; }
    // Encoding threads (default 2).
    void SetWorkerCount(int count) { m_workers = count < 1 ? 1 : count; }

    void Run();

    // What the last Run did.
    int WrittenCount() const { return m_written; }
    const std::vector<Failure>& Failures() const { return m_failures; }
    bool Cancelled() const { return m_cancelled; }

    // True when path can be opened for reading as a file: a file the user may
    // not read counts as absent, as does a folder.
    static bool FileExists(const QString& path);
    // Writes data to path through a temporary file in the same folder. An
    // existing target that is not writable is left alone and the call fails.
    static bool WriteAtomically(const QString& path, const QByteArray& data, QString* reason);
    // "保存完毕", followed by how many and which files failed, if any.
    static QString ClosingMessage(const std::vector<Failure>& failures);
    // The list of failed files alone (for a run stopped with "取消").
    static QString FailureList(const std::vector<Failure>& failures);

private:
    QString Resolve(const QString& path) const;

    const CKorvelDoc& m_doc;
    ExportUi& m_ui;
    QString m_baseFolder;
    int m_workers = 2;

    int m_written = 0;
    std::vector<Failure> m_failures;
    bool m_cancelled = false;
};
