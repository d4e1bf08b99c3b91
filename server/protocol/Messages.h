#pragma once

// What the service reads from a request document and what it puts into an
// answer, as plain values (UTF-8 text). The wire layouts live in
// RequestDecoder and AnswerWriter.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
} // namespace code

struct Profile
{
    std::string guid;
    std::string firstname;
    std::string lastname;
    std::string username;
    std::string password;
    int notifyme = 0;
};

struct SearchEntry
{
    std::string websitename;
    int websiteid = 0;
    std::string title;
    std::string abstract;
    std::string body;
};

struct ServiceRequest
{
    int statuscd = 0;
    int requestwebsiteid = 0;
    std::string searchguid;
    std::string reportname;
    std::string addpageurl;
    std::string patentno;
    std::string patenttitle;
    std::vector<SearchEntry> searchlist;
    Profile userprofile;
    std::string imageguid;
};

struct SearchTime
{
    std::string websitename;
    int websiteid = 0;
    uint32_t averagetime = 0;
};

struct ReportItem
{
    std::string searchguid;
    int usersid = 0;
    std::string reportname;
    std::string date;
};

struct SearchItem
{
    std::string websitename;
    int websiteid = 0;
    std::string title;
    std::string abstract;
    std::string body;
    std::string searchguid;
    std::string searchdate;
};

struct PendingItem
{
    int websiteid = 0;
    std::string imageguid;
    std::string reportname;
    int status = 0;
    std::string date;
};

struct ServiceAnswer
{
    int statuscd = 0;
    std::string guid;
    std::string searchguid;
    std::string message;
    int messagetype = 0;
    int requestwebsiteid = 0;
    std::vector<SearchTime> searchtimes;
    std::vector<ReportItem> reports;
    std::vector<SearchItem> searches;
    std::vector<PendingItem> pending;
    std::optional<Profile> userprofile;
    std::string reportDownloadPath;
};

// The database names the client writes for each website id; empty outside 0..4.
std::string websiteName(int websiteId);

} // namespace brevant::server
