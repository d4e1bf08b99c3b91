#include "ui/widgets/BrowserHost.h"

#include "platform/browser/WebBrowser.h"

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
        layout()->addWidget(browser_);
    }
    return browser_;
}
