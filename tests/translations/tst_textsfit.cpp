/*
 * Builds dialogs and a toolbar of the application in English and in Chinese and fails when a text
 * is cut off, when two controls overlap or when a window title is too wide. Each data row carries
 * a language and a maker function; the test sets the language, starts an AppFixture, lets the
 * maker build the widget in it, shows it and then measures it. For each visible child, the
 * measuring compares the rectangle left on screen with the size its text needs. Two more tests
 * check the measuring on hand-made widgets and pin the Chinese layout of the save dialog.
 */
#include "../app/AppFixture.h"

#include "adjust/CDlgCirCle.h"
#include "adjust/CDlgDealImg.h"
#include "adjust/CDlgDetect.h"
#include "adjust/CDlgDivide.h"
#include "app/CAboutDlg.h"
#include "app/CDlgPreferences.h"
#include "export/CDlgSVTip.h"
#include "export/CDlgSave.h"
#include "toolbar/CTopToolBar.h"
#include "ui/DialogUnits.h"
#include "ui/KorvelMessageBox.h"
#include "views/CDlgLayerProps.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace {

// The part of w that its dialog shows: its own rectangle, cut by every
// parent's, in w's coordinates.
QRect ShownRect(const QWidget* w, const QWidget* top)
{
    QRect shown = w->rect();
    // Each pass steps up to the parent first and then clips, so top itself still cuts the result
    // before the loop ends. A 100 x 20 label at (250, 180) in a 300 x 200 window sees that window
    // as (-250, -180, 300, 200) and keeps 50 x 20.
    for (const QWidget* p = w; p != top && p->parentWidget();) {
        p = p->parentWidget();
        shown &= QRect(w->mapFrom(p, QPoint(0, 0)), p->size());
    }
    return shown;
}

// Strips mnemonic marks, which take no width when drawn: "&Save" becomes "Save". In "A && B" the
// pattern already drops the second ampersand, because a space follows it; the final replace
// handles a pair that ends the text, which the pattern leaves alone.
QString Plain(const QString& text)
{
    QString plain = text;
    plain.remove(QRegularExpression(QStringLiteral("&(?=[^&])")));
    return plain.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// Widest line of a text, as a widget's font draws it.
int TextWidth(const QWidget* w, const QString& text)
{
    // Lines are measured one by one because horizontalAdvance knows nothing of line breaks. An
    // empty text gives 0.
    int widest = 0;
    for (const QString& line : Plain(text).split(QLatin1Char('\n')))
        widest = std::max(widest, w->fontMetrics().horizontalAdvance(line));
    return widest;
}

// How many pixels w needs to show its whole text (width by height), or
// nothing when it shows no text that could be cut.
std::optional<QSize> Needed(const QWidget* w, const QRect& shown)
{
    // The casts go from the specific to the general: QPushButton derives from QAbstractButton, so
    // testing it later would send push buttons to the sizeHint branch. The shown rectangle matters
    // only for wrapped labels, whose height depends on the width they have.
    const QFontMetrics fm = w->fontMetrics();
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty())
            return std::nullopt;
        // A wrapped text needs its longest word's width and the height its
        // lines take at this width.
        if (label->wordWrap())
            return QSize(label->minimumSizeHint().width(), label->heightForWidth(shown.width()));
        // The contents margins are set per side, while margin() is one number that applies to both
        // sides and so counts twice.
        const QMargins m = label->contentsMargins();
        return QSize(
            TextWidth(label, label->text()) + m.left() + m.right() + 2 * label->margin(), fm.height());
    }
    if (auto* button = qobject_cast<const QPushButton*>(w)) {
        if (button->text().isEmpty())
            return std::nullopt;
        // The style's frame and margins around the text; not its preferred
        // minimum width, which a short text is free to go below.
        QStyleOptionButton option;
        option.initFrom(button);
        const QStyle* style = button->style();
        // The frame width is for one side and is doubled; PM_ButtonMargin already covers both
        // sides, so it is added once.
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
        return QSize(TextWidth(button, button->text()) + 2 * frame + margin, fm.height());
    }
    // Check boxes and radio buttons land here. Their size hint includes the indicator and its gap,
    // which the text width alone would miss.
    if (auto* box = qobject_cast<const QAbstractButton*>(w)) {
        if (box->text().isEmpty())
            return std::nullopt;
        return box->sizeHint();
    }
    // A closed list shows its chosen item; every item may be chosen.
    if (auto* combo = qobject_cast<const QComboBox*>(w)) {
        // Measuring the current item alone would pass a list whose first entry is "OK" and whose
        // second is far too long for the box.
        int widest = 0;
        for (int i = 0; i < combo->count(); ++i)
            widest = std::max(widest, TextWidth(combo, combo->itemText(i)));
        if (widest == 0 || combo->isEditable())
            return std::nullopt;
        // The style adds its frame and the arrow's room around the widest item, so the result can
        // be compared with the whole widget.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        return combo->style()->sizeFromContents(
            QStyle::CT_ComboBox, &option, QSize(widest, fm.height()), combo);
    }
    if (auto* group = qobject_cast<const QGroupBox*>(w)) {
        if (group->title().isEmpty())
            return std::nullopt;
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        // The style says where the title starts. QRect::right() is the last pixel inside, hence
        // the + 1. Taking the larger of the two values still reports a cut when the style's
        // rectangle is narrower than the title.
        const QRect title
            = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        return QSize(
            std::max(title.right() + 1, title.left() + TextWidth(group, group->title())), title.height());
    }
    return std::nullopt;
}

