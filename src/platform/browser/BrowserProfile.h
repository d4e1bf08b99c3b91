#pragma once

class QWebEngineProfile;

namespace brevant {

// The one browser profile of the tool: its cache, cookies and history are
// kept apart from any other program's, so clearing them touches nothing else.
// Plug-ins and PDF viewing are on, so report PDFs show inside the tool.
QWebEngineProfile* browserProfile();

} // namespace brevant
