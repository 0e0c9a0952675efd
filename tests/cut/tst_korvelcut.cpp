#include "pieces/BandCutter.h"
#include "cut/CutOptions.h"
#include "cut/CutRunner.h"
#include "doc/CKorvelDoc.h"
#include "pieces/ExportNaming.h"
#include "codec/ExifOrientation.h"
#include "codec/jpeg/JpegDecoder.h"
#include "image/Picture.h"
#include "detect/PieceDetector.h"

#include "ChildProcess.h"
#include "Fixtures.h"
#include "SyntheticPages.h"

#include <QDir>
#include <QFile>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <mutex>
#include <set>

#include <dlfcn.h>
#include <fcntl.h>

#include <webp/decode.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Counts the opens of one file by this process, whatever thread or library
// opens it: these definitions stand in for the C library's, which they
// call. A successful open whose descriptor is the watched file (device and
// inode) counts, however the path was spelt.
namespace openCount {
std::atomic<bool> watching { false };
std::atomic<int> opens { 0 };
// Plain values shared between threads. Watch writes them before it sets watching, and Seen reads
// them only after it has found watching true, so a decoding thread sees the complete pair. Watch
// must not be called while a counted run is still going.
dev_t device = 0;
ino_t inode = 0;

// Takes the file's identity from a stat result that the caller already holds, so arming the
// counter opens nothing itself. The switch goes on last: the identity and the zeroed count are in
// place before the first open is looked at.
void Watch(const struct stat& st)
{
    device = st.st_dev;
    inode = st.st_ino;
    opens.store(0);
    watching.store(true);
}
// Ends the counting and returns the total. Call it before the test itself reads the input again,
// or those opens would be added to the run's.
int Stop()
{
    watching.store(false);
    return opens.load();
}
// Passes the descriptor through unchanged, so it can wrap the real call in a return statement. A
// failed open is tested for first, and then nothing else is called, which keeps errno as the real
// open left it. The descriptor is asked for its identity with fstat, which this program does not
// replace, so the check adds nothing to the stat counter.
int Seen(int fd)
{
    struct stat st { };
    if (fd >= 0 && watching.load() && ::fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode)
        opens.fetch_add(1);
    return fd;
}
template <typename F>
F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace openCount

// Counts the file calls of a run that writing pieces could repeat: files
// created (an unnamed or a named one), links, closes of created files,
// looks at a path (the stat family) and asks for the working folder.
namespace fileCalls {
// Separate from openCount's switch: one case counts opens of a single input file, another counts
// calls made while writing, and neither disturbs the other.
std::atomic<bool> watching { false };
std::atomic<int> creates { 0 }, links { 0 }, closes { 0 }, stats { 0 }, cwds { 0 };
// Guards created, which several writing threads may change at once. The counters are atomic and do
// without it.
std::mutex mutex;
std::set<int> created; // descriptors of created files, until closed

// Resets everything before the switch goes on. The set has to be emptied too: a number left from
// an earlier watch could since have been closed unseen and given to another file, and closing that
// one would then count as the close of a created file.
void Watch()
{
    for (auto* n : { &creates, &links, &closes, &stats, &cwds })
        n->store(0);
    std::lock_guard lock(mutex);
    created.clear();
    watching.store(true);
}
// Leaves the counters as they stand so that the caller can read them afterwards. The next Watch
// clears them.
void Stop()
{
    watching.store(false);
}
// O_TMPFILE holds O_DIRECTORY's bit: a folder opened is no file created.
bool createsFile(int flags)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}
void Opened(int flags, int fd)
{
    if (fd < 0 || !watching.load() || !createsFile(flags))
        return;
    ++creates;
    std::lock_guard lock(mutex);
    created.insert(fd);
}
// Must run before the real close. Once a descriptor is closed the kernel may give its number to
// another thread's new file at once; erasing the number after that would drop the new file from
// the set and miscount both.
void Closing(int fd)
{
    if (!watching.load())
        return;
    std::lock_guard lock(mutex);
    // erase returns 1 only for a number that Opened put in, so closing a file opened for reading,
    // a pipe or a folder does not count. Each create can therefore be matched by at most one
    // close.
    if (created.erase(fd))
        ++closes;
}
// The counter is passed by reference so that linkat, getcwd and the stat family share one test of
// the switch.
void Count(std::atomic<int>& n)
{
    if (watching.load())
        ++n;
}
} // namespace fileCalls

// The mode argument is there only when the flags create a file.
#define KORVEL_OPEN_MODE(flags)                                                                              \
    mode_t mode = 0;                                                                                         \
    if (((flags) & O_CREAT) || ((flags) & O_TMPFILE) == O_TMPFILE) {                                        \
        va_list args;                                                                                        \
        va_start(args, flags);                                                                               \
        mode = mode_t(va_arg(args, int));                                                                    \
        va_end(args);                                                                                        \
    }
using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
extern "C" {
// The mode is passed on in each call, as 0 when the flags create nothing; the real open looks at
// it only when a file is created. The variable argument itself may be read only if the caller
// supplied it, which is what the macro decides from the flags.
int open(const char* path, int flags, ...)
{
    KORVEL_OPEN_MODE(flags)
    static const auto real = openCount::Next<OpenFunction>("open");
    return openCount::Seen(real(path, flags, mode));
}
int open64(const char* path, int flags, ...)
{
    KORVEL_OPEN_MODE(flags)
    static const auto real = openCount::Next<OpenFunction>("open64");
    return openCount::Seen(real(path, flags, mode));
}
// Feeds both sets of counters: Seen compares the descriptor with the watched input file, Opened
// notes it if the flags created a file. Both run after the real call, because the descriptor is
// known only then.
int openat(int dirfd, const char* path, int flags, ...)
{
    KORVEL_OPEN_MODE(flags)
    static const auto real = openCount::Next<OpenAtFunction>("openat");
    const int fd = openCount::Seen(real(dirfd, path, flags, mode));
    fileCalls::Opened(flags, fd);
    return fd;
}
// The same pair of notes as in openat, for callers that use the 64-bit name.
int openat64(int dirfd, const char* path, int flags, ...)
{
    KORVEL_OPEN_MODE(flags)
    static const auto real = openCount::Next<OpenAtFunction>("openat64");
    const int fd = openCount::Seen(real(dirfd, path, flags, mode));
    fileCalls::Opened(flags, fd);
    return fd;
}
// Counted before the real call, so an attempt that fails, for example because the target name is
// taken, counts as well. A writer that tried twice for one piece would show up as two links.
int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    static const auto real = openCount::Next<int (*)(int, const char*, int, const char*, int)>("linkat");
    fileCalls::Count(fileCalls::links);
    return real(fromDir, from, toDir, to, flags);
}
// Closing is told first and the descriptor is released after it; see there for why the order
// matters. Each close in the process passes here, also those of sockets and pipes, which the set
// filters out.
int close(int fd)
{
    static const auto real = openCount::Next<int (*)(int)>("close");
    fileCalls::Closing(fd);
    return real(fd);
}
// Counts how often the working folder is asked for. Resolving a relative path again for each piece
// would make this number grow with the number of pieces.
char* getcwd(char* buffer, size_t size)
{
    static const auto real = openCount::Next<char* (*)(char*, size_t)>("getcwd");
    fileCalls::Count(fileCalls::cwds);
    return real(buffer, size);
}
#define KORVEL_COUNTED_STAT(name)                                                                            \
    int name(const char* path, struct stat* st)                                                              \
    {                                                                                                        \
        static const auto real = openCount::Next<int (*)(const char*, struct stat*)>(#name);                 \
        fileCalls::Count(fileCalls::stats);                                                                  \
        return real(path, st);                                                                               \
    }
// stat and lstat have the same signature and come from the macro; fstatat and statx take other
// arguments and are written out below. All four add to the one counter, so it does not matter
// which of them a library picks to look at a path.
KORVEL_COUNTED_STAT(stat)
KORVEL_COUNTED_STAT(lstat)
int fstatat(int dirfd, const char* path, struct stat* st, int flags)
{
    static const auto real = openCount::Next<int (*)(int, const char*, struct stat*, int)>("fstatat");
    fileCalls::Count(fileCalls::stats);
    return real(dirfd, path, st, flags);
}
int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* st)
{
    static const auto real = openCount::Next<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
    fileCalls::Count(fileCalls::stats);
    return real(dirfd, path, flags, mask, st);
}
}

namespace {

// A picture whose pixels tell their position, with some noise so the JPEG
// has real work to do; a piece taken from the wrong place shows.
QImage testImage(int w, int h, bool gray = false)
{
    // The generator starts from a fixed seed, so the same size gives the same pixels in each run
    // and failures can be repeated. It is drawn once per pixel, row by row, so a picture of
    // another width has other noise at the same place.
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(42);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // One noise value from 0 to 23 is shared by the three channels. Without noise, pixel
            // (300, 5) would be red 300 & 255 = 44, green 5 and blue (300 ^ 5) & 255 = 41: red
            // tells the column, green the row, and blue mixes the two, so that a shift within 256
            // pixels changes the colours.
            const int n = int(rng.bounded(24));
            line[x] = qRgb((x + n) & 0xFF, (y + n) & 0xFF, ((x ^ y) + n) & 0xFF);
        }
    }
    // The gray version is made from the colour one, so it keeps both the pattern and the noise
    // while having a single channel, which gives a JPEG with one component to cut.
    return gray ? img.convertToFormat(QImage::Format_Grayscale8) : img;
}

// Returns the path it was given, so that a case can write a picture and name it in one expression.
// A failure ends the whole test program: without its input no later check would mean anything.
QString writeJpeg(const QString& path, const QImage& img)
{
    QString error;
    if (!Picture(img).Save(path, &error))
        qFatal("cannot write test picture: %s", qPrintable(error));
    return path;
}

// A file that is missing or cannot be opened reads as an empty array, not as an error. Two missing
// files therefore compare equal, so a comparison of files needs a check elsewhere that one of them
// has content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// For JPEG files. When the file is missing or is no JPEG the result is QSize(), which is -1 x -1
// and so differs from the size of a real picture; a single comparison thus tests both that the
// piece exists and how large it is.
QSize sizeOf(const QString& path)
{
    JpegDecoder dec;
    return dec.OpenFile(path) ? QSize(dec.Width(), dec.Height()) : QSize();
}

// What one in-process run leaves behind. err holds either the parser's message or the runner's
// text, depending on how far the run came.
struct RunResult {
    int status = -1;
    QString err;
    QString out; // what --dry-run printed
};

// Runs the job in-process exactly as main() does, minus the terminal.
RunResult runCut(const QStringList& args)
{
    // Parses first and stops there on a usage error, with the parser's message as the error text
    // and no runner built. Help and version end with status 0 and empty texts. Only a complete set
    // of options reaches CutRunner, which writes its messages and, for a dry run, its plan into
    // the two strings.
    RunResult r;
    CutOptions options;
    QString message;
    switch (CutOptions::Parse(QStringList { QStringLiteral("korvel-cut") } + args, &options, &message)) {
    case CutOptions::Outcome::UsageError:
        r.status = CutRunner::UsageError;
        r.err = message;
        return r;
    case CutOptions::Outcome::Help:
    case CutOptions::Outcome::Version:
        r.status = 0;
        return r;
    case CutOptions::Outcome::Run:
        break;
    }
    QTextStream err(&r.err);
    QTextStream out(&r.out);
    CutRunner runner(options, err);
    runner.SetOutput(&out);
    r.status = runner.Run();
    // The streams write into r's own strings, so they are flushed before r is handed to the
    // caller.
    err.flush();
    out.flush();
    return r;
}

// Plain visible files only, sorted by name; hidden files, folders and FIFOs are left out. A folder
// that does not exist gives an empty list. To prove that no temporary file was left, use
// entriesIn.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// Everything in a folder, hidden and special entries included.
QStringList entriesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Replaces what is there. The file is closed when f goes out of scope, so its bytes can be read
// back as soon as the call returns.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Every file in dir is a whole picture (no cut-off or half-written piece).
QStringList brokenPieces(const QString& dir)
{
    // Goes through entriesIn, so a hidden leftover is loaded too and reported if it is no picture.
    // An empty or missing folder yields an empty list, which is why the cases also compare names
    // or counts.
    QStringList broken;
    for (const QString& name : entriesIn(dir)) {
        Picture p;
        if (!p.Load(dir + "/" + name))
            broken << name;
    }
    return broken;
}

// A piece file's pixels: WebP through libwebp, the rest through Qt.
QImage readPiece(const QString& path)
{
    if (!path.endsWith(QLatin1String(".webp")))
        return QImage(path);
    const QByteArray data = readAll(path);
    int w = 0, h = 0;
    // WebPDecodeBGRA allocates the pixels itself and returns null for data it cannot decode; the
    // null image returned then is what the callers test for. The buffer belongs to this function
    // and has to go back through WebPFree.
    uint8_t* bgra = WebPDecodeBGRA(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()), &w, &h);
    if (!bgra)
        return {};
    // A Format_RGB32 pixel is a 32-bit word 0xffRRGGBB, which lies in memory as blue, green, red,
    // alpha on a little-endian machine. That is the decoder's byte order, so whole rows can be
    // copied as they are.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        memcpy(img.scanLine(y), bgra + size_t(y) * size_t(w) * 4, size_t(w) * 4);
    WebPFree(bgra);
    return img;
}

} // namespace