// Gives the text that a failure message quotes, for the same kinds of widget that Needed measures.
// A combo box lists all its items, since any of them may be the one that is too wide.
QString Text(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(w))
        return group->title();
    if (auto* combo = qobject_cast<const QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items.join(QStringLiteral(" | "));
    }
    return QString();
}

// Every text in top that its widget shows only in part.
QStringList CutTexts(QWidget* top)
{
    QStringList cut;
    // The search goes through all levels below top but leaves out top itself. isVisibleTo skips
    // widgets that are hidden within top.
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top))
            continue;
        const QRect shown = ShownRect(w, top);
        const std::optional<QSize> need = Needed(w, shown);
        // A text that needs exactly the shown size counts as whole. The name in the message is
        // empty for a widget without an object name, which leaves two spaces before the quoted
        // text; findsCutTexts relies on that.
        if (need && (need->width() > shown.width() || need->height() > shown.height()))
            cut << QStringLiteral("%1 %2 \"%3\": shows %4 x %5 px of %6 x %7")
                       .arg(QLatin1String(w->metaObject()->className()), w->objectName(), Text(w))
                       .arg(shown.width())
                       .arg(shown.height())
                       .arg(need->width())
                       .arg(need->height());
    }
    return cut;
}

// Controls of top that cover each other, which a control grown for its
// text must not come to do.
QStringList Overlaps(QWidget* top)
{
    QStringList found;
    QList<QWidget*> shown;
    // Only direct children are compared, because they share top's coordinates and a child is meant
    // to lie on its parent. A control laid over a sibling group box, rather than put inside it, is
    // therefore reported.
    for (QWidget* w : top->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(top))
            shown << w;
    // Starting j after i tests each pair once and no widget against itself. Rectangles that merely
    // touch, such as rows 0 to 19 and 20 to 39, do not intersect.
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                found << QStringLiteral("%1 \"%2\" covers %3 \"%4\"")
                             .arg(QLatin1String(shown[i]->metaObject()->className()), Text(shown[i]),
                                 QLatin1String(shown[j]->metaObject()->className()), Text(shown[j]));
    return found;
}

// A window's title, when its title bar cannot show it whole: the bold
// title beside room for an icon and three buttons.
QString CutTitle(const QWidget* window)
{
    // The toolbar is no window of its own, so it has no title to check.
    if (!window->isWindow() || window->windowTitle().isEmpty())
        return QString();
    QFont bold = window->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // The reserve grows with the font: at a height of 16 px it is 128 px, so a title 100 px wide
    // asks for a window of 228 px.
    const int need = fm.horizontalAdvance(window->windowTitle()) + 8 * fm.height();
    if (window->width() >= need)
        return QString();
    return QStringLiteral("title \"%1\": %2 px wide, needs %3").arg(window->windowTitle()).arg(window->width()).arg(need);
}

