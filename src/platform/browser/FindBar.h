#pragma once

// The find bar over a browser's page, what Ctrl+F opens in any browser: a
// text field that searches as the user types, Previous and Next, the number
// of matches, and Escape (or the close button) to close it.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace brevant {

class FindBar : public QWidget
{
    Q_OBJECT
public:
    explicit FindBar(QWidget* parent = nullptr);

    // Shows the bar with its text selected, ready to type over.
    void open();
    QString text() const;

    // The outcome of the last search: matches in the page and which of them
    // is highlighted (1-based, 0 for none).
    void showResult(int matches, int active);

signals:
    // Search the page for text, forward or backward from the current match.
    // An empty text clears the highlight.
    void findRequested(const QString& text, bool backward);
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void request(bool backward);
    void close();

    QLineEdit* edit_;
    QPushButton* previous_;
    QPushButton* next_;
    QLabel* count_;
    QToolButton* close_;
};

} // namespace brevant
