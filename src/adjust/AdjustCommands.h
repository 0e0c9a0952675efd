#pragma once

class CKorvelDoc;
class CutLayer;
class QWidget;

// The four adjustment commands. Each asks the document for its target (the
// selected layer or the whole picture), runs its dialog over it with a live
// preview and tells the document whether to keep the change (OK) or put the
// target back (anything else). parent owns the dialogs and message boxes.
class AdjustCommands {
public:
    static void OnLayerBrightContrast(QWidget* parent, CKorvelDoc* doc);
    static void OnImageBrightContrast(QWidget* parent, CKorvelDoc* doc);
    static void OnLayerRotate(QWidget* parent, CKorvelDoc* doc);
    static void OnImageRotate(QWidget* parent, CKorvelDoc* doc);

    // What OK does after a dialog: applies what it previewed to the whole
    // target, on a worker thread while a progress dialog (with 取消) keeps
    // the window alive. True when the target now holds the result; false
    // when it was cancelled or failed (then said), the target unchanged.
    static bool ApplyPending(QWidget* parent, CutLayer& target);
};