using MakeWidget = std::function<QWidget*(AppFixture& f, const QString& picture)>;

QDialog* SaveWithFiles(AppFixture& f, const QString&)
{
    auto* dialog = new CDlgSave(f.frame);
    ExportPreview preview;
    preview.width = 320;
    preview.height = 240;
    preview.stem = QStringLiteral("a");
    // The three rectangles span 0 to 90, 100 to 190 and 200 to 290, so they stay apart and within
    // the preview's width of 320.
    for (int i = 0; i < 3; ++i)
        preview.layers.push_back({ Rect(i * 100, 0, i * 100 + 90, 90), {} });
    dialog->SetPreview(preview);
    return dialog;
}

// The batch's: the first picture's files, and the pictures it cuts.
QDialog* SaveForBatch(AppFixture& f, const QString& picture)
{
    auto* dialog = new CDlgSave(f.frame);
    ExportPreview preview;
    preview.width = 320;
    preview.height = 240;
    preview.stem = QStringLiteral("a");
    for (int i = 0; i < 3; ++i)
        preview.layers.push_back({ Rect(i * 100, 0, i * 100 + 90, 90), {} });
    // Besides the picture passed in, the list holds one short path and one long name without a
    // space, where a line could not break between words.
    preview.batchPictures = QStringList { picture, QStringLiteral("/scans/b.jpg"),
        QStringLiteral("/scans/IMG_20261216_184512_harbour_panorama_stitched.jpg") };
    dialog->SetPreview(preview);
    return dialog;
}

QDialog* Detect(AppFixture& f, int mode)
{
    QImage picture(200, 150, QImage::Format_RGB32);
    picture.fill(Qt::white);
    auto* dialog = new CDlgDetect(f.frame, picture);
    // The mode is the index in the dialog's list. The cast is unchecked, so the id must belong to
    // a combo box.
    static_cast<QComboBox*>(dialog->GetDlgItem(CDlgDetect::IDC_DETECT_MODE))->setCurrentIndex(mode);
    return dialog;
}

} // namespace

// Every text of every dialog shows whole, in English as in Chinese, where
// the longer English words must not be cut off by boxes laid out for the
// Chinese ones.
class TestTextsFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void dialogs_data();
    void dialogs();
    void findsCutTexts();
    void chineseKeepsItsPlaces();

private:
    // Lives as long as the test object, so the picture written at the start is there for every
    // row; the directory is removed with it.
    QTemporaryDir m_dir;
};

void TestTextsFit::initTestCase()
{
    // A failure here keeps the test functions from running, since they would have no picture to
    // open.
    QVERIFY(m_dir.isValid());
    QVERIFY(WritePicture(m_dir.filePath(QStringLiteral("a.jpg")), 320, 240));
}

void TestTextsFit::cleanupTestCase()
{
    // The variable belongs to the whole process and keeps the language of the last row until it is
    // set again.
    qputenv("KORVEL_LANG", "zh");
}

