#pragma once

#include "doc/CKorvelDoc.h"

#include <QImage>
#include <QString>
#include <QTest>

#include <memory>

// A document opened on the given pixels, as File > Open leaves it: zoom
// 1.0, no layers. A null image gives a document without a picture, as
// File > New does.
inline std::shared_ptr<CKorvelDoc> MakeDocument(const QImage& pixels)
{
    auto doc = std::make_shared<CKorvelDoc>();
    if (!pixels.isNull())
        doc->OpenPicture(Picture(pixels));
    return doc;
}

// Readable rectangles in failure messages.
namespace QTest {
template <> inline char* toString(const Rect& r)
{
    return qstrdup(
        QString::asprintf("Rect(%d, %d, %d, %d)", r.left, r.top, r.right, r.bottom).toLatin1().constData());
}
} // namespace QTest
