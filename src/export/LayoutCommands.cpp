/*
 * Carries a document's layers to a layout file and back. Save turns the layers into a LayersFile
 * with LayoutOf and writes it; Load reads a file into one and hands it to Apply, which adds the
 * rectangles that touch the picture. Both get the path from a replaceable chooser, and LoadRecent
 * is Load with a chooser that answers at once. Save and Load share one list of recent paths,
 * updated once the file has been written or read, or a load has failed.
 */
#include "export/LayoutCommands.h"

#include "doc/CKorvelDoc.h"
#include "doc/CRecentFileList.h"
#include "ui/KorvelMessageBox.h"

#include <QFileDialog>

namespace {

QString filterPixels()
{
    return LayoutCommands::tr("布局文件，像素 (*.json)");
}

QString filterFractions()
{
    return LayoutCommands::tr("布局文件，按图片大小的比例 (*.json)");
}

bool chooseSavePath(QWidget* parent, QString* path, bool* fractions)
{
    QString filter;
    // The filter the user leaves selected carries the choice of units: it is compared below with
    // the fractions label, so the two labels must differ in every translation.
    const QString chosen = QFileDialog::getSaveFileName(parent, LayoutCommands::tr("保存布局"), QString(),
        filterPixels() + QStringLiteral(";;") + filterFractions(), &filter);
    if (chosen.isEmpty())
        return false;
    *path = chosen.endsWith(QLatin1String(".json"), Qt::CaseInsensitive) ? chosen : chosen + QStringLiteral(".json");
    *fractions = filter == filterFractions();
    return true;
}

bool chooseLoadPath(QWidget* parent, QString* path)
{
    *path = QFileDialog::getOpenFileName(
        parent, LayoutCommands::tr("载入布局"), QString(), LayoutCommands::tr("布局文件 (*.json);;所有文件 (*)"));
    return !path->isEmpty();
}

const QString kRecentLayouts = QStringLiteral("Recent Layout List");

bool hasPicture(const CKorvelDoc* doc)
{
    return doc && doc->HasPicture();
}

} // namespace

LayersFile LayoutCommands::LayoutOf(const CKorvelDoc& doc, LayersFile::Units units, const LayersFile::Style& style)
{
    LayersFile layout;
    layout.units = units;
    layout.style = style;
    const int width = doc.PictureVersion() ? doc.PictureVersion()->GetWidth() : 0;
    const int height = doc.PictureVersion() ? doc.PictureVersion()->GetHeight() : 0;
    // Turns true at the first layer with a name or output settings. Both lists are then kept in
    // full, empty entries included, so their indexes match the rectangles.
    bool anyOwn = false;
    for (int i = 0; i < doc.LayerCount(); ++i) {
        const CutLayer& layer = *doc.Layer(i);
        const Rect& rect = layer.SourceRect();
        if (units == LayersFile::Units::Pixel)
            layout.rects.push_back(rect);
        else
            layout.fractions.push_back(LayersFile::ToFraction(rect, width, height));
        layout.names.push_back(layer.Name());
        layout.outputs.push_back(layer.Output());
        anyOwn = anyOwn || !layer.Name().isEmpty() || !layer.Output().IsEmpty();
    }
    // Layers that are only rectangles give the file they always gave.
    if (!anyOwn) {
        layout.names.clear();
        layout.outputs.clear();
    }
    return layout;
}

int LayoutCommands::Apply(CKorvelDoc& doc, const LayersFile& layout, int* outside)
{
    // Set first, so the caller reads 0 also when there is no picture and nothing is added.
    if (outside)
        *outside = 0;
    if (!doc.PictureVersion())
        return 0;
    const int width = doc.PictureVersion()->GetWidth();
    const int height = doc.PictureVersion()->GetHeight();
    const QRect picture(0, 0, width, height);
    std::vector<Rect> rects;
    std::vector<QString> names;
    std::vector<LayerOutput> outputs;
    for (size_t i = 0; i < layout.Count(); ++i) {
        const Rect rect = layout.RectAt(i, width, height);
        // On a picture 800 pixels wide the columns run from 0 to 799, so a rectangle beginning at
        // x = 800 shares no pixel with it and counts as outside. An empty rectangle is counted the
        // same way.
        if (rect.IsRectEmpty() || !rect.toQRect().intersects(picture)) {
            if (outside)
                ++*outside;
            continue;
        }
        // The three lists grow together, so entry i of each describes the same layer even after
        // some were skipped.
        rects.push_back(rect);
        names.push_back(layout.NameAt(i));
        outputs.push_back(layout.OutputAt(i));
    }
    const int before = doc.LayerCount();
    doc.AddLayers(rects, {}, names, outputs);
    // Taken from the document's own count, so the result is what AddLayers really added, not how
    // many were offered.
    return doc.LayerCount() - before;
}

void LayoutCommands::Save(QWidget* parent, CKorvelDoc* doc, const LayersFile::Style& style, SaveChooser chooser)
{
    if (!hasPicture(doc))
        return;
    if (doc->LayerCount() == 0) {
        KorvelMessageBox::Show(parent, tr("没有图层，没有可保存的布局。"));
        return;
    }
    QString path;
    bool fractions = false;
    if (!(chooser ? chooser : chooseSavePath)(parent, &path, &fractions))
        return;
    const LayersFile layout
        = LayoutOf(*doc, fractions ? LayersFile::Units::Fraction : LayersFile::Units::Pixel, style);
    QString error;
    if (!layout.Save(path, &error)) {
        KorvelMessageBox::Show(parent, tr("布局没有保存：%1").arg(error));
        return;
    }
    CRecentFileList(kRecentLayouts).Add(path);
}

QStringList LayoutCommands::RecentLayouts()
{
    return CRecentFileList(kRecentLayouts).Entries();
}

void LayoutCommands::LoadRecent(QWidget* parent, CKorvelDoc* doc, const QString& path)
{
    // The chooser gives the stored path without asking, so a recent layout gets the same checks,
    // messages and list update as one picked in the dialog.
    Load(parent, doc, [path](QWidget*, QString* chosen) {
        *chosen = path;
        return true;
    });
}

void LayoutCommands::Load(QWidget* parent, CKorvelDoc* doc, LoadChooser chooser)
{
    if (!hasPicture(doc))
        return;
    QString path;
    if (!(chooser ? chooser : chooseLoadPath)(parent, &path))
        return;
    LayersFile layout;
    QString error;
    CRecentFileList recent(kRecentLayouts);
    if (!layout.Load(path, &error)) {
        KorvelMessageBox::Show(parent, tr("布局没有载入：%1").arg(error));
        // Any failed load takes the path off the list, whether the file is gone or its content
        // could not be read.
        recent.Remove(int(recent.Entries().indexOf(path)));
        return;
    }
    recent.Add(path);
    int outside = 0;
    const int added = Apply(*doc, layout, &outside);
    if (outside > 0)
        KorvelMessageBox::Show(parent,
            tr("已加入 %n 个图层；%1。", nullptr, added)
                .arg(tr("%n 个图层完全在图片（%1 × %2）之外，没有加入", nullptr, outside)
                         .arg(doc->PictureVersion()->GetWidth())
                         .arg(doc->PictureVersion()->GetHeight())));
}
