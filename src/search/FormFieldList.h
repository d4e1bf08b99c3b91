#pragma once

// An ordered list of (name, value) text pairs that renders itself as
// form-encoded text: "name=value" joined by "&", each name and value encoded
// byte by byte from UTF-8 (bytes from 0x80 and the reserved characters as
// "%XX", a space as "+", everything else copied), with white space trimmed
// from both ends of the whole rendering.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevant {

class FormFieldList
{
public:
    using Field = std::pair<std::string, std::string>;

    void clear() { m_fields.clear(); }
    void add(std::string name, std::string value)
    {
        m_fields.emplace_back(std::move(name), std::move(value));
    }
    const std::vector<Field>& fields() const { return m_fields; }
    bool empty() const { return m_fields.empty(); }

    // How a space is written: "+" as forms send it, or "%20", which every
    // decoder reads as a space, also a page's script reading its address.
    enum class Spaces { Plus, Percent20 };

    std::string render(Spaces spaces = Spaces::Plus) const;

    // The encoding of one name or value.
    static std::string encode(std::string_view utf8, Spaces spaces = Spaces::Plus);

private:
    std::vector<Field> m_fields;
};

} // namespace brevant
