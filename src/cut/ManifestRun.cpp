/*
 * Checks the files a manifest lists, or rebuilds one source picture from them. Both paths read the
 * manifest first and return 2 if that fails, then compare the files through
 * ManifestCheck::CheckFiles and return 1 on any fault. Verify() also checks the tiling of each
 * source, while Rejoin() first narrows the list to one source and ends in ::Rejoin::Run.
 */
#include "cut/ManifestRun.h"

#include "pieces/ManifestCheck.h"
#include "pieces/Rejoin.h"

#include <QCoreApplication>

namespace {

void report(QTextStream& err, const QString& text, const QString& program = QStringLiteral("korvel-cut"))
{
    err << program << ": " << text << "\n" << Qt::flush;
}

} // namespace

int ManifestRun::Verify(const CutOptions& options, QTextStream& out, QTextStream& err)
{
    std::vector<ManifestCheck::Source> sources;
    QString error;
    if (!ManifestCheck::Read(options.verify, &sources, &error)) {
        report(err, error);
        return 2;
    }
    // Faults are gathered from both checks before any is printed, so one run reports them all and
    // the total comes last.
    std::vector<ManifestCheck::Fault> faults = ManifestCheck::CheckFiles(sources);
    int files = 0;
    for (const ManifestCheck::Source& s : sources) {
        files += int(s.pieces.size());
        for (ManifestCheck::Fault& f : ManifestCheck::CheckTiling(s))
            faults.push_back(std::move(f));
    }
    for (const ManifestCheck::Fault& f : faults)
        report(err, QCoreApplication::translate("ManifestRun", "%1：%2").arg(f.file, f.text));
    if (!faults.empty()) {
        report(err, QCoreApplication::translate("ManifestRun", "核对未通过：%n 处问题", nullptr, int(faults.size())));
        return 1;
    }
    // quiet silences only this success line; faults are still reported.
    if (!options.quiet)
        out << QCoreApplication::translate("ManifestRun", "核对通过：%n 个文件，内容与清单相符，拼满原图", nullptr, files) << "\n"
            << Qt::flush;
    return 0;
}

// The source stays empty here, so a manifest with several pictures is refused with status 2.
int ManifestRun::Rejoin(const CutOptions& options, QTextStream& err, const std::atomic<bool>* cancel)
{
    RejoinRequest request;
    request.manifest = options.rejoin;
    request.out = options.rejoinOut;
    request.replace = options.existing == CutOptions::Existing::Overwrite;
    return Rejoin(request, err, cancel);
}

int ManifestRun::Rejoin(const RejoinRequest& request, QTextStream& err, const std::atomic<bool>* cancel)
{
    const auto say = [&](const QString& text) { report(err, text, request.program); };
    std::vector<ManifestCheck::Source> sources;
    QString error;
    if (!ManifestCheck::Read(request.manifest, &sources, &error)) {
        say(error);
        return 2;
    }
    if (!request.source.isEmpty()) {
        std::vector<ManifestCheck::Source> named;
        QStringList names;
        for (ManifestCheck::Source& s : sources) {
            // The name is noted before the move below can empty s, since the message for an
            // unknown source lists them all.
            names << s.name;
            if (s.name == request.source)
                named.push_back(std::move(s));
        }
        if (named.empty()) {
            say(QCoreApplication::translate("ManifestRun", "清单中没有原图 %1；清单中的原图：%2").arg(request.source, names.join(QStringLiteral("、"))));
            return 2;
        }
        sources = std::move(named);
    }
    // This also catches two sources sharing the requested name, as both were kept above, and a
    // manifest with no sources.
    if (sources.size() != 1) {
        QStringList names;
        for (const ManifestCheck::Source& s : sources)
            names << s.name;
        say(QCoreApplication::translate("ManifestRun", "清单中有 %n 张原图（%1），每次只能拼回一张", nullptr, int(sources.size()))
                .arg(names.join(QStringLiteral("、"))));
        return 2;
    }
    // Runs after the narrowing, so damaged pieces of other pictures in the manifest do not stop
    // this one.
    const std::vector<ManifestCheck::Fault> faults = ManifestCheck::CheckFiles(sources);
    if (!faults.empty()) {
        for (const ManifestCheck::Fault& f : faults)
            say(QCoreApplication::translate("ManifestRun", "%1：%2").arg(f.file, f.text));
        say(QCoreApplication::translate("ManifestRun", "文件与清单不符，没有拼回"));
        return 1;
    }
    // The leading :: picks the global Rejoin, apart from the functions of that name in this
    // namespace.
    if (!::Rejoin::Run(sources.front(), request.out, request.replace, &error, cancel)) {
        say(error);
        return 1;
    }
    return 0;
}
