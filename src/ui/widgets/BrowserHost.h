#pragma once

// Place-holder of one embedded browser in the stored layout. The browser
// itself comes from the browser factory, so tests can put a fake in its place;
// it is made on first use and fills the host.

#include <QWidget>

namespace brevant {
class WebBrowser;
}

class BrowserHost : public QWidget
{
    Q_OBJECT
public:
    explicit BrowserHost(QWidget* parent = nullptr);
    brevant::WebBrowser* browser();

private:
    brevant::WebBrowser* browser_ = nullptr;
};
