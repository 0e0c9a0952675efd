/*
 * Drives a real CTopToolBar through its accessors, simulated keys and mouse clicks, then reads
 * back what its queries, fields and signals give. The style combo decides what the two number
 * fields mean: style 0 locks them and the queries give 1, while styles 1 and 2 each keep a width
 * and height of their own. Each test builds a new bar, so no typed value passes from one test to
 * the next. Tests that open a message box arm answerNextModal before the input that triggers it,
 * because a modal box would otherwise stop the test.
 */
#include "toolbar/CTopToolBar.h"

#include "ModalAnswer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestTopToolBar : public QObject {
    Q_OBJECT
private slots:
    void startsNormalWithOnes();
    void controlsInOrder();
    void eachStyleRemembersItsOwnPair();
    void settingFieldsFromMembersNeverCountsAsTyping();
    void emptiedFieldPromptsAndKeepsValue();
    void buttonsAskForOpenAndSave();
};

// setCurrentIndex sends currentIndexChanged but not activated, so these tests hold only while the
// bar reacts to the former. Index 0 is normal, 1 the fixed ratio and 2 the fixed size, the order
// startsNormalWithOnes checks.
static void selectStyle(CTopToolBar& bar, int index)
{
    bar.StyleCombo()->setCurrentIndex(index);
}

static void retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    // Typing over the selection replaces it in one change, so the field is
    // never empty on the way.
    QTest::keyClicks(edit, text);
}

void TestTopToolBar::startsNormalWithOnes()
{
    CTopToolBar bar;
    QCOMPARE(bar.GetSelStyle(), 0);
    QCOMPARE(bar.GetSelWidth(), 1);
    QCOMPARE(bar.GetSelHeight(), 1);
    QCOMPARE(bar.WidthEdit()->text(), QStringLiteral("1"));
    QCOMPARE(bar.HeightEdit()->text(), QStringLiteral("1"));
    QVERIFY(bar.WidthEdit()->isReadOnly());
    QVERIFY(bar.HeightEdit()->isReadOnly());
    QCOMPARE(bar.StyleCombo()->count(), 3);
    QCOMPARE(bar.StyleCombo()->itemText(0), QStringLiteral("正常"));
    QCOMPARE(bar.StyleCombo()->itemText(1), QStringLiteral("固定长宽比"));
    QCOMPARE(bar.StyleCombo()->itemText(2), QStringLiteral("固定大小"));
    QVERIFY(bar.allowedAreas() == Qt::AllToolBarAreas);
    QVERIFY(bar.isFloatable());
}

void TestTopToolBar::controlsInOrder()
{
    CTopToolBar bar;
    // Wide enough for the whole bar: a QToolBar moves what does not fit into its extension popup,
    // and the positions compared below would then mean nothing.
    bar.resize(1600, bar.sizeHint().height());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // Left to right: label, combo, width label and field, height label and
    // field, open button, save button; none overlapping the next.
    QList<QWidget*> order;
    for (QAction* a : bar.actions())
        if (QWidget* w = bar.widgetForAction(a))
            order.append(w);
    QVERIFY(order.indexOf(bar.StyleCombo()) < order.indexOf(bar.WidthEdit()));
    QVERIFY(order.indexOf(bar.WidthEdit()) < order.indexOf(bar.HeightEdit()));
    QVERIFY(order.indexOf(bar.HeightEdit()) < order.indexOf(bar.OpenButton()));
    QVERIFY(order.indexOf(bar.OpenButton()) < order.indexOf(bar.SaveButton()));
    // QRect::right() is left + width - 1, so the strict comparison still lets neighbours touch: a
    // control 10 wide at x 0 ends at 9, and the next may begin at 10.
    for (int i = 1; i < order.size(); ++i)
        QVERIFY2(
            order[i - 1]->geometry().right() < order[i]->geometry().left(), qPrintable(QString::number(i)));
    // Every text fits its control.
    QVERIFY(bar.SaveButton()->width()
        >= bar.SaveButton()->fontMetrics().horizontalAdvance(bar.SaveButton()->text()));
}

void TestTopToolBar::eachStyleRemembersItsOwnPair()
{
    CTopToolBar bar;
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    selectStyle(bar, 1);
    QVERIFY(!bar.WidthEdit()->isReadOnly());
    retype(bar.WidthEdit(), QStringLiteral("16"));
    QCOMPARE(bar.GetSelWidth(), 16);
    QCOMPARE(bar.GetSelHeight(), 1);

    // Style 2 has not been typed into yet, so it must show 1 and 1, not the 16 just given to style
    // 1.
    selectStyle(bar, 2);
    QCOMPARE(bar.WidthEdit()->text(), QStringLiteral("1"));
    QCOMPARE(bar.HeightEdit()->text(), QStringLiteral("1"));
    QCOMPARE(bar.GetSelWidth(), 1);
    retype(bar.HeightEdit(), QStringLiteral("300"));
    QCOMPARE(bar.GetSelHeight(), 300);

    selectStyle(bar, 1);
    QCOMPARE(bar.WidthEdit()->text(), QStringLiteral("16"));
    QCOMPARE(bar.HeightEdit()->text(), QStringLiteral("1"));
    QCOMPARE(bar.GetSelWidth(), 16);

    // Back to normal: read-only, still showing the last pair, queries give 1.
    selectStyle(bar, 0);
    QVERIFY(bar.WidthEdit()->isReadOnly());
    QVERIFY(bar.HeightEdit()->isReadOnly());
    QCOMPARE(bar.WidthEdit()->text(), QStringLiteral("16"));
    QCOMPARE(bar.HeightEdit()->text(), QStringLiteral("1"));
    // The fields still read 16 and 1 here, so a query that merely parsed the field text would give
    // 16 and fail.
    QCOMPARE(bar.GetSelWidth(), 1);
    QCOMPARE(bar.GetSelHeight(), 1);

    selectStyle(bar, 2);
    QCOMPARE(bar.GetSelWidth(), 1);
    QCOMPARE(bar.GetSelHeight(), 300);
}

