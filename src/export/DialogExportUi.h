#pragma once

#include "doc/ExportUi.h"

class QWidget;

// The export's questions asked with the real dialogs, owned by parent.
class DialogExportUi : public ExportUi {
public:
    explicit DialogExportUi(QWidget* parent);

    bool AskSettings(SaveSettings& out) override;
    int AskReplace(const QString& text) override;
    void ShowMessage(const QString& text) override;

private:
    QWidget* m_parent;
};
