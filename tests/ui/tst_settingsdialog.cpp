#include "ui/CSettingsDialog.h"

#include <QApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// A dialog of one count and one path: it makes something when the count
// is above 0.
class CountDialog : public CSettingsDialog {
public:
    enum { IDC_COUNT = 10, IDC_PATH = 11, IDC_BROWSE = 12, IDC_STATUS = 13 };
    int browsed = 0;

    CountDialog()
        : CSettingsDialog(nullptr, QStringLiteral("数一数"))
    {
        auto* count = new QSpinBox(this);
        auto* path = new QLineEdit(this);
        QHBoxLayout* row = WithBrowse(path, IDC_BROWSE, [this] { ++browsed; });
        auto* top = new QVBoxLayout(this);
        top->addWidget(count);
        top->addLayout(row);
        top->addWidget(StatusLine());
        top->addWidget(Buttons());
        SetDlgItem(IDC_COUNT, count);
        SetDlgItem(IDC_PATH, path);
        SetDlgItem(IDC_STATUS, StatusLine());
        connect(count, &QSpinBox::valueChanged, this, &CountDialog::Update);
        Update();
    }

    // What the settings make, in as many words as it takes.
    void Say(const QString& text) { ShowOutcome(true, text); }

private:
    void Update()
    {
        const int n = static_cast<QSpinBox*>(GetDlgItem(IDC_COUNT))->value();
        ShowOutcome(n > 0, n > 0 ? QStringLiteral("%1 个").arg(n) : QStringLiteral("一个也没有"));
    }
};

// DoModal's answer after act() runs inside its loop.
int answer(CountDialog& dlg, const std::function<void()>& act)
{
    QTimer::singleShot(0, &dlg, [&] {
        act();
        // Whatever act left open is closed as cancelled, so the test never hangs.
        QTimer::singleShot(0, &dlg, [&] {
            if (dlg.isVisible())
                dlg.done(QDialog::Rejected);
        });
    });
    return dlg.DoModal();
}

} // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    // Enter takes the settings only when they make something; the status
    // line says what they make or why not; 取消 and Esc always cancel.
    void outcomeGatesOk_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("status");
        QTest::newRow("makes some, Enter") << 3 << int(Qt::Key_Return) << int(CDialog::IDOK) << "3 个";
        QTest::newRow("makes none, Enter") << 0 << int(Qt::Key_Return) << int(CDialog::IDCANCEL) << "一个也没有";
        QTest::newRow("makes some, Esc") << 3 << int(Qt::Key_Escape) << int(CDialog::IDCANCEL) << "3 个";
    }
    void outcomeGatesOk()
    {
        QFETCH(int, count);
        QFETCH(int, key);
        QFETCH(int, expected);
        QFETCH(QString, status);
        CountDialog dlg;
        auto* box = static_cast<QSpinBox*>(dlg.GetDlgItem(CountDialog::IDC_COUNT));
        box->setValue(count);
        QCOMPARE(static_cast<QLabel*>(dlg.GetDlgItem(CountDialog::IDC_STATUS))->text(), status);
        auto* ok = static_cast<QPushButton*>(dlg.GetDlgItem(CDialog::IDOK));
        QCOMPARE(ok->text(), QString("确定"));
        QVERIFY(ok->isDefault());
        QCOMPARE(ok->isEnabled(), count > 0);
        QCOMPARE(answer(dlg, [&] { QTest::keyClick(box, Qt::Key(key)); }), expected);
    }

    void cancelButtonCancels()
    {
        CountDialog dlg;
        static_cast<QSpinBox*>(dlg.GetDlgItem(CountDialog::IDC_COUNT))->setValue(2);
        auto* cancel = static_cast<QPushButton*>(dlg.GetDlgItem(CDialog::IDCANCEL));
        QCOMPARE(cancel->text(), QString("取消"));
        QCOMPARE(answer(dlg, [&] { QTest::mouseClick(cancel, Qt::LeftButton); }), int(CDialog::IDCANCEL));
    }

    // The status line and the buttons are made when first asked for, after
    // the settings: the dialog opens with the focus on its first setting,
    // and Tab goes through the settings before the buttons.
    void focusStartsAtTheSettings()
    {
        CountDialog dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QCOMPARE(QApplication::focusWidget(), dlg.GetDlgItem(CountDialog::IDC_COUNT));
        // Where each control stands in the focus chain, from the dialog on.
        QList<QWidget*> chain;
        for (QWidget* w = dlg.nextInFocusChain(); w != &dlg && chain.size() < 100; w = w->nextInFocusChain())
            chain << w;
        QList<qsizetype> at;
        for (int id : { int(CountDialog::IDC_COUNT), int(CountDialog::IDC_PATH), int(CountDialog::IDC_BROWSE),
                 int(CDialog::IDOK), int(CDialog::IDCANCEL) })
            at << chain.indexOf(dlg.GetDlgItem(id));
        QVERIFY2(!at.contains(-1) && std::is_sorted(at.begin(), at.end()), qPrintable(QDebug::toString(at)));
    }

    // A status that needs more lines than the dialog has room for makes it
    // grow until every line shows.
    void longOutcomeGrows()
    {
        CountDialog dlg;
        dlg.resize(320, dlg.sizeHint().height());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const int before = dlg.height();
        dlg.Say(QString("一个很长的说明，").repeated(30));
        QApplication::processEvents();
        auto* status = static_cast<QLabel*>(dlg.GetDlgItem(CountDialog::IDC_STATUS));
        QVERIFY(dlg.height() > before);
        QVERIFY2(status->height() >= status->heightForWidth(status->width()),
            qPrintable(QString("%1 of %2").arg(status->height()).arg(status->heightForWidth(status->width()))));
    }

    // 浏览... stands beside its edit and calls the dialog back.
    void browseButton()
    {
        CountDialog dlg;
        auto* browse = static_cast<QPushButton*>(dlg.GetDlgItem(CountDialog::IDC_BROWSE));
        QVERIFY(browse);
        QCOMPARE(browse->text(), QString("浏览..."));
        QTest::mouseClick(browse, Qt::LeftButton);
        QCOMPARE(dlg.browsed, 1);
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
