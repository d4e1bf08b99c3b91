#pragma once

// Reads a report PDF back as a reader would: its sheets, outline and title
// through qpdf, its text through poppler's pdftotext.

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <string>
#include <vector>

namespace brevant::server {

inline int sheetCount(const std::filesystem::path& pdf)
{
    QPDF doc;
    doc.processFile(pdf.c_str());
    return static_cast<int>(QPDFPageDocumentHelper(doc).getAllPages().size());
}

struct OutlineEntry
{
    std::string title;
    int sheet = -1; // 0-based index of the sheet it leads to
};

inline std::vector<OutlineEntry> outline(const std::filesystem::path& pdf)
{
    QPDF doc;
    doc.processFile(pdf.c_str());
    auto sheets = QPDFPageDocumentHelper(doc).getAllPages();
    QPDFOutlineDocumentHelper helper(doc);
    std::vector<OutlineEntry> out;
    for (auto& item : helper.getTopLevelOutlines()) {
        OutlineEntry e { item.getTitle() };
        auto dest = item.getDest();
        if (dest.isArray() && dest.getArrayNItems() > 0)
            for (size_t i = 0; i < sheets.size(); ++i)
                if (sheets[i].getObjectHandle().getObjGen() == dest.getArrayItem(0).getObjGen())
                    e.sheet = static_cast<int>(i);
        out.push_back(e);
    }
    return out;
}

inline std::string documentTitle(const std::filesystem::path& pdf)
{
    QPDF doc;
    doc.processFile(pdf.c_str());
    auto info = doc.getTrailer().getKey("/Info");
    return info.isDictionary() && info.getKey("/Title").isString() ? info.getKey("/Title").getUTF8Value()
                                                                   : std::string();
}

// The document's text, sheets separated by form feeds.
inline std::string pdfText(const std::filesystem::path& pdf)
{
    if (!std::filesystem::exists("/usr/bin/pdftotext")) {
        ADD_FAILURE() << "pdftotext is missing: install poppler-utils (scripts/install-deps.sh does)";
        return {};
    }
    std::string command = "/usr/bin/pdftotext -q '" + pdf.string() + "' -";
    std::string text;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            text.append(buffer, n);
        ::pclose(p);
    }
    return text;
}

// Where each word first appears in text (npos when it does not).
inline std::vector<size_t> positions(const std::string& text, const std::vector<std::string>& words)
{
    std::vector<size_t> at;
    for (const auto& w : words)
        at.push_back(text.find(w));
    return at;
}

} // namespace brevant::server
