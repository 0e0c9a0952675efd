#include "cut/PieceWriter.h"

#include <QFileInfo>
#include <QSaveFile>

PieceWriter::PieceWriter() = default;
PieceWriter::~PieceWriter()
{
    Abandon();
}

bool PieceWriter::Fail(const QString& reason)
{
    m_error = reason;
    Abandon();
    return false;
}

bool PieceWriter::Begin(const QString& path, int width, int height, bool gray)
{
    Abandon();
    m_error.clear();
    // The same rules as the window's export: a folder or a file marked
    // read-only at the target is left alone, even for a user (root) who
    // could override the mark.
    const QFileInfo info(path);
    if (info.isDir())
        return Fail(QStringLiteral("“%1”是一个文件夹").arg(path));
    constexpr QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (info.exists() && (!info.isWritable() || !(info.permissions() & anyWrite)))
        return Fail(QStringLiteral("文件“%1”是只读的，未被替换").arg(path));
    m_file = std::make_unique<QSaveFile>(path);
    // Never fall back to writing the target in place: a failure half-way
    // must leave the old file as it was.
    m_file->setDirectWriteFallback(false);
    if (!m_file->open(QIODevice::WriteOnly))
        return Fail(m_file->errorString());
    if (!m_encoder.Begin(m_file.get(), width, height, gray))
        return Fail(m_encoder.LastError());
    return true;
}

bool PieceWriter::WriteRows(const uchar* firstRow, qsizetype stride, int count)
{
    if (!m_file)
        return false;
    if (!m_encoder.WriteRows(firstRow, stride, count))
        return Fail(m_encoder.LastError());
    return true;
}

bool PieceWriter::EndStream()
{
    if (!m_file)
        return false;
    if (!m_encoder.Finish())
        return Fail(m_encoder.LastError());
    return true;
}

bool PieceWriter::Commit()
{
    if (!m_file)
        return false;
    if (!m_file->commit()) {
        const QString reason = m_file->errorString();
        m_file.reset();
        m_error = reason;
        return false;
    }
    m_file.reset();
    return true;
}

void PieceWriter::Abandon()
{
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();
    }
}
