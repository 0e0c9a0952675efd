/*
 * Lays one layer's optional choices over the run's format, puts them into a short mark, and
 * translates between formats and their words; it also judges layer names. In Applied the format is
 * settled first, because the quality range and the meaning of lossless both depend on it.
 */
#include "pieces/LayerOutput.h"

#include <QCoreApplication>

#include <algorithm>

// Works on a copy, so the run's settings stay as they are for the next layer. scale isn't part of
// a PieceFormat and has to be taken from the layer separately.
PieceFormat LayerOutput::Applied(const PieceFormat& run) const
{
    PieceFormat f = run;
    if (kind)
        f.kind = *kind;
    if (quality) {
        f.quality = *quality;
        f.sourceQuality = false;
    }
    // A quality the run chose for another format may not fit this one.
    f.quality = std::clamp(f.quality, f.kind == PieceFormat::Kind::Webp ? 0 : 1, 100);
    // Goes by the kind after the layer's own choice; for PNG the wish changes nothing. A JPEG
    // layer asking for lossless keeps the run's mode if that is already on, and gets Auto only
    // where the run has Off.
    if (lossless) {
        if (f.kind == PieceFormat::Kind::Jpeg)
            f.lossless = *lossless ? (run.lossless == PieceFormat::Lossless::Off ? PieceFormat::Lossless::Auto : run.lossless)
                                   : PieceFormat::Lossless::Off;
        else if (f.kind == PieceFormat::Kind::Webp)
            f.webpLossless = *lossless;
    }
    return f;
}

QString LayerOutput::KindWord(PieceFormat::Kind kind)
{
    switch (kind) {
    case PieceFormat::Kind::Png:
        return QStringLiteral("png");
    case PieceFormat::Kind::Webp:
        return QStringLiteral("webp");
    case PieceFormat::Kind::Jpeg:
        break;
    }
    return QStringLiteral("jpeg");
}

// Case doesn't matter and "jpg" is taken too, though KindWord writes only "jpeg". An unknown word
// gives nullopt, so the caller decides what to do with it.
std::optional<PieceFormat::Kind> LayerOutput::KindFromWord(const QString& word)
{
    const QString w = word.toLower();
    if (w == QLatin1String("jpeg") || w == QLatin1String("jpg"))
        return PieceFormat::Kind::Jpeg;
    if (w == QLatin1String("png"))
        return PieceFormat::Kind::Png;
    if (w == QLatin1String("webp"))
        return PieceFormat::Kind::Webp;
    return std::nullopt;
}

QString LayerOutput::Badge() const
{
    if (IsEmpty())
        return {};
    QStringList parts;
    if (kind)
        parts << (*kind == PieceFormat::Kind::Png ? QStringLiteral("PNG")
                : *kind == PieceFormat::Kind::Webp ? QStringLiteral("WebP")
                                                   : QStringLiteral("JPEG"));
    if (quality)
        parts << QString::number(*quality);
    if (lossless)
        parts << (*lossless ? QCoreApplication::translate("LayerOutput", "无损") : QCoreApplication::translate("LayerOutput", "有损"));
    // At most four significant digits without trailing zeros: 0.5 shows as 50%, 0.33333 as 33.33%.
    if (scale)
        parts << QStringLiteral("%1%").arg(*scale * 100, 0, 'g', 4);
    return parts.join(QLatin1Char(' '));
}

// Two dots are refused anywhere, not just as a whole folder part, so "a..b" fails while "a.b"
// passes.
bool LayerName::IsPlain(const QString& text)
{
    return !text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('\\')) && !text.contains(QLatin1String(".."))
        && !text.contains(QChar(0));
}

// Gives the first reason found. The length counts UTF-16 units, so a character outside the basic
// plane takes two of the 120.
bool LayerName::Check(const QString& name, QString* why)
{
    QString reason;
    if (!IsPlain(name))
        reason = QCoreApplication::translate("LayerName", "图层名称不能含 /、\\ 或 ..");
    else if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        reason = QCoreApplication::translate("LayerName", "图层名称不能含控制字符");
    else if (name.size() > kMaxLength)
        reason = QCoreApplication::translate("LayerName", "图层名称最长 %1 个字符").arg(kMaxLength);
    // An empty reason means every test passed, as it does for an empty name.
    if (reason.isEmpty())
        return true;
    if (why)
        *why = reason;
    return false;
}
