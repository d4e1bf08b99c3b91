#pragma once
// Reading a decoded answer into the response record, in the two reads that
// every answer gets: the first read of the rewritten text, then, for the
// answers that carry lists, a second read of the list layout. The exchange
// reads every answer through these two functions; nothing else repeats them.
#include "service/KLEVRecords.h"

#include <string>
#include <string_view>

namespace brevant {

// Rewrites the decoded answer as every answer is rewritten into `text` (the
// answer text the tool keeps) and reads it into `response`. `text` is set
// before the read, so it holds the rewritten answer even when the read
// throws XmlError.
void ReadAnswer(TKLEVResponse& response, std::string_view decoded, std::string& text);

// The same, returning the rewritten text.
std::string ReadAnswer(TKLEVResponse& response, std::string_view decoded);

// After the first read: for codes 5 and 22 rewrites `text` (the first read's
// text) as a list answer, for code 9 as a search-times answer, and reads it
// again; `text` then holds the second read's text, also when the read throws
// XmlError. Returns whether a second read took place.
bool ReadAnswerLists(TKLEVResponse& response, std::string& text);

// The same, for a caller that does not keep the text.
bool ReadAnswerLists(TKLEVResponse& response, std::string_view text);

} // namespace brevant
