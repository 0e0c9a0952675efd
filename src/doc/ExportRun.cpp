#include "doc/ExportRun.h"

#include "image/AtomicFile.h"
#include "doc/CKorvelDoc.h"
#include "doc/ExportNaming.h"
#include "doc/ExportUi.h"
#include "doc/SaveFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct Outcome {
    bool ok = false;
    QString reason;
};

// Encodes the layers' pictures on worker threads and writes the approved
// ones on a writer thread, in layer order. Encoding runs ahead of the
// caller's questions, but never more than `window` buffers are held at once
// (encoding, encoded, or waiting to be written). The caller decides every
// layer in increasing order: Approve (write it to a path) or Drop.
class ExportPipeline {
public:
    ExportPipeline(std::vector<Picture> pictures, int workers, int window)
        : m_pictures(std::move(pictures))
        , m_slots(m_pictures.size())
        , m_window(std::max(1, window))
    {
        const int count = std::min<int>(workers, int(m_pictures.size()));
        for (int t = 0; t < count; ++t)
            m_workers.emplace_back([this] { Encode(); });
        m_writer = std::thread([this] { Write(); });
    }

    ~ExportPipeline() { Finish(); }

    ExportPipeline(const ExportPipeline&) = delete;
    ExportPipeline& operator=(const ExportPipeline&) = delete;

    void Approve(int i, const QString& path)
    {
        {
            std::lock_guard lock(m_mutex);
            m_slots[size_t(i)].path = path;
            m_slots[size_t(i)].approved = true;
            m_writeQueue.push_back(i);
        }
        m_cv.notify_all();
    }

    // Layer i will not be written.
    void Drop(int i)
    {
        {
            std::lock_guard lock(m_mutex);
            ReleaseLocked(m_slots[size_t(i)]);
        }
        m_cv.notify_all();
    }

    // Layers from i on will not be written; encodes not yet started are not started.
    void DropFrom(int i)
    {
        {
            std::lock_guard lock(m_mutex);
            for (size_t k = size_t(i); k < m_slots.size(); ++k)
                ReleaseLocked(m_slots[k]);
        }
        m_cv.notify_all();
    }

    // Waits until every approved layer is written (or failed) and stops the threads.
    void Finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        {
            std::lock_guard lock(m_mutex);
            m_noMoreApprovals = true;
        }
        m_cv.notify_all();
        m_writer.join();
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        for (std::thread& t : m_workers)
            t.join();
    }

    // After Finish: whether layer i was approved, and how its write went.
    bool Approved(int i) const { return m_slots[size_t(i)].approved; }
    const Outcome& Result(int i) const { return m_slots[size_t(i)].outcome; }

private:
    struct Slot {
        enum State { Waiting, Busy, Done, Gone } state = Waiting;
        bool approved = false;
        QString path;
        QByteArray data;
        Outcome outcome;
    };

    // Frees a slot's buffer; a slot a worker is still encoding is freed by
    // that worker when it sees Gone.
    void ReleaseLocked(Slot& slot)
    {
        if (slot.state == Slot::Done)
            --m_live;
        slot.data = QByteArray();
        slot.state = Slot::Gone;
    }

    void Encode()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [&] {
                while (m_next < int(m_slots.size()) && m_slots[size_t(m_next)].state == Slot::Gone)
                    ++m_next;
                return m_stop || (m_next < int(m_slots.size()) && m_live < m_window);
            });
            if (m_stop)
                return;
            Slot& slot = m_slots[size_t(m_next)];
            // A shallow copy: the worker holds its own reference to the pixels.
            const Picture picture = m_pictures[size_t(m_next)];
            ++m_next;
            ++m_live;
            slot.state = Slot::Busy;
            lock.unlock();

            QByteArray data;
            Outcome outcome;
            if (!picture.IsValid())
                outcome.reason = QStringLiteral("图层没有图像");
            else
                outcome.ok = picture.EncodeJpeg(&data, &outcome.reason);
            if (!outcome.ok)
                data = QByteArray();

            lock.lock();
            if (slot.state == Slot::Gone) {
                --m_live;
            } else {
                slot.data = std::move(data);
                slot.outcome = std::move(outcome);
                slot.state = Slot::Done;
            }
            m_cv.notify_all();
        }
    }

    void Write()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [&] {
                return (!m_writeQueue.empty() && m_slots[size_t(m_writeQueue.front())].state == Slot::Done)
                    || (m_writeQueue.empty() && m_noMoreApprovals);
            });
            if (m_writeQueue.empty())
                return;
            Slot& slot = m_slots[size_t(m_writeQueue.front())];
            m_writeQueue.pop_front();
            const QByteArray data = std::move(slot.data);
            const QString path = slot.path;
            Outcome outcome = slot.outcome;
            lock.unlock();

            if (outcome.ok)
                outcome.ok = ExportRun::WriteAtomically(path, data, &outcome.reason);

            lock.lock();
            slot.outcome = std::move(outcome);
            ReleaseLocked(slot);
            m_cv.notify_all();
        }
    }

    std::vector<Picture> m_pictures;
    std::vector<Slot> m_slots;
    const int m_window;
    int m_next = 0; // next layer a worker starts on
    int m_live = 0; // buffers held: encoding, encoded or waiting to be written
    std::deque<int> m_writeQueue;
    bool m_noMoreApprovals = false;
    bool m_stop = false;
    bool m_finished = false;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::thread> m_workers;
    std::thread m_writer;
};

