#include "base/UiLanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>

namespace {

// Beside the installed program first, then in the build tree, so a program
// run from either finds its own translations.
QStringList TranslationFolders()
{
    QStringList folders;
    const QString appDir = QCoreApplication::applicationDirPath();
    if (!appDir.isEmpty())
        folders << QDir::cleanPath(appDir + QLatin1Char('/') + QStringLiteral(KORVEL_INSTALLED_TRANSLATIONS));
    folders << QStringLiteral(KORVEL_BUILD_TRANSLATIONS);
    return folders;
}

} // namespace

UiLanguage::Language UiLanguage::Chosen()
{
    return Choose(qEnvironmentVariable("KORVEL_LANG"), QLocale::system());
}

UiLanguage::Language UiLanguage::Choose(const QString& setting, const QLocale& system)
{
    const QString value = setting.trimmed().toLower();
    if (value.startsWith(QLatin1String("zh")))
        return Chinese;
    if (value.startsWith(QLatin1String("en")))
        return English;
    return system.language() == QLocale::Chinese ? Chinese : English;
}

UiLanguage::UiLanguage(Language language)
    : m_language(language)
{
    if (language == Chinese) {
        // Our texts are Chinese already; Qt's own buttons and dialogs follow.
        auto qt = std::make_unique<QTranslator>();
        if (qt->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(qt.get());
            m_translators.push_back(std::move(qt));
        }
        return;
    }
    // Qt's own texts are English as they stand.
    for (const QString& folder : TranslationFolders()) {
        auto ours = std::make_unique<QTranslator>();
        if (ours->load(QStringLiteral("korvel_en"), folder)) {
            QCoreApplication::installTranslator(ours.get());
            m_translators.push_back(std::move(ours));
            m_folder = folder;
            return;
        }
    }
    std::fprintf(stderr, "korvel: the English translation (korvel_en.qm) is missing; the texts stay Chinese.\n");
}

UiLanguage::~UiLanguage() = default;
