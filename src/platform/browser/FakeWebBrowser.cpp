#include "platform/browser/FakeWebBrowser.h"

#include <QPointer>

namespace brevant {

FakeWebBrowser::FakeWebBrowser(QWidget* parent)
    : WebBrowser(parent)
{ }

void FakeWebBrowser::start(const Navigation& navigation)
{
    navigations_.push_back(navigation);
    emit beforeNavigate(navigation.url);
    if (current_ + 1 < int(history_.size()))
        history_.resize(current_ + 1);
    history_.push_back(navigation.url);
    current_ = int(history_.size()) - 1;
    loaded_ = false;
    emit progressChange(0, 100);
    if (autoComplete_)
        completeNavigation();
}

void FakeWebBrowser::navigate(const QUrl& url)
{
    start({ url, {}, {} });
}

void FakeWebBrowser::navigate(const QUrl& url, const QByteArray& postData, const Headers& headers)
{
    start({ url, postData, headers });
}

bool FakeWebBrowser::goBack()
{
    if (current_ <= 0)
        return false;
    --current_;
    emit beforeNavigate(history_[current_]);
    loaded_ = false;
    if (autoComplete_)
        completeNavigation();
    return true;
}

void FakeWebBrowser::refresh()
{
    ++refreshes_;
    if (current_ < 0)
        return;
    loaded_ = false;
    if (autoComplete_)
        completeNavigation();
}

QUrl FakeWebBrowser::url() const
{
    return current_ >= 0 ? history_[current_] : QUrl();
}

void FakeWebBrowser::completeNavigation()
{
    if (current_ < 0)
        return;
    QPointer<FakeWebBrowser> self(this);
    emit progressChange(100, 100);
    if (!self)
        return;
    loaded_ = true;
    errorPage_ = false;
    emit documentComplete(url());
}

void FakeWebBrowser::failNavigation()
{
    if (current_ < 0)
        return;
    loaded_ = true;
    errorPage_ = true;
    emit documentComplete(url());
}

void FakeWebBrowser::endPageProcess()
{
    loaded_ = false;
    emit pageProcessEnded();
}

void FakeWebBrowser::runQueryHook()
{
    if (queryHook_) {
        auto hook = std::move(queryHook_);
        queryHook_ = nullptr;
        hook();
    }
}

QString FakeWebBrowser::documentText()
{
    runQueryHook();
    return loaded_ ? pages_.value(url()).text : QString();
}

QString FakeWebBrowser::documentHtml()
{
    runQueryHook();
    return loaded_ ? pages_.value(url()).html : QString();
}

QStringList FakeWebBrowser::links()
{
    runQueryHook();
    return loaded_ ? pages_.value(url()).links : QStringList();
}

void FakeWebBrowser::openFind()
{
    if (loaded_)
        ++findOpened_;
}

void FakeWebBrowser::find(const QString& text)
{
    searched_ << text;
}

void FakeWebBrowser::clearCacheAndHistory()
{
    ++cacheClears_;
}

FakeBrowserFactory::FakeBrowserFactory()
{
    setWebBrowserFactory([this](QWidget* parent, const QString& name) {
        auto* browser = new FakeWebBrowser(parent);
        browsers_[name] = browser;
        QObject::connect(browser, &QObject::destroyed, [this, name, browser] {
            if (browsers_.value(name) == browser)
                browsers_.remove(name);
        });
        return browser;
    });
}

FakeBrowserFactory::~FakeBrowserFactory()
{
    setWebBrowserFactory({});
}

FakeWebBrowser* FakeBrowserFactory::browser(const QString& name) const
{
    return browsers_.value(name);
}

} // namespace brevant
