/*
 * Runs an adjustment dialog over a target lent by the document, then works out the full result and
 * hands the target back. The dialog only queues adjustments on the target, which is what keeps the
 * preview quick. After OK the queue is applied to a copy on a worker thread, and the copy replaces
 * the target only if all went well. Once BeginAdjust has returned a target, EndAdjust must follow
 * on every path, with false for a cancel or a failure. The four commands differ only in dialog,
 * target and wording.
 */
#include "adjust/AdjustCommands.h"

#include "adjust/CDlgCirCle.h"
#include "adjust/CDlgDealImg.h"
#include "doc/CKorvelDoc.h"
#include "base/WorkerThread.h"
#include "ui/KorvelMessageBox.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>

bool AdjustCommands::ApplyPending(QWidget* parent, CutLayer& target)
{
    CutLayer result = target; // shares the pixels; the work writes new ones
    const int steps = int(result.Pending().size());
    // Atomic because the worker writes them while this thread reads them.
    std::atomic<int> done { 0 };
    std::atomic<bool> ok { false };
    QProgressDialog progress(QCoreApplication::translate("AdjustCommands", "正在应用调整……"), QCoreApplication::translate("AdjustCommands", "取消"), 0, steps, parent);
    progress.setWindowTitle(QStringLiteral("Korvel"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    progress.setValue(0);
    QEventLoop wait;
    WorkerThread worker;
    const bool started = worker.Start([&](const std::atomic<bool>& stop) {
        ok = result.Realise(&stop, &done);
        // Queued, so a worker that finishes before wait.exec() starts still ends the loop: the
        // event waits in the queue, where a direct quit would be lost. ok is stored first, so it
        // is set when the loop returns.
        QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
    });
    bool cancelled = false;
    if (started) {
        QTimer tick;
        // The worker only counts; the bar is moved from this thread, since widgets must not be
        // touched from another.
        QObject::connect(&tick, &QTimer::timeout, &progress, [&] { progress.setValue(done.load()); });
        // Cancelling does not leave the loop. It asks the worker to stop, and the loop ends when
        // Realise returns, so the locals the worker refers to stay alive. If the work had already
        // succeeded, the result is kept.
        QObject::connect(&progress, &QProgressDialog::canceled, &wait, [&] {
            cancelled = true;
            worker.RequestStop();
        });
        tick.start(100);
        wait.exec();
        worker.Stop();
    } else {
        // With no thread the work runs here, without progress or a way to cancel.
        ok = result.Realise();
    }
    if (!ok) {
        if (!cancelled)
            KorvelMessageBox::ShowNoMemory(parent);
        return false;
    }
    target = std::move(result);
    return true;
}

namespace {

// stepName names the undo step an OK makes; caption, when given, replaces
// the dialog's own: the dialog names what it works on.
template <typename Dialog>
void runOn(QWidget* parent, CKorvelDoc* doc, CKorvelDoc::AdjustTarget which, const QString& stepName,
    const QString& caption = QString())
{
    if (!doc)
        return;
    // Null means nothing was begun, so EndAdjust is not called. Only the two causes below get a
    // message; for others the command ends silently.
    CutLayer* target = doc->BeginAdjust(which);
    if (!target) {
        if (which == CKorvelDoc::AdjustTarget::SelectedLayer && !doc->GetSelectedLayer())
            KorvelMessageBox::Show(parent, QCoreApplication::translate("AdjustCommands", "请在左侧选择一张要处理的图层！"));
        else if (which == CKorvelDoc::AdjustTarget::Picture && doc->IsJoined() && !doc->IsLoading())
            KorvelMessageBox::Show(parent, QCoreApplication::translate("AdjustCommands", "拼接打开的图片不能整体调整；请调整各个图层"));
        return;
    }
    bool accepted = false;
    {
        // The inner scope destroys the dialog, and any copy of the layer it keeps, before the full
        // result is worked out.
        Dialog dlg(parent, target);
        if (!caption.isEmpty())
            dlg.setWindowTitle(caption);
        QObject::connect(&dlg, &Dialog::targetChanged, doc, &CKorvelDoc::AdjustPreviewChanged);
        accepted = dlg.DoModal() == Dialog::IDOK;
    }
    // The preview worked out only what was on screen; the target gets the
    // whole result now, or stays as it was.
    if (accepted && target->HasPending())
        accepted = AdjustCommands::ApplyPending(parent, *target);
    // One undo step for an OK that changed something; none for Cancel.
    doc->EndAdjust(accepted, stepName);
}

} // namespace

void AdjustCommands::OnLayerBrightContrast(QWidget* parent, CKorvelDoc* doc)
{
    runOn<CDlgDealImg>(parent, doc, CKorvelDoc::AdjustTarget::SelectedLayer, QCoreApplication::translate("AdjustCommands", "图层亮度/对比度"));
}

void AdjustCommands::OnImageBrightContrast(QWidget* parent, CKorvelDoc* doc)
{
    runOn<CDlgDealImg>(parent, doc, CKorvelDoc::AdjustTarget::Picture, QCoreApplication::translate("AdjustCommands", "图像亮度/对比度"));
}

void AdjustCommands::OnLayerRotate(QWidget* parent, CKorvelDoc* doc)
{
    runOn<CDlgCirCle>(parent, doc, CKorvelDoc::AdjustTarget::SelectedLayer, QCoreApplication::translate("AdjustCommands", "图层旋转"));
}

void AdjustCommands::OnImageRotate(QWidget* parent, CKorvelDoc* doc)
{
    // Also passed as the caption, because CDlgCirCle titles itself for a layer.
    const QString name = QCoreApplication::translate("AdjustCommands", "图像旋转");
    runOn<CDlgCirCle>(parent, doc, CKorvelDoc::AdjustTarget::Picture, name, name);
}
