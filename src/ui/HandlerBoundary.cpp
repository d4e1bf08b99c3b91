#include "ui/HandlerBoundary.h"

#include <QMessageBox>
#include <exception>

namespace brevant {

QString HandlerErrorTitle()
{
    return QStringLiteral("Brevant Patent Search Tool");
}

void ReportHandlerError(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, HandlerErrorTitle(), text, QMessageBox::Ok, owner);
    box.setObjectName(QStringLiteral("handlerErrorBox"));
    box.exec();
}

bool RunHandler(QWidget* owner, const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        ReportHandlerError(owner, QString::fromUtf8(e.what()));
    } catch (...) {
        ReportHandlerError(owner, QStringLiteral("An unexpected error occurred."));
    }
    return false;
}

} // namespace brevant
