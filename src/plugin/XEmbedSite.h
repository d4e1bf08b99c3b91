#pragma once

// A form inside an X11 window of the browser (XEmbed). The form's own native
// window becomes a child of the browser's window, follows that window's size
// and leaves it again without an X error, also when the browser destroys its
// window first (which destroys every child window with it).

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <functional>

class QWindow;

class TXEmbedSite : public QObject, public QAbstractNativeEventFilter
{
public:
    // Throws std::runtime_error unless the toolkit runs on X11 and the window exists there.
    static void CheckWindow(std::uint32_t window);

    // Places form (a top-level widget) in window; sizeChanged runs whenever
    // the browser's window changes size. Throws as CheckWindow does.
    TXEmbedSite(QWidget* form, std::uint32_t window, std::function<void()> sizeChanged);
    // Takes the form out of the browser's window, hidden.
    ~TXEmbedSite() override;

    // The browser window's size; empty once that window is gone.
    QSize ClientSize() const;
    // The browser destroyed its window while the form was in it.
    bool WindowGone() const { return FGone; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeInWindow();
    void leave();
    void windowDestroyed(std::uint32_t formWindow);

    QPointer<QWidget> FForm;
    std::uint32_t FWindow;
    std::uint32_t FRoot = 0;
    std::uint32_t FXEmbedAtom = 0;
    std::function<void()> FSizeChanged;
    QWindow* FForeign = nullptr;
    bool FGone = false;
};
