#include "doc/ExportRun.h"

#include "pieces/ExportNaming.h"
#include "image/TrimBounds.h"
#include "pieces/Manifest.h"
#include "doc/SaveFolders.h"
#include "codec/jpeg/JpegBlockCutter.h"
#include "codec/jpeg/JpegDecoder.h"
#include "pieces/LosslessCheck.h"
#include "codec/PictureMetadata.h"
#include "pieces/PieceWriter.h"
#include "base/RegularFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

constexpr int kListedFailures = 10;

bool writeBytes(QIODevice& file, const QByteArray& bytes, QString* reason)
{
    if (file.write(bytes) == bytes.size())
        return true;
    *reason = file.errorString();
    return false;
}

} // namespace

ExportRun::ExportRun(std::vector<Picture> layers, ExportUi& ui)
    : m_layers(std::move(layers))
    , m_ui(ui)
{
}

QString ExportRun::Resolve(const QString& path, const QString& baseFolder)
{
    if (baseFolder.isEmpty())
        return ResolveFromStartFolder(path);
    if (path.isEmpty() || !QDir::isRelativePath(path))
        return path;
    return baseFolder.endsWith(QLatin1Char('/')) ? baseFolder + path : baseFolder + QLatin1Char('/') + path;
}

void ExportRun::AddWritten(Manifest& manifest) const
{
    manifest.AddPicture(m_layout.picture, m_layout.width, m_layout.height);
    const QRect picture(0, 0, m_layout.width, m_layout.height);
    for (size_t i = 0; i < m_names.size() && i < m_layerWritten.size(); ++i) {
        if (!m_layerWritten[i])
            continue;
        Manifest::File file;
        file.path = Resolve(m_names[i]);
        file.size = QSize(m_layers[i].GetWidth(), m_layers[i].GetHeight());
        if (i < m_layout.layers.size()) {
            // The part of the picture the layer's pixels were cut from.
            const Rect& rect = m_layout.layers[i].rect;
            file.rect = picture.isEmpty() ? rect : Rect::fromQRect(rect.toQRect() & picture);
        }
        if (i < m_layout.adjustments.size())
            file.adjustments = m_layout.adjustments[i];
        // Trimmed: a plain crop names its part of the picture, with the
        // rectangle it had before; an adjusted layer gets the crop of its
        // adjusted pixels after its adjustments.
        if (i < m_trims.size() && m_trims[i] && !m_trims[i]->IsRectEmpty()) {
            const Rect& kept = *m_trims[i];
            if (file.adjustments.empty()) {
                file.untrimmed = file.rect;
                file.rect = Rect(file.rect.left + kept.left, file.rect.top + kept.top, file.rect.left + kept.right,
                    file.rect.top + kept.bottom);
            } else {
                file.adjustments.push_back(LayerAdjustment::MakeCrop(kept));
            }
        }
        if (i < m_layout.layers.size())
            file.layer = m_layout.layers[i].name;
        manifest.AddFile(file);
    }
}

bool ExportRun::SaveManifest(
    const Manifest& manifest, const SaveSettings& settings, const QString& baseFolder, QString* error)
{
    const QString folder = Resolve(settings.m_strPath, baseFolder);
    const QString path = folder.isEmpty() ? QStringLiteral("manifest.json")
                                          : QDir(folder).filePath(QStringLiteral("manifest.json"));
    return manifest.Save(path, error);
}

bool ExportRun::FileExists(const QString& path)
{
    return RegularFile::IsReadable(path);
}

QString ExportRun::FailureList(const std::vector<Failure>& failures)
{
    QString text = QCoreApplication::translate("ExportRun", "%n 个文件保存失败：", nullptr, int(failures.size()));
    const int listed = std::min<int>(kListedFailures, int(failures.size()));
    for (int i = 0; i < listed; ++i)
        text += QLatin1Char('\n') + failures[size_t(i)].file + QCoreApplication::translate("ExportRun", "：")
            + failures[size_t(i)].reason;
    if (int(failures.size()) > listed)
        text += QCoreApplication::translate("ExportRun", "\n……另有 %1 个").arg(int(failures.size()) - listed);
    return text;
}

QString ExportRun::StoppedMessage(int written, const std::vector<Failure>& failures)
{
    const QString done = QCoreApplication::translate("ExportRun", "已取消。已保存 %n 个文件，没有留下不完整的文件。", nullptr, written);
    return failures.empty() ? done : done + QLatin1Char('\n') + FailureList(failures);
}

QString ExportRun::ReplaceQuestion(const QString& path)
{
    return QCoreApplication::translate("ExportRun", "文件%1已存在,是否替换？").arg(ExportNaming::ShownPart(path));
}

