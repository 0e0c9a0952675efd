/*
 * Refuses a picture whose claimed raw size exceeds both a fixed allowance and what its file could
 * inflate to.
 */
#include "codec/RowSource.h"

#include <QCoreApplication>

QString RowSource::BombRefusal(qint64 rawBytes, qint64 fileBytes)
{
    if (rawBytes <= kInflationAllowance || rawBytes / kMaxInflation <= fileBytes)
        return {};
    return QCoreApplication::translate("RowSource", "文件只有 %1 字节，不可能装下它声称的 %2 MB 像素（文件被截断或是伪造的）")
        .arg(fileBytes)
        .arg(rawBytes >> 20);
}
