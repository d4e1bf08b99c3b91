// The confirmation, input and logout dialogs: their texts, their answers, and
// that each question after a free starts from the stored layout.

#include "AccessibleWalk.h"
#include "ModalAnswer.h"
#include "account/form/KLEVLogoutForm.h"
#include "ui/KLEVInputForm.h"
#include "ui/KLEVMsgDlgForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using brevant::test::AnswerNextModal;

namespace {

struct Owner : ::testing::Test
{
    void SetUp() override
    {
        owner = std::make_unique<QWidget>();
        owner->setGeometry(100, 100, 984, 840);
        owner->show();
    }
    void TearDown() override
    {
        FreeConfirmDialog();
        FreeInputDialog();
        DestroyLogoutDialog();
        owner.reset();
    }
    std::unique_ptr<QWidget> owner;
};

// How a question is answered, and what the caller must get.
enum class Answer { Yes, No, Escape };
struct AnswerCase
{
    Answer answer;
    bool expected;
};

void Press(QWidget* modal, Answer answer)
{
    switch (answer) {
    case Answer::Yes:
        modal->findChild<QPushButton*>("btnYes")->click();
        break;
    case Answer::No:
        modal->findChild<QPushButton*>("btnNo")->click();
        break;
    case Answer::Escape:
        QTest::keyClick(modal, Qt::Key_Escape);
        break;
    }
}

class ConfirmAnswers : public Owner, public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(ConfirmAnswers, ExistingReportQuestionAnswersTrueOnlyForYes)
{
    QString first;
    bool secondVisible = true;
    AnswerNextModal([&](QWidget* modal) {
        first = modal->findChild<QLabel*>("Label1")->text();
        secondVisible = modal->findChild<QLabel*>("Label2")->isVisible();
        Press(modal, GetParam().answer);
    });
    EXPECT_EQ(AskAddToExistingReport(owner.get(), "Q1"), GetParam().expected);
    EXPECT_EQ(first, "Do you want add this page to the existing report \"Q1\"?");
    EXPECT_FALSE(secondVisible);
}

TEST_P(ConfirmAnswers, BibliographicQuestionAnswersTrueOnlyForYes)
{
    QString first, second;
    bool secondVisible = false;
    AnswerNextModal([&](QWidget* modal) {
        first = modal->findChild<QLabel*>("Label1")->text();
        second = modal->findChild<QLabel*>("Label2")->text();
        secondVisible = modal->findChild<QLabel*>("Label2")->isVisible();
        Press(modal, GetParam().answer);
    });
    EXPECT_EQ(AskAddBibliographicPage(owner.get()), GetParam().expected);
    EXPECT_EQ(first, "This page has embedded PDF objects, and therefore cannot be added to the report.");
    EXPECT_EQ(second, "Would you like to add the \"Bibliographic data\" page instead?");
    EXPECT_TRUE(secondVisible);
}

TEST_P(ConfirmAnswers, LogoutQuestionAnswersTrueOnlyForYes)
{
    QString text;
    AnswerNextModal([&](QWidget* modal) {
        text = modal->findChild<QLabel*>("lblLogout")->text();
        Press(modal, GetParam().answer);
    });
    EXPECT_EQ(ConfirmLogout(owner.get()), GetParam().expected);
    EXPECT_EQ(text, "Are you sure you want to log out?");
}

INSTANTIATE_TEST_SUITE_P(Answers, ConfirmAnswers,
    ::testing::Values(AnswerCase { Answer::Yes, true }, AnswerCase { Answer::No, false },
        AnswerCase { Answer::Escape, false }),
    [](const ::testing::TestParamInfo<AnswerCase>& info) {
        return std::string(info.param.answer == Answer::Yes ? "Yes"
                : info.param.answer == Answer::No           ? "No"
                                                            : "Escape");
    });

TEST_F(Owner, ExistingReportQuestionAfterBibliographicOneAndFreeShowsNoSecondLine)
{
    AnswerNextModal([&](QWidget* modal) { Press(modal, Answer::No); });
    AskAddBibliographicPage(owner.get());
    FreeConfirmDialog();
    EXPECT_EQ(ConfirmDialog(), nullptr);

    bool secondVisible = true;
    AnswerNextModal([&](QWidget* modal) {
        secondVisible = modal->findChild<QLabel*>("Label2")->isVisible();
        Press(modal, Answer::Yes);
    });
    EXPECT_TRUE(AskAddToExistingReport(owner.get(), "Q1"));
    EXPECT_FALSE(secondVisible);
}

TEST_F(Owner, SharedDialogIsKeptUntilFreedAndForgottenWithItsOwner)
{
    AnswerNextModal([&](QWidget* modal) { Press(modal, Answer::No); });
    AskAddToExistingReport(owner.get(), "A");
    TfrmKLEVDialog* first = ConfirmDialog();
    ASSERT_NE(first, nullptr);
    AnswerNextModal([&](QWidget* modal) { Press(modal, Answer::No); });
    AskAddToExistingReport(owner.get(), "B");
    EXPECT_EQ(ConfirmDialog(), first);

    // The owner frees its dialogs with itself; a free afterwards must not
    // touch freed memory.
    AnswerNextModal([&](QWidget* modal) { modal->findChild<QPushButton*>("btnInputDlgCancel")->click(); });
    std::string name;
    AskReportName(owner.get(), name);
    AnswerNextModal([&](QWidget* modal) { Press(modal, Answer::No); });
    ConfirmLogout(owner.get());
    owner.reset();
    EXPECT_EQ(ConfirmDialog(), nullptr);
    EXPECT_EQ(InputDialog(), nullptr);
    EXPECT_EQ(LogoutDialog(), nullptr);
    FreeConfirmDialog();
    FreeInputDialog();
    DestroyLogoutDialog();
}

struct NameCase
{
    const char* label;
    const char* typed;
    bool ok;
    bool expectedAnswer;
    const char* expectedName;
};

// Keeps the test names stable between listing and running.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.label;
}

