#pragma once

// Text from outside the tool (the report service's answers, pages, error
// texts) is shown as it is: never read as markup, never a link, and never so
// long that laying it out stalls the window.

#include <QString>

class QWidget;

namespace brevant {

// The longest text a label or message box shows; a longer one is cut.
inline constexpr int kMaxShownText = 2000;

// The text, cut to `limit` characters (a pair of surrogates is never split)
// with "..." appended when it was longer.
QString ShownText(const QString& text, int limit = kMaxShownText);

// Makes every label under `root` (root included) show plain text and open no
// links, whatever its text looks like.
void KeepLabelsPlain(QWidget* root);

} // namespace brevant
