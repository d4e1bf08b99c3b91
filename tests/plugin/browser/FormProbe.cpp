// A window into the toolkit's side of the browser-shaped test program's
// process: the program itself links no toolkit, so it loads this library
// once the plug-in has loaded the toolkit and asks through plain C calls.
// Nothing here makes an application object or runs one of the toolkit's
// loops; it only reads what the plug-in built and starts a timer.

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace {

QWidget* visibleWidget(const char* objectName)
{
    if (qApp == nullptr)
        return nullptr;
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->objectName() == QLatin1String(objectName) && w->isVisible())
            return w;
    }
    return nullptr;
}

int gTimerShots = 0;

} // namespace

extern "C" {

__attribute__((visibility("default"))) int probeApplicationExists()
{
    return QCoreApplication::instance() != nullptr ? 1 : 0;
}

// The hosted forms that exist, shown or not.
__attribute__((visibility("default"))) int probeFormCount()
{
    if (qApp == nullptr)
        return 0;
    int count = 0;
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->inherits("TPluginForm"))
            ++count;
    }
    return count;
}

// The rectangle of a visible widget in its form's native window.
__attribute__((visibility("default"))) int probeWidgetRect(
    const char* objectName, int* x, int* y, int* w, int* h)
{
    QWidget* widget = visibleWidget(objectName);
    if (widget == nullptr)
        return 0;
    const QPoint origin = widget->mapTo(widget->window(), QPoint(0, 0));
    *x = origin.x();
    *y = origin.y();
    *w = widget->width();
    *h = widget->height();
    return 1;
}

__attribute__((visibility("default"))) int probeLineText(const char* objectName, char* text, int size)
{
    auto* edit = qobject_cast<QLineEdit*>(visibleWidget(objectName));
    if (edit == nullptr || size <= 0)
        return 0;
    const QByteArray utf8 = edit->text().toUtf8();
    const auto length = std::min(static_cast<std::size_t>(utf8.size()), static_cast<std::size_t>(size) - 1);
    std::memcpy(text, utf8.constData(), length);
    text[length] = '\0';
    return 1;
}

__attribute__((visibility("default"))) int probeHasFocus(const char* objectName)
{
    QWidget* widget = visibleWidget(objectName);
    return widget != nullptr && widget->hasFocus() ? 1 : 0;
}

// A toolkit timer; it can only fire if the browser's main loop runs the
// toolkit's sources.
__attribute__((visibility("default"))) void probeStartTimer(int ms)
{
    QTimer::singleShot(ms, qApp, [] { ++gTimerShots; });
}

__attribute__((visibility("default"))) int probeTimerShots()
{
    return gTimerShots;
}
}
