#include "ui/widgets/CaptionPanel.h"

#include <QLinearGradient>
#include <QPainter>

CaptionPanel::CaptionPanel(QWidget* parent)
    : QFrame(parent)
{
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
}

void CaptionPanel::setCaption(const QString& caption)
{
    caption_ = caption;
    nameAfterCaption();
    update();
}

void CaptionPanel::setUntitledName(const QString& name)
{
    untitledName_ = name;
    nameAfterCaption();
}

void CaptionPanel::nameAfterCaption()
{
    // setAccessibleName tells assistive technology of the change.
    setAccessibleName(caption_.isEmpty() ? untitledName_ : caption_);
}

void CaptionPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    const QRect bar(0, 0, width(), kCaptionHeight);
    QLinearGradient g(bar.topLeft(), bar.bottomLeft());
    g.setColorAt(0, QColor(0x4a, 0x7e, 0xbb));
    g.setColorAt(1, QColor(0x2b, 0x58, 0x8f));
    p.fillRect(bar, g);
    p.setPen(QColor(0x1f, 0x44, 0x70));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(bar.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, caption_);
}
