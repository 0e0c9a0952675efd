#pragma once

#include <QMessageBox>
#include <QString>

#include <memory>

class QWidget;

// The program's plain message box: caption "Korvel", one OK button, no icon.
// Modal; returns when the user has pressed OK (or Enter, Esc, the close box).
class KorvelMessageBox {
public:
    static void Show(QWidget* parent, const QString& text);
    // The box Show runs, not yet shown.
    static std::unique_ptr<QMessageBox> Make(QWidget* parent, const QString& text);
    // An adjustment that ran out of memory: nothing was changed.
    static void ShowNoMemory(QWidget* parent);
};
