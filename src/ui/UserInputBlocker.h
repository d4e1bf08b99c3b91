#pragma once

// While the form waits for the report service (a call, a report download),
// it keeps painting (its progress moves) but takes no user input: clicks and
// keys that arrive meanwhile are dropped, not queued for after the wait, so
// that no handler runs inside another.

#include <QObject>

class QEvent;
class QWidget;

class UserInputBlocker : public QObject
{
public:
    explicit UserInputBlocker(QWidget* form);
    ~UserInputBlocker() override;
    UserInputBlocker(const UserInputBlocker&) = delete;
    UserInputBlocker& operator=(const UserInputBlocker&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* form_;
};
