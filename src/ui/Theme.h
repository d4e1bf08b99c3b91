#pragma once

#include <QString>

namespace brevant {

// The look of the tool's form and dialogs.
const QString& ToolStyleSheet();

} // namespace brevant
