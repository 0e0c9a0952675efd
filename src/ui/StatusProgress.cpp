/*
 * Keeps the running jobs in a list whose last entry is displayed. Track adds a job and starts the
 * timer, whose Refresh polls that job's callback; Untrack removes it and, with the list empty,
 * stops the timer and hides the widget. Cancelling only calls the job's callback: the entry stays
 * until Untrack.
 */
#include "ui/StatusProgress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

StatusProgress::StatusProgress(QWidget* parent)
    : QWidget(parent)
    , m_text(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_cancel(new QPushButton(tr("取消"), this))
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("StatusProgress"));
    m_bar->setObjectName(QStringLiteral("ProgressBar"));
    m_cancel->setObjectName(QStringLiteral("ProgressCancel"));
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setMaximumWidth(200);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_text);
    row->addWidget(m_bar);
    row->addWidget(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, &StatusProgress::CancelShown);
    connect(m_timer, &QTimer::timeout, this, &StatusProgress::Refresh);
    m_timer->setInterval(100);
    hide();
}

StatusProgress::~StatusProgress() = default;

void StatusProgress::Track(const void* key, const QString& text, PerMille perMille, Cancel cancel)
{
    // A key tracked again replaces its old entry and becomes the newest.
    Untrack(key);
    m_jobs.push_back({ key, text, std::move(perMille), std::move(cancel) });
    // Made at the first job, for the window the widget sits in by then; later jobs only enable it
    // again.
    if (!m_escape) {
        // Esc stops the job from anywhere in the window while one runs.
        m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), window());
        m_escape->setContext(Qt::WindowShortcut);
        connect(m_escape, &QShortcut::activated, this, &StatusProgress::CancelShown);
    }
    m_escape->setEnabled(true);
    m_timer->start();
    Refresh();
    show();
}

void StatusProgress::Untrack(const void* key)
{
    std::erase_if(m_jobs, [key](const Job& j) { return j.key == key; });
    if (!m_jobs.empty()) {
        Refresh();
        return;
    }
    m_timer->stop();
    // Still null when the first Track calls in here.
    if (m_escape)
        m_escape->setEnabled(false);
    hide();
}

void StatusProgress::CancelShown()
{
    if (m_jobs.empty())
        return;
    // Called after the button's work is done: the job may end at once.
    const Cancel cancel = m_jobs.back().cancel;
    // The copy stays valid even if the callback calls Untrack, which erases the job holding the
    // original.
    if (cancel)
        cancel();
}

void StatusProgress::Refresh()
{
    if (m_jobs.empty())
        return;
    const Job& job = m_jobs.back();
    m_text->setText(job.text);
    const int value = job.perMille ? job.perMille() : -1;
    if (value < 0) {
        m_bar->setRange(0, 0); // busy, length unknown
    } else {
        // Undoes the 0 to 0 range of a busy spell; 450 then fills 45 percent of the bar.
        m_bar->setRange(0, 1000);
        m_bar->setValue(value);
    }
}
