#pragma once

#include "server/protocol/Messages.h"

#include <string>
#include <string_view>
#include <variant>

namespace brevant::server {

struct DecodeError
{
    std::string text;
};

// Reads a request document (UTF-8 text) with the client's own reader
// (LoadXML): element names are compared without regard to letter case and the
// first matching child wins. Both forms of the search list are read: the
// nested one (one `searchlist` element holding `o` items) and the flattened
// one of the search request (one `searchlist` element per item); items of
// several list elements are read in document order. A document that is not
// well formed, one without the data or request element, one without an action
// code, or one with an integer element that is empty or not a 32-bit number
// is an error. Absent elements keep the record's defaults (integers 0).
std::variant<TKLEVRequest, DecodeError> parseRequestDocument(std::string_view xml);

// The whole query string as the client sends it: percent-decoding, then the
// document.
std::variant<TKLEVRequest, DecodeError> decodeRequest(std::string_view query);

} // namespace brevant::server