void TestTopToolBar::settingFieldsFromMembersNeverCountsAsTyping()
{
    // Switching styles writes the other style's pair into the fields; that
    // must not be stored as the user's change of the style switched from.
    CTopToolBar bar;
    selectStyle(bar, 2);
    retype(bar.WidthEdit(), QStringLiteral("7"));
    selectStyle(bar, 1);
    QCOMPARE(bar.WidthEdit()->text(), QStringLiteral("1"));
    selectStyle(bar, 2);
    QCOMPARE(bar.GetSelWidth(), 7);
    selectStyle(bar, 1);
    QCOMPARE(bar.GetSelWidth(), 1);
    // Digits only: letters and signs are refused.
    retype(bar.WidthEdit(), QStringLiteral("-4x2"));
    // The refused minus must leave the old "1" selected, so that the 4 replaces it and the 2
    // follows; had the selection been lost, the old digit would still be in the field.
    QCOMPARE(bar.WidthEdit()->text(), QStringLiteral("42"));
    QCOMPARE(bar.GetSelWidth(), 42);
}

void TestTopToolBar::emptiedFieldPromptsAndKeepsValue()
{
    CTopToolBar bar;
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    selectStyle(bar, 1);
    retype(bar.WidthEdit(), QStringLiteral("16"));

    QString prompt;
    QString caption;
    // The lambda writes to locals by reference, so prompt and caption are declared first and must
    // stay alive until the box has been answered.
    answerNextModal([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            prompt = box->text();
            caption = box->windowTitle();
            box->accept();
        }
    });
    bar.WidthEdit()->setFocus();
    // The cursor goes to the end without a selection, so each Backspace takes one digit: "16",
    // "1", then empty.
    bar.WidthEdit()->end(false);
    QTest::keyClick(bar.WidthEdit(), Qt::Key_Backspace); // "1"
    QCOMPARE(bar.GetSelWidth(), 1);
    QTest::keyClick(bar.WidthEdit(), Qt::Key_Backspace); // ""
    QTRY_COMPARE(prompt, QStringLiteral("请输入一个整数。"));
    QCOMPARE(caption, QStringLiteral("Korvel"));
    // The value kept is the 1 left by the first Backspace, not the 16 typed earlier; the field
    // itself stays empty.
    QCOMPARE(bar.GetSelWidth(), 1);
    QCOMPARE(bar.WidthEdit()->text(), QString());
    QTRY_COMPARE(bar.focusWidget(), bar.WidthEdit());

    // A number longer than an int is no integer either.
    prompt.clear();
    // Each call answers one box only, so the second prompt needs its own. Clearing prompt first
    // matters too: the old text is the same, and the wait below would pass at once.
    answerNextModal([&](QWidget* w) {
        prompt = w->property("text").toString();
        if (auto* box = qobject_cast<QMessageBox*>(w))
            box->accept();
    });
    // Eleven nines, far above the largest 32-bit int, 2147483647.
    bar.HeightEdit()->setText(QStringLiteral("99999999999"));
    QTRY_COMPARE(prompt, QStringLiteral("请输入一个整数。"));
}

void TestTopToolBar::buttonsAskForOpenAndSave()
{
    CTopToolBar bar;
    // The spies must be connected before the clicks, as they count only signals sent from then on.
    QSignalSpy open(&bar, &CTopToolBar::openRequested);
    QSignalSpy save(&bar, &CTopToolBar::saveRequested);
    QCOMPARE(bar.OpenButton()->text(), QStringLiteral("导入图片"));
    QCOMPARE(bar.SaveButton()->text(), QStringLiteral("保存切割图片"));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QTest::mouseClick(bar.OpenButton(), Qt::LeftButton);
    QTest::mouseClick(bar.SaveButton(), Qt::LeftButton);
    QCOMPARE(open.count(), 1);
    QCOMPARE(save.count(), 1);
}

// The class has Q_OBJECT inside a .cpp file, so the moc output is included after it; without that
// the meta-object would be undefined at link time.
QTEST_MAIN(TestTopToolBar)
#include "tst_toptoolbar.moc"
