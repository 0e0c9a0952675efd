/*
 * Decides whether a piece can be written by copying its JPEG's blocks, and if not, gives the
 * reason in words. The public methods gather the facts from a loaded picture or from a file's
 * header, then pass them to one shared function, where an empty string means yes.
 */
#include "pieces/LosslessCheck.h"

#include <QCoreApplication>

#include "image/Picture.h"
#include "codec/PictureMetadata.h"
#include "codec/PieceFormat.h"

namespace {

// The rule itself, for a piece of rect cut from a file described by source
// (null: not from a file), adjusted since or not.
QString refusal(const PictureMetadata* source, bool asLoaded, const Rect& rect, const PieceFormat& format)
{
    if (!format.CopiesBlocks())
        return QCoreApplication::translate("LosslessCheck", "未选无损导出");
    // Must come before the grid is used: source may be null, and the last step asks its grid
    // whether rect fits the blocks.
    if (!source || !source->grid.IsValid())
        return QCoreApplication::translate("LosslessCheck", "原图不是 JPEG 图片");
    if (!asLoaded)
        return QCoreApplication::translate("LosslessCheck", "图层或图片调整过（亮度、对比度、翻转或旋转）");
    return source->grid.Refusal(rect);
}

PieceFormat jpegCopying()
{
    PieceFormat jpeg;
    jpeg.lossless = PieceFormat::Lossless::Auto;
    return jpeg;
}

} // namespace

QString LosslessCheck::Refusal(const Picture& piece, const PieceFormat& format)
{
    // Asked only when copying was chosen; otherwise the shared rule answers that lossless export
    // is off, even for a piece without an image.
    if (format.CopiesBlocks() && !piece.IsValid())
        return QCoreApplication::translate("LosslessCheck", "图层没有图像");
    const QPoint at = piece.Origin();
    return refusal(piece.Metadata().get(), piece.IsAsLoaded(),
        Rect(at.x(), at.y(), at.x() + piece.GetWidth(), at.y() + piece.GetHeight()), format);
}

QString LosslessCheck::CopyRefusal(const PictureMetadata& source, const Rect& rect, bool adjusted)
{
    // The shared rule asks whether the pixels are as loaded, the opposite of adjusted.
    return refusal(&source, !adjusted, rect, jpegCopying());
}

QString LosslessCheck::PieceRefusal(const PictureMetadata& source, const Rect& cut, float turn)
{
    if (turn != 0)
        return QCoreApplication::translate("LosslessCheck", "倾斜的照片要转正，只能重新编码");
    if (cut.IsRectEmpty())
        return QCoreApplication::translate("LosslessCheck", "完全在图片之外");
    return CopyRefusal(source, cut);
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
    return WouldCopy(piece, jpegCopying());
}
