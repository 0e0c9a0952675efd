// Peak memory of a joined chapter in the window: 100 JPEG pages of
// 800 x 2000 (a strip of 800 x 200,000, 640 MB decoded) opened as one
// document (文件 › 拼接打开...), scrolled from top to bottom a quarter of a
// 1600 x 1000 screen at a time at 100 %, then at 25 %, then shown whole
// once the reduced copies are in; then the chapter cut into layers of 1280
// rows (as 等分 would cut it), and those exported as lossless JPEG (pieces
// within a page copied from its blocks). The figure is the peak resident
// memory the document added, against the chapter's decoded size (what a
// document holding it whole needs at the least); the time per screen is
// given beside it.
//
//   bench_joinedmemory [pages] [page height]
#include "BenchCores.h"
#include "PhotoLike.h"
#include "ResidentMemory.h"

#include "doc/CKorvelDoc.h"
#include "doc/ExportUi.h"
#include "image/StripPixels.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

// The process's peak resident memory in kB since the last reset (Linux).
long peakKb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// Starts the peak over from what is resident now.
void resetPeak()
{
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    printCores();
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    const int pageHeight = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int width = 800;
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/joined-XXXXXX"));
    QStringList pages;
    {
        // One page's pixels, each page its own crop of them, so the pages
        // differ as a chapter's do without costing a chapter's memory here.
        const QImage source = makePhotoLike(width, pageHeight * 2);
        for (int i = 0; i < count; ++i) {
            pages << dir.filePath(QString("p%1.jpg").arg(i, 3, 10, QChar('0')));
            const Picture page(source.copy(0, (i * 37) % pageHeight, width, pageHeight));
            QString error;
            if (!page.Save(pages.last(), &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
        }
    }
    const double decodedMb = double(width) * pageHeight * count * 4 / 1048576.0;
    resetPeak();
    const long base = residentKb();

    QElapsedTimer clock;
    clock.start();
    CKorvelDoc doc;
    QString reason;
    bool ok = false;
    QEventLoop wait;
    QObject::connect(&doc, &CKorvelDoc::loadFinished, &wait, [&](bool done, const QString& why) {
        ok = done;
        reason = why;
        wait.quit();
    });
    if (!doc.BeginOpenJoined(pages, PictureStrip::Settings(), &reason)) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return 1;
    }
    wait.exec();
    if (!ok) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return 1;
    }
    const double openMs = clock.nsecsElapsed() / 1e6;
    const QSize size(doc.GetImage()->GetWidth(), doc.GetImage()->GetHeight());
    const StripPixels& strip = *StripPixels::Of(*doc.GetImage());
    std::printf("chapter: %d pages of %d x %d = %d x %d, %.0f MB decoded; opened in %.0f ms\n", count, width,
        pageHeight, size.width(), size.height(), decodedMb, openMs);
    const auto report = [&](const char* what) {
        const double peak = (peakKb() - base) / 1024.0;
        std::printf("%-44s peak +%5.0f MB = %.3f x decoded; cache %3.0f MB, copies %3.0f MB\n", what, peak,
            peak / decodedMb, strip.CachedBytes() / 1048576.0, strip.CopyBytes() / 1048576.0);
    };
    report("after opening:");

    QImage screen(1600, 1000, QImage::Format_RGB32);
    // Scrolls a quarter screen at a time; the time of one screen's paint.
    const auto scroll = [&](double zoom) {
        const QRect target(0, 0, int(size.width() * zoom), int(size.height() * zoom));
        int screens = 0;
        QElapsedTimer t;
        t.start();
        for (int top = 0; top + screen.height() <= target.height() || screens == 0; top += screen.height() / 4, ++screens) {
            QPainter painter(&screen);
            painter.translate(0, -top);
            doc.DrawPicture(painter, target);
            QCoreApplication::processEvents();
        }
        return t.nsecsElapsed() / 1e6 / screens;
    };
    const double at100 = scroll(1.0);
    std::printf("scrolled at 100 %%: %.2f ms a screen\n", at100);
    report("after scrolling at 100 %:");
    const double at25 = scroll(0.25);
    std::printf("scrolled at 25 %%: %.2f ms a screen\n", at25);
    report("after scrolling at 25 %:");
    QElapsedTimer waited;
    waited.start();
    while (!strip.CopiesDone() && waited.elapsed() < 300000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    std::printf("reduced copies in after %.0f ms\n", (clock.nsecsElapsed() / 1e6) - openMs);
    const double whole = scroll(double(screen.height()) / size.height());
    std::printf("whole chapter on one screen: %.2f ms\n", whole);
    report("after the whole chapter on screen:");
    std::vector<Rect> rects;
    for (int top = 0; top < size.height(); top += 1280)
        rects.push_back(Rect(0, top, width, std::min(top + 1280, size.height())));
    doc.AddLayers(rects);
    std::printf("%d layers of up to 1280 rows cover the chapter\n", doc.LayerCount());
    report("after the layers:");

    class Ui : public ExportUi {
    public:
        QString folder;
        bool AskSettings(SaveSettings& out) override
        {
            out.m_strPath = folder;
            out.m_strName = QStringLiteral("piece");
            out.m_format.lossless = PieceFormat::Lossless::Auto;
            return true;
        }
        int AskReplace(const QString&) override { return SVTIP_ALL; }
        void ShowMessage(const QString& text) override { said = text; }
        QString said;
    } ui;
    ui.folder = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(ui.folder);
    QElapsedTimer exporting;
    exporting.start();
    doc.OnFileSave(ui);
    std::printf("exported in %.0f ms: %s\n", exporting.nsecsElapsed() / 1e6, qPrintable(ui.said.section('\n', 0, 0)));
    report("after exporting them:");
    std::printf("pages decoded for the screens: %d\n", strip.DecodeCount());
    return 0;
}
