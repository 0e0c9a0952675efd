/*
 * Loads and stores the user's choices through a QSettings opened afresh in each call, with the
 * recent file list's names and one group, so a key written by Store is the key Load looks up.
 */
#include "app/Preferences.h"

#include "doc/CRecentFileList.h"

#include <QSettings>

namespace {

const char* const kSection = "Preferences";
const char* const kStandardKeys = "StandardKeys";
const char* const kFitOnOpen = "FitOnOpen";

// Only a stored true turns a choice on; anything else a hand or a damaged
// file left there reads as off.
bool On(const QSettings& settings, const char* key)
{
    const QVariant value = settings.value(QLatin1String(key));
    // Comparing text accepts a real bool as well as a string, since QVariant turns true into
    // "true"; "TRUE" passes too, "1" does not.
    return value.isValid() && value.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

Preferences Preferences::Load()
{
    QSettings settings(QString::fromUtf8(CRecentFileList::Organization()), QString::fromUtf8(CRecentFileList::Application()));
    settings.beginGroup(QLatin1String(kSection));
    Preferences p;
    p.standardKeys = On(settings, kStandardKeys);
    p.fitOnOpen = On(settings, kFitOnOpen);
    return p;
}

void Preferences::Store() const
{
    QSettings settings(QString::fromUtf8(CRecentFileList::Organization()), QString::fromUtf8(CRecentFileList::Application()));
    settings.beginGroup(QLatin1String(kSection));
    settings.setValue(QLatin1String(kStandardKeys), standardKeys);
    settings.setValue(QLatin1String(kFitOnOpen), fitOnOpen);
}
