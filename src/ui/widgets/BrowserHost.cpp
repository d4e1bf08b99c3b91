#include "ui/widgets/BrowserHost.h"

#include "platform/browser/WebBrowser.h"

#include <QPainter>
#include <QVBoxLayout>

BrowserHost::BrowserHost(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

brevant::WebBrowser* BrowserHost::browser()
{
    if (!browser_) {
        browser_ = brevant::createWebBrowser(this, objectName());
        // The page inside has a title of its own; the browser is named
        // after the place it fills.
        browser_->setAccessibleName(accessibleName());
        browser_->setShowsDocuments(showsDocuments_);
        layout()->addWidget(browser_);
        emit browserCreated(browser_);
    }
    return browser_;
}

void BrowserHost::setPlaceholderText(const QString& text)
{
    placeholder_ = text;
    update();
}

void BrowserHost::setShowsDocuments(bool on)
{
    showsDocuments_ = on;
    if (browser_)
        browser_->setShowsDocuments(on);
}

void BrowserHost::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (browser_ || placeholder_.isEmpty())
        return;
    QPainter p(this);
    p.setPen(QColor(0x5b, 0x6b, 0x80));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, placeholder_);
}
