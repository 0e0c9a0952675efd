#pragma once

#include <QString>

// What the panes need of the main window: the toolbar's selection style and
// its two values, and the status bar's message pane. The main window
// implements it; tests pass a fake.
class IMainFrame {
public:
    virtual ~IMainFrame() = default;
    virtual int GetSelStyle() const = 0; // a SelectionRule::Style
    virtual int GetSelWidth() const = 0;
    virtual int GetSelHeight() const = 0;
    virtual void SetStatusText(const QString& text) = 0;
};
