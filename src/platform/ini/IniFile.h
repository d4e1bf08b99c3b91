#pragma once

// A Windows-style INI file: "[Section]" lines and "Key=Value" lines, names
// compared without regard to letter case. Writing a key changes only that
// key's line (or adds one), so other sections, keys, comments and blank lines
// stay as they were. Values are UTF-8 in the interface and Windows-1252 in the
// file, so characters outside that code page come back as '?'.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// A file that could not be written; the text names the file.
class IniWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class IniFile
{
public:
    // Reads the file if it exists; a missing or unreadable file reads as empty.
    explicit IniFile(std::filesystem::path path);

    // An in-memory file from the bytes of a file's content.
    static IniFile fromBytes(std::string_view bytes);

    const std::filesystem::path& path() const { return path_; }

    bool hasSection(std::string_view section) const;
    bool hasKey(std::string_view section, std::string_view key) const;
    // The value of the first matching key, or `fallback` when there is none.
    std::string readString(
        std::string_view section, std::string_view key, std::string_view fallback = {}) const;
    void writeString(std::string_view section, std::string_view key, std::string_view value);

    // The values of the file as stored, without code-page conversion.
    std::string readRaw(std::string_view section, std::string_view key, std::string_view fallback = {}) const;
    void writeRaw(std::string_view section, std::string_view key, std::string_view value);

    // The file's content as it would be written.
    std::string bytes() const;

    // Writes the file, creating it readable and writable by its owner only.
    // Throws IniWriteError "Unable to write to <path>" when that fails.
    void save() const;

private:
    IniFile() = default;
    void parse(std::string_view bytes);
    // Index of the section's header line, or npos.
    std::size_t findSection(std::string_view section) const;
    // Index of the key's line within the section starting at `header`, or npos.
    std::size_t findKey(std::size_t header, std::string_view key) const;

    std::filesystem::path path_;
    std::vector<std::string> lines_;
    std::string lineEnd_ = "\r\n";
};

} // namespace brevant
