#include "plugin/NPForm.h"

#include "plugin/PluginLibrary.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <cstdint>
#include <stdexcept>

namespace {

QWidget* hostWidget(TFormPlugin* plugin)
{
#ifdef _WIN32
    // The browser's window is a native one: the form is re-parented into it below.
    (void)plugin;
    return nullptr;
#else
    // A form for an X11 window starts as a top-level window of its own and is moved into it.
    if (plugin == nullptr || plugin->WindowHandle() == nullptr || plugin->WindowKind() != TWindowKind::Table)
        return nullptr;
    return brevant::window::WindowWidget(plugin->WindowHandle());
#endif
}

// Makes the form's native window a child of the browser's window: the child,
// clip-siblings and clip-children style and nothing else, at 0, 0.
void embedNatively([[maybe_unused]] QWidget* form, [[maybe_unused]] TFormPlugin* plugin)
{
#ifdef _WIN32
    try {
        if (plugin == nullptr || plugin->WindowHandle() == nullptr)
            return;
        HWND own = reinterpret_cast<HWND>(form->winId());
        ::SetParent(own, plugin->WindowHandle());
        ::SetWindowLongPtrW(own, GWL_STYLE, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
        ::SetWindowPos(own, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    } catch (...) { }
#endif
}

void disposeForm(TPluginForm* form)
{
    form->hide();
    // Inside a loop that one of the form's own handlers runs (a modal
    // dialog, a wait for a page), the form is still on the call stack: it
    // goes once that loop has ended.
    if (QThread::currentThread()->loopLevel() > 0) {
        form->deleteLater();
        return;
    }
    delete form;
    // A browser that runs only its own main loop never starts one of the
    // toolkit's loops, so objects the form handed to deleteLater on the way
    // out would wait there until unload.
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// ------------------------------------------------------------ TPluginForm

TPluginForm::TPluginForm(QObject* AOwner, TFormPlugin* APlugin)
    : QWidget(hostWidget(APlugin))
    , FPlugin(APlugin)
{
    // A child of the browser's window at its origin, hidden until shown.
    move(0, 0);
    if (AOwner != nullptr)
        brevant::plugin::AdoptForm(this);
    PreparePluginForm();
    embedNatively(this, APlugin);
}

TPluginForm::~TPluginForm() = default;

TFormPlugin* TPluginForm::Plugin() const
{
    return FPlugin;
}

void TPluginForm::Loaded()
{
    PreparePluginForm();
}

void TPluginForm::PreparePluginForm()
{
    if (parentWidget() != nullptr) {
        // Inside the browser's window a form is a plain child: no frame.
        if (isWindow())
            setWindowFlags(Qt::Widget);
    } else {
        const Qt::WindowFlags wanted = Qt::Window | Qt::FramelessWindowHint;
        if ((windowFlags() & wanted) != wanted || windowType() != Qt::Window)
            setWindowFlags(wanted);
    }
}

// ------------------------------------------------------------ TFormPlugin

TFormPlugin::~TFormPlugin()
{
    // The browser gets its window back before the forms go, so that their
    // end takes nothing of the browser's with it. The base destructor would
    // only give back what it knows of.
    DetachWindow();
    // A form of a finished instance is never shown again: kept, it would
    // hold its browsers and its signed-in session until the library unloads,
    // one more at every page the browser reloads.
    for (const QPointer<TPluginForm>& form : FMadeForms) {
        if (form) {
            form->FPlugin = nullptr;
            disposeForm(form.data());
        }
    }
}

void TFormPlugin::RegisterFormClass(const std::string& MimeTypes, TPluginFormClass FormClass)
{
    Register<TFormPlugin>(MimeTypes, new TPluginFormInfo(FormClass));
}

void TFormPlugin::AttachWindow()
{
    if (WindowKind() == TWindowKind::X11) {
        AttachForeignWindow();
        return;
    }
    if (WindowHandle() == nullptr)
        return;
    // Without XEmbed the form could only become a window of its own at the
    // screen's corner, outside the page.
    if (!win::IsWindow(WindowHandle()))
#ifdef _WIN32
        throw std::runtime_error("The browser's window does not exist");
#else
        throw std::runtime_error(
            "the browser does not offer XEmbed, the only way this plug-in shows its form in a Linux "
            "browser's window");
#endif
    TSubclassedPlugin::AttachWindow();
    win::SetWindowLongW(
        WindowHandle(), GWL_STYLE, win::GetWindowLongW(WindowHandle(), GWL_STYLE) | WS_CLIPCHILDREN);
    // The form of an earlier window stays with the instance, hidden.
    FPluginForm = nullptr;
    try {
        FPluginForm = CreatePluginForm();
        if (FPluginForm)
            FMadeForms.emplace_back(FPluginForm);
        ResizePluginForm();
        if (FPluginForm)
            FPluginForm->show();
    } catch (...) {
        delete FPluginForm.data();
        FPluginForm = nullptr;
        // No form, no subclass: the next call starts again from the window as it was.
        TSubclassedPlugin::DetachWindow();
        throw;
    }
}

void TFormPlugin::AttachForeignWindow()
{
#ifndef _WIN32
    if (WindowHandle() == nullptr)
        return;
    const auto window = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(WindowHandle()));
    // Checking the window needs the toolkit's X connection, which comes with
    // the application object: in a browser's process there is none before
    // the first window.
    brevant::plugin::ApplicationObject(brevant::plugin::Platform::X11);
    // A window that does not exist is refused before any form is made.
    TXEmbedSite::CheckWindow(window);
    FPluginForm = nullptr;
    try {
        FPluginForm = CreatePluginForm();
        if (FPluginForm) {
            FMadeForms.emplace_back(FPluginForm);
            FSite = std::make_unique<TXEmbedSite>(FPluginForm.data(), window, [this] { ResizePluginForm(); });
            ResizePluginForm();
            FPluginForm->show();
        }
    } catch (...) {
        FSite.reset();
        delete FPluginForm.data();
        FPluginForm = nullptr;
        throw;
    }
#endif
}

void TFormPlugin::DetachWindow()
{
#ifndef _WIN32
    // The form leaves the browser's window hidden; it goes with its instance.
    FSite.reset();
#endif
    TSubclassedPlugin::DetachWindow();
}

void TFormPlugin::WindowChanged()
{
    if (FPluginForm)
        ResizePluginForm();
}

void TFormPlugin::PluginWindowProc(TMessage& Message)
{
    // The form covers the window; letting the browser erase would only flicker.
    if (Message.Msg == WM_ERASEBKGND) {
        Message.Result = 0;
        return;
    }
    TSubclassedPlugin::PluginWindowProc(Message);
}

void TFormPlugin::ResizePluginForm()
{
#ifndef _WIN32
    if (WindowKind() == TWindowKind::X11) {
        const QSize size = FSite ? FSite->ClientSize() : QSize();
        if (FPluginForm && !size.isEmpty())
            FPluginForm->setGeometry(0, 0, size.width(), size.height());
        return;
    }
#endif
    RECT r {};
    if (!FPluginForm || !win::GetClientRect(WindowHandle(), &r))
        return;
    FPluginForm->setGeometry(0, 0, r.right, r.bottom);
}

TPluginForm* TFormPlugin::CreatePluginForm()
{
    auto* info = dynamic_cast<TPluginFormInfo*>(ExtraInfo());
    if (info == nullptr)
        throw std::runtime_error("The registration holds no form class");
    if (info->FormClass() == nullptr)
        throw std::runtime_error("No form class registered");
    return info->FormClass()(brevant::plugin::ApplicationObject(), this);
}

void RegisterPluginForm(const std::string& MimeTypes, TPluginFormClass FormClass)
{
    TFormPlugin::RegisterFormClass(MimeTypes, FormClass);
}
