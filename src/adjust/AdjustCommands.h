#pragma once

class CKorvelDoc;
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
};
