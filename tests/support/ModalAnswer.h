#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the next modal dialog from inside its own event loop: polls with
// zero-delay timers until a modal widget is active, then hands it to
// answer. Record what happened in a variable the test checks afterwards;
// a QVERIFY inside answer would only leave the lambda.
inline void answerNextModal(std::function<void(QWidget*)> answer, int timeoutMs = 5000)
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [answer = std::move(answer), timer, poll, timeoutMs]() mutable {
        if (QWidget* w = QApplication::activeModalWidget()) {
            answer(w);
            *poll = nullptr; // break the self-reference
            return;
        }
        if (timer->elapsed() > timeoutMs) {
            *poll = nullptr;
            return;
        }
        QTimer::singleShot(0, [poll]() { if (*poll) (*poll)(); });
    };
    QTimer::singleShot(0, [poll]() { if (*poll) (*poll)(); });
}
