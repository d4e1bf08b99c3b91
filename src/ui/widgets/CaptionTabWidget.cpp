#include "ui/widgets/CaptionTabWidget.h"

#include <QHelpEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleOption>
#include <QTabBar>
#include <QToolTip>

#include <algorithm>

namespace {

// Moves the tab bar, the pane and the contents of one tab widget down by the
// caption strip, so that the widget's own layout code leaves the strip free.
class CaptionStyle : public QProxyStyle
{
public:
    CaptionStyle() = default;

    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override
    {
        if (!qobject_cast<const CaptionTabWidget*>(widget))
            return QProxyStyle::subElementRect(element, option, widget);
        switch (element) {
        case SE_TabWidgetTabBar:
        case SE_TabWidgetTabPane:
        case SE_TabWidgetTabContents:
        case SE_TabWidgetLeftCorner:
        case SE_TabWidgetRightCorner: {
            // Lay out the widget as if it were the strip's height shorter,
            // then move everything below the strip.
            QStyleOptionTabWidgetFrame shorter
                = *qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(option);
            shorter.rect.setHeight(shorter.rect.height() - CaptionTabWidget::kCaptionHeight);
            return QProxyStyle::subElementRect(element, &shorter, widget)
                .translated(0, CaptionTabWidget::kCaptionHeight);
        }
        default:
            return QProxyStyle::subElementRect(element, option, widget);
        }
    }
};

// Keeps every tab of the strip in sight. When the captions are wider than
// the pager, the widest tab gives up the difference (the logout tab with a
// long account name, as a rule) and shows its caption elided, with the whole
// caption as its tool tip; the other captions stay whole.
class FittingTabBar : public QTabBar
{
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override
    {
        QSize hint = QTabBar::tabSizeHint(index);
        const QWidget* pager = parentWidget();
        if (pager == nullptr || !isTabVisible(index))
            return hint;
        int total = 0;
        int widest = -1;
        int widestWidth = 0;
        for (int i = 0; i < count(); ++i) {
            if (!isTabVisible(i))
                continue;
            const int w = QTabBar::tabSizeHint(i).width();
            total += w;
            if (w > widestWidth) {
                widest = i;
                widestWidth = w;
            }
        }
        const int excess = total - pager->width();
        if (excess > 0 && index == widest)
            hint.setWidth(std::max(QTabBar::minimumTabSizeHint(index).width(), hint.width() - excess));
        return hint;
    }

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const int index = tabAt(help->pos());
            if (index >= 0 && tabToolTip(index).isEmpty()
                && tabRect(index).width() < QTabBar::tabSizeHint(index).width()) {
                QToolTip::showText(help->globalPos(), tabText(index), this, tabRect(index));
                return true;
            }
        }
        return QTabBar::event(event);
    }
};

} // namespace

CaptionTabWidget::CaptionTabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    setTabBar(new FittingTabBar(this));
    auto* style = new CaptionStyle;
    style->setParent(this);
    setStyle(style);
}

void CaptionTabWidget::setCaption(const QString& caption)
{
    caption_ = caption;
    update();
}

void CaptionTabWidget::resizeEvent(QResizeEvent* event)
{
    // The tabs' widths depend on the pager's: lay them out again.
    tabBar()->setElideMode(tabBar()->elideMode());
    QTabWidget::resizeEvent(event);
}

void CaptionTabWidget::paintEvent(QPaintEvent* event)
{
    QTabWidget::paintEvent(event);
    QPainter p(this);
    const QRect strip(0, 0, width(), kCaptionHeight);
    QLinearGradient g(strip.topLeft(), strip.bottomLeft());
    g.setColorAt(0, QColor(0x3c, 0x6f, 0xad));
    g.setColorAt(1, QColor(0x22, 0x4b, 0x7e));
    p.fillRect(strip, g);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    // The caption pads its parts with spaces; show the tool's name at the left
    // and the version at the right, as the padding means.
    const QString text = caption_;
    const int gap = text.indexOf(QStringLiteral("   "));
    if (gap > 0) {
        p.drawText(strip.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, text.left(gap).trimmed());
        p.drawText(strip.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignRight, text.mid(gap).trimmed());
    } else {
        p.drawText(strip.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
}