QString ExportRun::NumbersMessage(int start, int count)
{
    return QCoreApplication::translate("ExportRun", "起始数字 %1 加上 %n 个图层超出了最大序号 %2。\n没有保存任何文件。", nullptr, count)
        .arg(start)
        .arg(INT_MAX);
}

QString ExportRun::ClosingMessage(const std::vector<Failure>& failures)
{
    const QString done = QCoreApplication::translate("ExportRun", "保存完毕");
    return failures.empty() ? done : done + QLatin1Char('\n') + FailureList(failures);
}

void ExportRun::Run()
{
    m_written = 0;
    m_failures.clear();
    m_cancelled = false;
    m_stopped = false;
    m_told = 0;
    m_chosen.reset();

    if (m_layers.empty()) {
        m_ui.ShowMessage(QCoreApplication::translate("ExportRun", "请选择您要切割的区域！"));
        return;
    }
    SaveSettings settings;
    if (!m_ui.AskSettings(settings))
        return;
    m_chosen = settings;

    const int count = int(m_layers.size());
    if (!ExportNaming::NumbersFit(settings.m_nStart, count)) {
        m_ui.ShowMessage(NumbersMessage(settings.m_nStart, count));
        return;
    }
    // Layer names that would lead out of the folder, or two files of one
    // name, stop the run before anything is written.
    if (m_layout.layers.size() == m_layers.size()) {
        const QString refusal = Plan(settings).NameRefusal();
        if (!refusal.isEmpty()) {
            m_ui.ShowMessage(refusal);
            return;
        }
    }
    m_trims.clear();
    if (settings.m_bTrim)
        TrimLayers(settings);
    try {
        Write(settings, Names(settings));
        if (settings.m_bManifest && !m_cancelled && m_written > 0) {
            Manifest manifest;
            AddWritten(manifest);
            QString error;
            if (!SaveManifest(manifest, settings, m_baseFolder, &error))
                m_failures.push_back({ QStringLiteral("manifest.json"), error });
        }
    } catch (const std::bad_alloc&) {
        m_ui.EndProgress();
        // Whatever was put in place stays; the rest is not half-written.
        m_ui.ShowMessage(QCoreApplication::translate("ExportRun", "内存不足，导出没有完成。\n已保存 %n 个文件。", nullptr, m_written));
        return;
    }
    m_ui.EndProgress();

    if (m_stopped) {
        m_ui.ShowMessage(StoppedMessage(m_written, m_failures));
        return;
    }
    if (m_cancelled) {
        // Stopping is the user's choice and needs no message, but files that
        // failed before it are still worth knowing about.
        if (!m_failures.empty())
            m_ui.ShowMessage(FailureList(m_failures));
        return;
    }
    const QString trimmed = TrimmedAwayNote();
    m_ui.ShowMessage(ClosingMessage(m_failures) + trimmed);
}

void ExportRun::TrimLayers(const SaveSettings& settings)
{
    m_trims.assign(m_layers.size(), std::nullopt);
    TrimRule rule;
    rule.background = settings.m_format.background | 0xff000000;
    rule.transparent = std::any_of(
        m_layers.begin(), m_layers.end(), [](const Picture& p) { return p.IsValid() && TrimBounds::HasClear(p.Image()); });
    for (size_t i = 0; i < m_layers.size(); ++i) {
        Picture& layer = m_layers[i];
        if (!layer.IsValid())
            continue;
        const Rect whole(0, 0, layer.GetWidth(), layer.GetHeight());
        const Rect kept = TrimBounds::Padded(TrimBounds::Of(layer.Image(), whole, rule), settings.m_nTrimPad, whole);
        m_trims[i] = kept;
        if (kept.IsRectEmpty())
            layer = Picture(); // not written: named at the end
        else if (kept != whole) {
            Picture cut;
            if (layer.Crop(kept, &cut))
                layer = cut;
            else
                m_trims[i] = whole; // no memory for the copy: written whole
        }
    }
}

QString ExportRun::TrimmedAwayNote()
{
    QStringList names;
    for (size_t i = 0; i < m_trims.size() && i < m_names.size(); ++i)
        if (m_trims[i] && m_trims[i]->IsRectEmpty()) {
            const QString file = QFileInfo(m_names[i]).fileName();
            std::erase_if(m_failures, [&](const Failure& f) { return f.file == file; });
            names << file;
        }
    if (names.isEmpty())
        return {};
    QString text = QCoreApplication::translate("ExportRun", "\n%n 个图层裁剪后什么也不剩，没有写出：", nullptr, int(names.size()));
    const int listed = std::min<int>(kListedFailures, int(names.size()));
    text += QLatin1Char('\n') + names.mid(0, listed).join(QStringLiteral("、"));
    if (names.size() > listed)
        text += QCoreApplication::translate("ExportRun", "\n……另有 %1 个").arg(int(names.size()) - listed);
    return text;
}

