// The checks made before an account request is sent.

#include "account/AccountRules.h"

#include <gtest/gtest.h>

using namespace brevant;

namespace {

const std::string kNoUser = "Please enter a value for User Name";
const std::string kNoMail = "Please enter a valid email address for User Name";
const std::string kNoPassword = "Please enter a value for Password";
const std::string kNoFirst = "Please enter a value for First Name";
const std::string kNoLast = "Please enter a value for Last Name";
const std::string kNoConfirm = "Please enter a value for Conform Password";
const std::string kMismatch = "The value entered for Password and Conform Password do not match";

TEST(LoginFault, FirstFailingCheckOnly)
{
    struct Case
    {
        const char* what;
        LoginFields fields;
        std::string shown;
    };
    const Case cases[] = {
        { "everything empty: only the user name is named", { "", "" }, kNoUser },
        { "empty user name with a password", { "", "pw" }, kNoUser },
        { "user name without @", { "alice", "pw" }, kNoMail },
        { "no @ and no password: the address comes first", { "alice", "" }, kNoMail },
        { "address without password", { "a@b", "" }, kNoPassword },
        { "a lone @ is an address", { "@", "pw" }, "" },
        { "blanks count as typed", { " @ ", " " }, "" },
        { "complete", { "alice@example.com", "secret" }, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoginFault(c.fields), c.shown) << c.what;
}

TEST(RegistrationFaults, EveryFailingRuleInOrder)
{
    struct Case
    {
        const char* what;
        RegistrationFields fields;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        { "everything empty: six messages, two empty passwords match", { "", "", "", "", "" },
            { kNoFirst, kNoLast, kNoUser, kNoMail, kNoPassword, kNoConfirm } },
        { "complete", { "Ann", "Lee", "ann@x.org", "pw", "pw" }, {} },
        { "a lone @ passes both address rules", { "Ann", "Lee", "@", "pw", "pw" }, {} },
        { "user name without @", { "Ann", "Lee", "ann", "pw", "pw" }, { kNoMail } },
        { "confirmation differing in letter case does not match",
            { "Ann", "Lee", "ann@x.org", "Secret", "secret" }, { kMismatch } },
        { "empty confirmation is also a mismatch", { "Ann", "Lee", "ann@x.org", "pw", "" },
            { kNoConfirm, kMismatch } },
        { "empty password is also a mismatch", { "Ann", "", "ann@x.org", "", "pw" },
            { kNoLast, kNoPassword, kMismatch } },
        { "blanks are values", { " ", " ", " @", " ", " " }, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RegistrationFaults(c.fields), c.shown) << c.what;
}

TEST(MessageLines, EachMessageEndsInCarriageReturnLineFeed)
{
    EXPECT_EQ(MessageLines({}), "");
    EXPECT_EQ(MessageLines({ "one" }), "one\r\n");
    EXPECT_EQ(MessageLines({ "one", "two" }), "one\r\ntwo\r\n");
}

TEST(LogoutCaption, NamesTheAccount)
{
    EXPECT_EQ(LogoutCaption("Ann", "Lee"), "Log out - Ann Lee");
    EXPECT_EQ(LogoutCaption("", ""), "Log out -  ");
}

} // namespace
