#pragma once

#include <QCoreApplication>
#include <QStringList>

#include <functional>

class CKorvelDoc;
class ExportUi;
class QWidget;

// 文件 › 批量切割...: picks many pictures and cuts the document's layout
// (its layers' rectangles) from each with the save settings, through
// BatchRun.
class BatchCommand {
    Q_DECLARE_TR_FUNCTIONS(BatchCommand)

public:
    // Asks for the pictures; true with *pictures unless cancelled.
    using PictureChooser = std::function<bool(QWidget* parent, QStringList* pictures)>;

    // ui asks the settings and shows the progress and the messages
    // (default: the real dialogs over parent); chooser defaults to the
    // file dialog.
    static void Run(QWidget* parent, CKorvelDoc* doc, PictureChooser chooser = {}, ExportUi* ui = nullptr);
};
