#pragma once

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class QTimer;

// The status bar's part for long jobs: what runs, how far it has come, and
// "取消" (or Esc anywhere in the window) to stop it. It reads each job's
// progress itself, a few times a second, so the threads doing the work
// never wait for it. Several jobs may run; the newest is shown, and the
// part hides when none is left.
class StatusProgress : public QWidget {
    Q_OBJECT
public:
    // 0 ... 1000, or -1 while the job cannot tell.
    using PerMille = std::function<int()>;
    using Cancel = std::function<void()>;

    explicit StatusProgress(QWidget* parent = nullptr);
    ~StatusProgress() override;

    // Shows the job that key stands for until Untrack(key).
    void Track(const void* key, const QString& text, PerMille perMille, Cancel cancel);
    void Untrack(const void* key);
    bool IsBusy() const { return !m_jobs.empty(); }
    // Asks the job shown to stop, as 取消 does.
    void CancelShown();

private:
    struct Job {
        const void* key;
        QString text;
        PerMille perMille;
        Cancel cancel;
    };
    void Refresh();

    std::vector<Job> m_jobs;
    QLabel* m_text;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    QShortcut* m_escape = nullptr;
    QTimer* m_timer;
};
