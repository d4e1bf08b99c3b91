#pragma once

// The client's side of the protocol, made of the client's own code, so that
// the tests read the service's answers exactly the way the tool does: the
// request document and its escaping, then inflating, the ANSI decoding, the
// answer rewriting and the reading of the record.

#include "server/protocol/Messages.h"

#include <string>

namespace brevant::server::clientside {

// The client's document writer: empty strings left out, integers always,
// `userprofile` always (its `notifyme` is always written).
std::string saveRequestXml(const TKLEVRequest& r);

// The search request's own rewriting: each list item becomes a `searchlist`
// element of its own.
std::string flattenSearchList(const std::string& xml);

// Escapes every UTF-16 code unit except ASCII letters and digits as "%" and
// at least two upper-case hex digits.
std::string urlEncode(const std::string& utf8);

// The query string of a request as the client sends it.
std::string encodeRequest(const TKLEVRequest& r);

// What the client's exchange makes of an answer body: throws on a broken zlib
// stream; fills the response record through the rewritings and the one or
// two reads. A body of 4 bytes or fewer is no answer: the record stays as
// it is made.
TKLEVResponse readAnswer(const std::string& body);

} // namespace brevant::server::clientside
