// The live preview of the two adjustment dialogs, step by step, from the
// user's action to the painted view: opening the dialog (its first paint),
// moving the brightness and contrast sliders, a free turn by a typed angle,
// a mirror and a quarter turn. Each step on a 150-megapixel picture against
// the same step on a 3-megapixel picture in the same 1400 x 900 window and
// the same zoom, measured in the same run: a preview should cost what the
// view shows, not what the picture holds. Target: every ratio <= 2.
// Best of five of every step.
#include "BenchCores.h"
#include "BenchMainFrame.h"
#include "PhotoLike.h"

#include "adjust/CDlgCirCle.h"
#include "adjust/CDlgDealImg.h"
#include "doc/CKorvelDoc.h"
#include "doc/CanvasMapping.h"
#include "views/CChildFrame.h"
#include "views/CPicShowView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSlider>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Step {
    std::string name;
    double ms = 1e30; // best of the runs
};

// One window on one picture; every step ends with the view painted.
class Bench {
public:
    Bench(int width, int height, bool fit)
        : m_doc(std::make_shared<CKorvelDoc>())
    {
        m_doc->OpenPicture(Picture(makePhotoLike(width, height)));
        m_frame = std::make_unique<CChildFrame>(m_doc, &m_mainFrame);
        m_frame->resize(1400, 900);
        m_frame->show();
        m_frame->OnInitialUpdate();
        // Zoomed-out views read the reduced copies, made in the background.
        QElapsedTimer wait;
        wait.start();
        while (m_doc->Reduced().IsEmpty() && width * qint64(height) > 50'000'000 && wait.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents();
        m_vp = m_frame->GetShowView()->viewport();
        m_doc->SetZoom(fit ? CanvasMapping::FitToWidth(m_vp->width(), width, height) : 1.0);
        const QSize canvas = m_frame->GetShowView()->GetTotalSize();
        m_frame->GetShowView()->ScrollToPosition(QPoint(canvas.width() / 2 - 700, canvas.height() / 2 - 450));
        m_shot = QImage(m_vp->size(), QImage::Format_RGB32);
        Paint();
    }

    void Paint() { m_vp->render(&m_shot); }

    // Runs the dialog steps, each timed from the action to the painted view.
    std::vector<Step> Run(int runs)
    {
        std::vector<Step> steps;
        auto time = [&](size_t i, const char* name, const std::function<void()>& action) {
            if (steps.size() <= i)
                steps.push_back({ name });
            QElapsedTimer t;
            t.start();
            action();
            Paint();
            steps[i].ms = std::min(steps[i].ms, t.nsecsElapsed() / 1e6);
        };
        for (int r = 0; r < runs; ++r) {
            size_t i = 0;
            {
                CutLayer* target = nullptr;
                std::unique_ptr<CDlgDealImg> dlg;
                time(i++, "light: open", [&] {
                    target = m_doc->BeginAdjust(CKorvelDoc::AdjustTarget::Picture);
                    dlg = std::make_unique<CDlgDealImg>(m_frame.get(), target);
                    QObject::connect(dlg.get(), &CDlgDealImg::targetChanged, m_doc.get(),
                        &CKorvelDoc::AdjustPreviewChanged);
                    dlg->show();
                });
                const QList<QSlider*> sliders = dlg->findChildren<QSlider*>();
                int value = 10 + r;
                for (QSlider* s : sliders) {
                    time(i++, "light: slider", [&] { s->setValue(value); });
                    value += 7;
                }
                time(i++, "light: cancel", [&] {
                    dlg->reject();
                    m_doc->EndAdjust(false);
                });
            }
            {
                std::unique_ptr<CDlgCirCle> dlg;
                time(i++, "turn: open", [&] {
                    CutLayer* target = m_doc->BeginAdjust(CKorvelDoc::AdjustTarget::Picture);
                    dlg = std::make_unique<CDlgCirCle>(m_frame.get(), target);
                    QObject::connect(dlg.get(), &CDlgCirCle::targetChanged, m_doc.get(),
                        &CKorvelDoc::AdjustPreviewChanged);
                    dlg->show();
                });
                dlg->findChild<QLineEdit*>()->setText(QString::number(3 + r));
                time(i++, "turn: by angle", [&] { dlg->OnRotateAngle(); });
                time(i++, "turn: again", [&] { dlg->OnRotateAngle(); });
                time(i++, "turn: mirror", [&] { dlg->OnMirror(); });
                time(i++, "turn: quarter", [&] { dlg->OnRotateRight(); });
                time(i++, "turn: cancel", [&] {
                    dlg->reject();
                    m_doc->EndAdjust(false);
                });
            }
        }
        return steps;
    }

private:
    BenchMainFrame m_mainFrame;
    std::shared_ptr<CKorvelDoc> m_doc;
    std::unique_ptr<CChildFrame> m_frame;
    QWidget* m_vp = nullptr;
    QImage m_shot;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    printCores();
    const int runs = 5;
    double worst = 0;
    for (const bool fit : { false, true }) {
        std::vector<Step> big, small;
        {
            Bench b(15000, 10000, fit);
            big = b.Run(runs);
        }
        {
            Bench s(2000, 1500, fit);
            small = s.Run(runs);
        }
        std::printf("%s, best of %d (ms):\n", fit ? "fit to width" : "actual pixels", runs);
        std::printf("  %-16s %10s %10s %7s\n", "step", "150 MP", "3 MP", "ratio");
        for (size_t i = 0; i < big.size() && i < small.size(); ++i) {
            const double ratio = big[i].ms / std::max(small[i].ms, 1e-3);
            worst = std::max(worst, ratio);
            std::printf("  %-16s %10.2f %10.2f %7.2f\n", big[i].name.c_str(), big[i].ms, small[i].ms, ratio);
        }
    }
    std::printf("largest ratio 150 MP / 3 MP: %.2f (target <= 2)\n", worst);
    return 0;
}