// Each private slot is one case, and a slot with a partner named after it plus _data runs once per
// row of that partner's table. The cases keep no members: each makes its own temporary folder,
// which is removed when the case returns, also after a failed check. The exit statuses they share
// are 0 for done, 1 for something not written and 2 for a command line or layout that is refused.
class TestKorvelCut : public QObject {
    Q_OBJECT

private slots:
    // Each row is a command line with one thing wrong and a piece of text that the message must
    // contain, usually the option at fault, so that the user learns where to look.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mentions");
        const QString p = QStringLiteral("a.jpg");
        QTest::newRow("no picture") << QStringList { "--grid", "2x2" } << "图片";
        QTest::newRow("no layers") << QStringList { p } << "--rect";
        QTest::newRow("two sources") << QStringList { "--grid", "2x2", "--rect", "0,0,5,5", p }
                                     << "只能选用一种";
        QTest::newRow("rect three parts") << QStringList { "--rect", "0,0,5", p } << "--rect";
        QTest::newRow("rect zero width") << QStringList { "--rect", "0,0,0,5", p } << "--rect";
        QTest::newRow("rect not numbers") << QStringList { "--rect", "a,b,c,d", p } << "--rect";
        // Each number fits an int by itself, but the right edge would be 2147483000 + 1000 =
        // 2147484000, above the largest int, 2147483647. The sum has to be checked before it is
        // used as an edge.
        QTest::newRow("rect edge overflows")
            << QStringList { "--rect", "2147483000,0,1000,5", p } << "--rect";
        QTest::newRow("grid no x") << QStringList { "--grid", "4", p } << "--grid";
        QTest::newRow("grid zero") << QStringList { "--grid", "0x3", p } << "--grid";
        QTest::newRow("tile zero") << QStringList { "--tile", "0x16", p } << "--tile";
        QTest::newRow("tile and grid") << QStringList { "--tile", "8x8", "--grid", "2x2", p } << "只能选用一种";
        QTest::newRow("grid twice") << QStringList { "--grid", "2x2", "--grid", "3x3", p } << "--grid";
        QTest::newRow("digits 0") << QStringList { "--grid", "2x2", "-d", "0", p } << "--digits";
        QTest::newRow("digits 5") << QStringList { "--grid", "2x2", "--digits", "5", p } << "--digits";
        QTest::newRow("start text") << QStringList { "--grid", "2x2", "--start", "x1", p } << "--start";
        // The first of the two pieces could still be numbered 2147483647, the second would need
        // 2147483648, which no int holds. The check depends on the count of pieces as well as on
        // --start, and here --start even comes before --grid.
        QTest::newRow("start too big")
            << QStringList { "--start", "2147483647", "--grid", "2x1", p } << "超出";
        QTest::newRow("two policies")
            << QStringList { "--grid", "1x1", "--overwrite", "--skip-existing", p } << "--overwrite";
        QTest::newRow("unknown option") << QStringList { "--grid", "1x1", "--frobnicate", p } << "frobnicate";
        QTest::newRow("missing layers file")
            << QStringList { "--layers", "/nonexistent/l.json", p } << "l.json";
        QTest::newRow("empty out") << QStringList { "--grid", "1x1", "--out", "", p } << "文件夹";
        // 2000 x 1000 asks for two million layers, each of which would become a file. The refusal
        // comes from the parser, before a picture is opened.
        QTest::newRow("too many layers") << QStringList { "--grid", "2000x1000", p } << "太多";
        QTest::newRow("detect and grid") << QStringList { "--detect", "photos", "--grid", "2x2", p } << "只能选用一种";
        QTest::newRow("detect what") << QStringList { "--detect", "faces", p } << "--detect";
        QTest::newRow("padding without detect") << QStringList { "--grid", "2x2", "--padding", "3", p } << "--padding";
        QTest::newRow("gap for photos") << QStringList { "--detect", "photos", "--gap", "3", p } << "--gap";
        QTest::newRow("target height for objects")
            << QStringList { "--detect", "objects", "--target-height", "900", p } << "--target-height";
        QTest::newRow("padding for bands") << QStringList { "--detect", "bands", "--padding", "2", p } << "--padding";
        QTest::newRow("direction x") << QStringList { "--detect", "bands", "--direction", "x", p } << "--direction";
        QTest::newRow("sensitivity 101") << QStringList { "--detect", "bands", "--sensitivity", "101", p }
                                         << "--sensitivity";
        QTest::newRow("min size 150 %") << QStringList { "--detect", "objects", "--min-size", "150", p } << "--min-size";
        // "nan" is text that a conversion to a floating-point number can accept, and each ordered
        // comparison with the result is false. A range test that only asks whether the value is
        // too small or too large would let it pass.
        QTest::newRow("min size nan") << QStringList { "--detect", "objects", "--min-size", "nan", p } << "--min-size";
        QTest::newRow("target height 0") << QStringList { "--detect", "bands", "--target-height", "0", p }
                                         << "--target-height";
        QTest::newRow("detect twice") << QStringList { "--detect", "bands", "--detect", "photos", p } << "--detect";
        // A misspelt field must be an error; taken as plain text, it would end up in the name of
        // each file. The message repeats the field as it was typed.
        QTest::newRow("unknown name field") << QStringList { "--grid", "2x2", "-n", "{stem}_{row}_{colum}", p }
                                            << "{colum}";
        QTest::newRow("empty manifest") << QStringList { "--grid", "2x2", "--manifest", "", p } << "--manifest";
    }
    // Calls the parser alone. a.jpg is created nowhere, so the errors have to be found without
    // touching a picture, and the outcome has to be UsageError, not a later failure.
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, mentions);
        CutOptions options;
        QString message;
        QCOMPARE(CutOptions::Parse(QStringList { "korvel-cut" } + args, &options, &message),
            CutOptions::Outcome::UsageError);
        QVERIFY2(message.contains(mentions), qPrintable(message));
    }

    // The detection settings reach the run as given.
    void detectOptions()
    {
        CutOptions o;
        QString message;
        // The mode is given in capitals, the padding is negative and the two pictures have
        // different suffixes, so this one command line covers letter case, a value that looks like
        // an option, and several inputs.
        QCOMPARE(CutOptions::Parse({ "korvel-cut", "--detect", "OBJECTS", "--sensitivity", "70", "--min-size", "0.5",
                                       "--padding", "-3", "--gap", "12", "a.jpg", "b.bmp" },
                     &o, &message),
            CutOptions::Outcome::Run);
        QVERIFY(o.detect);
        QCOMPARE(o.detectSettings.mode, DetectSettings::Mode::Objects);
        QCOMPARE(o.detectSettings.sensitivity, 70);
        // The option is a percentage and the setting a fraction: 0.5 percent becomes 0.005.
        QCOMPARE(o.detectSettings.minSize, 0.005);
        QCOMPARE(o.detectSettings.padding, -3);
        QCOMPARE(o.detectSettings.gap, 12);
        // 0 means that no width was asked for. How many pieces will be found is not known while
        // parsing, so the width cannot be settled yet; compare negativeValuesParse, where a single
        // --rect already gives 1.
        QCOMPARE(o.digits, 0);
        QCOMPARE(o.pictures.size(), 2);
        // Parses into the same object a second time. The minimum size was 0.005 after the first
        // call and must now read -1, the value for "not given", so Parse has to start from fresh
        // settings and may not leave old ones behind.
        QCOMPARE(CutOptions::Parse({ "korvel-cut", "--detect", "bands", "--target-height", "1280", "--direction", "v",
                                       "-d", "3", "a.jpg" },
                     &o, &message),
            CutOptions::Outcome::Run);
        QCOMPARE(o.detectSettings.mode, DetectSettings::Mode::Bands);
        QCOMPARE(o.detectSettings.targetLength, 1280);
        QCOMPARE(o.detectSettings.direction, DetectSettings::Direction::Columns);
        QCOMPARE(o.detectSettings.minSize, -1.0);
        QCOMPARE(o.digits, 3);
    }

    // Each found photo is written as the window writes a layer of the same
    // rectangle after its free turn by the photo's tilt and the crop to the
    // photo: the same bytes.
    void detectedPhotosTurnLikeTheWindow()
    {
        QTemporaryDir dir;
        // Three photos on one page, which give the three files numbered 0 to 2. The page is judged
        // from the saved JPEG later on, not from page.image, because the lossy encoding has
        // already changed the pixels.
        const synthetic::AlbumPage page = synthetic::makeAlbumPage(QSize(2400, 1800), 3, 10, 61);
        const QString pic = writeJpeg(dir.filePath("page.jpg"), page.image);
        const RunResult r = runCut({ "--detect", "photos", "-n", "p", "-o", dir.filePath("out"), pic });
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QString());
        QCOMPARE(filesIn(dir.filePath("out")), QStringList({ "p0.jpg", "p1.jpg", "p2.jpg" }));

        // Runs the detector again on the same file with default settings, which is what the
        // command line used. The order of the pieces found is also the order of the file numbers,
        // so piece i belongs to file p followed by i.
        const DetectResult found = PieceDetector::FindInFile(pic, DetectSettings());
        QCOMPARE(found.pieces.size(), size_t(3));
        Picture loaded;
        QVERIFY(loaded.Load(pic));
        for (int i = 0; i < 3; ++i) {
            const DetectedPiece& piece = found.pieces[size_t(i)];
            // Makes sure that the photo really is tilted. With a tilt of 0 the turn would change
            // nothing and the comparison below would not test it.
            QVERIFY(piece.Tilt() != 0);
            Picture layer;
            // The order is fixed: first the upright box around the photo is cut out, then that
            // layer is turned, then it is cropped to straight. The last rectangle is measured in
            // the turned layer, not in the page, so it means nothing before the turn.
            QVERIFY(loaded.Crop(piece.rect, &layer));
            QVERIFY(layer.Rotate2(piece.Turn()));
            Picture straight;
            QVERIFY(layer.Crop(piece.straight, &straight));
            QByteArray expected;
            QVERIFY(straight.EncodeJpeg(&expected));
            QCOMPARE(readAll(dir.filePath(QStringLiteral("out/p%1.jpg").arg(i))), expected);
        }
    }

    // An album page of three photos tilted 2 to 4 degrees on white: each
    // file holds its photo straight, with as much page around it as the
    // padding asks for and no more; a negative padding trims the photo. The
    // dry run tells the sizes the files get.
    void detectedPhotosCroppedToThePhoto_data()
    {
        // The padding in pixels added on each side. Negative values move the edges inwards, into
        // the photo.
        QTest::addColumn<int>("padding");
        QTest::newRow("no padding") << 0;
        QTest::newRow("padding 12") << 12;
        QTest::newRow("trimmed by 5") << -5;
    }
    void detectedPhotosCroppedToThePhoto()
    {
        QFETCH(int, padding);
        QTemporaryDir dir;
        // The sizes and tilts are chosen here, so the true size of each photo is known exactly and
        // can be compared with the size of its file. The page is saved as a JPEG before it is
        // searched.
        const synthetic::AlbumPage page
            = synthetic::makeWhiteAlbumPage({ { 801, 501 }, { 640, 480 }, { 500, 700 } }, { 2.0, -3.0, 4.0 }, 27);
        const QString pic = writeJpeg(dir.filePath("album.jpg"), page.image);
        const QStringList args { "--detect", "photos", "--padding", QString::number(padding), "-n", "album", "-o", dir.filePath("out"), pic };
        // The dry run goes first, while the output folder does not exist yet. Its sizes are kept
        // and compared below with the files of the real run, made from the same arguments.
        const RunResult plan = runCut(QStringList { "--dry-run" } + args);
        QCOMPARE(plan.status, 0);
        const QJsonArray planned = QJsonDocument::fromJson(plan.out.toUtf8())["pictures"][0]["pieces"].toArray();
        QCOMPARE(planned.size(), 3);
        const RunResult r = runCut(args);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(filesIn(dir.filePath("out")), QStringList({ "album0.jpg", "album1.jpg", "album2.jpg" }));
        for (int i = 0; i < 3; ++i) {
            const TiltedRect& truth = page.photos[size_t(i)];
            const QImage file(dir.filePath(QStringLiteral("out/album%1.jpg").arg(i)));
            const QString what = QStringLiteral("photo %1 (%2 x %3 in a %4 x %5 file)")
                                     .arg(i)
                                     .arg(truth.size.width())
                                     .arg(truth.size.height())
                                     .arg(file.width())
                                     .arg(file.height());
            // The file should be the photo plus the padding on both sides, within 3 pixels for the
            // turn and for edges found in a lossy picture. The 801 x 501 photo gives about 825 x
            // 525 with padding 12 and about 791 x 491 with padding -5.
            QVERIFY2(std::abs(file.width() - (truth.size.width() + 2 * padding)) <= 3, qPrintable(what));
            QVERIFY2(std::abs(file.height() - (truth.size.height() + 2 * padding)) <= 3, qPrintable(what));
            // No tolerance here: the plan has to give the very size the file gets, so it must go
            // through the same rounding as the cut.
            QCOMPARE(planned[i]["size"].toArray(), (QJsonArray { file.width(), file.height() }));
            // Counts the white lines along each side of the file. A positive padding must appear
            // as that many lines, give or take 2. For a negative one the expected number is
            // max(-5, 0) = 0, because the crop then lies inside the photo and no page should show.
            const std::array<int, 4> margins = synthetic::whiteMargins(file);
            for (int side = 0; side < 4; ++side)
                QVERIFY2(std::abs(margins[size_t(side)] - std::max(padding, 0)) <= 2,
                    qPrintable(QStringLiteral("%1: %2 white lines at side %3").arg(what).arg(margins[size_t(side)]).arg(side)));
        }
    }

    // Every mode with the other options, over several pictures: what is
    // found in each is numbered from --start, a picture with nothing in it
    // fails alone.
    void detectModes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("said"); // what the messages name, one line each
        // The strip is made of five bands, so five files are expected, and -s 1 makes them s1 to
        // s5 instead of s0 to s4.
        QTest::newRow("bands tile the strip")
            << "strip" << QStringList { "--detect", "bands", "-n", "s", "-s", "1" } << 0
            << QStringList { "s1.jpg", "s2.jpg", "s3.jpg", "s4.jpg", "s5.jpg" } << QStringList();
        // Marks at 1500, 3000 and 4500: gutters at 1608 and 3000, none near 4500.
        QTest::newRow("bands near a target height")
            << "strip" << QStringList { "--detect", "bands", "--target-height", "1500", "-d", "2" } << 0
            << QStringList { "00.jpg", "01.jpg", "02.jpg", "03.jpg" } << QStringList { "4500" };
        // The list of files stays empty in this row. The case fills it in from the number of
        // sprites that the generator reports.
        QTest::newRow("objects on a BMP, padded") << "sprites"
                                                   << QStringList { "--detect", "objects", "--padding", "2", "-n", "o" }
                                                   << 0 << QStringList() << QStringList();
        // Numbering starts again for each picture, hence a-0 and b-0. In photo.jpg nothing is
        // found: it gets no file, makes the status 1 and is named in two messages, which -q does
        // not silence, while the pages before and after it are still cut.
        QTest::newRow("two pages and a photograph")
            << "pages" << QStringList { "--detect", "photos", "-n", "{stem}-", "-q" } << 1
            << QStringList { "a-0.jpg", "a-1.jpg", "b-0.jpg", "b-1.jpg", "b-2.jpg" }
            << QStringList { "photo.jpg", "photo.jpg" };
    }
    void detectModes()
    {
        // kind selects the pictures to build, and the remaining columns are shared by the modes.
        // files is a local copy, so the sprite branch may add to it.
        QFETCH(QString, kind);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QStringList, files);
        QFETCH(QStringList, said);
        QTemporaryDir dir;
        QStringList pictures;
        int stripHeight = 0;
        if (kind == "strip") {
            const synthetic::Strip strip = synthetic::makeStrip(700, 5, 71);
            stripHeight = strip.image.height();
            pictures << writeJpeg(dir.filePath("strip.jpg"), strip.image);
        } else if (kind == "sprites") {
            const synthetic::SpriteSheet sheet = synthetic::makeSprites(QSize(700, 560), qRgb(255, 0, 255), 8, 72);
            QVERIFY(sheet.image.save(dir.filePath("sheet.bmp"), "BMP"));
            pictures << dir.filePath("sheet.bmp");
            // The sprites get numbers padded to two digits: o00.jpg, o01.jpg and so on. Taking the
            // count from the sheet keeps the names right if the generator's layout changes.
            for (size_t i = 0; i < sheet.sprites.size(); ++i)
                files << QStringLiteral("o%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        } else {
            pictures << writeJpeg(dir.filePath("a.jpg"), synthetic::makeAlbumPage(QSize(2000, 1500), 2, 8, 73).image)
                     << writeJpeg(dir.filePath("photo.jpg"), synthetic::makePhotograph(QSize(1600, 1200), 74))
                     << writeJpeg(dir.filePath("b.jpg"), synthetic::makeAlbumPage(QSize(2000, 1500), 3, 8, 75).image);
        }
        const RunResult r = runCut(args + QStringList { "-o", dir.filePath("out") } + pictures);
        QVERIFY2(r.status == status, qPrintable(r.err));
        QCOMPARE(filesIn(dir.filePath("out")), files);
        QVERIFY(brokenPieces(dir.filePath("out")).isEmpty());
        // The number of message lines has to match as well as their content, so a message that
        // nobody expected fails the case too, also where said is empty.
        const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), said.size());
        for (int i = 0; i < said.size(); ++i)
            QVERIFY2(lines[i].contains(said[i]), qPrintable(lines[i]));
        // Bands must cover the strip without gaps or overlaps. Each file has the full width of
        // 700, and the heights have to add up to the height of the strip; a row lost or cut twice
        // would change the sum.
        if (kind == "strip") {
            int total = 0;
            for (const QString& f : files) {
                const QSize size = sizeOf(dir.filePath("out/" + f));
                QCOMPARE(size.width(), 700);
                total += size.height();
            }
            QCOMPARE(total, stripHeight);
        }
    }

    void layersFileErrors_data()
    {
        // Each row is the text of a layers file with one defect. The picture named with it is
        // never written, so status 2 shows that the layout is refused before the missing picture
        // can count as a failure, which would give 1.
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not json") << QByteArray("[[0,0,1,1]");
        QTest::newRow("empty list") << QByteArray("[]");
        QTest::newRow("no layers key") << QByteArray("{\"out\": \"x\"}");
        QTest::newRow("short rect") << QByteArray("[[0,0,1]]");
        QTest::newRow("fraction") << QByteArray("[[0,0,1.5,1]]");
        QTest::newRow("zero height") << QByteArray("[{\"x\":0,\"y\":0,\"w\":3,\"h\":0}]");
        QTest::newRow("digits out of range") << QByteArray("{\"layers\": [[0,0,1,1]], \"digits\": 7}");
        QTest::newRow("unknown key") << QByteArray("{\"layers\": [[0,0,1,1]], \"folder\": \"x\"}");
        QTest::newRow("name not text") << QByteArray("{\"layers\": [[0,0,1,1]], \"name\": 3}");
        QTest::newRow("unknown units") << QByteArray("{\"layers\": [[0,0,1,1]], \"units\": \"mm\"}");
        QTest::newRow("fraction zero width")
            << QByteArray("{\"layers\": [[0,0,0,0.5]], \"units\": \"fraction\"}");
        // 1e300 is a valid JSON number and positive, yet multiplied by a picture's width it is far
        // outside what an int can hold. It has to be refused while still a fraction, before the
        // conversion to pixels.
        QTest::newRow("fraction absurd")
            << QByteArray("{\"layers\": [[0,0,1e300,0.5]], \"units\": \"fraction\"}");
        QTest::newRow("fraction as text")
            << QByteArray("{\"layers\": [[0,0,\"half\",0.5]], \"units\": \"fraction\"}");
        QTest::newRow("unknown style") << QByteArray("{\"layers\": [[0,0,1,1]], \"style\": {\"kind\": \"round\"}}");
    }
    // The message must name the layers file, since a user with a long command line cannot tell
    // otherwise which input is wrong.
    void layersFileErrors()
    {
        QFETCH(QByteArray, json);
        QTemporaryDir dir;
        const QString path = dir.filePath("l.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
        f.close();
        const RunResult r = runCut({ "--layers", path, dir.filePath("a.jpg") });
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("l.json"), qPrintable(r.err));
    }

    void negativeValuesParse()
    {
        CutOptions o;
        QString message;
        // Negative numbers begin with a dash like an option does, and must still be taken as the
        // value of the option before them.
        QCOMPARE(CutOptions::Parse(
                     { "korvel-cut", "--rect", "-10,-20,50,60", "--start", "-5", "a.jpg" }, &o, &message),
            CutOptions::Outcome::Run);
        // The option gives left, top, width and height, while Rect holds left, top, right and
        // bottom: -10 + 50 = 40 and -20 + 60 = 40. The rectangle is kept unclipped, because the
        // size of the picture is not known yet.
        QCOMPARE(o.layout.Rects().at(0), Rect(-10, -20, 40, 40));
        QCOMPARE(o.start, -5);
        // The defaults the window's settings dialog opens with.
        QCOMPARE(o.outDir, QString("."));
        QCOMPARE(o.name, QString());
        QCOMPARE(o.digits, 1);
        QCOMPARE(o.existing, CutOptions::Existing::Refuse);
    }

    // Layers are counted along the rows. 100 pixels over 3 columns give cells of 33, 33 and 34,
    // and 51 over 2 rows give 25 and 26. Right and bottom edges are exclusive, so a cell begins at
    // the very number where its neighbour ends. Layer 5 is the third column of the second row.
    void gridTiles()
    {
        const CutLayout g = CutLayout::FromGrid(3, 2);
        QCOMPARE(g.Count(), 6LL);
        QCOMPARE(g.LayerRect(0, 100, 51), Rect(0, 0, 33, 25));
        QCOMPARE(g.LayerRect(1, 100, 51), Rect(33, 0, 66, 25));
        QCOMPARE(g.LayerRect(2, 100, 51), Rect(66, 0, 100, 25)); // last column takes the remainder
        QCOMPARE(g.LayerRect(5, 100, 51), Rect(66, 25, 100, 51)); // and so does the last row
    }

    // Fixed tiles from the top left; the last column and row keep what is
    // left; their number and the digits follow each picture's size.
    void fixedTiles()
    {
        const CutLayout t = CutLayout::FromTiles(40, 30);
        // The counts are rounded up: 100 / 40 gives 3 columns and 61 / 30 gives 3 rows, so 9
        // tiles. 80 x 60 divides evenly into 4, and no empty tile may be added at the edge.
        QCOMPARE(t.CountFor(100, 61), 9LL);
        QCOMPARE(t.CountFor(80, 60), 4LL);
        QCOMPARE(t.LayerRect(1, 100, 61), Rect(40, 0, 80, 30));
        QCOMPARE(t.LayerRect(2, 100, 61), Rect(80, 0, 100, 30));
        QCOMPARE(t.LayerRect(8, 100, 61), Rect(80, 60, 100, 61));

        QTemporaryDir dir;
        const QString big = writeJpeg(dir.filePath("big.jpg"), testImage(100, 61));
        const QString small = writeJpeg(dir.filePath("small.jpg"), testImage(40, 30));
        const QString out = dir.filePath("tiles");
        // The same option gives nine pieces for one picture and one for the other. The small
        // picture is exactly one tile, so it is copied whole as small_0.
        const RunResult r = runCut({ "--tile", "40x30", "-o", out, "-n", "{stem}_", big, small });
        QCOMPARE(r.status, 0);
        QCOMPARE(filesIn(out),
            (QStringList { "big_0.jpg", "big_1.jpg", "big_2.jpg", "big_3.jpg", "big_4.jpg", "big_5.jpg",
                "big_6.jpg", "big_7.jpg", "big_8.jpg", "small_0.jpg" }));
        QCOMPARE(sizeOf(out + "/big_0.jpg"), QSize(40, 30));
        QCOMPARE(sizeOf(out + "/big_5.jpg"), QSize(20, 30));
        // The last tile begins at column 80 and row 60 of a 100 x 61 picture, which leaves 20
        // columns and a single row. It is still written.
        QCOMPARE(sizeOf(out + "/big_8.jpg"), QSize(20, 1));
        QCOMPARE(sizeOf(out + "/small_0.jpg"), QSize(40, 30));
        // A picture that cannot be read is reported and the others still cut.
        const QString text = dir.filePath("text.jpg");
        writeFile(text, "not a picture");
        // The unreadable file stands first, so the run has to go on after a failure. The 64 x 64
        // tile is larger than the 40 x 30 picture, which then yields one piece.
        const RunResult bad = runCut({ "--tile", "64x64", "-o", dir.filePath("t2"), "-n", "{stem}_", text, small });
        QCOMPARE(bad.status, 1);
        QVERIFY2(bad.err.contains("text.jpg"), qPrintable(bad.err));
        QCOMPARE(filesIn(dir.filePath("t2")), (QStringList { "small_0.jpg" }));
    }

    // Each layer source, with the default naming in the current folder.
    void layerSources()
    {
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(100, 51));

        const QString rectsOut = dir.filePath("rects");
        // The fractions of a command line add up: repeated --rect options each add a layer, and
        // the files are numbered in the order given. The second file is 30 x 7, so width and
        // height are not swapped.
        RunResult r = runCut({ "--rect", "0,0,10,20", "--rect", "5,5,30,7", "-o", rectsOut, pic });
        QCOMPARE(r.status, 0);
        QCOMPARE(filesIn(rectsOut), (QStringList { "0.jpg", "1.jpg" }));
        QCOMPARE(sizeOf(rectsOut + "/1.jpg"), QSize(30, 7));

        const QString gridOut = dir.filePath("grid");
        r = runCut(
            { "--grid", "3x2", "--out", gridOut, "--name", "t", "--start", "8", "--digits", "2", pic });
        QCOMPARE(r.status, 0);
        QCOMPARE(filesIn(gridOut),
            (QStringList { "t08.jpg", "t09.jpg", "t10.jpg", "t11.jpg", "t12.jpg", "t13.jpg" }));
        // t10 is the third cell of the first row and has the spare column, 34 x 25. t13 is the
        // last cell and has the spare row as well, 34 x 26.
        QCOMPARE(sizeOf(gridOut + "/t10.jpg"), QSize(34, 25));
        QCOMPARE(sizeOf(gridOut + "/t13.jpg"), QSize(34, 26));

        // The layers file brings its settings; the command line wins over them.
        const QString json = dir.filePath("layout.json");
        QFile f(json);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One layer is written as a list and one as an object, so both forms have to work side by
        // side in a file. The output folder goes into the text as an absolute path.
        f.write(QStringLiteral("{\"layers\": [[0, 0, 4, 4], {\"x\": 10, \"y\": 10, \"w\": 6, \"h\": 3}],"
                               " \"out\": \"%1\", \"name\": \"j\", \"start\": 1, \"digits\": 3}")
                    .arg(dir.filePath("json"))
                    .toUtf8());
        f.close();
        r = runCut({ "--layers", json, pic });
        QCOMPARE(r.status, 0);
        QCOMPARE(filesIn(dir.filePath("json")), (QStringList { "j001.jpg", "j002.jpg" }));
        QCOMPARE(sizeOf(dir.filePath("json/j002.jpg")), QSize(6, 3));
        // Name and digits come from the command line now, while folder and start still come from
        // the file: hence k1 and k2 next to the earlier j001 and j002.
        r = runCut({ "--layers", json, "--name", "k", "-d", "1", pic });
        QCOMPARE(r.status, 0);
        QCOMPARE(filesIn(dir.filePath("json")), (QStringList { "j001.jpg", "j002.jpg", "k1.jpg", "k2.jpg" }));

        // Defaults: current folder, no name, from 0 with one digit.
        const QString cwd = QDir::currentPath();
        // The working folder belongs to the whole process. It is put back straight after the run
        // and before the next check, because a failed QCOMPARE returns from the case and would
        // leave the later cases in a folder that is about to be deleted.
        QDir::setCurrent(dir.filePath("rects"));
        r = runCut({ "--rect", "0,0,3,3", "--overwrite", pic });
        QDir::setCurrent(cwd);
        QCOMPARE(r.status, 0);
        // The first run of this case left a 0.jpg of 10 x 20 here. The size 3 x 3 shows that it
        // was replaced, by a run with neither --out nor --name.
        QCOMPARE(sizeOf(dir.filePath("rects/0.jpg")), QSize(3, 3));
    }

    // The output folder is made one level deep, as the window makes it.
    void outFolderOneLevel()
    {
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(40, 30));
        // Neither a nor a/b exists. The run must fail without making the upper folder on the way;
        // the second half then shows that one missing level is made.
        RunResult r = runCut({ "--grid", "1x1", "-o", dir.filePath("a/b"), pic });
        QCOMPARE(r.status, 1);
        QVERIFY(!QFileInfo::exists(dir.filePath("a")));
        r = runCut({ "--grid", "1x1", "-o", dir.filePath("a"), pic });
        QCOMPARE(r.status, 0);
        QVERIFY(QFileInfo::exists(dir.filePath("a/0.jpg")));
    }

    void stemNamingAndCollisions()
    {
        QTemporaryDir dir;
        const QString a = writeJpeg(dir.filePath("alpha.jpg"), testImage(60, 40));
        // A name with two dots and a different format: the stem is what stands before the last
        // dot, beta.v2, and the piece still gets the extension of the output format.
        QVERIFY(Picture(testImage(50, 30)).Image().save(dir.filePath("beta.v2.bmp"), "BMP"));
        const QString b = dir.filePath("beta.v2.bmp");
        const QString out = dir.filePath("out");

        RunResult r = runCut({ "--grid", "2x1", "-o", out, "--name", "{stem}-", a, b });
        QCOMPARE(r.status, 0);
        QCOMPARE(
            filesIn(out), (QStringList { "alpha-0.jpg", "alpha-1.jpg", "beta.v2-0.jpg", "beta.v2-1.jpg" }));
        QCOMPARE(sizeOf(out + "/beta.v2-1.jpg"), QSize(25, 30));

        // Without {stem} the two pictures would write the same files: refused
        // before anything is written, the folder not even made.
        const QString out2 = dir.filePath("out2");
        r = runCut({ "--grid", "2x1", "-o", out2, "--name", "x", a, b });
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("{stem}"), qPrintable(r.err));
        QVERIFY(r.err.contains(out2 + "/x0.jpg"));
        QVERIFY(!QFileInfo::exists(out2));

        // The same file named twice collides with itself.
        r = runCut({ "--grid", "1x1", "-o", out2, "--name", "{stem}", a, dir.filePath("./alpha.jpg") });
        // The two paths are spelt differently but name one file. With {stem} both would become
        // alpha0.jpg, so the clash is found from the target names, and {stem} does not help here.
        QCOMPARE(r.status, 2);

        // A piece may never be written over a picture being cut.
        const QString victim = writeJpeg(dir.filePath("7.jpg"), testImage(30, 30));
        const QByteArray before = readAll(victim);
        // The output folder is the picture's own and --start 7 makes the piece 7.jpg, the name of
        // the input. --overwrite gives leave to replace earlier pieces but not the source, and the
        // refusal comes with status 2, before anything is written.
        r = runCut({ "--rect", "0,0,5,5", "-o", dir.path(), "--start", "7", victim, "--overwrite" });
        QCOMPARE(r.status, 2);
        QCOMPARE(readAll(victim), before);
    }

    void existingFiles_data()
    {
        // An empty policy stands for a command line with neither option.
        QTest::addColumn<QString>("policy");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("written"); // files that must hold a fresh piece afterwards
        QTest::newRow("default refuses") << QString() << 1 << QStringList {};
        QTest::newRow("overwrite") << "--overwrite" << 0 << QStringList { "p0.jpg", "p1.jpg", "p2.jpg" };
        QTest::newRow("skip existing") << "--skip-existing" << 0 << QStringList { "p0.jpg", "p2.jpg" };
    }
    void existingFiles()
    {
        // One of the three targets, p1.jpg, exists beforehand and holds plain text, so an
        // untouched file and a fresh piece are easy to tell apart. Without an option that one file
        // stops the entire run: p0 and p2 must not appear either.
        QFETCH(QString, policy);
        QFETCH(int, status);
        QFETCH(QStringList, written);
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(90, 30));
        const QString out = dir.filePath("o");
        QVERIFY(QDir().mkdir(out));
        QFile old(out + "/p1.jpg");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old file");
        old.close();

        QStringList args { "--grid", "3x1", "-o", out, "-n", "p", pic };
        if (!policy.isEmpty())
            args << policy;
        const RunResult r = runCut(args);
        QCOMPARE(r.status, status);
        for (const QString name : { "p0.jpg", "p1.jpg", "p2.jpg" }) {
            // A fresh piece is a third of the 90-pixel picture, 30 x 30. The old text is no JPEG,
            // so sizeOf cannot mistake it for one.
            if (written.contains(name))
                QCOMPARE(sizeOf(out + "/" + name), QSize(30, 30));
            else if (name == "p1.jpg")
                QCOMPARE(readAll(out + "/p1.jpg"), QByteArray("old file"));
            else
                QVERIFY2(!QFileInfo::exists(out + "/" + name), qPrintable(name));
        }
        if (policy.isEmpty())
            QVERIFY2(r.err.contains(out + "/p1.jpg"), qPrintable(r.err)); // the conflict is listed
        QCOMPARE(filesIn(out).size(), policy.isEmpty() ? 1 : 3); // no temporary file left behind
    }

    // --overwrite never replaces what the window would not: a read-only
    // file or a folder at the target; the other pieces are still written.
    void overwriteLeavesProtectedTargets()
    {
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(90, 30));
        const QString out = dir.filePath("o");
        // Makes the output folder and, inside it, a folder that bears the name of the second
        // piece.
        QVERIFY(QDir().mkpath(out + "/1.jpg"));
        QFile ro(out + "/2.jpg");
        QVERIFY(ro.open(QIODevice::WriteOnly));
        ro.write("keep");
        ro.close();
        // On POSIX systems, renaming a file over a read-only one needs only write access to the
        // folder, so the file's mode does not protect it by itself. The program has to look at the
        // mode to keep this file.
        QVERIFY(ro.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

        const RunResult r = runCut({ "--grid", "3x1", "-o", out, "--overwrite", pic });
        QCOMPARE(r.status, 1);
        QCOMPARE(sizeOf(out + "/0.jpg"), QSize(30, 30));
        QVERIFY(QFileInfo(out + "/1.jpg").isDir());
        QCOMPARE(readAll(out + "/2.jpg"), QByteArray("keep"));
        QVERIFY2(r.err.contains(out + "/1.jpg") && r.err.contains(out + "/2.jpg"), qPrintable(r.err));
        // The fresh piece, the folder and the read-only file, and nothing else: a temporary file
        // written for a refused target has to be gone.
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 3);
    }

    // Clipped as the document clips its layers; a layer wholly outside is an
    // error naming it, and the numbering does not close up.
    void clippingAndOutside()
    {
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(64, 48));
        const QString out = dir.filePath("o");
        const RunResult r = runCut(
            { "--rect", "-10,-5,30,20", "--rect", "70,0,5,5", "--rect", "50,40,100,100", "-o", out, pic });
        QCOMPARE(r.status, 1);
        QCOMPARE(filesIn(out), (QStringList { "0.jpg", "2.jpg" }));
        QCOMPARE(sizeOf(out + "/0.jpg"), QSize(20, 15));
        QCOMPARE(sizeOf(out + "/2.jpg"), QSize(14, 8));
        QVERIFY2(r.err.contains("70,0,5,5") && r.err.contains(out + "/1.jpg"), qPrintable(r.err));
    }

    void unreadablePictureAmongGood()
    {
        QTemporaryDir dir;
        const QString good1 = writeJpeg(dir.filePath("g1.jpg"), testImage(40, 40));
        const QString good2 = dir.filePath("g2.bmp");
        QVERIFY(testImage(40, 40).save(good2, "BMP"));
        const QString text = dir.filePath("notes.jpg");
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a picture\n");
        f.close();
        // A JPEG cut short in the middle of its pixel data, wide enough that
        // it is decoded in several bands.
        const QByteArray whole = readAll(writeJpeg(dir.filePath("full.jpg"), testImage(3000, 600)));
        const QString cut = dir.filePath("cut.jpg");
        QFile c(cut);
        QVERIFY(c.open(QIODevice::WriteOnly));
        c.write(whole.left(whole.size() * 2 / 3));
        c.close();
        const QString missing = dir.filePath("missing.jpg");

        const QString out = dir.filePath("o");
        const RunResult r
            = runCut({ "--grid", "1x3", "-o", out, "-n", "{stem}_", good1, text, missing, cut, good2 });
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(text) && r.err.contains(missing) && r.err.contains(cut), qPrintable(r.err));
        QVERIFY(r.err.contains("文件不存在"));
        // The good pictures are cut; of the damaged one, the piece above the
        // damage is whole and written, the others are not, and no temporary
        // file is left behind.
        QCOMPARE(filesIn(out),
            (QStringList {
                "cut_0.jpg", "g1_0.jpg", "g1_1.jpg", "g1_2.jpg", "g2_0.jpg", "g2_1.jpg", "g2_2.jpg" }));
        QCOMPARE(sizeOf(out + "/cut_0.jpg"), QSize(3000, 200));
    }

    // A piece cut here and the same layer exported from the document are
    // the same file, byte for byte, whatever the bands and threads.
    void sameBytesAsWindowExport_data()
    {
        // The band height and the number of threads decide how the rows reach the pieces but may
        // not change the bytes. Heights of 7 and 13 are no multiples of the 8 rows of a JPEG
        // block, so bands end in the middle of blocks.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("bandRows");
        QTest::addColumn<int>("threads");
        QTest::newRow("colour jpeg, default bands") << "jpg" << 0 << 0;
        QTest::newRow("colour jpeg, odd bands, 3 threads") << "jpg" << 7 << 3;
        QTest::newRow("colour jpeg, one thread") << "jpg" << 16 << 1;
        QTest::newRow("gray jpeg") << "gray" << 13 << 2;
        QTest::newRow("bmp") << "bmp" << 0 << 2;
        QTest::newRow("exif-turned jpeg") << "exif" << 0 << 2;
    }
    void sameBytesAsWindowExport()
    {
        QFETCH(QString, kind);
        QFETCH(int, bandRows);
        QFETCH(int, threads);
        QTemporaryDir dir;
        const QImage img = testImage(333, 251, kind == "gray");
        // kind decides how the picture is stored. The exif branch marks the JPEG with orientation
        // 6, a quarter turn, so a file of 333 x 251 is shown as 251 x 333 and the rectangles refer
        // to the turned picture.
        QString pic = dir.filePath("p.jpg");
        if (kind == "bmp") {
            pic = dir.filePath("p.bmp");
            QVERIFY(img.save(pic, "BMP"));
        } else if (kind == "exif") {
            QByteArray jpeg;
            QVERIFY(Picture(img).EncodeJpeg(&jpeg));
            QFile f(pic);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(fixtures::withOrientation(jpeg, 6));
            f.close();
        } else {
            writeJpeg(pic, img);
        }

        // The rectangles cover the special places: the full picture, an inner square, one hanging
        // over the right and bottom edges, a single row that begins left of the picture, a single
        // pixel, and the last eleven rows.
        const std::vector<Rect> rects { Rect(0, 0, 333, 251), Rect(10, 17, 110, 117),
            Rect(240, 200, 400, 300), Rect(-5, 100, 50, 101), Rect(1, 1, 2, 2), Rect(0, 240, 333, 251) };
        CKorvelDoc doc;
        QString reason;
        QVERIFY2(doc.OnOpenDocument(pic, &reason), qPrintable(reason));
        const QString windowDir = dir.filePath("window");
        QVERIFY(QDir().mkdir(windowDir));
        // The document gets the rectangles unclipped and clips them itself. The cutter below is
        // given rectangles already clipped by CutLayout::Clip, so the comparison also checks that
        // the two clip alike.
        for (const Rect& r : rects)
            doc.AddLayer(r);
        for (int i = 0; i < doc.LayerCount(); ++i)
            QVERIFY(doc.Layer(i)->GetImage().Save(ExportNaming::FileName(windowDir, "w", 0, i)));

        const QString out = dir.filePath("cut");
        QVERIFY(QDir().mkdir(out));
        std::vector<CutPiece> pieces;
        // The size comes from the loaded document, not from the test image, because the turned
        // picture has its width and height exchanged.
        const int w = doc.GetImage()->GetWidth(), h = doc.GetImage()->GetHeight();
        for (size_t i = 0; i < rects.size(); ++i)
            pieces.push_back(CutPiece {
                CutLayout::Clip(rects[i], w, h), ExportNaming::FileName(out, "c", 0, (long long)i) });
        BandCutter cutter(threads);
        cutter.SetBandRows(bandRows);
        std::vector<PieceResult> outcomes;
        // Only the upright JPEGs go through the decoder that works in bands. The BMP and the
        // turned picture are handed over as decoded pixels.
        if (kind == "jpg" || kind == "gray") {
            QVERIFY2(cutter.CutJpeg(pic, pieces, &outcomes), qPrintable(cutter.PictureError()));
        } else {
            cutter.CutImage(doc.GetImage()->Image(), pieces, &outcomes);
        }
        for (size_t i = 0; i < rects.size(); ++i) {
            QVERIFY2(outcomes[i].IsWritten(), qPrintable(outcomes[i].error));
            // A missing file reads as empty, and two missing files would compare equal, so the
            // piece must be shown to have content first.
            const QByteArray mine = readAll(pieces[i].path);
            QVERIFY(!mine.isEmpty());
            QVERIFY2(mine == readAll(ExportNaming::FileName(windowDir, "w", 0, (long long)i)),
                qPrintable(QString("piece %1 differs").arg(i)));
        }

        // And the whole run agrees (it takes the fallback for the turned one).
        const RunResult r = runCut({ "--rect", "10,17,100,100", "-o", dir.filePath("run"), pic });
        QCOMPARE(r.status, 0);
        // --rect 10,17,100,100 is Rect(10, 17, 110, 117), the second entry above, which the
        // document saved as w1.jpg.
        QCOMPARE(readAll(dir.filePath("run/0.jpg")), readAll(windowDir + "/w1.jpg"));
    }

    // Many pieces crossing each other and the band edges, fed by several
    // threads: every piece still gets its rows in order.
    void manyOverlappingPieces()
    {
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(300, 400));
        Picture whole;
        QVERIFY(whole.Load(pic));
        QRandomGenerator rng(5);
        std::vector<CutPiece> pieces;
        // x is at most 279, and the width at most 300 - x, so each rectangle holds at least one
        // pixel and ends at column 300 at the latest; the rows work the same way up to 400. The
        // fixed seed gives the same sixty rectangles in each run.
        for (int i = 0; i < 60; ++i) {
            const int x = int(rng.bounded(280)), y = int(rng.bounded(380));
            const Rect r(x, y, x + 1 + int(rng.bounded(300 - x)), y + 1 + int(rng.bounded(400 - y)));
            pieces.push_back(CutPiece { r, dir.filePath(QString("c%1.jpg").arg(i)) });
        }
        BandCutter cutter(4);
        // With 16 rows to a band the picture arrives in 25 bands, so a tall piece is fed many
        // times, perhaps by different threads. Rows that came out of order would change the
        // encoded bytes compared below.
        cutter.SetBandRows(16);
        std::vector<PieceResult> outcomes;
        QVERIFY(cutter.CutJpeg(pic, pieces, &outcomes));
        for (size_t i = 0; i < pieces.size(); ++i) {
            QVERIFY(outcomes[i].IsWritten());
            Picture piece;
            QVERIFY(whole.Crop(pieces[i].rect, &piece));
            QByteArray expected;
            QVERIFY(piece.EncodeJpeg(&expected));
            QVERIFY2(readAll(pieces[i].path) == expected, qPrintable(QString("piece %1").arg(i)));
        }
    }

    // Names from a layers file stay names: nothing is written outside the
    // output folder, whatever the file says. The command line's own --name
    // may name a subfolder that exists.
    void layersFileNamesStayInFolder_data()
    {
        // Two ways upwards, one downwards and a backslash. The downward one names a folder that
        // exists, so it cannot fail merely because its target is missing.
        QTest::addColumn<QString>("name");
        QTest::newRow("climbs out") << "../../x_";
        QTest::newRow("into a subfolder") << "sub/x_";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("backslash") << "a\\b";
    }
    void layersFileNamesStayInFolder()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(40, 30));
        // The output folder lies deep inside the temporary folder, so that ../../x_ would land in
        // a, where the listings below would find it, and not somewhere outside the reach of the
        // test.
        QVERIFY(QDir().mkpath(dir.filePath("a/b/out/sub")));
        const QString json = dir.filePath("l.json");
        // A backslash starts an escape in JSON, so it is doubled to arrive as one character in the
        // name.
        writeFile(json, QStringLiteral("{\"layers\": [[0, 0, 4, 4]], \"name\": \"%1\", \"out\": \"%2\"}")
                            .arg(QString(name).replace("\\", "\\\\"), dir.filePath("a/b/out"))
                            .toUtf8());
        const RunResult r = runCut({ "--layers", json, pic });
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("name"), qPrintable(r.err));
        // Lists each level from the top down to sub. A file written at any of them would be seen,
        // hidden or not.
        QCOMPARE(entriesIn(dir.path()), (QStringList { "a", "l.json", "p.jpg" }));
        QCOMPARE(entriesIn(dir.filePath("a")), QStringList { "b" });
        QCOMPARE(entriesIn(dir.filePath("a/b/out")), QStringList { "sub" });
        QVERIFY(entriesIn(dir.filePath("a/b/out/sub")).isEmpty());

        // The same kind of name given by the user on the command line is accepted, and the piece
        // goes into the subfolder.
        const RunResult own = runCut({ "--rect", "0,0,4,4", "-o", dir.filePath("a/b/out"), "--name", "sub/p", pic });
        QCOMPARE(own.status, 0);
        QCOMPARE(filesIn(dir.filePath("a/b/out/sub")), QStringList { "p0.jpg" });
    }

    // --overwrite replaces a link at a piece's name, never the file it
    // leads to: nothing outside the output folder changes.
    void overwriteReplacesLinksNotWhatTheyLeadTo()
    {
        // The files the links lead to live in a temporary folder of their own, so any entry added
        // there shows up in its listing.
        QTemporaryDir outside;
        const QString victim = outside.filePath("victim");
        writeFile(victim, "outside");
        QVERIFY(QFile::link(victim, outside.filePath("middle")));
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(60, 30));
        const QString out = dir.filePath("o");
        QVERIFY(QDir().mkdir(out));
        // One target links straight to the file and the other goes through a second link. Opening
        // either for writing would follow it and empty the victim, so a new file has to take the
        // place of the link itself.
        QVERIFY(QFile::link(victim, out + "/0.jpg"));
        QVERIFY(QFile::link(outside.filePath("middle"), out + "/1.jpg"));
        const RunResult r = runCut({ "--grid", "2x1", "-o", out, "--overwrite", pic });
        QCOMPARE(r.status, 0);
        QCOMPARE(readAll(victim), QByteArray("outside"));
        QVERIFY(QFileInfo(outside.filePath("middle")).isSymLink());
        QCOMPARE(entriesIn(outside.path()), (QStringList { "middle", "victim" }));
        for (const QString name : { "0.jpg", "1.jpg" }) {
            // The names must now be regular files holding pieces, while the link in the middle,
            // which is not in the output folder, is still a link.
            QVERIFY2(!QFileInfo(out + "/" + name).isSymLink(), qPrintable(name));
            QCOMPARE(sizeOf(out + "/" + name), QSize(30, 30));
        }
    }

    // Two runs into one folder without --overwrite: every file is written
    // by exactly one of them, and the other says so; nothing is replaced
    // silently, however the two overlap.
    void twoRunsNeverReplaceEachOther()
    {
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(1000, 800));
        const QString out = dir.filePath("o");
        QVERIFY(QDir().mkdir(out));
        QProcess a, b;
        // Both processes get the same hundred targets and one thread each. They are separate
        // programs, so nothing but the file system can settle which of them gets a name.
        const QStringList args { "--grid", "10x10", "-o", out, "-j", "1", pic };
        a.start(QStringLiteral(KORVEL_CUT_EXE), args);
        b.start(QStringLiteral(KORVEL_CUT_EXE), args);
        QVERIFY(a.waitForFinished(60000) && b.waitForFinished(60000));
        int notWritten = 0;
        for (QProcess* p : { &a, &b }) {
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            const QString err = QString::fromUtf8(p->readAllStandardError());
            // The message matched says that a number of files already exist: the run looked first,
            // found some and refused as a whole. The other text counted below says that a piece
            // was not written, once for each piece lost in the race.
            const QRegularExpressionMatch refused
                = QRegularExpression(QStringLiteral("(\\d+) 个文件已存在")).match(err);
            // Refused before writing: the run wrote none of its 100 pieces,
            // however many of them already existed when it looked.
            const int missed = refused.hasMatch() ? 100
                                                  : int(err.count(QStringLiteral("没有写出")));
            QCOMPARE(p->exitCode(), missed == 0 ? 0 : 1);
            notWritten += missed;
            if (qEnvironmentVariableIsSet("SHOW_REASONS"))
                qInfo() << "run missed" << missed;
        }
        // Two runs make 200 attempts at 100 names. If each name is won exactly once, 100 attempts
        // fail, however these are shared between the runs. Fewer would mean a file replaced
        // silently, more a file lost.
        QCOMPARE(notWritten, 100);
        QCOMPARE(entriesIn(out).size(), 100);
        QVERIFY(brokenPieces(out).isEmpty());
    }

    // A FIFO anywhere a file is read or written never makes the run wait.
    void fifosNeverBlock()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath("fifo.jpg");
        // Opening a FIFO for reading in the usual way waits until somebody opens it for writing.
        // Nobody does here, so code that waits would hang the test and not merely fail it.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(60, 30));

        RunResult r = runCut({ "--grid", "1x1", "-o", dir.filePath("o1"), fifo });
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(fifo), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(dir.filePath("o1")));

        r = runCut({ "--layers", fifo, pic });
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(fifo), qPrintable(r.err));

        // As a piece's name it is something already there.
        const QString out = dir.filePath("o2");
        QVERIFY(QDir().mkdir(out));
        QCOMPARE(::mkfifo(QFile::encodeName(out + "/1.jpg").constData(), 0600), 0);
        r = runCut({ "--grid", "2x1", "-o", out, pic });
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(out + "/1.jpg"), qPrintable(r.err));
        r = runCut({ "--grid", "2x1", "-o", out, "--skip-existing", pic });
        QCOMPARE(r.status, 0);
        QCOMPARE(sizeOf(out + "/0.jpg"), QSize(30, 30));
        struct stat st { };
        // lstat looks at the entry itself and opens nothing. The FIFO must still be one, neither
        // replaced nor written to.
        QCOMPARE(::lstat(QFile::encodeName(out + "/1.jpg").constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }

    // Name fields fill in per piece; names without a piece field of their
    // own keep the number after them.
    void nameTemplates_data()
    {
        // Each row is a name pattern with the files it must give for a 60 x 30 picture called
        // pic.jpg.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("files");
        // Rows and columns count from 1, unlike the piece number, which starts at 0. Together they
        // tell the pieces apart, so no number is added.
        QTest::newRow("row and column")
            << QStringList { "--grid", "3x2", "-n", "{stem}_r{row}c{col}" }
            << QStringList { "pic_r1c1.jpg", "pic_r1c2.jpg", "pic_r1c3.jpg", "pic_r2c1.jpg", "pic_r2c2.jpg",
                   "pic_r2c3.jpg" };
        QTest::newRow("number padded, first")
            << QStringList { "--grid", "2x1", "-n", "{n}-{stem}", "-s", "9", "-d", "3" }
            << QStringList { "009-pic.jpg", "010-pic.jpg" };
        // The fields describe the piece as it is written. The second rectangle asks for 40 x 20 at
        // 30, 20, but only 30 x 10 of it lies inside the picture, and the name says so.
        QTest::newRow("place and size")
            << QStringList { "--rect", "0,0,10,5", "--rect", "30,20,40,20", "-n", "{x}_{y}_{w}x{h}" }
            << QStringList { "0_0_10x5.jpg", "30_20_30x10.jpg" }; // the second clipped at 60 x 30
        QTest::newRow("stem only, numbered")
            << QStringList { "--grid", "2x1", "-n", "{stem}." } << QStringList { "pic.0.jpg", "pic.1.jpg" };
        QTest::newRow("braces not a field stay")
            << QStringList { "--grid", "1x1", "-n", "a{ b}_" } << QStringList { "a{ b}_0.jpg" };
        // The layout halves the picture: 0.5 of 60 is 30 and 0.5 of 30 is 15, so the first layer
        // is 30 x 15 at 0, 15. FRACTIONS is replaced by the path of the layout once the temporary
        // folder exists.
        QTest::newRow("fractions of the picture")
            << QStringList { "--layers", "FRACTIONS", "-n", "{w}x{h}@{x},{y}" }
            << QStringList { "30x15@0,15.jpg", "30x30@30,0.jpg" };
    }
    void nameTemplates()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, files);
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("pic.jpg"), testImage(60, 30));
        writeFile(dir.filePath("f.json"),
            R"({"units": "fraction", "layers": [[0, 0.5, 0.5, 0.5], {"x": 0.5, "y": 0, "w": 0.5, "h": 1}]})");
        args.replaceInStrings("FRACTIONS", dir.filePath("f.json"));
        const QString out = dir.filePath("o");
        const RunResult r = runCut(args + QStringList { "-o", out, pic });
        QCOMPARE(r.status, 0);
        QCOMPARE(filesIn(out), files);
        for (const QString& f : files) {
            // Where the name holds a size, the piece must really have it. Names without one simply
            // do not match and are checked by the listing alone.
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+)x(\\d+)")).match(f);
            if (m.hasMatch())
                QCOMPARE(sizeOf(out + "/" + f), QSize(m.captured(1).toInt(), m.captured(2).toInt()));
        }
    }

    // One fraction layout cuts pictures of different sizes alike; edges are
    // rounded so neighbours meet without a gap.
    void fractionLayoutFitsEverySize()
    {
        QTemporaryDir dir;
        const QString small = writeJpeg(dir.filePath("small.jpg"), testImage(100, 50));
        const QString big = writeJpeg(dir.filePath("big.jpg"), testImage(301, 200));
        writeFile(dir.filePath("l.json"),
            R"({"units": "fraction", "layers": [[0, 0, 0.3333333, 1], [0.3333333, 0, 0.6666667, 1]]})");
        const QString out = dir.filePath("o");
        const RunResult r = runCut({ "--layers", dir.filePath("l.json"), "-n", "{stem}_", "-o", out, small, big });
        QCOMPARE(r.status, 0);
        // The shared edge is 0.3333333 of the width: 33.3 becomes 33 of 100, and 100.3 becomes 100
        // of 301. The second layer begins there and ends at the full width, leaving 67 and 201.
        // Rounding the edges, not the widths, is what makes the parts add up.
        QCOMPARE(sizeOf(out + "/small_0.jpg"), QSize(33, 50));
        QCOMPARE(sizeOf(out + "/small_1.jpg"), QSize(67, 50));
        QCOMPARE(sizeOf(out + "/big_0.jpg"), QSize(100, 200));
        QCOMPARE(sizeOf(out + "/big_1.jpg"), QSize(201, 200));
    }

    // Two pieces of one name are refused before anything is written, also
    // when the fields make them alike.
    void templateCollisionsRefused()
    {
        QTemporaryDir dir;
        const QString a = writeJpeg(dir.filePath("a.jpg"), testImage(40, 30));
        const QString b = writeJpeg(dir.filePath("b.jpg"), testImage(40, 30));
        const QString out = dir.filePath("o");
        QVERIFY(QDir().mkdir(out));
        // Same size pictures: {w}x{h} alike in both.
        RunResult r = runCut({ "--grid", "2x1", "-n", "{w}x{h}_{col}", "-o", out, a, b });
        // Each 40 x 30 picture gives two halves of 20 x 30, so both would write 20x30_1.jpg and
        // 20x30_2.jpg. The pattern has fields that vary, yet none that differs between the
        // pictures, so the check has to use the finished names.
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(out + "/20x30_1.jpg"), qPrintable(r.err));
        // Two layers at the same place of one picture.
        r = runCut({ "--rect", "0,0,5,5", "--rect", "0,0,5,5", "-n", "{x}_{y}", "-o", out, a });
        // The same rectangle twice gives 0_0.jpg twice within one picture. The folder existed
        // before both runs and must still be empty.
        QCOMPARE(r.status, 2);
        QVERIFY(entriesIn(out).isEmpty());
    }

    // The plan: what would be written, where, and what is worth a look,
    // with nothing written, not even the folder.
    void dryRunPrintsThePlan()
    {
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(100, 80));
        const QString out = dir.filePath("o");
        QVERIFY(QDir().mkdir(out));
        // Takes the name of the third piece in advance, so that the plan has a conflict to report.
        writeFile(out + "/p_2.jpg", "kept");
        const QStringList layers = { "--rect", "0,0,50,50", "--rect", "40,40,20,20", "--rect", "90,70,30,30",
            "--rect", "200,0,5,5" };
        RunResult r = runCut(layers + QStringList { "--dry-run", "-n", "{stem}_", "-o", out, pic });
        QCOMPARE(r.status, 1); // p_2.jpg exists and would be refused
        QCOMPARE(entriesIn(out), QStringList { "p_2.jpg" });
        QJsonParseError pe;
        const QJsonDocument plan = QJsonDocument::fromJson(r.out.toUtf8(), &pe);
        QVERIFY2(pe.error == QJsonParseError::NoError, qPrintable(r.out));
        const QJsonObject picture = plan.object().value("pictures").toArray().at(0).toObject();
        QCOMPARE(picture.value("picture").toString(), pic);
        QCOMPARE(picture.value("width").toInt(), 100);
        QCOMPARE(picture.value("height").toInt(), 80);
        const QJsonArray pieces = picture.value("pieces").toArray();
        QCOMPARE(pieces.size(), 4);
        struct Expect {
            const char* file;
            QJsonArray rect;
            bool clipped, overlaps, exists;
        };
        // The first two layers share the square from 40, 40 to 50, 50, so both are marked as
        // overlapping. The third is cut to 10 x 10 by the corner of the 100 x 80 picture. The
        // fourth lies outside; it keeps the rectangle as it was asked for and counts as clipped.
        const Expect expect[] = {
            { "p_0.jpg", { 0, 0, 50, 50 }, false, true, false },
            { "p_1.jpg", { 40, 40, 20, 20 }, false, true, false },
            { "p_2.jpg", { 90, 70, 10, 10 }, true, false, true },
            { "p_3.jpg", { 200, 0, 5, 5 }, true, false, false },
        };
        for (int i = 0; i < 4; ++i) {
            const QJsonObject piece = pieces.at(i).toObject();
            QCOMPARE(piece.value("file").toString(), out + "/" + expect[i].file);
            QCOMPARE(piece.value("rect").toArray(), expect[i].rect);
            QCOMPARE(piece.value("clipped").toBool(), expect[i].clipped);
            QCOMPARE(piece.value("overlaps").toBool(), expect[i].overlaps);
            QCOMPARE(piece.value("exists").toBool(), expect[i].exists);
        }
        QVERIFY(pieces.at(3).toObject().value("outside").toBool());

        // A picture that cannot be read is in the plan with why.
        writeFile(dir.filePath("bad.jpg"), "not a picture");
        r = runCut({ "--grid", "2x2", "--dry-run", "-n", "{stem}_", "-o", dir.filePath("new"), pic,
            dir.filePath("bad.jpg") });
        QCOMPARE(r.status, 1);
        // Planning for a folder that does not exist must not create it, although the real run
        // would.
        QVERIFY(!QFileInfo::exists(dir.filePath("new")));
        const QJsonArray pictures = QJsonDocument::fromJson(r.out.toUtf8()).object().value("pictures").toArray();
        QCOMPARE(pictures.size(), 2);
        QCOMPARE(pictures.at(0).toObject().value("pieces").toArray().size(), 4);
        QVERIFY(!pictures.at(1).toObject().value("error").toString().isEmpty());
    }

    // The dry run tells the run's outcome: the same exit code, the same
    // messages, and the pieces it marks as not to be written (outside the
    // picture, refused by the format) are the ones the run leaves out.
    // Messages name a layer by the number its file gets.
    void dryRunForetellsTheRun_data()
    {
        // setup names the situation to build, notWritten the planned files that the real run
        // leaves out, and said a text that its messages must contain, or nothing.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("notWritten");
        QTest::addColumn<QString>("said");
        // The second layer begins at column 100 and the third at row 100. Both fit in the 200 x
        // 150 picture and lie beyond the 60 x 40 one, so only the small picture misses files.
        QTest::newRow("layers beyond the smaller of two pictures")
            << "two" << QStringList { "--layers", "LAYOUT", "-n", "{stem}_" } << 1
            << QStringList { "small_1.jpg", "small_2.jpg" } << "small.jpg 的图层 1（100,0,50,50）";
        // With --start 7 the four layers are numbered 7 to 10, and the message for the third must
        // say 9, as its file does. The digits are fixed at 1, which is a minimum width: 10 is
        // still written in full.
        QTest::newRow("counted from --start")
            << "two" << QStringList { "--layers", "LAYOUT", "-n", "{stem}_", "-s", "7", "-d", "1" } << 1
            << QStringList { "small_8.jpg", "small_9.jpg" } << "small.jpg 的图层 9（0,100,40,40）完全在图片（60 × 40）之外，没有写 ";
        // A WebP picture can be at most 16383 pixels wide, so the 16400-pixel layer fits in the
        // source but not in the format. The narrow one beside it is still written.
        QTest::newRow("a piece too wide for WebP")
            << "wide" << QStringList { "--format", "webp", "--rect", "0,0,16400,8", "--rect", "0,0,100,8", "-n", "w" } << 1
            << QStringList { "w0.webp" } << "WebP";
        QTest::newRow("a file where the folder goes")
            << "file" << QStringList { "--grid", "2x1", "-n", "{stem}_" } << 1
            << QStringList { "big_0.jpg", "big_1.jpg", "small_0.jpg", "small_1.jpg" } << "不是文件夹";
        QTest::newRow("a folder two levels down")
            << "deep" << QStringList { "--grid", "2x1", "-n", "{stem}_" } << 1
            << QStringList { "big_0.jpg", "big_1.jpg", "small_0.jpg", "small_1.jpg" } << "只创建一级";
        QTest::newRow("everything written") << "two" << QStringList { "--grid", "2x2", "-n", "{stem}_" } << 0 << QStringList()
                                            << QString();
    }
    void dryRunForetellsTheRun()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QStringList, notWritten);
        QFETCH(QString, said);
        QTemporaryDir dir;
        QStringList pictures;
        QString out = dir.filePath("out");
        if (setup == "wide") {
            pictures << writeJpeg(dir.filePath("wide.jpg"), testImage(16400, 8));
        } else {
            pictures << writeJpeg(dir.filePath("big.jpg"), testImage(200, 150))
                     << writeJpeg(dir.filePath("small.jpg"), testImage(60, 40));
        }
        if (setup == "file")
            writeFile(out, "not a folder");
        if (setup == "deep")
            out = dir.filePath("a/b");
        writeFile(dir.filePath("layout.json"), "[[0, 0, 50, 30], [100, 0, 50, 50], [0, 100, 40, 40], [10, 10, 20, 20]]");
        args.replaceInStrings("LAYOUT", dir.filePath("layout.json"));
        args << "-o" << out << pictures;

        const RunResult dry = runCut(QStringList { "--dry-run" } + args);
        // The folder must hold just what the test put there: the pictures, the layout file and, in
        // one setup, the file that stands in the way. The dry run has added nothing.
        QVERIFY(entriesIn(dir.path()).size() == pictures.size() + 1 + (setup == "file" ? 1 : 0));
        const RunResult run = runCut(args);
        QCOMPARE(dry.status, status);
        QCOMPARE(run.status, status);
        // The texts must be the same to the letter, so the plan may not reword or leave out a
        // message that the run will give.
        QCOMPARE(dry.err, run.err);
        if (!said.isEmpty())
            QVERIFY2(run.err.contains(said), qPrintable(run.err));

        // Planned, marked, written.
        QStringList planned, marked;
        // Collects the file names from the plan, and separately those that the plan itself
        // declares will not be written.
        for (const QJsonValue picture : QJsonDocument::fromJson(dry.out.toUtf8())["pictures"].toArray())
            for (const QJsonValue piece : picture["pieces"].toArray()) {
                const QString name = QFileInfo(piece["file"].toString()).fileName();
                planned << name;
                if (piece["outside"].toBool() || !piece["refused"].toString().isEmpty())
                    marked << name;
            }
        QStringList missing;
        for (const QString& name : planned)
            if (!QFileInfo::exists(out + "/" + name))
                missing << name;
        QCOMPARE(missing, notWritten);
        // When the folder cannot be made, the fault lies with the folder and not with any piece.
        // All planned files are then missing, but no single piece needs a mark, so those two
        // setups are left out of this comparison.
        if (setup != "file" && setup != "deep")
            QCOMPARE(marked, notWritten);
        // Each layer named goes by its file's number.
        static const QRegularExpression named(QStringLiteral("的图层 (\\d+)（.*没有写 .*_(\\d+)\\.jpg"));
        // The pattern takes the layer's number from the start of a message and the number in the
        // file name from its end. With --start 7 both must read 8 or 9, not 1 or 2. Messages of
        // another form do not match and are passed over.
        for (const QString& line : run.err.split('\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = named.match(line);
            if (m.hasMatch())
                QCOMPARE(m.captured(1), m.captured(2));
        }
    }

    // The manifest lists every file with its place in the source, its size
    // and the SHA-256 of what is on disk.
    void manifestDescribesTheFiles()
    {
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(70, 40));
        const QString out = dir.filePath("o");
        const QString manifest = dir.filePath("m.json");
        const RunResult r = runCut({ "--grid", "2x2", "-n", "{stem}_", "-o", out, "--manifest", manifest, pic });
        QCOMPARE(r.status, 0);
        const QJsonObject doc = QJsonDocument::fromJson(readAll(manifest)).object();
        const QJsonObject picture = doc.value("pictures").toArray().at(0).toObject();
        QCOMPARE(picture.value("source").toObject(),
            (QJsonObject { { "name", "p.jpg" }, { "width", 70 }, { "height", 40 } }));
        const QJsonArray files = picture.value("files").toArray();
        QCOMPARE(files.size(), 4);
        const QJsonObject last = files.at(3).toObject();
        // The name contains the output folder as seen from the place of the manifest, not an
        // absolute path. The loop below relies on this when it looks up each name in the
        // manifest's own folder.
        QCOMPARE(last.value("name").toString(), QStringLiteral("o/p_3.jpg"));
        QCOMPARE(last.value("rect").toArray(), (QJsonArray { 35, 20, 35, 20 }));
        QCOMPARE(last.value("size").toArray(), (QJsonArray { 35, 20 }));
        QCOMPARE(last.value("adjustments").toArray(), QJsonArray());
        for (const QJsonValue& f : files) {
            const QString name = f.toObject().value("name").toString();
            // The hash is computed anew from the bytes on disk, so a manifest made from something
            // other than the finished file would not agree.
            QCOMPARE(f.toObject().value("sha256").toString(),
                QString::fromLatin1(
                    QCryptographicHash::hash(readAll(dir.filePath(name)), QCryptographicHash::Sha256).toHex()));
        }
    }

    // Killed in the middle and run again with --skip-existing, a run ends
    // with the same folder, byte for byte, as one that was never stopped,
    // and the same manifest; nothing temporary is left.
    void killedRunResumes()
    {
        QTemporaryDir dir;
        const QString a = writeJpeg(dir.filePath("a.jpg"), testImage(1600, 1200));
        const QString b = writeJpeg(dir.filePath("b.jpg"), testImage(1200, 1600));
        // Each picture gives 30 x 30 = 900 pieces, and a single thread makes the run slow enough
        // to be caught partway.
        const QStringList args = { "--grid", "30x30", "-n", "{stem}_", "-j", "1", "--skip-existing" };
        // Starts the program and, if asked, kills it once 20 files are there. It returns false
        // when the program could not start or had already ended before the signal, so a machine
        // that is too fast fails the case visibly instead of passing without an interruption.
        // After a kill the exit code is not looked at.
        const auto run = [&](const QString& out, bool kill) {
            QProcess p;
            p.start(QStringLiteral(KORVEL_CUT_EXE),
                args + QStringList { "-o", out, "--manifest", out + ".json", a, b });
            if (!p.waitForStarted())
                return false;
            if (kill) {
                while (p.state() == QProcess::Running && entriesIn(out).size() < 20)
                    QTest::qWait(1);
                if (p.state() != QProcess::Running)
                    return false;
                ::kill(pid_t(p.processId()), SIGKILL);
            }
            return p.waitForFinished(120000) && (kill || p.exitCode() == 0);
        };
        const QString whole = dir.filePath("whole");
        const QString resumed = dir.filePath("resumed");
        QVERIFY(run(whole, false));
        QVERIFY(run(resumed, true));
        // Shows that the run was stopped with pieces still to come, and that no manifest was
        // written for an unfinished run.
        QVERIFY(entriesIn(resumed).size() < entriesIn(whole).size());
        QVERIFY(!QFileInfo::exists(resumed + ".json"));
        // --skip-existing trusts any file that bears a piece's name. The result can match only if
        // a name appears when the file behind it is complete, since a half-written piece would be
        // skipped and stay broken.
        QVERIFY(run(resumed, false));
        const QStringList names = entriesIn(whole);
        QCOMPARE(names.size(), 1800);
        QCOMPARE(entriesIn(resumed), names);
        for (const QString& n : names)
            QVERIFY2(readAll(whole + "/" + n) == readAll(resumed + "/" + n), qPrintable(n));
        // The manifests name their files with the folder in front, and the two folders differ, so
        // that part is made alike before the bytes are compared.
        QCOMPARE(readAll(resumed + ".json").replace("resumed/", "whole/"), readAll(whole + ".json"));
    }

    // Stopped by a signal or a file size limit, a run leaves only whole
    // pictures and no temporary file, and says what happened where it can.
    void interruptedRunLeavesOnlyWholeFiles_data()
    {
        // A signal number, with 0 for the row that sets a limit on file size instead. The exit
        // codes follow the shell's custom of 128 plus the signal: 130 for SIGINT and 143 for
        // SIGTERM. SIGKILL cannot be caught, so there the process just dies.
        QTest::addColumn<int>("sig"); // 0: a file size limit instead
        QTest::addColumn<int>("exitCode"); // -1: killed
        QTest::newRow("Ctrl+C") << int(SIGINT) << 128 + SIGINT;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 128 + SIGTERM;
        QTest::newRow("SIGKILL") << int(SIGKILL) << -1;
        QTest::newRow("ulimit -f") << 0 << 1;
    }
    void interruptedRunLeavesOnlyWholeFiles()
    {
        QFETCH(int, sig);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(3000, 2400));
        const QString out = dir.filePath("o");
        QVERIFY(QDir().mkdir(out));
        QProcess p;
        // The function runs in the child after the fork and before the program is loaded, so the
        // limit does not touch the test process and is inherited by the program.
        if (sig == 0)
            p.setChildProcessModifier([] {
                rlimit cap { 600, 600 }; // less than any piece

                setrlimit(RLIMIT_FSIZE, &cap);
                // Writing past the limit raises SIGXFSZ, which ends a process by default. A signal
                // that is ignored stays ignored in the program started, so the default is set
                // here; the program then has to deal with the signal itself to end with status 1.
                std::signal(SIGXFSZ, SIG_DFL);
            });
        p.start(QStringLiteral(KORVEL_CUT_EXE), { "--grid", "60x60", "-o", out, "-j", "1", pic });
        QVERIFY(p.waitForStarted());
        if (sig != 0) {
            // Once it has begun writing.
            while (p.state() == QProcess::Running && entriesIn(out).isEmpty())
                QTest::qWait(1);
            // If the run had finished before the signal, the case would prove nothing, so this
            // counts as a failure.
            QCOMPARE(p.state(), QProcess::Running);
            ::kill(pid_t(p.processId()), sig);
        }
        QVERIFY(p.waitForFinished(120000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        if (exitCode < 0) {
            QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), exitCode);
            // The first text says that the run was interrupted, the second that something exceeds
            // a limit.
            QVERIFY2(err.contains(sig ? QStringLiteral("已中断") : QStringLiteral("超过")), qPrintable(err));
        }
        const QStringList left = entriesIn(out);
        QVERIFY(left.size() < 3600);
        QVERIFY2(brokenPieces(out).isEmpty(), qPrintable(brokenPieces(out).join(' ')));
        // The 60 x 60 grid makes 3600 pieces, numbered 0000 to 3599. A temporary file would have
        // another name and fail here even if it happened to be a whole picture.
        for (const QString& name : left)
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}\\.jpg$")).match(name).hasMatch(), qPrintable(name));
    }

    // A run told to stop before its first file (Ctrl+C at once) says it
    // was stopped, writes nothing and takes back the folder it made,
    // whether it cuts pieces, a pyramid or a PDF.
    void runStoppedAtOnceSaysSo_data()
    {
        // Three ways of producing output, each of which must notice the stop before its first file
        // and take back the folder.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("pieces") << QStringList { "--grid", "2x2" };
        QTest::newRow("pyramid") << QStringList { "--pyramid", "deepzoom" };
        QTest::newRow("pdf") << QStringList { "--pages", "A4", "--dpi", "127" };
    }
    void runStoppedAtOnceSaysSo()
    {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(400, 300));
        const QString out = dir.filePath("o");
        CutOptions options;
        QString err;
        QCOMPARE(CutOptions::Parse(QStringList { "korvel-cut" } + args + QStringList { "-o", out, pic }, &options, &err),
            CutOptions::Outcome::Run);
        QTextStream stream(&err);
        CutRunner runner(options, stream);
        // The flag is set before Run begins, so the outcome does not depend on timing. The runner
        // is given its address, so it has to live until Run has returned.
        const std::atomic<bool> stop { true };
        runner.SetCancel(&stop);
        QCOMPARE(runner.Run(), int(CutRunner::Interrupted));
        stream.flush();
        // The message says that the run was interrupted with 0 files written. err served for the
        // parser's message before; parsing succeeded, so what is read here comes from the runner.
        QVERIFY2(err.contains(QStringLiteral("已中断：写出 0 个文件")), qPrintable(err));
        QVERIFY(!QFileInfo::exists(out));
    }

    // Any name the file system takes is written, and rewritten.
    void longNamesAreWritten()
    {
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(60, 30));
        const QString name = QString(83, QChar(0x5207)); // 249 bytes, 255 with "0.jpg"... and a digit
        const QString out = dir.filePath("o");
        RunResult r = runCut({ "--grid", "1x1", "-o", out, "-n", name, pic });
        QCOMPARE(r.status, 0);
        r = runCut({ "--grid", "1x1", "-o", out, "-n", name, "--overwrite", pic });
        QCOMPARE(r.status, 0);
        QCOMPARE(entriesIn(out), QStringList { name + "0.jpg" });
        // The character takes three bytes in UTF-8: 83 x 3 = 249, and "0.jpg" adds 5, which makes
        // 254. The usual limit for a name is 255 bytes, so a temporary name made by adding just
        // two characters to this one would already be too long.
        QCOMPARE(QFile::encodeName(name + "0.jpg").size(), 254);
    }

    // A run that writes nothing leaves no folder it made; the numbers of a
    // run all have the same width unless told otherwise.
    void defaults_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("files");
        // The width follows the largest number in the run: 0 to 11 needs two digits, and so do the
        // four pieces from 8 to 11. An explicit -d makes 97 into 097, and a single piece numbered
        // 5 stays at one digit.
        QTest::newRow("12 pieces") << QStringList { "--grid", "4x3" }
                                   << QStringList { "00.jpg", "01.jpg", "02.jpg", "03.jpg", "04.jpg", "05.jpg",
                                          "06.jpg", "07.jpg", "08.jpg", "09.jpg", "10.jpg", "11.jpg" };
        QTest::newRow("from 8") << QStringList { "--grid", "2x2", "-s", "8" }
                                << QStringList { "08.jpg", "09.jpg", "10.jpg", "11.jpg" };
        QTest::newRow("from 97, 3 digits asked")
            << QStringList { "--grid", "2x1", "-s", "97", "-d", "3" } << QStringList { "097.jpg", "098.jpg" };
        QTest::newRow("one piece") << QStringList { "--grid", "1x1", "-s", "5" } << QStringList { "5.jpg" };
        QTest::newRow("nothing inside the picture")
            << QStringList { "--rect", "500,500,5,5" } << QStringList {};
    }
    // An empty list of files stands for a run that must fail: status 1, and the folder it may have
    // made is gone again. filesIn gives an empty list for a missing folder, so the last comparison
    // holds in that case too.
    void defaults()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, files);
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(80, 60));
        const QString out = dir.filePath("new");
        const RunResult r = runCut(args + QStringList { "-o", out, pic });
        QCOMPARE(r.status, files.isEmpty() ? 1 : 0);
        QCOMPARE(QFileInfo::exists(out), !files.isEmpty());
        QCOMPARE(filesIn(out), files);

        // An unreadable picture: refused, and no folder left behind.
        const RunResult bad = runCut({ "--grid", "1x1", "-o", dir.filePath("new2"), dir.filePath("missing.jpg") });
        QCOMPARE(bad.status, 1);
        QVERIFY(!QFileInfo::exists(dir.filePath("new2")));
    }

    // The picture is opened twice at most (its header, then its rows),
    // however many threads decode it: the decoding threads share one
    // descriptor. Every open of the file in this process is counted (see
    // the open functions above), and the pieces are the same files at
    // every thread count.
    void inputOpenedAtMostTwice_data()
    {
        // Each way of cutting is tried on a JPEG with and without restart markers. The markers are
        // places where decoding can begin in the middle of the data, which may lead several
        // threads to read the file at once.
        QTest::addColumn<bool>("restarts");
        QTest::addColumn<QStringList>("args");
        const QList<QPair<const char*, QStringList>> cuts {
            { "grid", { "--grid", "2x2" } },
            { "tiles", { "--tile", "400x400" } },
            { "lossless", { "--tile", "400x400", "--lossless", "require" } },
        };
        for (bool restarts : { false, true }) {
            for (const auto& [name, args] : cuts)
                QTest::addRow("%s%s", name, restarts ? ", restart markers" : "") << restarts << args;
        }
    }
    void inputOpenedAtMostTwice()
    {
        QFETCH(bool, restarts);
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        const QString pic = dir.filePath("p.jpg");
        writeFile(pic, fixtures::libjpegRgb32(testImage(800, 1600), false, restarts ? 1 : 0));
        struct stat st { };
        // Taken after the file is written and before the counting begins, so the identity is known
        // and the test's own opens do not count.
        QCOMPARE(::stat(QFile::encodeName(pic).constData(), &st), 0);
        QByteArrayList first;
        for (const char* threads : { "1", "2", "6", "15" }) {
            const QString out = dir.filePath(QStringLiteral("o%1").arg(threads));
            // The counting covers the run and nothing else: it ends before the pieces are read
            // back.
            openCount::Watch(st);
            const RunResult r = runCut(args + QStringList { "-q", "-j", threads, "-o", out, pic });
            const int n = openCount::Stop();
            QVERIFY2(r.status == 0, qPrintable(r.err));
            QVERIFY2(n >= 1 && n <= 2, qPrintable(QStringLiteral("-j %1: opened %2 times").arg(threads).arg(n)));
            QByteArrayList files;
            for (const QString& name : filesIn(out))
                files << readAll(out + "/" + name);
            QVERIFY(!files.isEmpty());
            // The pieces cut with one thread become the reference for the other thread counts.
            // filesIn sorts by name, so the two lists can be compared entry by entry.
            if (first.isEmpty())
                first = files;
            QVERIFY2(files == first, threads);
        }
    }

    // However many pieces, writing each costs one create (an unnamed file),
    // one link and one close: no look at its name first, no working folder
    // asked for, nothing left open. What a run does once (look at the
    // picture, try the folder, resolve relative names) it does once
    // whatever the count.
    void fileCallsPerPiece_data()
    {
        // The ways of writing a piece: encoded, copied block by block, as PNG, and with leave to
        // replace files. In the last row there is nothing to replace, so it must cost no more than
        // the others.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("encoded") << QStringList {};
        QTest::newRow("block copies") << QStringList { "--lossless", "require" };
        QTest::newRow("png") << QStringList { "--format", "png" };
        QTest::newRow("replacing allowed") << QStringList { "--overwrite" };
    }
    void fileCallsPerPiece()
    {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        const QString pic = dir.filePath("p.jpg");
        writeFile(pic, fixtures::libjpegRgb32(testImage(640, 640), false));
        struct Calls {
            int creates, links, closes, stats, cwds;
        };
        std::vector<Calls> seen;
        // Runs the same job with 4 and with 100 pieces. What a run does once is the same in both
        // and drops out when the counts are subtracted, so no absolute number of calls has to be
        // known.
        for (int side : { 2, 10 }) {
            const QString out = dir.filePath(QStringLiteral("o%1").arg(side));
            QVERIFY(QDir().mkpath(out));
            fileCalls::Watch();
            const RunResult r = runCut(args + QStringList { "-q", "-o", out, "--grid", QStringLiteral("%1x%1").arg(side), pic });
            fileCalls::Stop();
            QVERIFY2(r.status == 0, qPrintable(r.err));
            QCOMPARE(filesIn(out).size(), side * side);
            QCOMPARE(entriesIn(out).size(), side * side); // nothing hidden left behind
            // A close counts only for a descriptor that was created during the watch, so equal
            // totals mean that each created file was closed again before the run ended.
            QCOMPARE(fileCalls::closes.load(), fileCalls::creates.load()); // nothing left open
            seen.push_back({ fileCalls::creates.load(), fileCalls::links.load(), fileCalls::closes.load(), fileCalls::stats.load(), fileCalls::cwds.load() });
        }
        const int more = 100 - 4;
        // There are 96 more pieces, so exactly 96 more creates, links and closes. A second create
        // for each piece would give 192. The looks at paths and the questions for the working
        // folder must not grow at all.
        QCOMPARE(seen[1].creates - seen[0].creates, more);
        QCOMPARE(seen[1].links - seen[0].links, more);
        QCOMPARE(seen[1].closes - seen[0].closes, more);
        QCOMPARE(seen[1].stats, seen[0].stats);
        QCOMPARE(seen[1].cwds, seen[0].cwds);
    }

    // Pieces that all span the picture's height are cut within a budget of
    // memory and open files: in several passes over the source, or from
    // the picture decoded whole when that fits; every piece is the same
    // file either way.
    void tallPiecesWithinBudget_data()
    {
        // The memory budget in bytes, the open files allowed, and the way of working that these
        // should lead to.
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("plan"); // "one pass", "whole", "passes"
        QTest::newRow("all open at once") << qint64(64 << 20) << 4000 << "one pass";
        QTest::newRow("too many files, whole picture fits") << qint64(64 << 20) << 40 << "whole";
        // At four bytes a pixel the 1200 x 300 picture takes 1,440,000 bytes, and 1400 << 10 is
        // 1,433,600, so it is just too large to be held whole. With 120 pieces and 40 files the
        // source then has to be read several times.
        QTest::newRow("neither fits") << qint64(1400 << 10) << 40 << "passes";
    }
    void tallPiecesWithinBudget()
    {
        QFETCH(qint64, budget);
        QFETCH(int, files);
        QFETCH(QString, plan);
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(1200, 300));
        Picture whole;
        QVERIFY(whole.Load(pic));
        std::vector<CutPiece> pieces;
        // The pieces are full-height columns 10, 11 or 12 pixels wide that begin 10 pixels apart,
        // so some overlap their neighbour. The last would end at 1190 + 12 = 1202 and is held to
        // the width of 1200. All of them need rows from the first band to the last, so none can be
        // finished early.
        for (int i = 0; i < 120; ++i)
            pieces.push_back(CutPiece {
                Rect(i * 10, 0, std::min(1200, i * 10 + 10 + i % 3), 300), dir.filePath(QString("t%1.jpg").arg(i)) });
        BandCutter cutter(2);
        cutter.SetBandRows(16);
        cutter.SetBudget(budget, files);
        std::vector<PieceResult> outcomes;
        QVERIFY2(cutter.CutJpeg(pic, pieces, &outcomes), qPrintable(cutter.PictureError()));
        // Passes tells which way was taken: 1 when all pieces were open together, 0 when the
        // picture was decoded whole, and more when the source was read repeatedly.
        if (plan == "one pass")
            QCOMPARE(cutter.Passes(), 1);
        else if (plan == "whole")
            QCOMPARE(cutter.Passes(), 0);
        else
            QVERIFY2(cutter.Passes() > 1, qPrintable(QString::number(cutter.Passes())));
        for (size_t i = 0; i < pieces.size(); ++i) {
            QVERIFY2(outcomes[i].IsWritten(), qPrintable(outcomes[i].error));
            Picture piece;
            QVERIFY(whole.Crop(pieces[i].rect, &piece));
            QByteArray expected;
            QVERIFY(piece.EncodeJpeg(&expected));
            QVERIFY2(readAll(pieces[i].path) == expected, qPrintable(QString("piece %1").arg(i)));
        }
        // The 120 pieces and the source picture, with nothing temporary beside them.
        QCOMPARE(entriesIn(dir.path()).size(), 121);
    }

    // The whole program with few open files allowed: thousands of
    // full-height pieces are all written, none fails for want of a file.
    void manyTallPiecesWithFewFiles()
    {
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(3000, 120));
        const QString out = dir.filePath("o");
        QProcess p;
        // The limit includes the standard streams and whatever the program opens for itself, so
        // fewer than 128 are left for 3000 pieces, each one pixel wide and as tall as the picture.
        p.setChildProcessModifier([] {
            rlimit files { 128, 128 };
            setrlimit(RLIMIT_NOFILE, &files);
        });
        p.start(QStringLiteral(KORVEL_CUT_EXE), { "--grid", "3000x1", "-o", out, pic });
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().left(400).constData());
        QCOMPARE(entriesIn(out).size(), 3000);
        QCOMPARE(sizeOf(out + "/2999.jpg"), QSize(1, 120));
    }

    // Few open files allowed, whichever way the pieces are written: every
    // piece is written. Tiles crossing one band of rows; pieces copied block
    // for block; PNG and WebP writers. The limit is set above what the
    // program holds open at start, so it is the pieces that must fit.
    void everyPieceWithinTheFileLimit_data()
    {
        // Limits apply to the child alone. The expected count follows from the size and the tile:
        // 400 / 10 = 40 columns by 256 / 2 = 128 rows are 5120 files, and 1024 / 8 = 128 by 64 /
        // 16 = 4 are 512.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("gray");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("files");
        QTest::newRow("tiles crossing one band") << QSize(400, 256) << false << QStringList { "--tile", "10x2" } << 256 << 5120;
        // The picture is gray because a JPEG with one component has blocks of 8 x 8 pixels. Tiles
        // of 8 x 16 then begin on block edges, as a copy without decoding needs.
        QTest::newRow("block copies") << QSize(1024, 64) << true
                                      << QStringList { "--tile", "8x16", "--lossless", "require" } << 128 << 512;
        QTest::newRow("PNG at 20") << QSize(400, 400) << false << QStringList { "--grid", "4x4", "--format", "png" } << 20 << 16;
        QTest::newRow("WebP at 20") << QSize(400, 400) << false << QStringList { "--grid", "4x4", "--format", "webp" } << 20
                                    << 16;
    }
    void everyPieceWithinTheFileLimit()
    {
        QFETCH(QSize, size);
        QFETCH(bool, gray);
        QFETCH(QStringList, args);
        QFETCH(int, limit);
        QFETCH(int, files);
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(size.width(), size.height(), gray));
        const QString out = dir.filePath("o");
        const ChildResult r = runChild(QStringLiteral(KORVEL_CUT_EXE), QStringList { "-q", "-o", out } + args + QStringList { pic },
            [limit] {
                rlimit cap { rlim_t(limit), rlim_t(limit) };
                setrlimit(RLIMIT_NOFILE, &cap);
            });
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, r.err.left(400).constData());
        QCOMPARE(entriesIn(out).size(), files);
        // A name alone is not enough: each file has to decode, through libwebp for WebP and
        // through Qt for the others.
        for (const QString& name : entriesIn(out))
            QVERIFY2(!readPiece(out + "/" + name).isNull(), qPrintable(name));
    }

    // Memory running out while pieces are written (a very wide picture
    // under an address-space limit): no abort, a clear message, exit 1,
    // and only whole files.
    void noMemoryStopsCleanly_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("encoded") << QStringList {};
        QTest::newRow("block copies") << QStringList { "--lossless", "require" };
    }
    void noMemoryStopsCleanly()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer reserves more address space than any cap allows");
