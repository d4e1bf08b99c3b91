#pragma once
// Text rewriting between the service's document layout and the layout that
// LoadXML reads. Every function is linear in the length of the text.
//
// The service sends a document element named klevresponse (any letter case)
// whose children are the response properties, with two differences: the user
// text travels as <message>, and a list travels as one element per item,
// named after the list and repeated side by side, without an enclosing list
// element. The rewriting wraps those items again and relies on where they
// stand, so a service must write:
// - list answers (codes 5 and 22): the report items (viewdownloadreports)
//   directly after </messagetype>; the search items (viewmysearches) directly
//   after the report items, or directly after </userprofile> when there are no
//   report items; the pending-page items (pendingimages) directly after the
//   search items, as the last children of the document element;
// - the search-times answer (code 9): the search-time items (searchtimes)
//   first, directly followed by <statuscd>.
// Anything standing between those anchors and the items ends up inside the
// list element and is not read.
#include <string>
#include <string_view>

namespace brevant {

// Every answer: renames the klevresponse element (in its tags only) to
// TKLEVResponse, <message> to <messagetext>, and wraps the text in
// <data PropFormat="node">...</data>. The result is read with LoadXML.
std::string RewriteAnswer(std::string_view decoded);

// List answers (codes 5 and 22), applied to RewriteAnswer's result before the
// second read. A list whose usual neighbour is missing is closed at the next
// list or at the end of the record, so reports and pending pages are read even
// when no search is listed.
std::string RewriteListAnswer(std::string_view text);

// The search-times answer (code 9), applied to RewriteAnswer's result before
// the second read.
std::string RewriteSearchTimesAnswer(std::string_view text);

// The search request's own rewriting of SaveXML's text: every search-list
// item becomes an element <searchlist> directly inside the record.
std::string FlattenSearchList(std::string_view requestXml);

} // namespace brevant
