// The layout's own widgets: which changes of a check or radio group count as
// the user's, and the captioned panel's accessible name.

#include "AccessibleWalk.h"
#include "ui/widgets/CaptionPanel.h"
#include "ui/widgets/CheckGroup.h"

#include <QAbstractButton>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

using brevant::test::AccessibleName;

void Toggle(QAbstractButton* b)
{
    QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(b)->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::toggleAction());
}

// One way of changing an item, and whether the group must report it.
struct ChangeCase
{
    const char* label;
    std::function<void(ButtonGroupBase&)> change;
    bool reported;
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.label;
}

class CheckGroupChange : public ::testing::TestWithParam<ChangeCase>
{
};

TEST_P(CheckGroupChange, ReportsExactlyTheUsersChanges)
{
    CheckGroup group;
    group.setItems({ "One", "Two" });
    group.setWordWrap(GetParam().label == std::string("LabelClick"));
    group.resize(300, 80);
    group.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&group));
    QSignalSpy reported(&group, &ButtonGroupBase::itemClicked);
    GetParam().change(group);
    EXPECT_TRUE(group.isChecked(1)) << "the change itself happened";
    ASSERT_EQ(reported.count(), GetParam().reported ? 1 : 0);
    if (GetParam().reported) {
        EXPECT_EQ(reported.first().first().toInt(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, CheckGroupChange,
    ::testing::Values(ChangeCase { "Mouse",
                          [](ButtonGroupBase& g) {
                              QAbstractButton* b = g.button(1);
                              QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
                          },
                          true },
        ChangeCase {
            "SpaceKey", [](ButtonGroupBase& g) { QTest::keyClick(g.button(1), Qt::Key_Space); }, true },
        ChangeCase { "AccessibleToggle", [](ButtonGroupBase& g) { Toggle(g.button(1)); }, true },
        ChangeCase { "LabelClick",
            [](ButtonGroupBase& g) {
                QLabel* label = nullptr;
                for (QLabel* l : g.findChildren<QLabel*>())
                    if (l->buddy() == g.button(1))
                        label = l;
                ASSERT_NE(label, nullptr);
                QTest::mouseClick(label, Qt::LeftButton);
            },
            true },
        ChangeCase { "SetCheckedInCode",
            [](ButtonGroupBase& g) { static_cast<CheckGroup&>(g).setChecked(1, true); }, false },
        ChangeCase { "ItemsSetAgainInCode",
            [](ButtonGroupBase& g) {
                static_cast<CheckGroup&>(g).setChecked(1, true);
                g.setItems({ "Uno", "Dos" });
            },
            false }),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.label); });

TEST(CheckGroup, UntickingIsReportedToo)
{
    CheckGroup group;
    group.setItems({ "Only" });
    group.setChecked(0, true);
    QSignalSpy reported(&group, &ButtonGroupBase::itemClicked);
    Toggle(group.button(0));
    EXPECT_FALSE(group.isChecked(0));
    EXPECT_EQ(reported.count(), 1);
}

TEST(CheckGroup, WrappedItemIsNamedByItsText)
{
    CheckGroup group;
    group.setWordWrap(true);
    group.setItems({ "A long disclaimer that wraps" });
    EXPECT_EQ(AccessibleName(group.button(0)), "A long disclaimer that wraps");
}

TEST(RadioGroup, ReportsOnceForTheNewSelectionAndNotForCode)
{
    RadioGroup group;
    group.setItems({ "List View", "Content View" });
    group.setItemIndex(0);
    QSignalSpy reported(&group, &ButtonGroupBase::itemClicked);
    Toggle(group.button(1));
    EXPECT_EQ(group.itemIndex(), 1);
    ASSERT_EQ(reported.count(), 1);
    EXPECT_EQ(reported.first().first().toInt(), 1);

    // Choosing the item already chosen changes nothing.
    group.button(1)->click();
    EXPECT_EQ(reported.count(), 1);

    group.setItemIndex(0);
    group.setItemIndex(-1);
    EXPECT_EQ(reported.count(), 1);
}

TEST(CaptionPanel, AccessibleNameFollowsTheCaption)
{
    CaptionPanel panel;
    panel.setUntitledName("Request status");
    EXPECT_EQ(AccessibleName(&panel), "Request status");
    panel.setCaption("Information");
    EXPECT_EQ(AccessibleName(&panel), "Information");
    panel.setCaption("Error");
    EXPECT_EQ(AccessibleName(&panel), "Error");
    panel.setCaption("");
    EXPECT_EQ(AccessibleName(&panel), "Request status");
}

} // namespace
