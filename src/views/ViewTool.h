#pragma once

#include <QPoint>

#include <functional>

class QKeyEvent;
class QPainter;
class QRect;

// What the left mouse button does in the image view. The view turns its
// mouse events into canvas pixels and hands them to its current tool; the
// drawing of new layers is one tool, editing existing layers another.
class ViewTool {
public:
    struct Event {
        QPoint canvas; // the pointer in canvas pixels
        bool inView = true; // the pointer is over the view's visible area
        Qt::KeyboardModifiers modifiers;
    };

    virtual ~ViewTool() = default;

    virtual void Press(const Event&) { }
    // Also without a button pressed, so the tool can keep the status bar up
    // to date.
    virtual void Move(const Event&) { }
    virtual void Release(const Event&) { }
    // A key while the view has the focus; true when the tool used it.
    virtual bool KeyPress(QKeyEvent*) { return false; }
    // Drawn over the picture and its layers, canvas pixels, clipped to visible.
    virtual void Paint(QPainter&, const QRect&) const { }
    // A drag is under way.
    virtual bool IsTracking() const { return false; }

    // How the tool asks the view for a repaint of what it draws itself
    // (whatever changes in the document repaints anyway).
    void SetRepaint(std::function<void()> repaint) { m_repaint = std::move(repaint); }

protected:
    void RequestRepaint() const
    {
        if (m_repaint)
            m_repaint();
    }

private:
    std::function<void()> m_repaint;
};
