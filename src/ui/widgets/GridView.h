#pragma once

// A read-only grid of rows that says so when it has none to show.

#include <QTableView>

class GridView : public QTableView
{
    Q_OBJECT
    Q_PROPERTY(QString placeholderText READ placeholderText WRITE setPlaceholderText)
public:
    explicit GridView(QWidget* parent = nullptr);

    QString placeholderText() const { return placeholder_; }
    void setPlaceholderText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString placeholder_;
};
