/*
 * Streams one JPEG through the encoder into an AtomicFile, in the order Begin(), WriteRows(),
 * EndStream(), Commit(). A non-null m_file marks a piece as open, so after a failure the later
 * calls simply return false.
 */
#include "cut/PieceWriter.h"

#include "image/AtomicFile.h"

PieceWriter::PieceWriter() = default;
PieceWriter::~PieceWriter()
{
    Abandon();
}

bool PieceWriter::Fail(const QString& reason)
{
    // Later calls on the closed piece leave this text alone, so LastError() keeps the first reason
    // until the next Begin().
    m_error = reason;
    Abandon();
    return false;
}

bool PieceWriter::Begin(const QString& path, int width, int height, bool gray)
{
    Abandon();
    m_error.clear();
    m_file = std::make_unique<AtomicFile>(path);
    if (!m_file->Open())
        return Fail(QStringLiteral("“%1”：%2").arg(path, m_file->Reason()));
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
    if (!m_file->Commit()) {
        // The reason comes from the file object, so it is copied before reset() destroys that
        // object.
        m_error = m_file->Reason();
        m_file.reset();
        return false;
    }
    m_file.reset();
    return true;
}

void PieceWriter::Abandon()
{
    m_file.reset(); // discards the temporary file
}
