#pragma once

#include "codec/RowSource.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The reader for a picture's rows, picked by the file's content; apart from
// RowSource so the interface does not depend on its readers.

// Opens a JPEG, PNG, TIFF or WebP file and reads its header; page picks the
// page of a TIFF with several (0 = the first). Null with *error set when it
// is none of them or cannot be read.
std::unique_ptr<RowSource> OpenRowSource(const QString& path, int page, QString* error);
// The same for PNG, TIFF or WebP bytes in memory, which must outlive the
// source.
std::unique_ptr<RowSource> OpenRowSourceInMemory(const QByteArray& data, int page, QString* error);
