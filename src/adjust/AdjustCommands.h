#pragma once

class CKorvelView;

// The four adjustment commands of the view command table. Each keeps a copy
// of its target, runs its dialog and puts the copy back unless the dialog
// ends with OK.
class AdjustCommands {
public:
    static void OnLayerBrightContrast(CKorvelView* view);
    static void OnImageBrightContrast(CKorvelView* view);
    static void OnLayerRotate(CKorvelView* view);
    static void OnImageRotate(CKorvelView* view);
};
