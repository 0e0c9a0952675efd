/*
 * Checks which language the interface takes from a setting and the system's locale, then whether
 * an English object swaps in the translated texts for as long as it lives. The first test is a
 * table of choices; the second looks one text up before, during and after.
 */
#include "base/UiLanguage.h"

#include <QCoreApplication>
#include <QTest>

class TestUiLanguage : public QObject {
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
    void installsAndRemovesTexts();
};

void TestUiLanguage::choice_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("system");
    QTest::addColumn<int>("expected");
    const int zh = UiLanguage::Chinese, en = UiLanguage::English;
    QTest::newRow("Chinese system") << "" << "zh_CN" << zh;
    QTest::newRow("Taiwan system") << "" << "zh_TW" << zh;
    QTest::newRow("English system") << "" << "en_US" << en;
    QTest::newRow("German system") << "" << "de_DE" << en;
    QTest::newRow("C locale") << "" << "C" << en;
    QTest::newRow("en on a Chinese system") << "en" << "zh_CN" << en;
    QTest::newRow("zh on an English system") << "zh" << "en_GB" << zh;
    // The space, the capitals and the codeset must not matter: the C system alone would give
    // English.
    QTest::newRow("zh_CN.UTF-8 in capitals") << " ZH_CN.UTF-8" << "C" << zh;
    QTest::newRow("en_US") << "en_US" << "zh_CN" << en;
    QTest::newRow("unknown value leaves it to the system") << "fr" << "zh_CN" << zh;
}

void TestUiLanguage::choice()
{
    QFETCH(QString, setting);
    QFETCH(QString, system);
    QFETCH(int, expected);
    QCOMPARE(int(UiLanguage::Choose(setting, QLocale(system))), expected);
}

// The English texts are found from the build tree, and go with the object.
void TestUiLanguage::installsAndRemovesTexts()
{
    const auto text = [] { return QCoreApplication::translate("CKorvelApp", "打开"); };
    // The source texts are Chinese, so with no translator the key itself comes back.
    QCOMPARE(text(), QStringLiteral("打开"));
    {
        // The inner scope ends this object's life before the next lookup.
        const UiLanguage english(UiLanguage::English);
        QVERIFY2(!english.TranslationsFolder().isEmpty(), "korvel_en.qm not found");
        QCOMPARE(text(), QStringLiteral("Open"));
    }
    QCOMPARE(text(), QStringLiteral("打开"));
    const UiLanguage chinese(UiLanguage::Chinese);
    QCOMPARE(text(), QStringLiteral("打开"));
}

QTEST_GUILESS_MAIN(TestUiLanguage)
#include "tst_uilanguage.moc"
