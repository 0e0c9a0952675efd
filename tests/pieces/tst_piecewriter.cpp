/*
 * Drives PieceWriter through the life of a piece and then compares its results with what is really
 * in a temporary folder. A piece is added, gets steps that write its bytes, and is closed with a
 * publish mode or dropped; Drain waits for the work to end before results are read. Outside pieces
 * are instead opened, written and finished by a thread of the test. All tests but the last run
 * with no, one and three writer threads, because the outcome may not depend on who runs the steps.
 */
#include "pieces/PieceWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>

namespace {

// A file that cannot be opened reads as empty, so a missing file fails the comparisons here, which
// all expect some bytes.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden and system entries count too, so an unfinished file left under a hidden name is noticed.
// Sorting by name lets the tests compare with a fixed list.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Holds its own copy of the bytes, as the step may run later and on another thread. A short write
// makes the step fail.
PieceWriter::Step writes(const QByteArray& bytes)
{
    return [bytes](QIODevice& file, QString*) { return file.write(bytes) == bytes.size(); };
}

using Publish = PieceWriter::Publish;

// Pieces written, in the order they went in place.
void recordWritten(PieceWriter& writer, std::vector<int>* published)
{
    // The callback keeps the bare pointer, so the tests declare the vector before the writer,
    // which makes it outlive the writer, and read it after Drain.
    writer.SetFinished([published](int piece, const PieceWriter::Outcome& o) {
        if (o.IsWritten())
            published->push_back(piece);
    });
}

} // namespace