class ReportName : public Owner, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(ReportName, OkSetsTheNameAsTypedOtherwiseTheNameIsUntouched)
{
    const NameCase& c = GetParam();
    bool focused = false;
    AnswerNextModal([&](QWidget* modal) {
        auto* edit = modal->findChild<QLineEdit*>("edtInputDlg");
        focused = modal->focusWidget() == edit;
        edit->insert(QString::fromUtf8(c.typed));
        modal->findChild<QPushButton*>(c.ok ? "btnInputDlgOk" : "btnInputDlgCancel")->click();
    });
    std::string name = "previous";
    EXPECT_EQ(AskReportName(owner.get(), name), c.expectedAnswer);
    EXPECT_EQ(name, c.expectedName);
    EXPECT_TRUE(focused);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportName,
    ::testing::Values(NameCase { "Typed", "Q1", true, true, "Q1" }, NameCase { "Empty", "", true, true, "" },
        NameCase { "Spaces", "  spaced  ", true, true, "  spaced  " },
        NameCase { "Cancelled", "Q1", false, false, "previous" },
        NameCase { "NonAscii",
            "Gr\xc3\xbc\xc3\x9f"
            "e",
            true, true,
            "Gr\xc3\xbc\xc3\x9f"
            "e" }),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST_F(Owner, InputBoxIsEmptyAgainAfterFree)
{
    AnswerNextModal([&](QWidget* modal) {
        QTest::keyClicks(modal->findChild<QLineEdit*>("edtInputDlg"), "first");
        modal->findChild<QPushButton*>("btnInputDlgOk")->click();
    });
    std::string name;
    ASSERT_TRUE(AskReportName(owner.get(), name));
    FreeInputDialog();

    QString shown = "unset";
    AnswerNextModal([&](QWidget* modal) {
        shown = modal->findChild<QLineEdit*>("edtInputDlg")->text();
        modal->findChild<QPushButton*>("btnInputDlgOk")->click();
    });
    ASSERT_TRUE(AskReportName(owner.get(), name));
    EXPECT_EQ(shown, "");
    EXPECT_EQ(name, "");
}

// A question cut off at the dialog's edge cannot be answered: every line must
// show whole, in whatever font the system gives the dialog.
TEST_F(Owner, QuestionLinesShowWholeAndButtonsStayCentred)
{
    struct Seen
    {
        QStringList lines;
        bool fits = false;
        int buttonsCentre = 0;
        int width = 0;
    };
    auto look = [](Seen& seen) {
        return [&seen](QWidget* modal) {
            seen.fits = true;
            for (const char* name : { "Label1", "Label2", "lblInputDlg" }) {
                auto* label = modal->findChild<QLabel*>(name);
                if (!label || label->isHidden())
                    continue;
                seen.lines << label->text();
                seen.fits = seen.fits && label->sizeHint().width() <= label->width()
                    && label->geometry().right() < modal->width();
            }
            if (auto* edit = modal->findChild<QLineEdit*>("edtInputDlg"))
                seen.fits
                    = seen.fits && modal->findChild<QLabel*>("lblInputDlg")->geometry().right() < edit->x();
            if (auto* yes = modal->findChild<QPushButton*>("btnYes"))
                seen.buttonsCentre
                    = (yes->x() + modal->findChild<QPushButton*>("btnNo")->geometry().right()) / 2;
            seen.width = modal->width();
            QTest::keyClick(modal, Qt::Key_Escape);
        };
    };
    Seen bibliographic, existing, input;
    AnswerNextModal(look(bibliographic));
    AskAddBibliographicPage(owner.get());
    AnswerNextModal(look(existing));
    AskAddToExistingReport(owner.get(), "Q1");
    AnswerNextModal(look(input));
    std::string name;
    AskReportName(owner.get(), name);

    EXPECT_TRUE(bibliographic.fits);
    EXPECT_EQ(bibliographic.lines.first(),
        "This page has embedded PDF objects, and therefore cannot be added to the report.");
    EXPECT_NEAR(bibliographic.buttonsCentre - bibliographic.width / 2,
        existing.buttonsCentre - existing.width / 2, 2);
    EXPECT_TRUE(existing.fits);
    EXPECT_EQ(existing.width, 463) << "a short question keeps the stored width";
    EXPECT_TRUE(input.fits);
}

TEST_F(Owner, OverlongReportNameIsShortenedNotCutOff)
{
    const std::string name(400, 'R');
    int width = 0;
    QString shown;
    bool fits = false;
    AnswerNextModal([&](QWidget* modal) {
        auto* label = modal->findChild<QLabel*>("Label1");
        width = modal->width();
        shown = label->text();
        fits = label->sizeHint().width() <= label->width();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    AskAddToExistingReport(owner.get(), name);
    EXPECT_LE(width, TfrmKLEVDialog::kMaxWidth);
    EXPECT_TRUE(fits);
    EXPECT_TRUE(shown.startsWith("Do you want add this page"));
    EXPECT_TRUE(shown.endsWith("\"?"));
}

TEST_F(Owner, DialogsAreBorderlessOfTheirSizeAndCentredOnTheOwner)
{
    struct Shown
    {
        QSize size;
        bool frameless = false;
        QPoint centre;
    };
    auto capture = [](Shown& s) {
        return [&s](QWidget* modal) {
            s.size = modal->size();
            s.frameless = modal->windowFlags().testFlag(Qt::FramelessWindowHint);
            s.centre = modal->geometry().center();
            QTest::keyClick(modal, Qt::Key_Escape);
        };
    };
    Shown confirm, input, logout;
    AnswerNextModal(capture(confirm));
    AskAddToExistingReport(owner.get(), "Q1");
    AnswerNextModal(capture(input));
    std::string name;
    AskReportName(owner.get(), name);
    AnswerNextModal(capture(logout));
    ConfirmLogout(owner.get());

    const QPoint ownerCentre = owner->geometry().center();
    for (const auto& [shown, size] : { std::pair { confirm, QSize(463, 149) },
             std::pair { input, QSize(413, 144) }, std::pair { logout, QSize(463, 147) } }) {
        EXPECT_EQ(shown.size, size);
        EXPECT_TRUE(shown.frameless);
        EXPECT_LE((shown.centre - ownerCentre).manhattanLength(), 2);
    }
}

TEST_F(Owner, EveryControlOfTheDialogsHasANameAndTheReportNameItsLabel)
{
    QStringList faults;
    QString inputName;
    auto walk = [&](QWidget* modal) {
        faults << brevant::test::AccessibilityFaults(modal);
        if (auto* edit = modal->findChild<QLineEdit*>("edtInputDlg"))
            inputName = brevant::test::AccessibleName(edit);
        QTest::keyClick(modal, Qt::Key_Escape);
    };
    AnswerNextModal(walk);
    AskAddBibliographicPage(owner.get());
    AnswerNextModal(walk);
    std::string name;
    AskReportName(owner.get(), name);
    AnswerNextModal(walk);
    ConfirmLogout(owner.get());
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(inputName, "Please specify a name for the report");
}

} // namespace
