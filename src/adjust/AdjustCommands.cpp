#include "adjust/AdjustCommands.h"

// Filled in with the adjustment dialogs.
void AdjustCommands::OnLayerBrightContrast(CKorvelView*) {}
void AdjustCommands::OnImageBrightContrast(CKorvelView*) {}
void AdjustCommands::OnLayerRotate(CKorvelView*) {}
void AdjustCommands::OnImageRotate(CKorvelView*) {}
