#pragma once

// The report files a running tool holds, written down as they are made, so
// that the next start removes what a killed tool could not. Each form keeps
// a list of its own in a shared folder and holds a lock on it while it
// lives: a list nobody holds belongs to a tool that has ended.

#include <cstddef>
#include <filesystem>
#include <string>

namespace brevant {

class ReportFileRecord
{
public:
    // Opens a new list in `folder` (made, owner only, when missing). A record
    // that cannot be opened notes nothing; the files are still removed at an
    // orderly shut-down.
    explicit ReportFileRecord(const std::filesystem::path& folder);
    ~ReportFileRecord();
    ReportFileRecord(const ReportFileRecord&) = delete;
    ReportFileRecord& operator=(const ReportFileRecord&) = delete;

    // Notes a file before it is written.
    void add(const std::filesystem::path& file);
    // The files are gone: the list goes too.
    void clear();

    const std::filesystem::path& listPath() const { return list_; }

private:
    std::filesystem::path list_;
    int fd_ = -1;
};

// Removes the files named by every list in `folder` that no running tool
// holds, and those lists. Only report files are removed: regular files (not
// links) named after a braced GUID with ".pdf". Returns how many files went.
std::size_t RemoveLeftReportFiles(const std::filesystem::path& folder);

// Whether a file name is that of a report file: "{GUID}.pdf".
bool IsReportFileName(const std::string& name);

} // namespace brevant
