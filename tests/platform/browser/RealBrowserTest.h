#pragma once

// A real browser engine at a usable size, for tests against pages that a
// local server gives: navigates and waits until the document is complete.

#include "platform/browser/QtWebBrowser.h"

#include <QSignalSpy>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

namespace brevant::test {

inline constexpr int kWaitMs = 60000; // generous: the first page starts the engine

class RealBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        browser = std::make_unique<QtWebBrowser>();
        browser->resize(800, 600);
    }
    void TearDown() override { browser.reset(); }

    // Navigates and waits until that document is complete.
    bool Load(const QUrl& url)
    {
        QSignalSpy done(browser.get(), &WebBrowser::documentComplete);
        browser->navigate(url);
        return done.wait(kWaitMs);
    }

    std::unique_ptr<QtWebBrowser> browser;
};

} // namespace brevant::test