void TestTextsFit::dialogs_data()
{
    // The column names and types must match the QFETCH lines in dialogs(). A row stores a function
    // instead of a widget, because the widget needs a fixture that is started only after the row's
    // language is set.
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<MakeWidget>("make");
    const std::pair<const char*, MakeWidget> dialogs[] = {
        { "About", [](AppFixture& f, const QString&) { return new CAboutDlg(f.frame); } },
        { "preferences", [](AppFixture& f, const QString&) { return new CDlgPreferences(f.frame, Preferences()); } },
        { "brightness and contrast",
            [](AppFixture& f, const QString&) { return new CDlgDealImg(f.frame, nullptr); } },
        { "rotation", [](AppFixture& f, const QString&) { return new CDlgCirCle(f.frame, nullptr); } },
        { "find photos", [](AppFixture& f, const QString&) { return Detect(f, 0); } },
        { "find bands", [](AppFixture& f, const QString&) { return Detect(f, 1); } },
        { "find objects", [](AppFixture& f, const QString&) { return Detect(f, 2); } },
        { "divide",
            [](AppFixture& f, const QString&) {
                return new CDlgDivide(f.frame, Rect(0, 0, 320, 240), Rect(0, 0, 90, 90));
            } },
        { "layer properties",
            [](AppFixture& f, const QString&) { return new CDlgLayerProps(f.frame, Rect(0, 0, 40, 30)); } },
        { "save", [](AppFixture& f, const QString&) { return new CDlgSave(f.frame); } },
        { "save with its file list", SaveWithFiles },
        { "save for a batch", SaveForBatch },
        { "replace file",
            [](AppFixture& f, const QString& picture) {
                auto* dialog = new CDlgSVTip(f.frame);
                // The translation is looked up inside the maker, so it happens when the row runs
                // and not while the table is being built.
                dialog->SetTipText(
                    QCoreApplication::translate("ExportRun", "文件%1已存在,是否替换？").arg(picture));
                return dialog;
            } },
        // A long name of a picture, as the name template's {stem} makes it.
        { "replace file, long name",
            [](AppFixture& f, const QString&) {
                auto* dialog = new CDlgSVTip(f.frame);
                dialog->SetTipText(
                    QCoreApplication::translate("ExportRun", "文件%1已存在,是否替换？")
                        .arg(QStringLiteral("/Summer holiday by the sea, all of us on the pier at "
                                            "sunset, taken by the harbour master_0.jpg")));
                return dialog;
            } },
        { "replace file, long name without spaces",
            [](AppFixture& f, const QString&) {
                auto* dialog = new CDlgSVTip(f.frame);
                dialog->SetTipText(
                    QCoreApplication::translate("ExportRun", "文件%1已存在,是否替换？")
                        .arg(QStringLiteral("/IMG_20261216_184512_harbour_panorama_stitched_0.jpg")));
                return dialog;
            } },
        { "message box",
            [](AppFixture& f, const QString&) -> QWidget* {
                // release() gives up the smart pointer's ownership; dialogs() takes the box over.
                return KorvelMessageBox::Make(f.frame, QCoreApplication::translate("ExportRun", "保存完毕")).release();
            } },
        { "toolbar",
            [](AppFixture& f, const QString& picture) -> QWidget* {
                // The picture is opened first, so the toolbar is measured with a document loaded.
                // It remains the frame's child and is not deleted by the test.
                f.app.OpenDocumentFile(picture);
                return f.frame->findChild<CTopToolBar*>();
            } },
    };
    // 17 makers in two languages give 34 rows, named like "About, en".
    for (const char* language : { "en", "zh" })
        for (const auto& [name, make] : dialogs)
            QTest::newRow(
                qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(name), QLatin1String(language))))
                << QByteArray(language) << make;
}

void TestTextsFit::dialogs()
{
    QFETCH(QByteArray, language);
    QFETCH(MakeWidget, make);
    // Read when the application is made.
    qputenv("KORVEL_LANG", language);
    AppFixture f;
    QVERIFY(f.Start());
    QWidget* w = make(f, m_dir.filePath(QStringLiteral("a.jpg")));
    QVERIFY(w);
    // Declared after the fixture, so a dialog is deleted before the frame that is its parent; in
    // the other order the frame would delete it first and this pointer a second time. It also
    // cleans up when a check below returns early.
    std::unique_ptr<QWidget> owned(w->isWindow() ? w : nullptr);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Measured only after the window is exposed, when showing it has applied its layout and size.
    const QStringList cut = CutTexts(w);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    const QStringList overlaps = Overlaps(w);
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QLatin1Char('\n'))));
    const QString title = CutTitle(w);
    QVERIFY2(title.isEmpty(), qPrintable(title));
}

