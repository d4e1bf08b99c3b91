/*
 * Sets up a tool dialog as borderless, application-modal and styled, then centres it over its
 * visible parent widget or else over the primary screen's available area.
 */
#include "ui/DialogPlacement.h"

#include "ui/Theme.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace brevant {

QWidget* DialogOwner(QObject* Owner)
{
    return qobject_cast<QWidget*>(Owner);
}

void PrepareToolDialog(QDialog* dialog)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setStyleSheet(ToolStyleSheet());
    // Locks the dialog at whatever size it has when this runs.
    dialog->setFixedSize(dialog->size());
}

void CentreOnOwner(QDialog* dialog)
{
    const QWidget* owner = dialog->parentWidget();
    QRect area;
    if (owner && owner->isVisible())
        area = QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // With no area the dialog stays put. Example: owner 400x300 at (100,100) has centre (299,249),
    // so a 200x100 dialog moves to (199,199).
    if (area.isValid())
        dialog->move(area.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
}

} // namespace brevant
