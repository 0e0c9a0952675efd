/*
 * Checks the text rules of three ExportNaming functions against tables of expected strings.
 * FileName joins folder, name and a zero-padded number into a path, Example gives a sample of that
 * path, and ShownPart cuts a path down to its end. Qt Test pairs each test with the slot of the
 * same name plus _data and runs it once per row, so a row's values must follow the order and types
 * of its addColumn calls.
 */
#include "pieces/ExportNaming.h"

#include <QTest>

#include <climits>

class TestExportNaming : public QObject {
    Q_OBJECT
private slots:
    void fileName_data();
    void fileName();
    void example_data();
    void example();
    void shownPart_data();
    void shownPart();
};

void TestExportNaming::fileName_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("digits");
    // The column is qlonglong, so numbers are written with LL or cast; a plain int would not match
    // the column's type.
    QTest::addColumn<qlonglong>("number");
    QTest::addColumn<QString>("expected");

    // digits is an index that starts at 0, so the smallest width is digits + 1: with 7, digits 0
    // gives 7 and digits 2 gives 007.
    QTest::newRow("1 digit") << "/out"
                             << "pic" << 0 << 7LL << "/out/pic7.jpg";
    QTest::newRow("2 digits") << "/out"
                              << "pic" << 1 << 7LL << "/out/pic07.jpg";
    QTest::newRow("3 digits") << "/out"
                              << "pic" << 2 << 7LL << "/out/pic007.jpg";
    QTest::newRow("4 digits") << "/out"
                              << "pic" << 3 << 7LL << "/out/pic0007.jpg";
    QTest::newRow("zero, 1 digit") << "/out"
                                   << "pic" << 0 << 0LL << "/out/pic0.jpg";
    // The width is a minimum: 123 at width 2 keeps its three digits.
    QTest::newRow("wider than width") << "/out"
                                      << "pic" << 1 << 123LL << "/out/pic123.jpg";
    QTest::newRow("98..100: 100") << "/out"
                                  << "p" << 1 << 100LL << "/out/p100.jpg";
    QTest::newRow("exactly 4 digits") << "/out"
                                      << "p" << 3 << 9999LL << "/out/p9999.jpg";
    // The minus sign counts towards the width and the zeros go after it: -5 at width 3 is -05, and
    // -1 at width 2 is already full.
    QTest::newRow("negative inside width") << "/out"
                                           << "pic" << 2 << -5LL << "/out/pic-05.jpg";
    QTest::newRow("-1 with 2 digits") << "/out"
                                      << "pic" << 1 << -1LL << "/out/pic-1.jpg";
    QTest::newRow("-1 with 1 digit") << "/out"
                                     << "pic" << 0 << -1LL << "/out/pic-1.jpg";
    QTest::newRow("negative wider") << "/out"
                                    << "p" << 3 << -12345LL << "/out/p-12345.jpg";
    QTest::newRow("int max") << "/out"
                             << "p" << 3 << qlonglong(INT_MAX) << "/out/p2147483647.jpg";
    QTest::newRow("int min") << "/out"
                             << "p" << 1 << qlonglong(INT_MIN) << "/out/p-2147483648.jpg";
    QTest::newRow("past int range") << "/out"
                                    << "p" << 0 << 2147483648LL << "/out/p2147483648.jpg";
    // This value has no positive counterpart in 64 bits, so code that negated it before padding
    // would overflow.
    QTest::newRow("long long min") << "/o"
                                   << "" << 0 << LLONG_MIN << "/o/-9223372036854775808.jpg";
    QTest::newRow("empty name") << "/out"
                                << "" << 1 << 1LL << "/out/01.jpg";
    // The joining slash is added even after a folder that ends in one, hence the double slash.
    QTest::newRow("folder ends in slash") << "/"
                                          << "pic" << 0 << 7LL << "//pic7.jpg";
    QTest::newRow("relative folder") << "out"
                                     << "pic" << 0 << 7LL << "out/pic7.jpg";
    // The %d belongs to the name and must come through as it is, so the name can't serve as a
    // format string.
    QTest::newRow("name used as typed") << "/o"
                                        << "a b%d" << 0 << 1LL << "/o/a b%d1.jpg";
    QTest::newRow("chinese") << "/图片"
                             << "切割" << 1 << 3LL << "/图片/切割03.jpg";
}

void TestExportNaming::fileName()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(int, digits);
    QFETCH(qlonglong, number);
    QFETCH(QString, expected);
    QCOMPARE(ExportNaming::FileName(folder, name, digits, number), expected);
}

void TestExportNaming::example_data()
{
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("expected");
    // Only digits 0 shows the folder; wider numbers show the file name alone.
    QTest::newRow("1 digit: whole path") << 0 << "/out/a5.jpg";
    QTest::newRow("2 digits: file only") << 1 << "a05.jpg";
    QTest::newRow("3 digits: file only") << 2 << "a005.jpg";
    QTest::newRow("4 digits: file only") << 3 << "a0005.jpg";
}

void TestExportNaming::example()
{
    QFETCH(int, digits);
    QFETCH(QString, expected);
    QCOMPARE(ExportNaming::Example(QStringLiteral("/out"), QStringLiteral("a"), digits, 5), expected);
}

void TestExportNaming::shownPart_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("slash kept") << "/out/pic7.jpg"
                                << "/pic7.jpg";
    // The part starts at the last slash and includes it; a path with no slash comes back whole.
    QTest::newRow("double slash") << "//pic7.jpg"
                                  << "/pic7.jpg";
    QTest::newRow("slash in name") << "/out/sub/p1.jpg"
                                   << "/p1.jpg";
    QTest::newRow("no slash") << "p1.jpg"
                              << "p1.jpg";
}

void TestExportNaming::shownPart()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(ExportNaming::ShownPart(path), expected);
}

QTEST_GUILESS_MAIN(TestExportNaming)
#include "tst_exportnaming.moc"
