#include "reports/ReportFileRecord.h"

#include "reports/ReportPages.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace brevant {

namespace {

constexpr const char* kListSuffix = ".list";

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

bool IsReportFileName(const std::string& name)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.pdf
    static constexpr std::string_view kShape = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.pdf";
    if (name.size() != kShape.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (kShape[i] == 'X' ? !isHex(name[i]) : name[i] != kShape[i])
            return false;
    }
    return true;
}

ReportFileRecord::ReportFileRecord(const std::filesystem::path& folder)
{
    std::error_code error;
    if (folder.empty())
        return;
    if (!std::filesystem::exists(folder, error)) {
        std::filesystem::create_directories(folder, error);
        std::filesystem::permissions(
            folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, error);
    }
    // Locked before it takes a list's name, so that a tool starting meanwhile
    // never takes it for a list left behind.
    const std::string name = NewGuidText();
    const std::filesystem::path fresh = folder / (name + ".new");
    const std::filesystem::path list = folder / (name + kListSuffix);
    fd_ = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return;
    // Held until this record goes, also when the process is killed: the
    // kernel lets go of it then.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 || ::rename(fresh.c_str(), list.c_str()) != 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(fresh.c_str());
        return;
    }
    list_ = list;
}

ReportFileRecord::~ReportFileRecord()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void ReportFileRecord::add(const std::filesystem::path& file)
{
    if (fd_ < 0)
        return;
    const std::string line = file.string() + '\n';
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

void ReportFileRecord::clear()
{
    if (fd_ < 0)
        return;
    ::unlink(list_.c_str());
    ::close(fd_);
    fd_ = -1;
    list_.clear();
}

std::size_t RemoveLeftReportFiles(const std::filesystem::path& folder)
{
    std::size_t removed = 0;
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error))
        return 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path list = entry.path();
        if (list.extension() != kListSuffix || !entry.is_regular_file(error) || entry.is_symlink(error))
            continue;
        const int fd = ::open(list.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A list still held belongs to a tool that runs.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        std::ifstream in(list);
        std::string line;
        while (std::getline(in, line)) {
            const std::filesystem::path file(line);
            if (!IsReportFileName(file.filename().string()))
                continue;
            const auto status = std::filesystem::symlink_status(file, error);
            if (!error && std::filesystem::is_regular_file(status) && std::filesystem::remove(file, error))
                ++removed;
        }
        ::unlink(list.c_str());
        ::close(fd);
    }
    return removed;
}

} // namespace brevant
