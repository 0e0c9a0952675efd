/*
 * Checks that a write either puts the complete new content at the path or leaves what was there
 * before, with no helper file staying in the folder. Each test has its own temporary folder and
 * looks at the target file as well as the folder's listing.
 */
#include "image/AtomicFile.h"
#include "image/Picture.h"

#include "FileSizeCap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>


namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList leftovers(const QString& dir)
{
    // Hidden files are listed too, so a temporary file with a leading dot would be noticed.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT
private slots:
    void writesWholeFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.bin");
        QString reason;
        QVERIFY(AtomicFile::Write(path, QByteArray(100000, 'x'), &reason));
        QCOMPARE(readAll(path).size(), 100000);
        QCOMPARE(leftovers(dir.path()), QStringList { "a.bin" });
    }

    void fullDiskKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("layer.jpg");
        QImage big(1500, 1000, QImage::Format_RGB32);
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < big.width(); ++x)
                big.setPixel(x, y, qRgb(x * 7 + y, y * 3, x ^ y));
        QVERIFY(AtomicFile::Write(path, "good old file", nullptr));
        QString error;
        bool saved = true;
        {
            // The old file is written before the cap applies. 4096 bytes is far too little for a
            // detailed 1500 x 1000 JPEG, so the save has to fail partway.
            FileSizeCap cap(4096);
            saved = Picture(big).Save(path, &error);
        }
        QVERIFY(!saved);
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(path), QByteArray("good old file"));
        QCOMPARE(leftovers(dir.path()), QStringList { "layer.jpg" });
    }

    void discardLeavesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("b.bin");
        {
            AtomicFile f(path);
            QVERIFY(f.Open());
            QCOMPARE(f.write("partial"), qint64(7));
        } // destroyed without Commit
        // Without a commit the bytes must not show up under the final name.
        QVERIFY(!QFile::exists(path));
        QVERIFY(leftovers(dir.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
