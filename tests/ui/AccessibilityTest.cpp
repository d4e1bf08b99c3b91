// The main window as assistive technology sees it: every control can be told
// apart by its name, the floating panels say what they show, and a screen
// reader's actions have the effect a click has.

#include "AccessibleWalk.h"
#include "FormTestSupport.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using brevant::test::AccessibleName;

class Accessibility : public ::testing::Test, protected FormWithFakes
{
protected:
    TPluginTestForm& f() { return *form; }
};

TEST_F(Accessibility, EveryControlOfTheWindowHasANameAndEveryFieldItsLabels)
{
    const QStringList faults = brevant::test::AccessibilityFaults(form.get());
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Accessibility, FieldsOfTheSameCaptionOnDifferentPagesAreNamedByTheirLabels)
{
    // Before the labels were buddies, all three search fields were "Search terms".
    EXPECT_EQ(AccessibleName(f().ui.edtTitle), "Title");
    EXPECT_EQ(AccessibleName(f().ui.edtAbstract), "Abstract");
    EXPECT_EQ(AccessibleName(f().ui.edtBody), "Body");
    EXPECT_EQ(AccessibleName(f().ui.edtProxyPort), "Port");
    EXPECT_EQ(AccessibleName(f().ui.edtLoginPassword), "Password");
}

TEST_F(Accessibility, MessagePanelIsNamedAfterItsCurrentCaption)
{
    for (const auto& [kind, caption] :
        { std::pair { 2u, "Error" }, std::pair { 0u, "Information" }, std::pair { 2u, "Error" } }) {
        TestAccess::ShowMessagePanel(f(), QStringLiteral("text"), kind);
        EXPECT_EQ(AccessibleName(f().ui.pnlMessage), caption) << kind;
    }
}

TEST_F(Accessibility, FloatingPanelsAreNamed)
{
    EXPECT_EQ(AccessibleName(f().ui.pnlLogin), "Login");
    EXPECT_EQ(AccessibleName(f().ui.pnlWipo), "Wipo");
    EXPECT_EQ(AccessibleName(f().ui.pnlUSPTOApplications), "USPTO Patent Applications");
    // Its caption bar is empty: the panel still has a name.
    EXPECT_EQ(AccessibleName(f().ui.pnlRequest), "Request status");
}

// How a user of assistive technology or of the keyboard changes the proxy box.
enum class Way { ToggleAction, SpaceKey, Mouse };

class ProxyBox : public Accessibility, public ::testing::WithParamInterface<Way>
{
protected:
    void change(QAbstractButton* box)
    {
        switch (GetParam()) {
        case Way::ToggleAction: {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
            ASSERT_NE(a, nullptr);
            QAccessibleActionInterface* actions = a->actionInterface();
            ASSERT_NE(actions, nullptr);
            ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
            actions->doAction(QAccessibleActionInterface::toggleAction());
            break;
        }
        case Way::SpaceKey:
            QTest::keyClick(box, Qt::Key_Space);
            break;
        case Way::Mouse:
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            break;
        }
    }
};

TEST_P(ProxyBox, ProxyControlsFollowTheBoxHoweverItIsTicked)
{
    form->resize(984, 840);
    form->show();
    f().ui.tlbrMain->setCurrentWidget(f().ui.AdvPage1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QAbstractButton* box = f().ui.chbxUseProxy->button(0);
    ASSERT_NE(box, nullptr);
    const QWidget* controls[] = { f().ui.edtProxyPassword, f().ui.edtProxyPort, f().ui.edtProxyServer,
        f().ui.edtProxyUsername, f().ui.chbxSettings, f().ui.btnProxyOK };
    for (bool ticked : { true, false }) {
        change(box);
        ASSERT_EQ(box->isChecked(), ticked);
        for (const QWidget* c : controls)
            EXPECT_EQ(c->isEnabled(), ticked) << c->objectName().toStdString() << " ticked " << ticked;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ProxyBox, ::testing::Values(Way::ToggleAction, Way::SpaceKey, Way::Mouse),
    [](const ::testing::TestParamInfo<Way>& info) {
        return std::string(info.param == Way::ToggleAction ? "ToggleAction"
                : info.param == Way::SpaceKey              ? "SpaceKey"
                                                           : "Mouse");
    });

} // namespace
