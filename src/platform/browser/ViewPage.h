#pragma once

// The page inside every view of the tool. Pages come from anywhere on the
// web; this is where what they may make the tool do is decided: where they may
// navigate (NavigationRules), and that their dialogs and console output
// never reach the user's desktop or the tool's terminal.

#include "platform/browser/NavigationRules.h"

#include <QWebEnginePage>

#include <functional>

namespace brevant {

class ViewPage : public QWebEnginePage
{
    Q_OBJECT
public:
    ViewPage(QWebEngineProfile* profile, QObject* parent);

    NavigationRules& rules() { return rules_; }
    const NavigationRules& rules() const { return rules_; }

    // Called for every navigation of the main frame that goes ahead, before
    // it starts; frames' own navigations are not reported (their ends are not
    // either, so the two always pair up).
    void setMainFrameNavigation(std::function<void(const QUrl&)> handler)
    {
        mainFrameNavigation_ = std::move(handler);
    }

    // Turns the viewing of documents (plug-ins, the PDF viewer, the tool's
    // own local files) on or off for this page only.
    void setShowsDocuments(bool on);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // Pages that open a new window (target="_blank", window.open) load in
    // this view instead: the tool has no place for extra windows.
    QWebEnginePage* createWindow(WebWindowType) override { return this; }
    // A page's dialogs would block the whole window, one after the other, as
    // long as the page likes: they are dropped, and a question is answered no.
    void javaScriptAlert(const QUrl&, const QString&) override { }
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    // A page may write to its console as fast as it likes, escape sequences
    // included: none of it reaches the tool's output.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override
    { }

private:
    NavigationRules rules_;
    std::function<void(const QUrl&)> mainFrameNavigation_;
};

} // namespace brevant
