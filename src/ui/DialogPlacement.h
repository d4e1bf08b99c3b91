#pragma once

class QDialog;
class QObject;
class QWidget;

namespace brevant {

// Owner widget of a dialog created for Owner (the main form), or null.
QWidget* DialogOwner(QObject* Owner);
// Borderless, modal, in the tool's look.
void PrepareToolDialog(QDialog* dialog);
// Centres the dialog on the owner form (on the screen without one).
void CentreOnOwner(QDialog* dialog);

} // namespace brevant
