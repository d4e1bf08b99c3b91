#pragma once

// Answers the next modal window from inside its own event loop: the test
// cannot act while exec() blocks it.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace brevant::test {

// Calls act with the modal widget as soon as one is active. Gives up (and
// closes nothing) after many tries, so a test that shows no dialog fails on
// its own assertions instead of hanging.
inline void AnswerNextModal(std::function<void(QWidget*)> act, int triesLeft = 2000)
{
    QTimer::singleShot(5, [act = std::move(act), triesLeft]() mutable {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            act(modal);
            return;
        }
        if (triesLeft > 0)
            AnswerNextModal(std::move(act), triesLeft - 1);
    });
}

} // namespace brevant::test
