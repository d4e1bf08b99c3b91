#pragma once

// Where a view of the tool may go. Pages come from anywhere on the web, so a
// page must not be able to lead a view to the desktop's handlers (mail,
// custom schemes), to the tool's own resources or to local files.

#include <QSet>
#include <QUrl>

namespace brevant {

struct NavigationRules
{
    // A view that shows documents (the report's PDF, the maker's manual):
    // it may open local files that the tool itself asked it to show.
    bool documents = false;
    // The local files the tool asked this view to show.
    QSet<QUrl> ownFiles;
};

// Whether a navigation of the view's main frame (mainFrame) or of one of its
// frames to url goes ahead: http and https, about:blank, and in a document
// view the tool's own files; frames also their page's own content (about:srcdoc,
// data:, blob:). Everything else is refused.
bool mayNavigate(const QUrl& url, bool mainFrame, const NavigationRules& rules);

// The address as kept in NavigationRules::ownFiles: without its fragment.
QUrl ownFileKey(const QUrl& url);

} // namespace brevant
