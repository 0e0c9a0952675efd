#pragma once

#include "views/IMainFrame.h"

#include <QStringList>

// The toolbar values and status bar a document window reaches through its
// main frame, set and recorded by the test.
class FakeMainFrame : public IMainFrame {
public:
    int style = 0;
    int width = 1;
    int height = 1;
    bool editMode = false;
    bool snap = true;
    bool snapToBlocks = false;
    QStringList texts;

    int GetSelStyle() const override { return style; }
    int GetSelWidth() const override { return width; }
    int GetSelHeight() const override { return height; }
    void SetStatusText(const QString& text) override { texts << text; }
    bool GetEditMode() const override { return editMode; }
    bool GetSnap() const override { return snap; }
    bool GetSnapToBlocks() const override { return snapToBlocks; }
};
