#include "ui/HandlerBoundary.h"

#include "ui/PlainText.h"

#include <QMessageBox>
#include <exception>

namespace brevant {

QString HandlerErrorTitle()
{
    return QStringLiteral("Brevant Patent Search Tool");
}

void ReportHandlerError(QWidget* owner, const QString& text)
{
    // The text may come from a service or a page: shown as it is, cut short.
    QMessageBox box(QMessageBox::Critical, HandlerErrorTitle(), ShownText(text), QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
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
