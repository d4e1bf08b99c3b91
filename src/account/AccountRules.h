#pragma once

// What the account operations check before anything is sent, and the texts
// they build from an account. No widgets: the form passes the fields' texts.

#include <string>
#include <vector>

namespace brevant {

struct LoginFields
{
    std::string username;
    std::string password;
};

// The message of the first check that fails, empty when the login may go
// ahead. Texts are taken as typed: a blank is a character like any other.
std::string LoginFault(const LoginFields& fields);

struct RegistrationFields
{
    std::string firstname;
    std::string lastname;
    std::string username;
    std::string password;
    std::string confirmation;
};

// Every rule that fails, in the order the user reads the form. The
// confirmation must match the password exactly: a password that differs in
// letter case would lock the user out at the first login.
std::vector<std::string> RegistrationFaults(const RegistrationFields& fields);

// The messages as one text, each on a line of its own ending in CR LF.
std::string MessageLines(const std::vector<std::string>& messages);

// The caption of the Log out tab for a signed-in account.
std::string LogoutCaption(const std::string& firstname, const std::string& lastname);

} // namespace brevant
