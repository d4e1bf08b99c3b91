#include "platform/browser/WebBrowser.h"

#include "platform/browser/QtWebBrowser.h"

namespace brevant {

WebBrowser::WebBrowser(QWidget* parent)
    : QWidget(parent)
{ }

WebBrowser::~WebBrowser() = default;

namespace {
WebBrowserFactory& currentFactory()
{
    static WebBrowserFactory factory;
    return factory;
}
} // namespace

void setWebBrowserFactory(WebBrowserFactory factory)
{
    currentFactory() = std::move(factory);
}

WebBrowser* createWebBrowser(QWidget* parent, const QString& name)
{
    WebBrowser* browser = currentFactory() ? currentFactory()(parent, name) : new QtWebBrowser(parent);
    browser->setObjectName(name + QStringLiteral("Browser"));
    return browser;
}

} // namespace brevant
