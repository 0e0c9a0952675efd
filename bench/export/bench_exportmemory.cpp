// Peak memory of the window's export of 100 layers tiling a 150-megapixel
// JPEG, every layer on the file's block grid: the lossless export (each
// layer a copy of the file's blocks) against the re-encoding export of the
// same layers, in the same run. Each export runs in a child process of its
// own, the document opened from the file as the window opens it; the
// child resets its peak (clear_refs) just before the export, so the figure
// is what the export adds on top of the open document, and also reports
// its whole peak. Best (lowest) of a few rounds each; the target is a
// lossless peak no higher than the re-encoding one.
//
//   bench_exportmemory [rounds]            the comparison
//   bench_exportmemory --child MODE JPEG OUT   one export (MODE: lossless
//                                          or encode), files left in OUT
#include "BenchCores.h"
#include "PhotoLikeJpeg.h"
#include "ResidentMemory.h"

#include "doc/CKorvelDoc.h"
#include "doc/ExportUi.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

constexpr int kWidth = 15000, kHeight = 10000, kCols = 10, kRows = 10;

class ScriptedUi : public ExportUi {
public:
    QString folder;
    bool lossless = false;
    QStringList messages;
    bool AskSettings(SaveSettings& out) override
    {
        out.m_strPath = folder;
        out.m_strName = QStringLiteral("b");
        out.m_nDigits = 2;
        out.m_nStart = 1;
        if (lossless)
            out.m_format.lossless = PieceFormat::Lossless::Auto; // the save dialog's 无损
        return true;
    }
    int AskReplace(const QString&) override { return SVTIP_ALL; }
    void ShowMessage(const QString& text) override { messages << text; }
};

// A field of /proc/self/status in kB ("VmHWM", "VmRSS").
long statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

// The peak so far becomes the present resident size.
bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// Left and top edges on the 16-pixel grid of the file's 4:2:0 MCUs.
int onGrid(int x) { return x / 16 * 16; }

int child(const QString& mode, const QString& jpeg, const QString& out)
{
    CKorvelDoc doc;
    QString reason;
    if (!doc.OnOpenDocument(jpeg, &reason)) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return 1;
    }
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
            doc.AddLayer(Rect(onGrid(c * kWidth / kCols), onGrid(r * kHeight / kRows),
                c + 1 == kCols ? kWidth : onGrid((c + 1) * kWidth / kCols),
                r + 1 == kRows ? kHeight : onGrid((r + 1) * kHeight / kRows)));
    const long openPeak = statusKb("VmHWM");
    const long before = statusKb("VmRSS");
    if (!resetPeak()) {
        std::fprintf(stderr, "cannot reset the peak (clear_refs)\n");
        return 1;
    }
    ScriptedUi ui;
    ui.folder = out;
    ui.lossless = mode == QLatin1String("lossless");
    QElapsedTimer t;
    t.start();
    doc.OnFileSave(ui);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const long peak = statusKb("VmHWM");
    const int files = int(QDir(out).entryList(QDir::Files).size());
    std::printf("%ld %ld %ld %.0f %d %s\n", before, peak, std::max(openPeak, peak), ms, files,
        qPrintable(ui.messages.value(0).section('\n', 0, 0)));
    return 0;
}

struct Figures {
    long before = 0, peak = 0, wholePeak = 0; // kB
    double ms = 0;
    int files = 0;
    QString message;
};

bool runChild(const QString& mode, const QString& jpeg, const QString& out, Figures* f)
{
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--child"), mode, jpeg, out });
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s child failed: %s\n", qPrintable(mode), p.readAllStandardError().constData());
        return false;
    }
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() < 5)
        return false;
    f->before = parts[0].toLong();
    f->peak = parts[1].toLong();
    f->wholePeak = parts[2].toLong();
    f->ms = parts[3].toDouble();
    f->files = parts[4].toInt();
    f->message = QString::fromUtf8(parts.mid(5).join(' '));
    QDir(out).removeRecursively();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--child"))
        return child(args[2], args[3], args[4]);
    printCores();
    const int rounds = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;

    QTemporaryDir dir;
    const QString jpeg = dir.filePath(QStringLiteral("big.jpg"));
    QString error;
    if (!writePhotoLikeJpeg(jpeg, kWidth, kHeight, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("picture %d x %d (%.0f MP), JPEG %.1f MB, %d layers on its block grid, %u hardware threads\n", kWidth,
        kHeight, kWidth * double(kHeight) / 1e6, QFileInfo(jpeg).size() / 1e6, kCols * kRows,
        std::thread::hardware_concurrency());

    Figures bestCopy, bestEncode;
    bestCopy.peak = bestEncode.peak = 1L << 60;
    for (int round = 0; round < rounds; ++round) {
        Figures copy, encode;
        if (!runChild(QStringLiteral("encode"), jpeg, dir.filePath(QStringLiteral("encode")), &encode)
            || !runChild(QStringLiteral("lossless"), jpeg, dir.filePath(QStringLiteral("lossless")), &copy))
            return 1;
        const auto added = [](const Figures& f) { return (f.peak - f.before) / 1024.0; };
        std::printf("round %d: re-encode %.0f ms, %d files, peak +%.0f MB over the open document (%.0f MB, whole "
                    "peak %.0f MB), \"%s\"; lossless %.0f ms, %d files, peak +%.0f MB (%.0f MB, whole peak %.0f MB), "
                    "\"%s\"\n",
            round, encode.ms, encode.files, added(encode), encode.before / 1024.0, encode.wholePeak / 1024.0,
            qPrintable(encode.message), copy.ms, copy.files, added(copy), copy.before / 1024.0,
            copy.wholePeak / 1024.0, qPrintable(copy.message));
        if (encode.peak - encode.before < bestEncode.peak - bestEncode.before)
            bestEncode = encode;
        if (copy.peak - copy.before < bestCopy.peak - bestCopy.before)
            bestCopy = copy;
    }
    const double copyMb = (bestCopy.peak - bestCopy.before) / 1024.0;
    const double encodeMb = (bestEncode.peak - bestEncode.before) / 1024.0;
    std::printf("best: re-encode adds %.0f MB at its peak, lossless %.0f MB: ratio %.3f (target <= 1.0); whole "
                "peaks %.0f MB and %.0f MB: ratio %.3f\n",
        encodeMb, copyMb, copyMb / encodeMb, bestEncode.wholePeak / 1024.0, bestCopy.wholePeak / 1024.0,
        double(bestCopy.wholePeak) / double(bestEncode.wholePeak));
    return 0;
}
