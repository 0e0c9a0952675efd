#pragma once

#include "detect/DetectSettings.h"

#include <vector>

class CKorvelDoc;
class QAbstractScrollArea;

// 图层 › 自动检测…: the detection dialog over an image view, its proposals
// drawn over the picture while it is open; OK adds them as layers, Cancel
// adds nothing; one undo takes them all back. A photo found tilted becomes
// a layer with a free turn that sets it straight and a crop to the photo.
class DetectCommand {
public:
    // view shows doc's picture and parents the dialog. Nothing without a
    // picture.
    static void Run(QAbstractScrollArea* view, CKorvelDoc* doc);
    // The proposals as layers at the end of doc's list, as one undo step.
    // False when memory ran out for turning some photo straight (it came
    // in as found).
    static bool AddPieces(CKorvelDoc* doc, const std::vector<DetectedPiece>& pieces);
};
