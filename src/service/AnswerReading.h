#pragma once
// Reading a decoded answer into the response record, in the two reads that
// every answer gets: the first read of the rewritten text, then, for the
// answers that carry lists, a second read of the list layout.
#include "service/KLEVRecords.h"

#include <string>
#include <string_view>

namespace brevant {

// Rewrites the decoded answer as every answer is rewritten and reads it into
// `response`. Returns the rewritten text (what the second read starts from).
// Throws XmlError as LoadXML does.
std::string ReadAnswer(TKLEVResponse& response, std::string_view decoded);

// After the first read: for codes 5 and 22 rewrites `rewritten` as a list
// answer, for code 9 as a search-times answer, and reads it again. Returns
// whether a second read took place. Throws XmlError as LoadXML does.
bool ReadAnswerLists(TKLEVResponse& response, std::string_view rewritten);

} // namespace brevant
