#pragma once

// Walks a window's widgets as a screen reader sees them and lists every
// control that one could not tell apart: an operable or text-less control
// with no accessible name, a text field without its label as buddy, or a text
// field whose accessible name is not its label's text.

#include "platform/browser/WebBrowser.h"
#include "ui/widgets/BrowserHost.h"
#include "ui/widgets/CaptionPanel.h"
#include "ui/widgets/LogoView.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

namespace brevant::test {

inline QString AccessibleName(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

// The label whose buddy the widget is, or null.
inline QLabel* LabelOf(QWidget* root, QWidget* field)
{
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->buddy() == field)
            return label;
    return nullptr;
}

inline QString LabelText(const QLabel* label)
{
    QString text = label->text();
    return text.remove(QLatin1Char('&'));
}

// Controls a user operates, and controls that show no text of their own
// (progress, pictures, grids, browsers, captioned panels).
inline bool NeedsName(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) || qobject_cast<const QProgressBar*>(w)
        || qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const LogoView*>(w)
        || qobject_cast<const CaptionPanel*>(w) || qobject_cast<const BrowserHost*>(w)
        || qobject_cast<const brevant::WebBrowser*>(w);
}

inline QString Describe(const QWidget* w)
{
    return QStringLiteral("%1 (%2)").arg(w->objectName(), QLatin1String(w->metaObject()->className()));
}

// Parts of a grid (its headers, its corner button) that a screen reader
// reaches as the grid's own rows and columns, not as controls of their own.
inline bool InsideGrid(const QWidget* w)
{
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(p))
            return true;
    return false;
}

inline QStringList AccessibilityFaults(QWidget* root)
{
    QStringList faults;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (InsideGrid(w))
            continue;
        const QString name = AccessibleName(w);
        const bool textField
            = qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w);
        if (textField) {
            if (QLabel* label = LabelOf(root, w)) {
                if (name != LabelText(label))
                    faults << QStringLiteral("%1 is named \"%2\", its label says \"%3\"")
                                  .arg(Describe(w), name, LabelText(label));
            } else if (qobject_cast<QLineEdit*>(w)) {
                faults << Describe(w) + QStringLiteral(" has no label as buddy");
            } else if (name.trimmed().isEmpty()) {
                faults << Describe(w) + QStringLiteral(" has no accessible name");
            }
            continue;
        }
        if (NeedsName(w) && name.trimmed().isEmpty())
            faults << Describe(w) + QStringLiteral(" has no accessible name");
    }
    return faults;
}

} // namespace brevant::test
