// 批量切割 against korvel-cut: 20 photo-like pictures of 24 MP, each cut
// into a 3 x 3 grid, through the window's batch run (scripted answers, the
// export's two encoding threads) and through the korvel-cut program on the
// same files with the same layout and names, measured in the same run,
// rounds alternating. Target: batch / korvel-cut <= 1.1 (best of the rounds).
//   bench_batch [rounds] [pictures]
#include "BenchCores.h"
#include "CpuClock.h"
#include "PhotoLikeJpeg.h"

#include "doc/BatchRun.h"
#include "doc/ExportUi.h"
#include "pieces/GridDivision.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Answers the export's questions from fixed values, so a batch run never waits for a person; what
// it would have shown is kept in messages, and the first one is printed when files are missing.
class ScriptedUi : public ExportUi {
public:
    QString folder;
    QStringList messages;
    bool AskSettings(SaveSettings& out) override
    {
        out.m_strPath = folder; // the name stays the offered "{stem}_"
        return true;
    }
    int AskReplace(const QString&) override { return SVTIP_ALL; }
    void ShowMessage(const QString& text) override { messages << text; }
};

// The first three fields of /proc/loadavg, the load over 1, 5 and 15 minutes; empty when the file
// cannot be opened.
QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

// A folder that does not exist counts as 0 files, so a run that wrote nothing shows up in the
// count check.
int filesIn(const QString& folder)
{
    return int(QDir(folder).entryList(QDir::Files).size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    printCores();
    // atoi gives 0 for text that is no number; the floor of 1 keeps at least one round, so the
    // best times are always real ones.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int count = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
    const int width = 6000, height = 4000;
    QTemporaryDir dir;
    QElapsedTimer t;
    t.start();
    QStringList pictures;
    QString error;
    const QString first = dir.filePath(QStringLiteral("pic00.jpg"));
    if (!writePhotoLikeJpeg(first, width, height, &error)) {
        std::fprintf(stderr, "cannot write the pictures: %s\n", qPrintable(error));
        return 1;
    }
    pictures << first;
    // The other pictures are byte copies of the first, so only one is encoded. Each needs its own
    // stem, since the piece names are built from it.
    for (int i = 1; i < count; ++i) {
        pictures << dir.filePath(QStringLiteral("pic%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        QFile::copy(first, pictures.back());
    }
    // One set of 9 rectangles serves the whole batch because all the pictures have the same size.
    std::vector<Rect> rects;
    for (const GridDivision::Cell& cell : GridDivision::Grid(3, 3).Cells(Rect(0, 0, width, height)))
        rects.push_back(cell.rect);
    std::printf("%d pictures of %d x %d (%.0f MP), 3 x 3 grid each, setup %.0f ms\n", count, width, height,
        width * double(height) / 1e6, double(t.elapsed()));

    const QString cut = QStringLiteral(KORVEL_CUT_EXE);
    double bestBatch = 1e18, bestCut = 1e18;
    for (int round = 0; round < rounds; ++round) {
        const QString batchDir = dir.filePath(QStringLiteral("batch%1").arg(round));
        const QString cutDir = dir.filePath(QStringLiteral("cut%1").arg(round));
        QDir().mkpath(batchDir);

        ScriptedUi ui;
        ui.folder = batchDir;
        // Building the BatchRun is inside the timed span; making the folder and the answers is
        // not.
        t.restart();
        double cpu0 = cpuMs();
        BatchRun run(pictures, rects, ui);
        run.Run();
        const double batchMs = double(t.nsecsElapsed()) / 1e6;
        const double batchCpu = cpuMs() - cpu0;

        QProcess process;
        QStringList args { QStringLiteral("--grid"), QStringLiteral("3x3"), QStringLiteral("-n"),
            QStringLiteral("{stem}_"), QStringLiteral("--digits"), QStringLiteral("1"), QStringLiteral("-q"),
            QStringLiteral("-o"), cutDir };
        args << pictures;
        // The time includes starting the process, not just its cutting.
        t.restart();
        process.start(cut, args);
        // -1 waits without limit; the default would give up after 30 seconds.
        process.waitForFinished(-1);
        const double cutMs = double(t.nsecsElapsed()) / 1e6;

        const int batchFiles = filesIn(batchDir), cutFiles = filesIn(cutDir);
        std::printf("round %d: batch %.0f ms (%d files, %.0f ms CPU), korvel-cut %.0f ms (%d files, exit %d), "
                    "ratio %.2f, load %s\n",
            round, batchMs, batchFiles, batchCpu, cutMs, cutFiles, process.exitCode(), batchMs / cutMs,
            qPrintable(loadAverage()));
        // Nine cells a picture: 20 pictures must give 180 files on each side.
        if (batchFiles != count * 9 || cutFiles != count * 9)
            std::printf("  files missing! batch said: %s\n", qPrintable(ui.messages.value(0).left(200)));
        // Each side keeps its own best, so the final ratio may pair times from different rounds.
        bestBatch = std::min(bestBatch, batchMs);
        bestCut = std::min(bestCut, cutMs);
        // Deleted after both clocks were read, so pieces do not pile up on the disk over the
        // rounds.
        QDir(batchDir).removeRecursively();
        QDir(cutDir).removeRecursively();
    }
    std::printf("best: batch %.0f ms, korvel-cut %.0f ms, ratio %.2f (target <= 1.1)\n", bestBatch, bestCut,
        bestBatch / bestCut);
    return 0;
}
