#pragma once

class QWebEngineProfile;

namespace brevant {

// The one browser profile of the tool: its cache, cookies and history are
// kept apart from any other program's, so clearing them touches nothing else.
// Plug-ins and PDF viewing are off here; the views of documents turn them
// on for their own pages.
QWebEngineProfile* browserProfile();

// Empties the profile's HTTP cache before it returns: a page asked for next
// is fetched afresh, and loads started afterwards are not disturbed by it.
void clearBrowserCache();

// Frees the profile once no browser uses it any more; the next browser makes
// a new one. The engine must not outlive the library that started it, so the
// last browser to go takes the profile with it.
void releaseBrowserProfile();

} // namespace brevant
