#include "platform/browser/FindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace brevant {

FindBar::FindBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("findBar"));
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(6, 3, 6, 3);
    auto* label = new QLabel(tr("&Find:"), this);
    bar->addWidget(label);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("findEdit"));
    edit_->setAccessibleName(tr("Find in page"));
    edit_->setMaximumWidth(260);
    edit_->setClearButtonEnabled(true);
    label->setBuddy(edit_);
    bar->addWidget(edit_);
    previous_ = new QPushButton(tr("Previous"), this);
    previous_->setObjectName(QStringLiteral("findPrevious"));
    previous_->setToolTip(tr("Previous match (Shift+Enter)"));
    bar->addWidget(previous_);
    next_ = new QPushButton(tr("Next"), this);
    next_->setObjectName(QStringLiteral("findNext"));
    next_->setToolTip(tr("Next match (Enter)"));
    bar->addWidget(next_);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("findCount"));
    count_->setMinimumWidth(90);
    bar->addWidget(count_);
    bar->addStretch(1);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("findClose"));
    close_->setText(QStringLiteral("\u2715"));
    close_->setAccessibleName(tr("Close find bar"));
    close_->setToolTip(tr("Close (Esc)"));
    close_->setAutoRaise(true);
    bar->addWidget(close_);

    // Typing searches from the start of the page for what is typed so far.
    connect(edit_, &QLineEdit::textChanged, this, [this] { request(false); });
    connect(next_, &QPushButton::clicked, this, [this] { request(false); });
    connect(previous_, &QPushButton::clicked, this, [this] { request(true); });
    connect(close_, &QToolButton::clicked, this, &FindBar::close);
    edit_->installEventFilter(this);
    hide();
}

void FindBar::open()
{
    show();
    edit_->setFocus(Qt::ShortcutFocusReason);
    edit_->selectAll();
    if (!edit_->text().isEmpty())
        request(false);
}

QString FindBar::text() const
{
    return edit_->text();
}

void FindBar::showResult(int matches, int active)
{
    if (edit_->text().isEmpty())
        count_->clear();
    else if (matches == 0)
        count_->setText(tr("No matches"));
    else
        count_->setText(tr("%1 of %2").arg(active).arg(matches));
    count_->setAccessibleName(count_->text());
}

void FindBar::request(bool backward)
{
    if (edit_->text().isEmpty())
        count_->clear();
    emit findRequested(edit_->text(), backward);
}

void FindBar::close()
{
    hide();
    count_->clear();
    emit findRequested(QString(), false);
    emit closed();
}

void FindBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            request(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace brevant