#endif
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        // An even gray compresses to a small file, yet it is 30000 x 2048 pixels, about 61
        // million, so the input is cheap to store and heavy to cut.
        QImage flat(30000, 2048, QImage::Format_Grayscale8);
        flat.fill(128);
        const QString pic = writeJpeg(dir.filePath("flat.jpg"), flat);
        // Gives the test's own copy of the pixels back before the children are started.
        flat = QImage();
        // How much the run needs depends on the machine (threads, bands), so
        // the limit comes down until memory runs out; at every limit the run
        // ends by itself with only whole files.
        bool ranOut = false;
        // Limits in mebibytes, from generous to tight. A run that still succeeds is fine and the
        // next limit is tried; the loop ends at the first one where the message says that memory
        // ran out.
        for (const rlim_t megabytes : { 100, 80, 64, 48 }) {
            const QString out = dir.filePath(QString("o%1").arg(megabytes));
            const ChildResult r = runChild(QStringLiteral(KORVEL_CUT_EXE),
                QStringList { "-q", "--tile", "512x512", "-o", out } + args + QStringList { pic }, [megabytes] {
                    rlimit cap { megabytes << 20, megabytes << 20 };
                    setrlimit(RLIMIT_AS, &cap);
                });
            QVERIFY2(r.finished, r.err.left(400).constData());
            // A process that aborts or is killed ends with neither 0 nor 1, so this line is what
            // rules out a crash.
            QVERIFY2(r.exitCode == 0 || r.exitCode == 1, r.err.left(400).constData());
            QVERIFY(brokenPieces(out).isEmpty());
            if (r.exitCode == 1 && QString::fromUtf8(r.err).contains(QStringLiteral("内存不足"))) {
                QVERIFY2(r.err.count('\n') <= 2, r.err.left(400).constData()); // said once, not piece after piece
                ranOut = true;
                break;
            }
        }
        // If memory lasted at each limit, the case has not tested what it is for, and that counts
        // as a failure.
        QVERIFY(ranOut);
    }

    // A short check of the built program itself, for what the in-process runs go past: the help
    // text on standard output, a quiet successful run, and the exit code for a bad command line.
    void executable()
    {
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(80, 60));
        QProcess help;
        help.start(QStringLiteral(KORVEL_CUT_EXE), { "--help" });
        QVERIFY(help.waitForFinished(30000));
        QCOMPARE(help.exitCode(), 0);
        QVERIFY(QString::fromUtf8(help.readAllStandardOutput()).contains("--grid 4x3"));

        QProcess run;
        run.start(QStringLiteral(KORVEL_CUT_EXE), { "--grid", "2x2", "-o", dir.filePath("o"), pic });
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 0);
        // Standard error is a pipe here, not a terminal, so even a progress display would be wrong
        // in it.
        QCOMPARE(run.readAllStandardError(), QByteArray()); // no progress line off a terminal
        QCOMPARE(filesIn(dir.filePath("o")).size(), 4);

        QProcess bad;
        bad.start(QStringLiteral(KORVEL_CUT_EXE), { "--grid", "2", pic });
        QVERIFY(bad.waitForFinished(30000));
        QCOMPARE(bad.exitCode(), 2);
        QVERIFY(!bad.readAllStandardError().isEmpty());
    }

    // --- Formats, quality, lossless pieces, EXIF ---------------------------

    void formatUsageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mentions");
        // The part that is valid in each row, placed after the faulty options, so that the error
        // can only come from those.
        const QStringList g { "--grid", "2x2", "a.jpg" };
        QTest::newRow("unknown format") << QStringList { "--format", "gif" } + g << "--format";
        QTest::newRow("format twice") << QStringList { "--format", "png", "--format", "jpg" } + g << "--format";
        QTest::newRow("quality 0 for JPEG") << QStringList { "--quality", "0" } + g << "--quality";
        QTest::newRow("quality 101") << QStringList { "--quality", "101" } + g << "--quality";
        QTest::newRow("quality for PNG") << QStringList { "--format", "png", "--quality", "80" } + g << "--quality";
        // Lossless WebP has no quality to set, so giving both is a contradiction and is refused,
        // not ignored.
        QTest::newRow("quality for lossless WebP")
            << QStringList { "--format", "webp", "--lossless", "auto", "--quality", "80" } + g << "--quality";
        QTest::newRow("source quality for WebP")
            << QStringList { "--format", "webp", "--quality", "source" } + g << "source";
        QTest::newRow("lossless maybe") << QStringList { "--lossless", "maybe" } + g << "--lossless";
        QTest::newRow("exif all") << QStringList { "--exif", "all" } + g << "--exif";
    }
    // Goes through runCut, unlike usageErrors, so the status that a user would see is checked as
    // well.
    void formatUsageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, mentions);
        const RunResult r = runCut(args);
        QCOMPARE(r.status, int(CutRunner::UsageError));
        QVERIFY2(r.err.contains(mentions), qPrintable(r.err));
    }

    // The extension follows the format, and the pieces are the picture's
    // pixels: exactly for PNG and lossless WebP, closely for the rest.
    void formatsAndExtensions_data()
    {
        // exact says whether the format keeps each pixel, which decides how the piece is compared.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("exact");
        QTest::newRow("jpg") << QStringList { "--format", "jpg" } << "jpg" << false;
        QTest::newRow("png") << QStringList { "--format", "png" } << "png" << true;
        QTest::newRow("webp quality 80") << QStringList { "--format", "webp", "--quality", "80" } << "webp" << false;
        QTest::newRow("webp lossless") << QStringList { "--format", "webp", "--lossless", "require" } << "webp" << true;
    }
    void formatsAndExtensions()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, extension);
        QFETCH(bool, exact);
        QTemporaryDir dir;
        const QString pic = writeJpeg(dir.filePath("p.jpg"), testImage(90, 70));
        const RunResult r = runCut(args + QStringList { "--grid", "2x1", "-n", "t", "-o", dir.filePath("o"), pic });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(filesIn(dir.filePath("o")), (QStringList { "t0." + extension, "t1." + extension }));
        Picture whole;
        QVERIFY(whole.Load(pic));
        const QImage piece = readPiece(dir.filePath("o/t1." + extension));
        QCOMPARE(piece.size(), QSize(45, 70));
        // The second of the two 45-pixel halves, taken from the JPEG as it decodes. The test image
        // itself would not do, since saving it as a JPEG has already changed its pixels.
        const QImage expected = whole.Image().copy(45, 0, 45, 70);
        if (exact) {
            QCOMPARE(piece.convertToFormat(QImage::Format_RGB32), expected);
            return;
        }
        // For lossy formats the mean difference of the green values over the 45 x 70 pixels has to
        // stay below 12. Green carries the row number, so a piece taken from another height would
        // be off by far more over most of its area.
        double diff = 0;
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 45; ++x)
                diff += std::abs(qGreen(piece.pixel(x, y)) - qGreen(expected.pixel(x, y)));
        QVERIFY(diff / (45 * 70) < 12);
    }

    // --lossless: pieces whose top-left corner is on the 16-pixel grid are
    // the source's blocks (its tables, its pixels); off: every piece is
    // encoded at quality 90; auto: the rest are encoded; require: nothing is
    // written and the misfits are named with their reason.
    void losslessModes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<bool>>("copied"); // per layer; empty: no files
        QTest::newRow("off") << "off" << 0 << QList<bool> { false, false, false };
        QTest::newRow("auto") << "auto" << 0 << QList<bool> { true, false, true };
        QTest::newRow("require") << "require" << 1 << QList<bool> {};
    }
    void losslessModes()
    {
        QFETCH(QString, mode);
        QFETCH(int, status);
        QFETCH(QList<bool>, copied);
        QTemporaryDir dir;
        const QString pic = dir.filePath("p.jpg");
        // Encoded at quality 80 so that a copied piece, which keeps the source's tables, can be
        // told from an encoded one, which has 90. With 4:2:0 sampling the smallest unit is 16 x 16
        // pixels, hence the grid.
        const QByteArray source = fixtures::tjEncode(testImage(200, 150), TJSAMP_420, 80);
        QFile f(pic);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(source) == source.size());
        f.close();
        const RunResult r = runCut({ "--lossless", mode, "--rect", "16,32,50,40", "--rect", "24,32,50,40", "--rect",
            "160,128,40,22", "-o", dir.filePath("o"), pic });
        QCOMPARE(r.status, status);
        // One misfit is enough to stop the run: the two layers that could be copied are not
        // written either, and the message names the second layer with the coordinate that is off
        // the grid.
        if (copied.isEmpty()) {
            QVERIFY(filesIn(dir.filePath("o")).isEmpty());
            // The layer goes by its file's number, 1.jpg.
            QVERIFY2(r.err.contains("图层 1（24,32,50,40）") && r.err.contains("x=24"), qPrintable(r.err));
            QVERIFY(!r.err.contains("图层 0"));
            return;
        }
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        JpegDecoder src;
        QVERIFY(src.OpenMemory(reinterpret_cast<const uchar*>(source.constData()), size_t(source.size())));
        // Both sides are decoded with plain chroma doubling. The smoother method mixes in
        // neighbouring samples, and at the edge of a piece these are no longer there, so equal
        // blocks would decode to different pixels.
        const fixtures::TjDecoded exact = fixtures::tjDecode(source, false, TJFLAG_FASTUPSAMPLE);
        // 16, 32 and 160, 128 are multiples of 16; 24 is not. Only the corner has to be on the
        // grid: 50 x 40 is no multiple, and the third rectangle ends at the picture's right and
        // bottom edges.
        const QList<QRect> rects { QRect(16, 32, 50, 40), QRect(24, 32, 50, 40), QRect(160, 128, 40, 22) };
        for (int i = 0; i < 3; ++i) {
            const QByteArray piece = readAll(dir.filePath(QString("o/%1.jpg").arg(i)));
            JpegDecoder dec;
            QVERIFY(dec.OpenMemory(reinterpret_cast<const uchar*>(piece.constData()), size_t(piece.size())));
            QCOMPARE(dec.Metadata().sourceQuality, copied[i] ? 80 : 90);
            if (!copied[i])
                continue;
            const fixtures::TjDecoded p = fixtures::tjDecode(piece, false, TJFLAG_FASTUPSAMPLE);
            const QRect& rc = rects[i];
            // Compares row by row, with four bytes to a pixel. Row 0 of the first piece lies in
            // the source at (32 x 200 + 16) x 4 = byte 25664. The pixels must be the same, not
            // merely close, because a copied block is not encoded again.
            for (int y = 0; y < rc.height(); ++y)
                QVERIFY(std::equal(&p.pixels[size_t(y) * rc.width() * 4], &p.pixels[size_t(y + 1) * rc.width() * 4],
                    &exact.pixels[(size_t(rc.y() + y) * 200 + rc.x()) * 4]));
        }
    }

    // A turned photo: pieces are written upright, never say "turn me", and
    // keep the rest of EXIF only when asked (without the thumbnail); its
    // blocks lie turned in the file, so --lossless require refuses it and
    // auto encodes.
    void turnedPhotoAndExif_data()
    {
        // The expected flag says whether the piece has to carry an EXIF block.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("exif");
        QTest::newRow("drop") << QStringList {} << false;
        QTest::newRow("keep, png") << QStringList { "--exif", "keep", "--format", "png" } << true;
        QTest::newRow("keep, lossless auto") << QStringList { "--exif", "keep", "--lossless", "auto" } << true;
    }
    void turnedPhotoAndExif()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, exif);
        QTemporaryDir dir;
        // Orientation 6 stands for a quarter turn, so the 160 x 96 file is shown as 96 x 160. The
        // thumbnail is a small JPEG inside the EXIF block, and it would show the entire photo in
        // each piece if it were copied along.
        fixtures::ExifFields fields;
        fields.orientation = 6;
        fields.thumbnail = fixtures::tjEncode(testImage(40, 30), TJSAMP_420);
        const QByteArray source = fixtures::withSegment(
            fixtures::tjEncode(testImage(160, 96), TJSAMP_420, 85), 0xE1, fixtures::exifBlock(fields));
        const QString pic = dir.filePath("turned.jpg");
        QFile f(pic);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(source) == source.size());
        f.close();
        Picture shown;
        QVERIFY(shown.Load(pic));
        // Shows that the picture really is loaded turned; otherwise the checks below would say
        // nothing about the orientation.
        QCOMPARE(shown.GetWidth(), 96);

        const RunResult refused = runCut({ "--lossless", "require", "--rect", "0,0,32,32", "-o", dir.filePath("r"), pic });
        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.err.contains("EXIF"), qPrintable(refused.err));

        const RunResult r = runCut(args + QStringList { "--rect", "0,0,48,64", "-o", dir.filePath("o"), pic });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QString file = dir.filePath("o/" + filesIn(dir.filePath("o")).value(0));
        const QByteArray bytes = readAll(file);
        // Looks for 40 bytes from near the end of the thumbnail, past its headers. Those headers
        // may well look like a piece's own, while this stretch of picture data should occur
        // nowhere else.
        QVERIFY(!bytes.contains(fields.thumbnail.right(80).left(40))); // its entropy-coded data
        QCOMPARE(QImage(file).size(), QSize(48, 64));
        // JPEG: an APP1 "Exif" block; PNG: an eXIf chunk with the TIFF part alone.
        const qsizetype app1 = bytes.indexOf(QByteArray("Exif\0\0", 6));
        const qsizetype chunk = bytes.indexOf("eXIf");
        // Brings both formats into the same form for the parser. In a JPEG the slice begins at the
        // marker text; in a PNG the text is put in front of what follows the chunk's four-letter
        // type. The lengths are given because the text contains zero bytes.
        const QByteArray block = app1 >= 0 ? bytes.mid(app1)
            : chunk >= 0                   ? QByteArray("Exif\0\0", 6) + bytes.mid(chunk + 4)
                                           : QByteArray();
        QCOMPARE(!block.isEmpty(), exif);
        if (exif)
            QCOMPARE(ExifOrientation::Parse(reinterpret_cast<const uchar*>(block.constData()), size_t(block.size())), 1);
        if (file.endsWith(".jpg")) {
            JpegDecoder dec;
            QVERIFY(dec.OpenFile(file));
            QCOMPARE(dec.Metadata().sourceQuality, 90); // encoded, not copied
        }
    }

    // A piece too wide for its format fails alone with the reason and the
    // way out; the other pieces and PNG are written.
    void tooWideForFormat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("width");
        // A JPEG can be at most 65535 pixels wide and a WebP 16383, and each width here is
        // slightly above. The height of 2 keeps the pictures small.
        QTest::newRow("jpeg 65,600 wide") << "jpeg" << 65600;
        QTest::newRow("webp 16,400 wide") << "webp" << 16400;
    }
    void tooWideForFormat()
    {
        QFETCH(QString, format);
        QFETCH(int, width);
        QTemporaryDir dir;
        const QString pic = dir.filePath("wide.bmp");
        QImage img(width, 2, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        QVERIFY(img.save(pic, "BMP"));
        const QString rects = QStringLiteral("0,0,%1,2").arg(width);
        const RunResult r
            = runCut({ "--format", format, "--rect", rects, "--rect", "0,0,64,2", "-o", dir.filePath("o"), pic });
        QCOMPARE(r.status, int(CutRunner::SomeFailed));
        // The message must give the width that is too large and name PNG as the format that can
        // hold it.
        QVERIFY2(r.err.contains(QString::number(width)) && r.err.contains("PNG"), qPrintable(r.err));
        const QString ext = format == "jpeg" ? "jpg" : format;
        // The wide layer would have been 0.jpg or 0.webp. It is missing, and the narrow one keeps
        // its number 1.
        QCOMPARE(filesIn(dir.filePath("o")), QStringList { "1." + ext });

        const RunResult png = runCut({ "--format", "png", "--rect", rects, "-o", dir.filePath("p"), pic });
        QVERIFY2(png.status == 0, qPrintable(png.err));
        QCOMPARE(QImage(dir.filePath("p/0.png")).size(), QSize(width, 2));
    }

    void qualityOptions_data()
    {
        // The source is encoded at quality 63, a value that no default would give by chance. same
        // and source are two words for keeping it, and 70 overrides it.
        QTest::addColumn<QString>("quality");
        QTest::addColumn<int>("expected");
        QTest::newRow("70") << "70" << 70;
        QTest::newRow("same") << "same" << 63;
        QTest::newRow("source") << "source" << 63;
    }
    void qualityOptions()
    {
        QFETCH(QString, quality);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString pic = dir.filePath("p.jpg");
        const QByteArray source = fixtures::tjEncode(testImage(64, 48), TJSAMP_420, 63);
        QFile f(pic);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(source) == source.size());
        f.close();
        const RunResult r = runCut({ "--quality", quality, "--grid", "1x1", "-o", dir.filePath("o"), pic });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        JpegDecoder dec;
        QVERIFY(dec.OpenFile(dir.filePath("o/0.jpg")));
        // The quality is read back from the piece's own tables, so this checks what was written
        // and not merely what was asked for.
        QCOMPARE(dec.Metadata().sourceQuality, expected);
    }
};

// Builds a main function around QCoreApplication, so the tests need no display. The generated file
// included after it holds the meta-object code that Q_OBJECT needs for a class defined in a source
// file.
QTEST_GUILESS_MAIN(TestKorvelCut)
#include "tst_korvelcut.moc"
