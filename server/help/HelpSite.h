#pragma once

// The maker's help-document site as the tool's Help tab opens it: the search
// manual, a PDF, and the article list page. Both are made once at start-up
// and served from memory.

#include <string>

namespace brevant::server {

inline constexpr const char* kSearchManualPath = "/images/stories/Patent_Search_Manual.pdf";
inline constexpr const char* kArticleListPath = "/content/view/69/29/";

struct HelpDocument
{
    std::string contentType;
    std::string body;
};

// The search manual as a PDF. Needs the toolkit's application object (fonts).
HelpDocument SearchManualPdf();
// The article list page, with the articles themselves on it.
HelpDocument ArticleListPage();

} // namespace brevant::server
