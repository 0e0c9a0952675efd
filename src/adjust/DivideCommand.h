#pragma once

class CKorvelDoc;
class QWidget;

// 图层 › 等分…: the divide dialog over a document window; OK adds its
// pieces as layers at the end of the list, one undo step for them all.
// Nothing without a picture.
class DivideCommand {
public:
    static void Run(QWidget* parent, CKorvelDoc* doc);
};
