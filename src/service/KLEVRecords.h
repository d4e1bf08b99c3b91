#pragma once
// The records that travel between the tool and the report service.
//
// Every record is plain data. Its properties -- wire names, kinds and order --
// are described exactly once, in the record's static Describe(), and every
// reader or writer of any layout walks that description:
//
//     struct MyVisitor {
//         void Integer(std::string_view name, int32_t& value);   // 32-bit signed
//         void Unsigned(std::string_view name, uint32_t& value); // 32-bit unsigned
//         void String(std::string_view name, std::string& value); // UTF-8 text
//         template <class R> void Record(std::string_view name, R& nested);
//         template <class Item> void List(std::string_view name, std::vector<Item>& items);
//     };
//     DescribeProperties(record, visitor);
//
// The calls arrive in property order, which is also the element order on the
// wire. A const record hands const references to the visitor, so a writer can
// take `const T&` (or values) and a reader `T&`. Record() and List() do not
// descend by themselves: the visitor calls DescribeProperties() on the nested
// record or on each item when it wants to. Every record names its class in
// `ClassName` (the element that carries a top-level record).
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace brevant {

// What an integer property becomes when a document does not carry it; no
// action or result code has this value.
inline constexpr int32_t kAbsentInteger = std::numeric_limits<int32_t>::min();

struct TUserProfile
{
    static constexpr std::string_view ClassName = "TUserProfile";
    std::string guid;
    std::string firstname;
    std::string lastname;
    std::string username;
    std::string password;
    int32_t notifyme = 0;

    template <class Self, class Visitor> static void Describe(Self& r, Visitor& v)
    {
        v.String("guid", r.guid);
        v.String("firstname", r.firstname);
        v.String("lastname", r.lastname);
        v.String("username", r.username);
        v.String("password", r.password);
        v.Integer("notifyme", r.notifyme);
    }
    bool operator==(const TUserProfile&) const = default;
};

struct TSearchListItem
{
    static constexpr std::string_view ClassName = "TSearchListItem";
    std::string websitename;
    int32_t websiteid = 0;
    std::string title;
    std::string abstract;
    std::string body;
    int32_t getimages = 0;

    template <class Self, class Visitor> static void Describe(Self& r, Visitor& v)
    {
        v.String("websitename", r.websitename);
        v.Integer("websiteid", r.websiteid);
        v.String("title", r.title);
        v.String("abstract", r.abstract);
        v.String("body", r.body);
        v.Integer("getimages", r.getimages);
    }
    bool operator==(const TSearchListItem&) const = default;
};
using TSearchList = std::vector<TSearchListItem>;

struct TPendingImageItem
{
    static constexpr std::string_view ClassName = "TPendingImageItem";
    int32_t websiteid = 0;
    std::string imageguid;
    std::string reportname;
    int32_t status = 0; // 0 pending, 1 failed, 2 completed
    std::string date;

    template <class Self, class Visitor> static void Describe(Self& r, Visitor& v)
    {
        v.Integer("websiteid", r.websiteid);
        v.String("imageguid", r.imageguid);
        v.String("reportname", r.reportname);
        v.Integer("status", r.status);
        v.String("date", r.date);
    }
    bool operator==(const TPendingImageItem&) const = default;
};
using TPendingImagesList = std::vector<TPendingImageItem>;

struct TSearchTimesItem
{
    static constexpr std::string_view ClassName = "TSearchTimesItem";
    std::string websitename;
    int32_t websiteid = 0;
    uint32_t averagetime = 0; // seconds

    template <class Self, class Visitor> static void Describe(Self& r, Visitor& v)
    {
        v.String("websitename", r.websitename);
        v.Integer("websiteid", r.websiteid);
        v.Unsigned("averagetime", r.averagetime);
    }
    bool operator==(const TSearchTimesItem&) const = default;
};
using TSearchTimes = std::vector<TSearchTimesItem>;

struct TViewMySearchesItem
{
    static constexpr std::string_view ClassName = "TViewMySearchesItem";
    std::string websitename;
    int32_t websiteid = 0;
    std::string title;
    std::string abstract;
    std::string body;
    std::string searchguid;
    std::string searchdate;

    template <class Self, class Visitor> static void Describe(Self& r, Visitor& v)
    {
        v.String("websitename", r.websitename);
        v.Integer("websiteid", r.websiteid);
        v.String("title", r.title);
        v.String("abstract", r.abstract);
        v.String("body", r.body);
        v.String("searchguid", r.searchguid);
        v.String("searchdate", r.searchdate);
    }
    bool operator==(const TViewMySearchesItem&) const = default;
};
using TViewMySearches = std::vector<TViewMySearchesItem>;

struct TViewDownloadReportsItem
{
    static constexpr std::string_view ClassName = "TViewDownloadReportsItem";
    std::string searchguid;
    int32_t usersid = 0;
    std::string reportname;
    std::string date;

    template <class Self, class Visitor> static void Describe(Self& r, Visitor& v)
    {
        v.String("searchguid", r.searchguid);
        v.Integer("usersid", r.usersid);
        v.String("reportname", r.reportname);
        v.String("date", r.date);
    }
    bool operator==(const TViewDownloadReportsItem&) const = default;
};
using TViewDownloadReports = std::vector<TViewDownloadReportsItem>;

// The shape shared by the five per-database wait-time records.
struct TWebsiteWaitTime
{
    std::string websitename;
    int32_t websiteid = 0;
    uint32_t averagetime = 0; // seconds

    template <class Self, class Visitor> static void Describe(Self& r, Visitor& v)
    {
        v.String("websitename", r.websitename);
        v.Integer("websiteid", r.websiteid);
        v.Unsigned("averagetime", r.averagetime);
    }
    bool operator==(const TWebsiteWaitTime&) const = default;
};
struct TUSPTO : TWebsiteWaitTime
{
    static constexpr std::string_view ClassName = "TUSPTO";
    bool operator==(const TUSPTO&) const = default;
};
struct TUSPTOApplications : TWebsiteWaitTime
{
    static constexpr std::string_view ClassName = "TUSPTOApplications";
    bool operator==(const TUSPTOApplications&) const = default;
};
struct TEspaceNet : TWebsiteWaitTime
{
    static constexpr std::string_view ClassName = "TEspaceNet";
    bool operator==(const TEspaceNet&) const = default;
};
struct TWipo : TWebsiteWaitTime
{
    static constexpr std::string_view ClassName = "TWipo";
    bool operator==(const TWipo&) const = default;
};
struct TGooglePatents : TWebsiteWaitTime
{
    static constexpr std::string_view ClassName = "TGooglePatents";
    bool operator==(const TGooglePatents&) const = default;
};

struct TKLEVRequest
{
    static constexpr std::string_view ClassName = "TKLEVRequest";
    int32_t statuscd = 0;
    int32_t requestwebsiteid = 0;
    std::string searchguid;
    std::string reportname;
    std::string addpageurl;
    std::string patentno;
    std::string patenttitle;
    TSearchList searchlist;
    TPendingImagesList pendingimages; // never filled by the tool
    TUserProfile userprofile;
    std::string imageguid;

    template <class Self, class Visitor> static void Describe(Self& r, Visitor& v)
    {
        v.Integer("statuscd", r.statuscd);
        v.Integer("requestwebsiteid", r.requestwebsiteid);
        v.String("searchguid", r.searchguid);
        v.String("reportname", r.reportname);
        v.String("addpageurl", r.addpageurl);
        v.String("patentno", r.patentno);
        v.String("patenttitle", r.patenttitle);
        v.List("searchlist", r.searchlist);
        v.List("pendingimages", r.pendingimages);
        v.Record("userprofile", r.userprofile);
        v.String("imageguid", r.imageguid);
    }
    bool operator==(const TKLEVRequest&) const = default;
};

struct TKLEVResponse
{
    static constexpr std::string_view ClassName = "TKLEVResponse";
    int32_t statuscd = 0;
    std::string guid;
    std::string searchguid;
    std::string messagetext;
    int32_t messagetype = 0;
    int32_t requestwebsiteid = 0;
    TSearchTimes searchtimes;
    TPendingImagesList pendingimages;
    TViewDownloadReports viewdownloadreports;
    TViewMySearches viewmysearches;
    TUSPTO USPTO;
    TUSPTOApplications USPTOApplications;
    TEspaceNet EspaceNet;
    TWipo Wipo;
    TGooglePatents GooglePatents;
    TUserProfile userprofile;
    std::string ReportDownloadPath;

    template <class Self, class Visitor> static void Describe(Self& r, Visitor& v)
    {
        v.Integer("statuscd", r.statuscd);
        v.String("guid", r.guid);
        v.String("searchguid", r.searchguid);
        v.String("messagetext", r.messagetext);
        v.Integer("messagetype", r.messagetype);
        v.Integer("requestwebsiteid", r.requestwebsiteid);
        v.List("searchtimes", r.searchtimes);
        v.List("pendingimages", r.pendingimages);
        v.List("viewdownloadreports", r.viewdownloadreports);
        v.List("viewmysearches", r.viewmysearches);
        v.Record("USPTO", r.USPTO);
        v.Record("USPTOApplications", r.USPTOApplications);
        v.Record("EspaceNet", r.EspaceNet);
        v.Record("Wipo", r.Wipo);
        v.Record("GooglePatents", r.GooglePatents);
        v.Record("userprofile", r.userprofile);
        v.String("ReportDownloadPath", r.ReportDownloadPath);
    }
    bool operator==(const TKLEVResponse&) const = default;
};

// A record: a class name and a property description.
template <class R>
concept KLEVRecord = requires
{
    {
        std::remove_const_t<R>::ClassName
        } -> std::convertible_to<std::string_view>;
};

// Walks the properties of `record` (const or not) in order; see the top of this file.
template <KLEVRecord R, class Visitor> void DescribeProperties(R& record, Visitor& visitor)
{
    std::remove_const_t<R>::Describe(record, visitor);
}

} // namespace brevant
