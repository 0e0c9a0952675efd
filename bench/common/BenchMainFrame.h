#pragma once

#include "views/IMainFrame.h"

// The main frame the views ask for the drawing style and tell their status
// to: plain free drawing, the status text dropped.
class BenchMainFrame : public IMainFrame {
public:
    int GetSelStyle() const override { return 0; }
    int GetSelWidth() const override { return 1; }
    int GetSelHeight() const override { return 1; }
    void SetStatusText(const QString&) override { }
    bool GetEditMode() const override { return editMode; }

    bool editMode = false;
};