bool ExportRun::Tell(int done)
{
    m_told = std::max(m_told, done);
    return m_ui.Progress(m_told, int(m_layers.size()));
}

ExportPlan ExportRun::Plan(const SaveSettings& settings) const
{
    ExportPlan::Naming naming;
    naming.folder = settings.m_strPath;
    naming.name = settings.m_strName;
    naming.digitsIndex = settings.m_nDigits;
    naming.start = settings.m_nStart;
    naming.stem = m_layout.stem;
    naming.extension = settings.m_format.Extension();
    return ExportPlan::Make(naming, m_layout.width, m_layout.height, m_layout.layers);
}

std::vector<QString> ExportRun::Names(const SaveSettings& settings) const
{
    const int count = int(m_layers.size());
    std::vector<QString> names(static_cast<size_t>(count));
    if (m_layout.layers.size() == m_layers.size()) {
        const ExportPlan plan = Plan(settings);
        for (int i = 0; i < count; ++i)
            names[size_t(i)] = plan.pieces[size_t(i)].path;
        return names;
    }
    for (int i = 0; i < count; ++i)
        names[size_t(i)] = ExportNaming::FileName(settings.m_strPath, settings.m_strName, settings.m_nDigits,
            static_cast<long long>(settings.m_nStart) + i, settings.m_format.Extension());
    return names;
}

PieceFormat ExportRun::LayerFormat(const SaveSettings& settings, size_t layer) const
{
    return layer < m_layout.layers.size() ? m_layout.layers[layer].output.Applied(settings.m_format) : settings.m_format;
}

void ExportRun::Write(const SaveSettings& settings, const std::vector<QString>& names)
{
    const int count = int(m_layers.size());
    m_names = names;
    m_layerWritten.assign(size_t(count), 0);

    // Each layer in its own format where it asks for one.
    std::vector<PieceFormat> formats;
    for (int i = 0; i < count; ++i)
        formats.push_back(LayerFormat(settings, size_t(i)));
    const std::vector<QByteArray> copies = CopyBlocks(formats);
    const auto encodingFor = [this](const PieceFormat& format) {
        return m_encoding ? m_encoding : Encoding([format](const Picture& picture, QIODevice& file, QString* reason) {
            // The program's own JPEG streams straight into the file.
            if (format == PieceFormat())
                return picture.WriteJpeg(file, reason);
            QByteArray bytes;
            return picture.Encode(format, &bytes, reason) && writeBytes(file, bytes, reason);
        });
    };

    PieceWriter writer(m_workers);
    // Layers encoded ahead of the questions: enough to keep the workers busy,
    // few enough that open files and disk space stay small. This thread adds
    // layers only between its own pieces, so while it encodes one the
    // workers need a layer each still waiting, or they sit idle.
    const int ahead = 2 * (m_workers + 1);
    int added = 0;
    const auto addNext = [&] {
        const Picture picture = m_layers[size_t(added)];
        const Encoding encoding = encodingFor(formats[size_t(added)]);
        const int piece = writer.Add(Resolve(names[size_t(added)]));
        writer.Post(piece, [picture, encoding, copy = copies[size_t(added)]](QIODevice& file, QString* reason) {
            if (!copy.isEmpty())
                return writeBytes(file, copy, reason);
            if (!picture.IsValid()) {
                *reason = QCoreApplication::translate("ExportRun", "图层没有图像");
                return false;
            }
            return encoding(picture, file, reason);
        });
        ++added;
    };

    // The ui hears how far the run is whenever it waits; once it asks to
    // stop, nothing more is handed over.
    const auto stopAsked = [&](int done) {
        m_stopped = m_stopped || !Tell(done);
        return m_stopped;
    };

    std::vector<bool> decided(size_t(count), false);
    int answer = SVTIP_YES;
    for (int i = 0; i < count; ++i) {
        while (added <= i && !m_stopped) {
            writer.HelpUntil([&] { return stopAsked(i) || writer.Pending() < ahead; });
            if (!m_stopped)
                addNext();
        }
        while (!m_stopped && added < count && writer.Pending() < ahead)
            addNext();
        if (m_stopped || stopAsked(i)) {
            m_cancelled = true;
            for (int k = i; k < added; ++k)
                writer.Drop(k);
            break;
        }

        auto mode = PieceWriter::Publish::NoReplace;
        if (answer == SVTIP_ALL) {
            mode = PieceWriter::Publish::Replace;
        } else if (FileExists(Resolve(names[size_t(i)]))) {
            // Everything approved so far is in place before the user is asked.
            writer.Drain();
            answer = m_ui.AskReplace(ReplaceQuestion(names[size_t(i)]));
            if (answer == SVTIP_NO) {
                writer.Drop(i);
                continue;
            }
            if (answer != SVTIP_YES && answer != SVTIP_ALL) {
                m_cancelled = true;
                for (int k = i; k < added; ++k)
                    writer.Drop(k);
                break;
            }
            mode = PieceWriter::Publish::Replace;
        }
        writer.Close(i, mode);
        decided[size_t(i)] = true;
    }
    // The last files, every one handed over: the dialog stays alive while
    // they are finished and put in place.
    if (!m_stopped)
        writer.HelpUntil([&] {
            Tell(count - writer.Pending());
            return writer.Pending() == 0;
        });
    writer.Drain();

    for (int i = 0; i < count; ++i) {
        if (!decided[size_t(i)])
            continue;
        const PieceResult outcome = writer.Result(i);
        if (outcome.IsWritten()) {
            ++m_written;
            m_layerWritten[size_t(i)] = 1;
        }
        else
            m_failures.push_back({ QFileInfo(names[size_t(i)]).fileName(), outcome.error });
    }
}

