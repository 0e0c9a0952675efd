#pragma once

#include <QLocale>
#include <QString>

#include <memory>
#include <vector>

class QTranslator;

// The language of the interface texts. They are written in Chinese; the
// English ones come from translations/korvel_en.ts. While an object lives,
// its translators are installed on the running application: ours for
// English, Qt's own (standard buttons and dialogs) for Chinese.
class UiLanguage {
public:
    enum Language { Chinese, English };

    // KORVEL_LANG=zh or en when set; otherwise Chinese on a Chinese system
    // and English on any other.
    static Language Chosen();
    // The same rule for a given KORVEL_LANG value and system locale; any
    // value other than zh… or en… is left to the system.
    static Language Choose(const QString& setting, const QLocale& system);

    explicit UiLanguage(Language language);
    ~UiLanguage();
    UiLanguage(const UiLanguage&) = delete;
    UiLanguage& operator=(const UiLanguage&) = delete;

    Language Current() const { return m_language; }
    // The folder korvel_en.qm was found in; empty when it was not needed or
    // not found (the texts then stay Chinese).
    QString TranslationsFolder() const { return m_folder; }

private:
    Language m_language;
    QString m_folder;
    std::vector<std::unique_ptr<QTranslator>> m_translators;
};
