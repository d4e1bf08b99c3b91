#pragma once

// The main tab pager: a tab widget under a caption strip that names the tool,
// whose tabs are all in sight at once.

#include <QProxyStyle>
#include <QTabWidget>

class CaptionTabWidget : public QTabWidget
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
public:
    explicit CaptionTabWidget(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);

    static constexpr int kCaptionHeight = 26;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString caption_;
};
