#pragma once

// The document's markup as the reading rules expect it: the root element's
// inner HTML with upper-case element names (<TITLE>, <H2 class=title>) and
// attribute values left unquoted where they need no quotes (size=+1). The
// engine's own innerHTML writes <title> and <font size="+1">, which the rules
// would never find. Only markup is rewritten; text is written exactly as the
// engine writes it (&amp;, &lt;, &gt;, &nbsp;).

#include <QString>

namespace brevant {

// A script that, run in a page, answers that page's root element's inner HTML
// in the classic form.
QString classicInnerHtmlScript();

// The expression of that script, for embedding in a larger one.
QString classicInnerHtmlExpression();

} // namespace brevant
