#pragma once

#include "pieces/LayersFile.h"

#include <QCoreApplication>
#include <QString>

#include <functional>

class CKorvelDoc;
class QWidget;

// 文件 › 保存布局 / 载入布局: the document's layers as a layout file, the
// JSON korvel-cut --layers reads (LayersFile), and back, with the layers'
// names and output settings, so a layout serves as a preset. A layout
// saved in fractions of the picture's size fits pictures of any size.
class LayoutCommands {
    Q_DECLARE_TR_FUNCTIONS(LayoutCommands)

public:
    // Asks where to save; true with *path and *fractions (the units the
    // user chose) unless cancelled.
    using SaveChooser = std::function<bool(QWidget* parent, QString* path, bool* fractions)>;
    // Asks which layout to load; true with *path unless cancelled.
    using LoadChooser = std::function<bool(QWidget* parent, QString* path)>;

    // The layers' rectangles as they lie on the picture (where their pixels
    // are cut from), in list order, with the style the toolbar draws with.
    static LayersFile LayoutOf(const CKorvelDoc& doc, LayersFile::Units units, const LayersFile::Style& style);
    // Adds the layout's rectangles, clipped by the picture's edge as drawn
    // layers are, to the end of the list as one undo step; a rectangle
    // wholly outside the picture is left out. Returns how many were added,
    // *outside how many were left out.
    static int Apply(CKorvelDoc& doc, const LayersFile& layout, int* outside = nullptr);

    // The commands: choosers default to the file dialogs; every failure is
    // told in a message box over parent.
    static void Save(QWidget* parent, CKorvelDoc* doc, const LayersFile::Style& style, SaveChooser chooser = {});
    static void Load(QWidget* parent, CKorvelDoc* doc, LoadChooser chooser = {});
    // 最近的布局: the layouts saved or loaded last, newest first, and
    // loading one of them (a file that is gone leaves the list).
    static QStringList RecentLayouts();
    static void LoadRecent(QWidget* parent, CKorvelDoc* doc, const QString& path);
};
