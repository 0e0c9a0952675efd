#pragma once

#include "doc/ExportUi.h"

#include <QString>

// The export's questions answered at once: every layer named "l" into
// folder, each replace question with answer.
class AnsweringExportUi : public ExportUi {
public:
    explicit AnsweringExportUi(const QString& folder, int answer = SVTIP_ALL)
        : m_folder(folder)
        , m_answer(answer)
    {
    }
    void SetAnswer(int answer) { m_answer = answer; }

    bool AskSettings(SaveSettings& out) override
    {
        out.m_strPath = m_folder;
        out.m_strName = QStringLiteral("l");
        return true;
    }
    int AskReplace(const QString&) override { return m_answer; }
    void ShowMessage(const QString&) override { }

private:
    QString m_folder;
    int m_answer;
};
