#pragma once

#include "protocol/Messages.h"

#include <string>
#include <string_view>
#include <variant>

namespace brevant::server {

struct DecodeError
{
    std::string text;
};

// Reads a request document (UTF-8 text). Element names are compared without
// regard to letter case and the first matching child wins, as the client's own
// reader does. Both forms of the search list are read: the nested one (one
// `searchlist` element holding `o` items) and the flattened one of the search
// request (one `searchlist` element per item). An integer element that is
// empty or not a number, a document that is not well formed or one without
// the request element is an error; absent elements keep their defaults.
std::variant<ServiceRequest, DecodeError> parseRequestDocument(std::string_view xml);

// The whole query string as the client sends it: percent-decoding, then the
// document.
std::variant<ServiceRequest, DecodeError> decodeRequest(std::string_view query);

} // namespace brevant::server
