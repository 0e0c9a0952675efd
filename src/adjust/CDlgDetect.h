#pragma once

#include "detect/DetectSettings.h"
#include "ui/CDialog.h"

#include <QFutureWatcher>
#include <QImage>
#include <QTimer>

#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

// 自动检测: the settings of a search for the pieces of a picture (photos on
// a scanned page, panels of a long strip, objects on a plain background)
// and its result, found again after every change. The search runs off the
// GUI thread on a reduced copy made once when the dialog opens; a change
// made while it runs is searched for as soon as it ends, so the proposals
// always catch up with the last settings. OK is offered once the proposals
// shown belong to the settings shown.
class CDlgDetect : public CDialog {
    Q_OBJECT
public:
    enum {
        IDC_DETECT_MODE = 1101,
        IDC_DETECT_SENSITIVITY = 1102,
        IDC_DETECT_MINSIZE = 1103,
        IDC_DETECT_PADDING = 1104,
        IDC_DETECT_GAP = 1105,
        IDC_DETECT_TARGET = 1106,
        IDC_DETECT_DIRECTION = 1107,
        IDC_DETECT_STATUS = 1108,
    };

    // picture: the pixels to search (shared, not copied).
    CDlgDetect(QWidget* parent, const QImage& picture);
    ~CDlgDetect() override;

    DetectSettings Settings() const;
    void SetSettings(const DetectSettings& settings);
    // The proposals of the last finished search, in reading order.
    const std::vector<DetectedPiece>& Pieces() const { return m_result.pieces; }
    const DetectResult& Result() const { return m_result; }
    // True while a search for the settings shown has not finished.
    bool IsSearching() const { return m_watcher.isRunning() || m_pending; }

signals:
    // A search finished and its proposals replace the previous ones.
    void piecesChanged();

private:
    struct Outcome {
        QImage reduced;
        DetectResult result;
    };
    static Outcome Search(const QImage& picture, bool seeThrough, const QImage& reduced, const DetectSettings& settings);

    void OnModeChanged();
    void OnSettingsChanged();
    void StartSearch();
    void OnSearchFinished();
    void UpdateControls();

    QImage m_picture;
    bool m_seeThrough = false; // asked once: a whole-picture scan
    QImage m_reduced; // made by the first search, kept for the others
    DetectResult m_result;
    QFutureWatcher<Outcome> m_watcher;
    QTimer m_settle; // gathers a burst of changes (a dragged slider) into one search
    bool m_pending = false;
    bool m_loading = false;

    QComboBox* m_mode = nullptr;
    QSlider* m_sensitivity = nullptr;
    QLabel* m_sensitivityValue = nullptr;
    QDoubleSpinBox* m_minSize = nullptr;
    QSpinBox* m_padding = nullptr;
    QSpinBox* m_gap = nullptr;
    QSpinBox* m_target = nullptr;
    QComboBox* m_direction = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_ok = nullptr;
};
