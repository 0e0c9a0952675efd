#pragma once

#include "doc/ExportUi.h"

class QProgressDialog;
class QWidget;

// The export's questions asked with the real dialogs, owned by parent.
class DialogExportUi : public ExportUi {
public:
    explicit DialogExportUi(QWidget* parent);

    void SetPreview(const ExportPreview& preview) override { m_preview = preview; }
    bool AskSettings(SaveSettings& out) override;
    int AskReplace(const QString& text) override;
    void ShowMessage(const QString& text) override;
    // A progress dialog with 取消, once the writing takes more than half a
    // second; modal, so the document stays as it is meanwhile.
    bool Progress(int done, int total) override;
    void EndProgress() override;

private:
    QWidget* m_parent;
    ExportPreview m_preview;
    QProgressDialog* m_progress = nullptr; // a child of m_parent while it runs
};
