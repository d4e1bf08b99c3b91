#pragma once

// Form hosting: a plug-in instance that places a form of a registered class
// as a borderless child in the browser's window and keeps it sized to it.

#include "plugin/NPSubCls.h"
#ifndef _WIN32
#include "plugin/XEmbedSite.h"
#endif

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class TFormPlugin;

// Base of every hosted form.
class TPluginForm : public QWidget
{
    Q_OBJECT
public:
    // AOwner is the toolkit's application object: a form with an owner is
    // freed at the latest when the library unloads; a form of a hosting
    // instance goes with that instance. The form is a hidden child of the
    // plug-in's window at 0, 0 (a frameless top-level window when that window
    // has no widget behind it).
    TPluginForm(QObject* AOwner, TFormPlugin* APlugin);
    ~TPluginForm() override;

    // The instance that hosts the form; null once that instance is gone.
    TFormPlugin* Plugin() const;
    // Border style none.
    virtual void PreparePluginForm();

protected:
    // A derived form calls it right after loading its stored layout
    // (setupUi), so that no border style of the layout survives.
    virtual void Loaded();

private:
    friend class TFormPlugin;
    TFormPlugin* FPlugin;
};

using TPluginFormClass = TPluginForm* (*)(QObject* AOwner, TFormPlugin* APlugin);

template <class F> TPluginForm* PluginFormFactory(QObject* AOwner, TFormPlugin* APlugin)
{
    return new F(AOwner, APlugin);
}

// The extra information of a form-hosting registration.
class TPluginFormInfo : public TObject
{
public:
    explicit TPluginFormInfo(TPluginFormClass AFormClass)
        : FFormClass(AFormClass)
    { }
    TPluginFormClass FormClass() const { return FFormClass; }

private:
    TPluginFormClass FFormClass;
};

class TFormPlugin : public TSubclassedPlugin
{
public:
    using TSubclassedPlugin::TSubclassedPlugin;
    ~TFormPlugin() override;

    TPluginForm* PluginForm() const { return FPluginForm.data(); }

    // Registers TFormPlugin for MimeTypes with FormClass as its form.
    static void RegisterFormClass(const std::string& MimeTypes, TPluginFormClass FormClass);

protected:
    void AttachWindow() override;
    void DetachWindow() override;
    void WindowChanged() override;
    void PluginWindowProc(TMessage& Message) override;
    virtual void ResizePluginForm();
    // Throws when the registration's extra information is not a TPluginFormInfo.
    virtual TPluginForm* CreatePluginForm();

private:
    // X11 browsers: the form goes into the browser's window itself (XEmbed).
    void AttachForeignWindow();

    QPointer<TPluginForm> FPluginForm;
#ifndef _WIN32
    std::unique_ptr<TXEmbedSite> FSite;
#endif
    // Every form this instance made, one per window it was given; freed with it.
    std::vector<QPointer<TPluginForm>> FMadeForms;
};

void RegisterPluginForm(const std::string& MimeTypes, TPluginFormClass FormClass);
