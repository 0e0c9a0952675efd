#pragma once

#include <QEvent>

// The repaint request a dialog posts to the view that opened it. Posted,
// never sent, so a modal dialog's own event loop delivers it and the preview
// shows while the dialog is open. wParam 1 repaints both panes, anything
// else the image view only.
class RefreshViewsEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 1000);
    explicit RefreshViewsEvent(int wParam) : QEvent(kType), m_wParam(wParam) {}
    int WParam() const { return m_wParam; }

private:
    int m_wParam;
};
