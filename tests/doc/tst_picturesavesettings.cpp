/*
 * Tests that save settings are kept per picture in QSettings and read back unchanged. The tests go
 * through Store, Find and Forget, and two of them also open the same settings storage directly, to
 * damage an entry or to count the entries. That storage is shared by the tests, so it is emptied
 * before and after each one.
 */
#include "doc/CRecentFileList.h"
#include "doc/PictureSaveSettings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

QSettings settingsFile()
{
    // QSettings can be neither copied nor moved, so the object has to be built in the return
    // statement itself; a named local would not compile.
    return QSettings(QString::fromUtf8(CRecentFileList::Organization()), QString::fromUtf8(CRecentFileList::Application()));
}

} // namespace

class TestPictureSaveSettings : public QObject {
    Q_OBJECT
private slots:
    void init() { settingsFile().clear(); }
    void cleanup() { settingsFile().clear(); }

    // Kept per picture, found again by the same file under another spelling
    // of its path, and by no other picture.
    void keptPerPicture()
    {
        QTemporaryDir dir;
        PictureSaveSettings::Settings s;
        s.folder = QStringLiteral("/out/图片");
        s.name = QStringLiteral("{stem}_{name}");
        s.start = -5;
        s.digits = 3;
        s.format.kind = PieceFormat::Kind::Webp;
        s.format.quality = 70;
        s.format.webpLossless = true;
        s.format.keepExif = true;
        s.format.background = qRgb(12, 200, 34);
        s.trim = true;
        s.trimPad = 7;
        // 1.0 / 3 has no finite decimal form, so the exact comparison below holds only if factors
        // are stored without losing precision.
        s.scales.factors = { 1, 0.5, 1.0 / 3 };
        PictureSaveSettings::Store(dir.filePath("a.jpg"), s);
        QCOMPARE(PictureSaveSettings::Find(dir.path() + "/./a.jpg"), std::optional(s));
        QVERIFY(!PictureSaveSettings::Find(dir.filePath("b.jpg")));
        // A largest size in place of scales.
        s.scales = PieceScales();
        s.scales.maxSize = QSize(1920, 1080);
        // Storing again for the same picture must replace the entry: Find has to give the size and
        // none of the earlier factors.
        PictureSaveSettings::Store(dir.filePath("a.jpg"), s);
        QCOMPARE(PictureSaveSettings::Find(dir.filePath("a.jpg")), std::optional(s));
        QVERIFY(!PictureSaveSettings::Find(QString()));
        PictureSaveSettings::Forget(dir.filePath("a.jpg"));
        QVERIFY(!PictureSaveSettings::Find(dir.filePath("a.jpg")));
    }

    // A damaged entry (edited by hand, or from another version) is as if
    // nothing were kept: the dialog opens with the defaults.
    void damagedEntryIsPassedOver_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("digits out of range") << "digits" << QVariant(7);
        QTest::newRow("start not a number") << "start" << QVariant("x");
        QTest::newRow("unknown format") << "format" << QVariant("gif");
        // The group stays the one written for a.jpg while the path inside it names another
        // picture, so Find must check that path too.
        QTest::newRow("another picture's entry") << "picture" << QVariant("/elsewhere.jpg");
        QTest::newRow("margin out of range") << "trimPad" << QVariant(20000);
        QTest::newRow("scales that are not scales") << "scales" << QVariant("1,2");
        QTest::newRow("largest size that is not a size") << "maxSize" << QVariant("wide");
        QTest::newRow("background not a colour") << "background" << QVariant("white-ish");
    }
    void damagedEntryIsPassedOver()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        PictureSaveSettings::Store(dir.filePath("a.jpg"), {});
        // Shows that the untouched entry is found, so the failure at the end can only come from
        // the one value changed in between.
        QVERIFY(PictureSaveSettings::Find(dir.filePath("a.jpg")));
        QSettings s = settingsFile();
        s.beginGroup(QStringLiteral("Picture Settings"));
        // Storage was emptied by init() and one picture stored since, so the first group is that
        // picture's entry.
        const QString group = s.childGroups().value(0);
        s.setValue(group + "/" + key, value);
        s.sync();
        QVERIFY(!PictureSaveSettings::Find(dir.filePath("a.jpg")));
    }

    // Only the most recently kept pictures stay.
    void oldestGo()
    {
        QTemporaryDir dir;
        // Stores three pictures more than the limit: with a limit of 200, i runs from 0 to 202, so
        // p0 must be gone and p202 is the newest.
        for (int i = 0; i <= PictureSaveSettings::kMaxPictures + 2; ++i) {
            PictureSaveSettings::Settings s;
            s.start = i;
            PictureSaveSettings::Store(dir.filePath(QString("p%1.jpg").arg(i)), s);
            QTest::qWait(1); // a later use is a later time
        }
        QSettings s = settingsFile();
        s.beginGroup(QStringLiteral("Picture Settings"));
        QCOMPARE(s.childGroups().size(), PictureSaveSettings::kMaxPictures);
        QVERIFY(!PictureSaveSettings::Find(dir.filePath("p0.jpg")));
        QCOMPARE(PictureSaveSettings::Find(dir.filePath("p202.jpg"))->start, 202);
    }
};

QTEST_GUILESS_MAIN(TestPictureSaveSettings)
#include "tst_picturesavesettings.moc"