std::vector<QByteArray> ExportRun::CopyBlocks(const std::vector<PieceFormat>& formats)
{
    std::vector<QByteArray> copies(m_layers.size());
    if (std::none_of(formats.begin(), formats.end(), [](const PieceFormat& f) { return f.CopiesBlocks(); }))
        return copies;
    bool keepExif = false;
    std::shared_ptr<const PictureMetadata> source;
    std::vector<Rect> rects;
    std::vector<size_t> layers;
    for (size_t i = 0; i < m_layers.size(); ++i) {
        const Picture& picture = m_layers[i];
        if (!LosslessCheck::WouldCopy(picture, formats[i]) || (source && picture.Metadata() != source))
            continue;
        keepExif = formats[i].keepExif;
        source = picture.Metadata();
        const QPoint at = picture.Origin();
        rects.push_back(Rect(at.x(), at.y(), at.x() + picture.GetWidth(), at.y() + picture.GetHeight()));
        layers.push_back(i);
    }
    // A file changed since it was opened no longer holds these pixels: the
    // layers are encoded from what is shown instead.
    JpegDecoder decoder;
    if (rects.empty() || !source->SourceUnchanged() || !decoder.OpenFile(source->sourcePath))
        return copies;
    std::vector<std::unique_ptr<QBuffer>> buffers(rects.size());
    std::vector<char> written(rects.size(), 0);

    // The copy reads the whole file; it runs on a thread of its own while
    // this one tells the ui how many pieces are done and takes its 取消.
    std::atomic<bool> cancel { false };
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
    bool over = false;
    JpegBlockCutter cutter(std::max(1, m_workers));
    cutter.SetMetadata(source, keepExif);
    cutter.SetCancel(&cancel);
    const auto cut = [&] {
        try {
            cutter.Cut(
                decoder, rects,
                [&](int k, QString*) -> QIODevice* {
                    buffers[size_t(k)] = std::make_unique<QBuffer>();
                    buffers[size_t(k)]->open(QIODevice::WriteOnly);
                    return buffers[size_t(k)].get();
                },
                [&](int k, const PieceResult& r) {
                    written[size_t(k)] = r.IsWritten();
                    const std::lock_guard<std::mutex> lock(mutex);
                    ++finished;
                    changed.notify_all();
                });
        } catch (const std::bad_alloc&) {
            // What could not be copied is encoded instead.
            std::fill(written.begin(), written.end(), 0);
        }
        const std::lock_guard<std::mutex> lock(mutex);
        over = true;
        changed.notify_all();
    };
    std::thread thread;
    try {
        thread = std::thread(cut);
    } catch (const std::system_error&) {
        cut(); // no thread to be had: the copy runs here
    }
    for (bool done = false; !done;) {
        int pieces = 0;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::milliseconds(50));
            pieces = finished;
            done = over;
        }
        if (!cancel && !Tell(pieces)) {
            cancel = true;
            m_stopped = true;
        }
    }
    if (thread.joinable())
        thread.join();
    if (m_stopped)
        return copies;
    // A piece the copy could not write is encoded instead.
    for (size_t k = 0; k < rects.size(); ++k)
        if (written[k])
            copies[layers[k]] = buffers[k]->data();
    return copies;
}
