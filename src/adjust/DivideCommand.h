#pragma once

class CKorvelDoc;
class QWidget;

// 图层 › 等分…: the divide dialog over a document window; OK adds the
// pieces of the whole picture as layers at the end of the list, and puts
// the pieces of the selected layer in that layer's place instead of it;
// one undo step either way. Nothing without a picture.
class DivideCommand {
public:
    static void Run(QWidget* parent, CKorvelDoc* doc);
};
