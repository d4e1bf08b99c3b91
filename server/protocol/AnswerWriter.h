#pragma once

#include "server/protocol/Messages.h"

#include <string>
#include <string_view>

namespace brevant::server {

// Writes an answer in the layout the client's rewriting expects (UTF-8), by
// walking the response's property description:
// root `klevresponse`, the user text as `message`, each list item as an
// element named after its list with no enclosing element. Integers are always
// written; empty strings and nested records holding only defaults are left
// out. Text is escaped as the client escapes it (a line feed becomes a
// Windows line end; a Windows line end in a value stays one). Positions
// matter:
//  - search-time items stand first, directly before `statuscd`;
//  - then the plain properties in their order, then the nested records (so
//    `userprofile` comes last of them), then `messagetype`;
//  - the report items follow `messagetype` directly, the search items follow
//    the report items, and the pending-page items are the last children.
// Every report or pending page belongs to a stored search, so an answer that
// lists reports or pending pages also lists a search.
// Throws std::logic_error for a list of the response that has no place in
// this layout.
std::string writeAnswerXml(const TKLEVResponse& answer);

// The transport form of an answer: Windows-1252 text in a zlib stream.
std::string encodeAnswerBody(std::string_view xml);

} // namespace brevant::server