constexpr int kListedFailures = 10;

} // namespace

ExportRun::ExportRun(const CKorvelDoc& doc, ExportUi& ui)
    : m_doc(doc)
    , m_ui(ui)
{
}

QString ExportRun::Resolve(const QString& path) const
{
    if (m_baseFolder.isEmpty())
        return ResolveFromStartFolder(path);
    if (path.isEmpty() || !QDir::isRelativePath(path))
        return path;
    return m_baseFolder.endsWith(QLatin1Char('/')) ? m_baseFolder + path
                                                   : m_baseFolder + QLatin1Char('/') + path;
}

bool ExportRun::FileExists(const QString& path)
{
    if (QFileInfo(path).isDir())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

bool ExportRun::WriteAtomically(const QString& path, const QByteArray& data, QString* reason)
{
    return AtomicFile::Write(path, data, reason);
}

QString ExportRun::FailureList(const std::vector<Failure>& failures)
{
    QString text = QStringLiteral("%1 个文件保存失败：").arg(failures.size());
    const int listed = std::min<int>(kListedFailures, int(failures.size()));
    for (int i = 0; i < listed; ++i)
        text += QLatin1Char('\n') + failures[size_t(i)].file + QStringLiteral("：")
            + failures[size_t(i)].reason;
    if (int(failures.size()) > listed)
        text += QStringLiteral("\n……另有 %1 个").arg(int(failures.size()) - listed);
    return text;
}

QString ExportRun::ClosingMessage(const std::vector<Failure>& failures)
{
    const QString done = QStringLiteral("保存完毕");
    return failures.empty() ? done : done + QLatin1Char('\n') + FailureList(failures);
}

void ExportRun::Run()
{
    m_written = 0;
    m_failures.clear();
    m_cancelled = false;

    if (!m_doc.GetImage()->IsValid())
        return;
    if (m_doc.LayerCount() == 0) {
        m_ui.ShowMessage(QStringLiteral("请选择您要切割的区域！"));
        return;
    }
    SaveSettings settings;
    if (!m_ui.AskSettings(settings))
        return;

    const int count = m_doc.LayerCount();
    const long long last = static_cast<long long>(settings.m_nStart) + count - 1;
    if (last > INT_MAX) {
        m_ui.ShowMessage(QStringLiteral("起始数字 %1 加上 %2 个图层超出了最大序号 %3。\n没有保存任何文件。")
                             .arg(settings.m_nStart)
                             .arg(count)
                             .arg(INT_MAX));
        return;
    }
    // The document cannot change while the run's questions are open (they
    // are modal), so the layers are taken once, as shallow copies the
    // threads can read safely.
    std::vector<Picture> pictures;
    pictures.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        pictures.push_back(m_doc.Layer(i)->GetImage());

    // Questions and existence tests stay here, in layer order; distinct
    // numbers give distinct names, so writing earlier layers in the
    // background cannot change whether a later file exists.
    std::vector<QString> names(static_cast<size_t>(count));
    ExportPipeline pipeline(std::move(pictures), m_workers, m_workers + 2);
    int answer = SVTIP_YES;
    for (int i = 0; i < count; ++i) {
        names[size_t(i)] = ExportNaming::FileName(settings.m_strPath, settings.m_strName, settings.m_nDigits,
            static_cast<long long>(settings.m_nStart) + i);
        const QString path = Resolve(names[size_t(i)]);
        if (answer != SVTIP_ALL && FileExists(path)) {
            answer = m_ui.AskReplace(
                QStringLiteral("文件%1已存在,是否替换？").arg(ExportNaming::ShownPart(names[size_t(i)])));
            if (answer == SVTIP_NO) {
                pipeline.Drop(i);
                continue;
            }
            if (answer != SVTIP_YES && answer != SVTIP_ALL) {
                m_cancelled = true;
                pipeline.DropFrom(i);
                break;
            }
        }
        pipeline.Approve(i, path);
    }
    pipeline.Finish();

    for (int i = 0; i < count; ++i) {
        if (!pipeline.Approved(i))
            continue;
        const Outcome& outcome = pipeline.Result(i);
        if (outcome.ok)
            ++m_written;
        else
            m_failures.push_back({ QFileInfo(names[size_t(i)]).fileName(), outcome.reason });
    }

    if (m_cancelled) {
        // Stopping is the user's choice and needs no message, but files that
        // failed before it are still worth knowing about.
        if (!m_failures.empty())
            m_ui.ShowMessage(FailureList(m_failures));
        return;
    }
    m_ui.ShowMessage(ClosingMessage(m_failures));
}
