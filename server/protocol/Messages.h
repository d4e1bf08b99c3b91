#pragma once

// The service works on the client's own records (TKLEVRequest in,
// TKLEVResponse out, UTF-8 text); the wire layouts live in RequestDecoder and
// AnswerWriter. Here: the action and result codes and the database names.

#include "service/KLEVRecords.h"

#include <string>

namespace brevant::server {

// Action and result codes.
namespace code {
inline constexpr int Login = 0;
inline constexpr int Register = 1;
inline constexpr int Search = 2;
inline constexpr int Reminder = 3;
inline constexpr int ReminderSent = 3;
inline constexpr int Refused = 4;
inline constexpr int LoggedIn = 5;
inline constexpr int RegisterRefused = 5;
inline constexpr int Registered = 6;
inline constexpr int Failed = 7;
inline constexpr int SearchTimes = 9;
inline constexpr int EmailReport = 15;
inline constexpr int AddPage = 20;
inline constexpr int Refresh = 21;
inline constexpr int Lists = 22;
inline constexpr int PrintReport = 23;
inline constexpr int UpdateDetails = 24;
// Beyond the tool's original protocol: ends the request's session. Answered
// with the same code; the tool does not read the answer.
inline constexpr int Logout = 25;
} // namespace code

// The database names the client writes for each website id; empty outside 0..4.
std::string websiteName(int websiteId);

} // namespace brevant::server
