#include "platform/browser/PageGoneNotice.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevant {

PageGoneNotice::PageGoneNotice(QWidget* parent)
    : QWidget(parent)
    , text_(new QLabel(this))
    , reload_(new QPushButton(QStringLiteral("Load the Page Again"), this))
{
    setObjectName(QStringLiteral("pageGoneNotice"));
    setAutoFillBackground(true);
    text_->setObjectName(QStringLiteral("pageGoneText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    reload_->setObjectName(QStringLiteral("pageGoneReload"));

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(text_);
    layout->addWidget(reload_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(reload_, &QPushButton::clicked, this, &PageGoneNotice::reloadRequested);
    setCause(Cause::Ended);
}

void PageGoneNotice::setCause(Cause cause)
{
    QString what;
    switch (cause) {
    case Cause::Crashed:
        what = QStringLiteral("The page's process crashed.");
        break;
    case Cause::Killed:
        what = QStringLiteral("The page's process was stopped from outside the tool.");
        break;
    case Cause::OutOfMemory:
        what = QStringLiteral("The page's process ran out of memory.");
        break;
    case Cause::Ended:
        what = QStringLiteral("The page's process ended.");
        break;
    }
    text_->setText(QStringLiteral("This page is no longer shown.\n") + what
        + QStringLiteral("\nLoad it again with the button below."));
    setAccessibleName(text_->text());
}

QString PageGoneNotice::text() const
{
    return text_->text();
}

} // namespace brevant
