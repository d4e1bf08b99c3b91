#include "platform/ini/IniFile.h"

#include "platform/text/AsciiCase.h"
#include "platform/text/CodePage.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant {

namespace {

constexpr std::size_t npos = std::string::npos;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The section name of a header line, or false when the line is none.
bool sectionName(std::string_view line, std::string_view& name)
{
    line = trim(line);
    if (line.empty() || line.front() != '[')
        return false;
    const std::size_t close = line.find(']');
    name = trim(line.substr(1, close == npos ? npos : close - 1));
    return true;
}

// The key and raw value of a key line, or false when the line is none.
bool keyValue(std::string_view line, std::string_view& key, std::string_view& value)
{
    const std::string_view trimmed = trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[')
        return false;
    const std::size_t eq = trimmed.find('=');
    if (eq == npos)
        return false;
    key = trim(trimmed.substr(0, eq));
    value = trim(trimmed.substr(eq + 1));
    return true;
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

std::string unquote(std::string_view value)
{
    if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// A value written so that reading it back gives it unchanged: line breaks
// would start new lines, so they become blanks; surrounding blanks and quotes
// would be stripped on reading, so such a value is put in quotes.
std::string quoteForLine(std::string_view value)
{
    std::string text(value);
    for (char& c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    if (!text.empty()
        && (isBlank(text.front()) || isBlank(text.back())
            || (text.size() >= 2 && isQuote(text.front()) && text.back() == text.front())
            || (text.size() == 1 && isQuote(text.front())))) {
        return '"' + text + '"';
    }
    return text;
}

unsigned randomNumber()
{
    static std::random_device source;
    return source();
}

std::string cleanName(std::string_view name)
{
    std::string text(trim(name));
    for (char& c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return text;
}

} // namespace

IniFile::IniFile(std::filesystem::path path)
    : path_(std::move(path))
{
    std::ifstream in(path_, std::ios::binary);
    if (in) {
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        parse(content);
    }
}

IniFile IniFile::fromBytes(std::string_view bytes)
{
    IniFile file;
    file.parse(bytes);
    return file;
}

void IniFile::parse(std::string_view bytes)
{
    lines_.clear();
    const std::size_t firstBreak = bytes.find('\n');
    lineEnd_ = (firstBreak != npos && firstBreak > 0 && bytes[firstBreak - 1] == '\r') || firstBreak == npos
        ? "\r\n"
        : "\n";
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == npos)
            end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines_.emplace_back(line);
        start = end + 1;
    }
}

std::size_t IniFile::findSection(std::string_view section) const
{
    const std::string_view wanted = trim(section);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        std::string_view name;
        if (sectionName(lines_[i], name) && equalIgnoringAsciiCase(name, wanted))
            return i;
    }
    return npos;
}

std::size_t IniFile::findKey(std::size_t header, std::string_view key) const
{
    const std::string_view wanted = trim(key);
    for (std::size_t i = header + 1; i < lines_.size(); ++i) {
        std::string_view name;
        if (sectionName(lines_[i], name))
            break;
        std::string_view k, v;
        if (keyValue(lines_[i], k, v) && equalIgnoringAsciiCase(k, wanted))
            return i;
    }
    return npos;
}

bool IniFile::hasSection(std::string_view section) const
{
    return findSection(section) != npos;
}

bool IniFile::hasKey(std::string_view section, std::string_view key) const
{
    const std::size_t header = findSection(section);
    return header != npos && findKey(header, key) != npos;
}

std::string IniFile::readRaw(std::string_view section, std::string_view key, std::string_view fallback) const
{
    const std::size_t header = findSection(section);
    const std::size_t line = header == npos ? npos : findKey(header, key);
    if (line == npos)
        return std::string(fallback);
    std::string_view k, v;
    keyValue(lines_[line], k, v);
    return unquote(v);
}

void IniFile::writeRaw(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string keyName = cleanName(key);
    const std::string entry = keyName + "=" + quoteForLine(value);
    std::size_t header = findSection(section);
    if (header == npos) {
        // A new section goes to the end, apart from what stands before it.
        while (!lines_.empty() && trim(lines_.back()).empty())
            lines_.pop_back();
        if (!lines_.empty())
            lines_.emplace_back();
        lines_.push_back("[" + cleanName(section) + "]");
        lines_.push_back(entry);
        return;
    }
    const std::size_t line = findKey(header, keyName);
    if (line != npos) {
        lines_[line] = entry;
        return;
    }
    // A new key goes behind the last non-blank line of its section.
    std::size_t last = header;
    for (std::size_t i = header + 1; i < lines_.size(); ++i) {
        std::string_view name;
        if (sectionName(lines_[i], name))
            break;
        if (!trim(lines_[i]).empty())
            last = i;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last + 1), entry);
}

std::string IniFile::readString(
    std::string_view section, std::string_view key, std::string_view fallback) const
{
    const std::size_t header = findSection(section);
    if (header == npos || findKey(header, key) == npos)
        return std::string(fallback);
    return Win1252ToUtf8(readRaw(section, key));
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    writeRaw(section, key, Utf8ToWin1252(value));
}

std::string IniFile::bytes() const
{
    std::string out;
    for (const std::string& line : lines_) {
        out += line;
        out += lineEnd_;
    }
    return out;
}

void IniFile::save() const
{
    const std::string failure = "Unable to write to " + path_.string();
    const std::string content = bytes();
    // A file that exists but may not be written stays untouched, as does
    // any file when its folder may not be written.
    if (::access(path_.c_str(), F_OK) == 0 && ::access(path_.c_str(), W_OK) != 0)
        throw IniWriteError(failure);

    // The new content is written beside the file and then renamed over it, so
    // that a failure half-way never leaves a truncated file. The temporary
    // file is always a new one: a name planted beforehand (a link to another
    // file of the user's, or a file someone else can read) is never written
    // through; another name is tried instead.
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = path_;
        temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(randomNumber());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0 && errno != EEXIST && errno != ELOOP)
            break;
    }
    if (fd < 0)
        throw IniWriteError(failure);
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    std::size_t written = 0;
    bool ok = true;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        ok = false;
    if (!ok || std::rename(temp.c_str(), path_.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw IniWriteError(failure);
    }
}

} // namespace brevant
