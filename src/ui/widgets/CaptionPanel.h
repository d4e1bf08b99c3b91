#pragma once

// A framed panel with a caption bar across its top, the form's floating
// panels and dialog bodies. Children are placed in the panel's own
// coordinates, the caption bar included.

#include <QFrame>
#include <QString>

class CaptionPanel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
public:
    explicit CaptionPanel(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);

    static constexpr int kCaptionHeight = 24;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
};
