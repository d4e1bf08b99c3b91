#include "ui/KLEVForm.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

TPluginTestForm::TPluginTestForm(QObject* AOwner, TFormPlugin* APlugin)
    : TPluginForm(AOwner, APlugin)
{
    setObjectName("frmKLEV");
    auto* pager = new QWidget(this);
    pager->setGeometry(0, 0, 984, 840);
    auto* layout = new QVBoxLayout(pager);
    lblCaption = new QLabel(QStringLiteral("Brevant Patent Search Tool  for Netscape browsers")
            + QString(40, QLatin1Char(' ')) + QStringLiteral("Version 2.5"),
        pager);
    lblCaption->setObjectName("lblCaption");
    tlbrMain = new QTabWidget(pager);
    tlbrMain->setObjectName("tlbrMain");
    tlbrMain->addTab(new QWidget(tlbrMain), QStringLiteral("Search"));
    layout->addWidget(lblCaption);
    layout->addWidget(tlbrMain);
    Loaded();
}

namespace {

// Registered while the library loads: the form of every embedded object, whatever its type.
[[maybe_unused]] const bool registered = [] {
    RegisterPluginForm("", &PluginFormFactory<TPluginTestForm>);
    return true;
}();

} // namespace
