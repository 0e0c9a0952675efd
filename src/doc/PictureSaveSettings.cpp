/*
 * Keeps one group of values per picture in QSettings, named by a hash of the picture's canonical
 * path, and reads it back with checks. Find, Store and Forget derive that name the same way and do
 * nothing when it comes out empty. Find accepts an entry as a whole or not at all. Store writes
 * the value names Find reads, so the two must change together. One flag outside these groups holds
 * how the remember option starts.
 */
#include "doc/PictureSaveSettings.h"

#include "doc/CDocManager.h"
#include "doc/CRecentFileList.h"
#include "pieces/LayerOutput.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSettings>

#include <algorithm>
#include <climits>

namespace {

// Both texts are keys in the user's settings: changing one leaves the values already stored under
// it unread.
const QString kSection = QStringLiteral("Picture Settings");
const QString kRemember = QStringLiteral("Remember Picture Settings");

// Each call opens a new object, so groups start at the root and pending writes go out when it is
// destroyed. QSettings cannot be copied, so the temporary has to be returned directly.
QSettings store()
{
    return QSettings(QString::fromUtf8(CRecentFileList::Organization()), QString::fromUtf8(CRecentFileList::Application()));
}

// A key the settings file takes whatever the path holds.
QString keyOf(const QString& picture)
{
    const QString canonical = CDocManager::CanonicalPath(picture);
    if (canonical.isEmpty())
        return {};
    // Forty hex digits hold no slash, which QSettings would take as a step into a subgroup.
    return QString::fromLatin1(QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

std::optional<PictureSaveSettings::Settings> PictureSaveSettings::Find(const QString& picture)
{
    const QString key = keyOf(picture);
    if (key.isEmpty())
        return std::nullopt;
    QSettings s = store();
    s.beginGroup(kSection);
    if (!s.childGroups().contains(key))
        return std::nullopt;
    s.beginGroup(key);
    // Another file's entry under the same key would be a hash collision.
    if (s.value(QStringLiteral("picture")).toString() != CDocManager::CanonicalPath(picture))
        return std::nullopt;
    Settings out;
    // Cleared by the first value that does not read; reading still runs to the end and the result
    // is dropped there.
    bool ok = true;
    // A missing value takes the fallback and passes. Text that is no number, or a number out of
    // range, fails the entry: digits stored as 4 is above 3, so Find returns nothing.
    const auto number = [&](const char* name, int low, int high, int fallback) {
        bool read = false;
        const int v = s.value(QLatin1String(name), fallback).toInt(&read);
        if (!read || v < low || v > high) {
            ok = false;
            return fallback;
        }
        return v;
    };
    out.folder = s.value(QStringLiteral("folder")).toString();
    out.name = s.value(QStringLiteral("name")).toString();
    out.start = number("start", INT_MIN, INT_MAX, 0);
    out.digits = number("digits", 0, 3, 0);
    const auto kind = LayerOutput::KindFromWord(s.value(QStringLiteral("format"), QStringLiteral("jpeg")).toString());
    if (kind)
        out.format.kind = *kind;
    else
        ok = false;
    out.format.quality = number("quality", 0, 100, PieceFormat::DefaultQuality);
    out.format.sourceQuality = s.value(QStringLiteral("sourceQuality"), false).toBool();
    // The range is checked before the cast, so no number outside 0..2 becomes a Lossless value.
    out.format.lossless = PieceFormat::Lossless(number("lossless", 0, 2, 0));
    out.format.webpLossless = s.value(QStringLiteral("webpLossless"), false).toBool();
    out.format.keepExif = s.value(QStringLiteral("keepExif"), false).toBool();
    bool colour = false;
    // Hex without a prefix, as Store writes it. ffffffff fits an unsigned int but not a signed
    // one, hence toUInt.
    out.format.background = s.value(QStringLiteral("background"), QStringLiteral("ffffffff")).toString().toUInt(&colour, 16);
    ok = ok && colour;
    out.trim = s.value(QStringLiteral("trim"), false).toBool();
    out.trimPad = number("trimPad", 0, 10000, 0);
    // The dialog takes scales or a largest size, not both.
    const QString factors = s.value(QStringLiteral("scales")).toString();
    const QString size = s.value(QStringLiteral("maxSize")).toString();
    // An empty text is no error and leaves the default scales; two filled texts fail the entry
    // before the factors are parsed.
    if (!factors.isEmpty())
        ok = ok && size.isEmpty() && PieceScales::ParseFactors(factors, &out.scales.factors);
    if (!size.isEmpty())
        ok = ok && PieceScales::ParseSize(size, &out.scales.maxSize);
    if (!ok)
        return std::nullopt;
    return out;
}

void PictureSaveSettings::Store(const QString& picture, const Settings& settings)
{
    const QString key = keyOf(picture);
    // This has to come before remove(): given an empty key, QSettings removes everything in the
    // current group, here the entries of all pictures.
    if (key.isEmpty())
        return;
    QSettings s = store();
    s.beginGroup(kSection);
    // Clears the old entry first, so no value that is no longer written survives in it.
    s.remove(key);
    s.beginGroup(key);
    s.setValue(QStringLiteral("picture"), CDocManager::CanonicalPath(picture));
    // Milliseconds since the epoch; the clean-up below orders the entries by it.
    s.setValue(QStringLiteral("used"), QDateTime::currentMSecsSinceEpoch());
    s.setValue(QStringLiteral("folder"), settings.folder);
    s.setValue(QStringLiteral("name"), settings.name);
    s.setValue(QStringLiteral("start"), settings.start);
    s.setValue(QStringLiteral("digits"), settings.digits);
    s.setValue(QStringLiteral("format"), LayerOutput::KindWord(settings.format.kind));
    s.setValue(QStringLiteral("quality"), settings.format.quality);
    s.setValue(QStringLiteral("sourceQuality"), settings.format.sourceQuality);
    s.setValue(QStringLiteral("lossless"), int(settings.format.lossless));
    s.setValue(QStringLiteral("webpLossless"), settings.format.webpLossless);
    s.setValue(QStringLiteral("keepExif"), settings.format.keepExif);
    s.setValue(QStringLiteral("background"), QString::number(settings.format.background, 16));
    s.setValue(QStringLiteral("trim"), settings.trim);
    s.setValue(QStringLiteral("trimPad"), settings.trimPad);
    s.setValue(QStringLiteral("scales"), settings.scales.FactorsText());
    s.setValue(QStringLiteral("maxSize"), settings.scales.MaxSizeText());
    // Back to the section, so that childGroups lists the pictures and not what is inside this one.
    s.endGroup();
    // The oldest go once there are too many.
    QStringList keys = s.childGroups();
    if (keys.size() <= kMaxPictures)
        return;
    std::vector<std::pair<qint64, QString>> byUse;
    // An entry without a time counts as 0 and is among the first to go.
    for (const QString& k : keys)
        byUse.emplace_back(s.value(k + QStringLiteral("/used")).toLongLong(), k);
    std::sort(byUse.begin(), byUse.end());
    // With 201 entries, i = 0 gives 200 < 201 and removes one; i = 1 gives 201 < 201 and stops.
    // Adding on the left avoids an unsigned subtraction.
    for (size_t i = 0; i + kMaxPictures < byUse.size(); ++i)
        s.remove(byUse[i].second);
}

void PictureSaveSettings::Forget(const QString& picture)
{
    const QString key = keyOf(picture);
    // As in Store, an empty key given to remove() would clear the whole section.
    if (key.isEmpty())
        return;
    QSettings s = store();
    s.beginGroup(kSection);
    s.remove(key);
}

bool PictureSaveSettings::RememberByDefault()
{
    return store().value(kRemember, false).toBool();
}

void PictureSaveSettings::SetRememberByDefault(bool remember)
{
    store().setValue(kRemember, remember);
}
