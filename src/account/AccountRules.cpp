#include "account/AccountRules.h"

namespace brevant {

namespace {

bool looksLikeMailAddress(const std::string& text)
{
    return text.find('@') != std::string::npos;
}

} // namespace

std::string LoginFault(const LoginFields& fields)
{
    if (fields.username.empty())
        return "Please enter a value for User Name";
    if (!looksLikeMailAddress(fields.username))
        return "Please enter a valid email address for User Name";
    if (fields.password.empty())
        return "Please enter a value for Password";
    return {};
}

std::vector<std::string> RegistrationFaults(const RegistrationFields& fields)
{
    std::vector<std::string> faults;
    if (fields.firstname.empty())
        faults.emplace_back("Please enter a value for First Name");
    if (fields.lastname.empty())
        faults.emplace_back("Please enter a value for Last Name");
    if (fields.username.empty())
        faults.emplace_back("Please enter a value for User Name");
    if (!looksLikeMailAddress(fields.username))
        faults.emplace_back("Please enter a valid email address for User Name");
    if (fields.password.empty())
        faults.emplace_back("Please enter a value for Password");
    if (fields.confirmation.empty())
        faults.emplace_back("Please enter a value for Conform Password");
    if (fields.password != fields.confirmation)
        faults.emplace_back("The value entered for Password and Conform Password do not match");
    return faults;
}

std::string MessageLines(const std::vector<std::string>& messages)
{
    std::string text;
    for (const std::string& message : messages) {
        text += message;
        text += "\r\n";
    }
    return text;
}

std::string LogoutCaption(const std::string& firstname, const std::string& lastname)
{
    return "Log out - " + firstname + " " + lastname;
}

} // namespace brevant
