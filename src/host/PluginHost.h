#pragma once

// Drives the plug-in library as an NPAPI browser does: loads it, exchanges
// the function tables, creates one instance for the embedded object, hands it
// a window on show and on every resize, and tears all of it down again.

#include "platform/window/Window.h"
#include "plugin/npapi.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QWidget;
class XEmbedWindow;

class PluginHost : public QObject
{
    Q_OBJECT
public:
    // area: the widget the plug-in's window stands for; its size is the window's.
    explicit PluginHost(QWidget* area, bool reportTiming);
    // As an X11 browser that embeds through XEmbed: the plug-in is given the
    // socket of window (an X window id) and told that the browser embeds so.
    explicit PluginHost(XEmbedWindow* window, bool reportTiming);
    ~PluginHost() override;

    // Loads the library and creates the instance. On failure returns false
    // and errorText() says what went wrong.
    bool start(const QString& libraryPath);
    // Destroys the instance (NPP_Destroy); the library stays loaded.
    void destroyInstance();
    // Destroys the instance, shuts the library down and unloads it.
    void stop();

    QString errorText() const { return error_; }
    // The instance as the plug-in sees it; null pdata once it is destroyed.
    const NPP_t& instance() const { return instance_; }
    // The form the plug-in placed in the window, once it has one.
    QWidget* hostedForm() const;

signals:
    // The first window has been handed over and the form is in it.
    void formShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool fail(const QString& text);
    bool exchangeTables(const QString& libraryPath);
    void setWindow();
    static NPError NP_LOADDS browserGetValue(NPP instance, NPNVariable variable, void* value);

    QWidget* area_ = nullptr;
    XEmbedWindow* xembed_ = nullptr;
    NPSetWindowCallbackStruct wsInfo_ {};
    HWND window_ = nullptr;
    void* library_ = nullptr;
    NPPluginFuncs funcs_ {};
    NPNetscapeFuncs browser_ {};
    NPP_t instance_ { nullptr, nullptr };
    bool haveInstance_ = false;
    bool initialized_ = false;
    bool windowGiven_ = false;
    bool reportTiming_;
    QElapsedTimer sinceSetWindow_;
    QString error_;
};