class TestPieceWriter : public QObject {
    Q_OBJECT
private slots:
    void threads_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("calling thread only") << 0;
        QTest::newRow("1 thread") << 1;
        QTest::newRow("3 threads") << 3;
    }

    // Every piece gets its steps in order and is put in place in the order
    // it was closed, whatever the threads do.
    void stepsInOrderPiecesInClosingOrder_data() { threads_data(); }
    void stepsInOrderPiecesInClosingOrder()
    {
        QFETCH(int, threads);
        QTemporaryDir dir;
        const int count = 30;
        std::vector<int> published;
        PieceWriter writer(threads);
        writer.SetFinished([&](int piece, const PieceWriter::Outcome& o) {
            if (o.IsWritten())
                published.push_back(piece);
        });
        // Pieces are numbered from 0 in the order they are added; later tests rely on this when
        // they ask for Result(0) and Result(1).
        for (int i = 0; i < count; ++i)
            QCOMPARE(writer.Add(dir.filePath(QString::number(i))), i);
        // Goes round all pieces once per part, so every piece is still unfinished when the others
        // get their steps, and bytes sent to the wrong file would show.
        for (int part = 0; part < 3; ++part)
            for (int i = 0; i < count; ++i)
                writer.Post(i, writes(QByteArray::number(i) + ':' + QByteArray::number(part) + ';'));
        std::vector<int> closing;
        // 7 and 30 have no common factor, so this visits each piece once in a mixed order: 0, 7,
        // 14, 21, 28, 5 and so on. Placing pieces by number instead of by closing would fail.
        for (int k = 0; k < count; ++k)
            closing.push_back(k * 7 % count);
        for (int i : closing)
            writer.Close(i, Publish::NoReplace);
        writer.Drain();
        QCOMPARE(writer.Pending(), 0);
        QCOMPARE(published, closing);
        for (int i = 0; i < count; ++i) {
            QVERIFY(writer.Result(i).IsWritten());
            const QByteArray n = QByteArray::number(i);
            QCOMPARE(readAll(dir.filePath(QString::number(i))), n + ":0;" + n + ":1;" + n + ":2;");
        }
        // Exactly one entry per piece, so no working file stays behind.
        QCOMPARE(entries(dir.path()).size(), count);
    }

    // Failures end their own piece only, say why, and leave no file.
    void failuresStayWithTheirPiece_data() { threads_data(); }
    void failuresStayWithTheirPiece()
    {
        QFETCH(int, threads);
        QTemporaryDir dir;
        PieceWriter writer(threads);
        const int refused = writer.Add(dir.filePath("refused"));
        writer.Post(refused, writes("a"));
        // The text stored through reason must come back unchanged as the error of the piece. The
        // step posted after this one must not run.
        writer.Post(refused, [](QIODevice&, QString* reason) {
            *reason = QStringLiteral("编码失败");
            return false;
        });
        writer.Post(refused, writes("never"));
        const int noMemory = writer.Add(dir.filePath("nomemory"));
        // An exception that left a thread's function would end the whole program, so it has to be
        // caught and turned into the error of this one piece.
        writer.Post(noMemory, [](QIODevice&, QString*) -> bool { throw std::bad_alloc(); });
        const int dropped = writer.Add(dir.filePath("dropped"));
        writer.Post(dropped, writes("b"));
        const int good = writer.Add(dir.filePath("good"));
        writer.Post(good, writes("c"));
        // The folder "missing" does not exist. Add still gives a number, and the failure is
        // reported in the result, with a message that names the folder.
        const int nowhere = writer.Add(dir.filePath("missing/x"));
        writer.Post(nowhere, writes("d"));
        for (int piece : { refused, noMemory, good, nowhere })
            writer.Close(piece, Publish::Replace);
        writer.Drop(dropped);
        writer.Drain();

        QCOMPARE(writer.Result(refused).error, QStringLiteral("编码失败"));
        QCOMPARE(writer.Result(noMemory).error, QStringLiteral("内存不足"));
        QVERIFY(!writer.Result(dropped).IsWritten());
        QVERIFY(writer.Result(good).IsWritten());
        QVERIFY2(writer.Result(nowhere).error.contains("文件夹"), qPrintable(writer.Result(nowhere).error));
        QCOMPARE(entries(dir.path()), QStringList { "good" });
        QCOMPARE(readAll(dir.filePath("good")), QByteArray("c"));
    }

    // A piece closed without replacing keeps a file that appeared while it
    // was written; one closed with Replace takes the name.
    void fileAppearingMeanwhile_data() { threads_data(); }
    void fileAppearingMeanwhile()
    {
        QFETCH(int, threads);
        QTemporaryDir dir;
        PieceWriter writer(threads);
        for (const char* name : { "kept", "replaced" }) {
            const QString path = dir.filePath(name);
            const int piece = writer.Add(path);
            // The step itself creates a file under the final name, so it appears after Add and
            // before the piece is put in place, whatever the timing. Its QFile closes on return,
            // so "theirs" is on disk by then.
            writer.Post(piece, [path](QIODevice& file, QString*) {
                QFile other(path);
                return other.open(QIODevice::WriteOnly) && other.write("theirs") == 6 && file.write("mine") == 4;
            });
            writer.Close(piece, QByteArray(name) == "kept" ? Publish::NoReplace : Publish::Replace);
        }
        writer.Drain();
        QVERIFY(!writer.Result(0).IsWritten());
        QVERIFY2(writer.Result(0).error.contains("已存在"), qPrintable(writer.Result(0).error));
        QCOMPARE(readAll(dir.filePath("kept")), QByteArray("theirs"));
        QVERIFY(writer.Result(1).IsWritten());
        QCOMPARE(readAll(dir.filePath("replaced")), QByteArray("mine"));
        QCOMPARE(entries(dir.path()).size(), 2);
    }

    // Steps that never run are let go all the same, so what they hold (a
    // band of a picture) is freed; and waiting never hangs.
    void skippedStepsLetGo_data() { threads_data(); }
    void skippedStepsLetGo()
    {
        QFETCH(int, threads);
        QTemporaryDir dir;
        // Each step holds a copy of this pointer, so the use count shows how many steps are still
        // alive; 1 means just this variable.
        auto held = std::make_shared<int>(0);
        {
            PieceWriter writer(threads);
            const int failing = writer.Add(dir.filePath("missing/x"));
            const int dropped = writer.Add(dir.filePath("y"));
            for (int i = 0; i < 5; ++i) {
                writer.Post(failing, [held](QIODevice&, QString*) { return true; });
                writer.Post(dropped, [held](QIODevice&, QString*) { return true; });
            }
            // Some of these steps may have run already when there are threads. The test holds
            // either way, since a dropped piece leaves no file and lets go of its steps.
            writer.Drop(dropped);
            writer.Close(failing, Publish::NoReplace);
            writer.Drain();
            // Checked while the writer still exists: the steps must be let go by the end of Drain,
            // not only when the writer is destroyed.
            QCOMPARE(held.use_count(), 1L);
            // Nothing left that could make this true: it returns.
            writer.HelpUntil([] { return false; });
        }
        QVERIFY(entries(dir.path()).isEmpty());
    }

    // Pieces written on other threads (a block copy's) take their turn with
    // the writer's own: a piece closed early waits, unnamed, until its bytes
    // are whole, and nothing closed after it goes in place before it; one
    // whose bytes failed leaves no file.
    void outsidePiecesTakeTheirTurn_data() { threads_data(); }
    void outsidePiecesTakeTheirTurn()
    {
        QFETCH(int, threads);
        QTemporaryDir dir;
        std::vector<int> published;
        PieceWriter writer(threads);
        recordWritten(writer, &published);
        const int early = writer.AddOutside(dir.filePath("early"));
        const int own = writer.Add(dir.filePath("own"));
        writer.Post(own, writes("own"));
        const int failing = writer.AddOutside(dir.filePath("failing"));
        // Closed before the other thread has written a byte. "own" has all it needs but was closed
        // second, so it must wait for "early".
        writer.Close(early, Publish::NoReplace);
        writer.Close(own, Publish::NoReplace);
        // The thread notes problems here because a failed QVERIFY inside the lambda would return
        // from the lambda alone and let the test go on. It is read after the join.
        QStringList seen;
        std::thread outside([&] {
            QString reason;
            QIODevice* file = writer.OpenOutside(early, &reason);
            if (!file || file->write("early") != 5)
                seen << QStringLiteral("no file: ") + reason;
            // Gives the writer time to put "own" in place too soon; without the pause such a
            // mistake could slip past the check of the folder.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!entries(dir.path()).isEmpty())
                seen << entries(dir.path()).join(' ');
            // Says the bytes are whole but gives no publish mode; that came from the earlier
            // Close. "failing" below takes the other order, finished first and closed later.
            writer.FinishOutside(early, PieceResult::Done());
            if (QIODevice* other = writer.OpenOutside(failing, &reason))
                other->write("half");
            writer.FinishOutside(failing, PieceResult::Failure(QStringLiteral("块数据有误")));
        });
        outside.join();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(", ")));
        writer.Close(failing, Publish::NoReplace);
        writer.Drain();
        QCOMPARE(writer.Pending(), 0);
        QCOMPARE(published, (std::vector<int> { early, own }));
        QCOMPARE(readAll(dir.filePath("early")), QByteArray("early"));
        QCOMPARE(readAll(dir.filePath("own")), QByteArray("own"));
        QCOMPARE(writer.Result(failing).error, QStringLiteral("块数据有误"));
        QCOMPARE(entries(dir.path()), (QStringList { "early", "own" }));
    }

    // Outside pieces finished with their mode go in place in the order they
    // finish, each before the thread that finished it goes on.
    void outsidePiecesInFinishingOrder_data() { threads_data(); }
    void outsidePiecesInFinishingOrder()
    {
        QFETCH(int, threads);
        QTemporaryDir dir;
        std::vector<int> published;
        PieceWriter writer(threads);
        recordWritten(writer, &published);
        const int first = writer.AddOutside(dir.filePath("a"));
        const int second = writer.AddOutside(dir.filePath("b"));
        QStringList missing;
        std::thread outside([&] {
            QString reason;
            // The reverse of the order in which they were added, so the result shows that
            // finishing decides.
            for (int piece : { second, first }) {
                if (QIODevice* file = writer.OpenOutside(piece, &reason))
                    file->write("x");
                // Passing the mode closes the piece as well, so there is no Close in this test.
                // The file must exist as soon as the call returns, which the next check looks at
                // from the same thread.
                writer.FinishOutside(piece, PieceResult::Done(), Publish::NoReplace);
                const QString name = piece == first ? "a" : "b";
                if (!QFile::exists(dir.filePath(name)))
                    missing << name;
            }
        });
        outside.join();
        writer.Drain();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(' ')));
        QCOMPARE(published, (std::vector<int> { second, first }));
        QCOMPARE(entries(dir.path()), (QStringList { "a", "b" }));
    }

    // An outside piece dropped while it is written is thrown away once its
    // writer is done with it, and the writer waits for that before it goes.
    void outsidePieceDroppedMeanwhile()
    {
        QTemporaryDir dir;
        std::atomic<bool> dropped { false };
        {
            PieceWriter writer(1);
            const int piece = writer.AddOutside(dir.filePath("late"));
            std::thread outside([&] {
                QString reason;
                QIODevice* file = writer.OpenOutside(piece, &reason);
                // Holds the write back until Drop has been called, so the piece is certain to be
                // dropped before its writer is done.
                while (!dropped)
                    std::this_thread::yield();
                // OpenOutside may come before or after the Drop, so having no file is accepted.
                // FinishOutside is called in both cases, as Drain waits for it.
                if (file)
                    file->write("late");
                writer.FinishOutside(piece, PieceResult::Done());
            });
            writer.Drop(piece);
            dropped = true;
            // Called before the join on purpose: the outside thread may still be writing, and
            // Drain has to wait for its FinishOutside. The join must still come before the end of
            // the block, since the thread uses the writer and a std::thread destroyed unjoined
            // ends the program.
            writer.Drain();
            outside.join();
            QVERIFY(writer.IsFinished(piece));
            QVERIFY(!writer.Result(piece).IsWritten());
        }
        QVERIFY(entries(dir.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPieceWriter)
#include "tst_piecewriter.moc"
