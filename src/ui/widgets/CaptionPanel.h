#pragma once

// A framed panel with a caption bar across its top, the form's floating
// panels and dialog bodies. Children are placed in the panel's own
// coordinates, the caption bar included. The caption is also the panel's
// accessible name, so that a screen reader tells "Error" from "Information".

#include <QFrame>
#include <QString>

class CaptionPanel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    // The accessible name while the caption bar is empty.
    Q_PROPERTY(QString untitledName READ untitledName WRITE setUntitledName)
public:
    explicit CaptionPanel(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    QString untitledName() const { return untitledName_; }
    void setUntitledName(const QString& name);

    static constexpr int kCaptionHeight = 24;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void nameAfterCaption();

    QString caption_;
    QString untitledName_;
};
