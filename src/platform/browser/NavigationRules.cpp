#include "platform/browser/NavigationRules.h"

namespace brevant {

QUrl ownFileKey(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
}

bool mayNavigate(const QUrl& url, bool mainFrame, const NavigationRules& rules)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("about")) {
        const QString path = url.path();
        return path == QLatin1String("blank") || (!mainFrame && path == QLatin1String("srcdoc"));
    }
    // A frame's content made by its own page is no way out of the view.
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
        return !mainFrame;
    if (scheme == QLatin1String("file"))
        return mainFrame && rules.documents && rules.ownFiles.contains(ownFileKey(url));
    return false;
}

} // namespace brevant
