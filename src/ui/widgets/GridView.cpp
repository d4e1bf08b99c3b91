#include "ui/widgets/GridView.h"

#include <QPainter>

GridView::GridView(QWidget* parent)
    : QTableView(parent)
{ }

void GridView::setPlaceholderText(const QString& text)
{
    placeholder_ = text;
    viewport()->update();
}

void GridView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    if (placeholder_.isEmpty() || (model() && model()->rowCount(rootIndex()) > 0))
        return;
    QPainter p(viewport());
    p.setPen(QColor(0x5b, 0x6b, 0x80));
    p.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, placeholder_);
}
