#pragma once

#include <QString>

// What the panes need of the main window: the toolbar's selection style and
// its two values, the edit mode and snapping, and the status bar's message
// pane. The main window
// implements it; tests pass a fake.
class IMainFrame {
public:
    virtual ~IMainFrame() = default;
    virtual int GetSelStyle() const = 0; // a SelectionRule::Style
    virtual int GetSelWidth() const = 0;
    virtual int GetSelHeight() const = 0;
    virtual void SetStatusText(const QString& text) = 0;
    // The edit mode ("编辑图层"): presses on layers select, move and resize
    // them instead of drawing.
    virtual bool GetEditMode() const { return false; }
    // Edges snap to the picture's and other layers' edges ("对齐").
    virtual bool GetSnap() const { return true; }
    // Edges snap to the open JPEG's block grid ("对齐 JPEG 块"), so layers
    // can be written as copies of its blocks.
    virtual bool GetSnapToBlocks() const { return false; }
};
