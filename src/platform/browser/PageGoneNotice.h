#pragma once

// What a view shows in place of its page when the page's process has ended
// abnormally (crashed, killed, out of memory): what happened, and a button
// that loads the page again.

#include <QWidget>

class QLabel;
class QPushButton;

namespace brevant {

class PageGoneNotice : public QWidget
{
    Q_OBJECT
public:
    enum class Cause { Crashed, Killed, OutOfMemory, Ended };

    explicit PageGoneNotice(QWidget* parent = nullptr);

    void setCause(Cause cause);
    QString text() const;

signals:
    void reloadRequested();

private:
    QLabel* text_;
    QPushButton* reload_;
};

} // namespace brevant
