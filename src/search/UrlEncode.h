#pragma once

// The percent-encoder of the report-service addresses: ASCII letters and
// digits stay, a space becomes "%20", every other UTF-16 code unit becomes "%"
// and its value in upper-case hexadecimal, at least two digits ("é" gives
// "%E9", the en dash "%2013"). The code unit is encoded, not its UTF-8 bytes.
// Linear in the length of the text; request documents can be megabytes long.

#include <string>
#include <string_view>

namespace brevant {

std::string URLEncode(std::u16string_view text);

// Same encoding for UTF-8 text: the text is read as UTF-16 code units first.
std::string URLEncode(std::string_view utf8);

} // namespace brevant
