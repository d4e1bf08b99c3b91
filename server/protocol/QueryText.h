#pragma once

// The text of a request: UTF-16 code units escaped in the query string. Answers
// leave in Windows-1252 (the client's own code page conversion,
// platform/text/CodePage.h), and everything in between (storage, logic) is
// UTF-8 (platform/text/TextCodec.h).

#include <optional>
#include <string>
#include <string_view>

namespace brevant::server {

// Decodes the client's percent-encoding of UTF-16 code units into UTF-16.
//
// The client escapes every code unit except ASCII letters and digits as "%"
// plus at least two upper-case hex digits, so "%2013" may be an en dash or a
// space followed by "13". The reading taken here:
//  - an escape is two hex digits (either case), which makes all of ASCII and
//    Latin-1 exact;
//  - when those two digits name a code unit that the client never escapes on
//    its own (an ASCII letter or digit) or that never occurs in text (a control
//    character other than tab, line feed and carriage return, or 0x7F-0x9F),
//    the escape must be a longer one: four digits when four upper-case hex
//    digits follow the "%", else three;
//  - a high surrogate and a low surrogate written as two four-digit escapes
//    side by side are read as that pair;
//  - other characters (letters, digits, anything a different client leaves
//    unescaped) stand for themselves.
// What this gives up: a character above U+00FF whose first two digits spell
// ASCII punctuation, a space or a Latin-1 character is read as that character
// followed by literal digits or letters ("%20AC" is " AC", not the euro sign;
// "%3B1" is ";1", not an alpha), because text like "AC motor" or "claim 13"
// is far more common in patent searches than those characters.
// Returns nothing for a broken escape ("%" without two hex digits).
std::optional<std::u16string> percentDecodeUtf16(std::string_view text);

// The whole request decoding: percent-decoding, then UTF-8, in which a lone
// surrogate becomes U+FFFD (stored text must be valid UTF-8).
std::optional<std::string> decodeQueryText(std::string_view query);

} // namespace brevant::server
