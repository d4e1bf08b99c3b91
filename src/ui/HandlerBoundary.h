#pragma once

// No failure may leave an event handler: at the handler's boundary it is
// shown to the user in a message box with its text, and the host goes on.

#include <QString>
#include <functional>

class QWidget;

namespace brevant {

// Runs handler; an exception escaping it is reported with ReportHandlerError.
// Answers false when the handler failed.
bool RunHandler(QWidget* owner, const std::function<void()>& handler);

// The message box of the boundary: the error's text, an OK button.
void ReportHandlerError(QWidget* owner, const QString& text);

// Title of the boundary's message box.
QString HandlerErrorTitle();

} // namespace brevant
