#include "ui/PlainText.h"

#include <QLabel>
#include <QWidget>

namespace brevant {

QString ShownText(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    int end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QStringLiteral("...");
}

void KeepLabelsPlain(QWidget* root)
{
    QList<QLabel*> labels = root->findChildren<QLabel*>();
    if (auto* self = qobject_cast<QLabel*>(root))
        labels.append(self);
    for (QLabel* label : labels) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(
            label->textInteractionFlags() & ~Qt::LinksAccessibleByMouse & ~Qt::LinksAccessibleByKeyboard);
    }
}

} // namespace brevant
