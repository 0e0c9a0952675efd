/*
 * Decides whether a piece of a picture can be exported by copying the blocks of its JPEG file, and
 * says why not. Refusal asks about the format, the pixels, the metadata and changes to them, then
 * leaves the position to the grid in the metadata. CanCopy asks WouldCopy with the Auto setting.
 */
#include "image/LosslessCheck.h"

#include <QCoreApplication>

#include "image/Picture.h"
#include "image/PictureMetadata.h"
#include "image/PieceFormat.h"

QString LosslessCheck::Refusal(const Picture& piece, const PieceFormat& format)
{
    if (!format.CopiesBlocks())
        return QCoreApplication::translate("LosslessCheck", "未选无损导出");
    if (!piece.IsValid())
        return QCoreApplication::translate("LosslessCheck", "图层没有图像");
    const PictureMetadata* metadata = piece.Metadata().get();
    if (!metadata || !metadata->grid.IsValid())
        return QCoreApplication::translate("LosslessCheck", "原图不是 JPEG 图片");
    if (!piece.IsAsLoaded())
        return QCoreApplication::translate("LosslessCheck", "图层或图片调整过（亮度、对比度、翻转或旋转）");
    // Origin counts from the loaded picture, so a 300 x 200 piece cut at (16, 32) is tested as
    // (16, 32) to (316, 232).
    const QPoint at = piece.Origin();
    return metadata->grid.Refusal(Rect(at.x(), at.y(), at.x() + piece.GetWidth(), at.y() + piece.GetHeight()));
}

QSize LosslessCheck::BlockSize(const Picture& picture)
{
    const PictureMetadata* metadata = picture.Metadata().get();
    // Adjusted pixels (lighter, mirrored, turned) no longer lie on the file's blocks.
    if (!metadata || !metadata->grid.IsValid() || metadata->grid.Orientation() != 1 || !picture.IsAsLoaded())
        return {};
    return metadata->grid.BlockSize();
}

bool LosslessCheck::CanCopy(const Picture& piece)
{
    PieceFormat jpeg;
    jpeg.lossless = PieceFormat::Lossless::Auto;
    return WouldCopy(piece, jpeg);
}