// The check itself: it names each kind of cut text, and nothing that fits.
void TestTextsFit::findsCutTexts()
{
    QWidget window;
    window.setFixedSize(300, 200);
    const QString longText = QStringLiteral("A rather long text that needs room");
    auto* label = new QLabel(longText, &window);
    label->setGeometry(0, 0, 60, 20);
    auto* button = new QPushButton(QStringLiteral("Make this the default folder"), &window);
    button->setGeometry(0, 20, 60, 25);
    auto* check = new QCheckBox(longText, &window);
    check->setGeometry(0, 50, 60, 20);
    auto* radio = new QRadioButton(longText, &window);
    radio->setGeometry(0, 70, 60, 20);
    auto* group = new QGroupBox(longText, &window);
    group->setGeometry(0, 90, 60, 30);
    auto* wrapped = new QLabel(longText + QLatin1Char(' ') + longText, &window);
    wrapped->setWordWrap(true);
    wrapped->setGeometry(0, 120, 60, 20);
    // Wide enough itself, but half of it lies past the window's edge.
    auto* pastEdge = new QLabel(QStringLiteral("Past the edge"), &window);
    pastEdge->setGeometry(250, 180, 100, 20);
    auto* list = new QComboBox(&window);
    list->addItems({ QStringLiteral("OK"), longText });
    list->setGeometry(200, 30, 90, 25);
    auto* fits = new QPushButton(QStringLiteral("OK"), &window);
    fits->setGeometry(200, 0, 90, 25);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList cut = CutTexts(&window);
    // Eight of the nine widgets are cut. The exact count proves that the "OK" button is not
    // reported, and it also covers the wrapped label, whose message starts like the plain label's
    // and so has no entry of its own below.
    QCOMPARE(cut.size(), 8);
    const QString all = cut.join(QLatin1Char('\n'));
    for (const char* expected : { "QLabel  \"A rather", "QPushButton  \"Make this", "QCheckBox  \"A rather",
             "QRadioButton  \"A rather", "QGroupBox  \"A rather", "QComboBox  \"OK | A rather",
             "QLabel  \"Past the edge\": shows 50 x 20" })
        QVERIFY2(all.contains(QLatin1String(expected)), qPrintable(all));
}

// The Chinese texts fit the places they were drawn for, so in Chinese
// every control of the save dialog stays exactly there.
void TestTextsFit::chineseKeepsItsPlaces()
{
    qputenv("KORVEL_LANG", "zh");
    AppFixture f;
    QVERIFY(f.Start());
    CDlgSave dialog(f.frame);
    // Built from the dialog's own font, so the expected pixels follow whatever font the fixture
    // gives it.
    const DialogUnits du(dialog.font());
    const struct {
        int id, x, width;
    } places[]
        = { { CDlgSave::IDOK, 25, 56 }, { CDlgSave::IDCANCEL, 101, 56 }, { CDlgSave::IDC_SAVE_NAME, 50, 41 },
              { CDlgSave::IDC_SAVE_START, 50, 40 }, { CDlgSave::IDC_SAVE_DIGITS, 104, 70 },
              { CDlgSave::IDC_SAVE_EXAMPLE, 50, 124 }, { CDlgSave::IDC_SAVE_PATH, 50, 124 },
              { CDlgSave::IDC_SAVE_BROWSE, 25, 56 }, { CDlgSave::IDC_SAVE_SETDEFAULT, 101, 56 } };
    // The table is in dialog units and only horizontal places are checked. The width is the
    // difference of two converted edges, not a converted width: IDOK runs from 25 to 81 and
    // IDCANCEL from 101 to 157.
    for (const auto& place : places) {
        const QWidget* w = dialog.GetDlgItem(place.id);
        QVERIFY(w);
        QCOMPARE(w->x(), du.X(place.x));
        QCOMPARE(w->width(), du.X(place.x + place.width) - du.X(place.x));
    }
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(labels.size(), 5);
    // Labels are pinned by their right edge, so their left edge may move. "+" ends at unit 103,
    // one before the digits box at 104; the others end at 45, five before the fields at 50.
    for (const QLabel* label : labels)
        QCOMPARE(label->geometry().left() + label->width(),
            label->text() == QStringLiteral("+") ? du.X(95 + 8) : du.X(6 + 39));
    QCOMPARE(dialog.GetDlgItem(CDlgSave::IDC_SAVE_FORMAT)->parentWidget()->x(), du.X(181));
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class.
QTEST_MAIN(TestTextsFit)
#include "tst_textsfit.moc"
