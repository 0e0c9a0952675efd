#include "export/DialogExportUi.h"

#include "export/CDlgSVTip.h"
#include "export/CDlgSave.h"
#include "doc/PictureSaveSettings.h"
#include "ui/KorvelMessageBox.h"

#include <QCoreApplication>
#include <QProgressDialog>

DialogExportUi::DialogExportUi(QWidget* parent)
    : m_parent(parent)
{
}

bool DialogExportUi::AskSettings(SaveSettings& out)
{
    CDlgSave dialog(m_parent);
    // A name offered by the caller (the batch offers "{stem}_").
    dialog.m_strName = out.m_strName;
    // One picture's export may keep its settings for the next time.
    const QString& picture = m_preview.picture;
    if (!picture.isEmpty()) {
        const auto kept = PictureSaveSettings::Find(picture);
        dialog.OfferRemember(kept, kept.has_value() || PictureSaveSettings::RememberByDefault());
    }
    // A JPEG would flatten a transparent picture's alpha away.
    if (m_preview.transparent)
        dialog.m_format.kind = PieceFormat::Kind::Png;
    if (!m_preview.layers.empty())
        dialog.SetPreview(m_preview);
    if (dialog.DoModal() != CDlgSave::IDOK)
        return false;
    if (dialog.HasRemember()) {
        if (dialog.m_bRemember)
            PictureSaveSettings::Store(picture,
                { dialog.m_strPath, dialog.m_strName, dialog.m_nStart, dialog.m_nDigits, dialog.m_format,
                    dialog.m_bTrim, dialog.m_nTrimPad, dialog.m_scales });
        else
            PictureSaveSettings::Forget(picture);
        PictureSaveSettings::SetRememberByDefault(dialog.m_bRemember);
    }
    out.m_strPath = dialog.m_strPath;
    out.m_strName = dialog.m_strName;
    out.m_nDigits = dialog.m_nDigits;
    out.m_nStart = dialog.m_nStart;
    out.m_format = dialog.m_format;
    out.m_bManifest = dialog.m_bManifest;
    out.m_bTrim = dialog.m_bTrim;
    out.m_nTrimPad = dialog.m_nTrimPad;
    out.m_scales = dialog.m_scales;
    return true;
}

int DialogExportUi::AskReplace(const QString& text)
{
    // A progress dialog waiting to show would come up over the question
    // and take its keys: it goes, and the next step of the run makes a new one.
    EndProgress();
    CDlgSVTip dialog(m_parent);
    dialog.SetTipText(text);
    dialog.DoModal();
    return dialog.m_nResult;
}

void DialogExportUi::ShowMessage(const QString& text)
{
    KorvelMessageBox::Show(m_parent, text);
}

bool DialogExportUi::Progress(int done, int total)
{
    if (!m_progress) {
        m_progress = new QProgressDialog(m_parent);
        m_progress->setWindowTitle(QStringLiteral("Korvel"));
        m_progress->setCancelButtonText(QCoreApplication::translate("DialogExportUi", "取消"));
        m_progress->setWindowModality(Qt::ApplicationModal);
        m_progress->setMinimumDuration(500);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        m_progress->setRange(0, total);
        m_progress->setValue(0);
    }
    m_progress->setLabelText(QCoreApplication::translate("DialogExportUi", "正在保存切割图片：%1 / %2").arg(done).arg(total));
    // Once the dialog shows, this also repaints the windows and takes the
    // click on 取消.
    m_progress->setValue(done);
    // Added for the lossless export, which asks often while one long read
    // goes on: an unchanged value takes no events, so 取消 is taken here.
    if (m_progress->isVisible())
        QCoreApplication::processEvents();
    return !m_progress->wasCanceled();
}

void DialogExportUi::EndProgress()
{
    delete m_progress;
    m_progress = nullptr;
}
