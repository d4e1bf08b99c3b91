#include "ui/widgets/CheckGroup.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>

ButtonGroupBase::ButtonGroupBase(QWidget* parent)
    : QGroupBox(parent)
{
    new QGridLayout(this);
}

void ButtonGroupBase::setItems(const QStringList& items)
{
    items_ = items;
    rebuild();
}

void ButtonGroupBase::setColumns(int columns)
{
    columns_ = qMax(1, columns);
    rebuild();
}

void ButtonGroupBase::setWordWrap(bool on)
{
    wordWrap_ = on;
    rebuild();
}

QAbstractButton* ButtonGroupBase::button(int index) const
{
    return index >= 0 && index < count() ? buttons_[size_t(index)] : nullptr;
}

void ButtonGroupBase::rebuild()
{
    const CodeChange inCode(*this);
    auto* grid = static_cast<QGridLayout*>(layout());
    std::vector<bool> states;
    for (QAbstractButton* b : buttons_)
        states.push_back(b->isChecked());
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    buttons_.clear();
    const bool bare = title().isEmpty() && isFlat();
    grid->setContentsMargins(bare ? 0 : 12, bare ? 0 : 8, bare ? 0 : 12, bare ? 0 : 8);
    grid->setHorizontalSpacing(24);
    const int rows = (int(items_.size()) + columns_ - 1) / columns_;
    for (int i = 0; i < items_.size(); ++i) {
        QAbstractButton* b = makeButton();
        b->setParent(this);
        b->setObjectName(objectName() + QStringLiteral("Item%1").arg(i));
        QWidget* cell = b;
        if (wordWrap_) {
            // A check box cannot wrap its text: put a wrapping label beside it
            // that toggles the box like the box's own text would.
            cell = new QWidget(this);
            auto* row = new QHBoxLayout(cell);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(b, 0, Qt::AlignTop);
            auto* label = new QLabel(items_[i], cell);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            label->setBuddy(b);
            row->addWidget(label, 1);
            // The box shows no text of its own: name it for screen readers.
            b->setAccessibleName(items_[i]);
            label->installEventFilter(this);
            label->setProperty("buttonIndex", i);
        } else {
            b->setText(items_[i]);
        }
        if (i < int(states.size()))
            b->setChecked(states[size_t(i)]);
        // Toggled, not clicked: a screen reader's toggle action changes the
        // state without a click, and its user expects the same effect.
        connect(b, &QAbstractButton::toggled, this, [this, i](bool on) { itemToggled(i, on); });
        grid->addWidget(cell, i % rows, i / rows);
        buttons_.push_back(b);
    }
    rebuilt();
}

void ButtonGroupBase::itemToggled(int index, bool on)
{
    if (codeChanges_ > 0)
        return;
    // Selecting a radio item unselects the one before: one change, reported
    // once, for the item selected.
    QAbstractButton* b = button(index);
    if (on || (b && !b->autoExclusive()))
        emit itemClicked(index);
}

bool ButtonGroupBase::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        QAbstractButton* b = button(watched->property("buttonIndex").toInt());
        if (b && b->isEnabled())
            b->click();
        return true;
    }
    return QGroupBox::eventFilter(watched, event);
}

CheckGroup::CheckGroup(QWidget* parent)
    : ButtonGroupBase(parent)
{ }

QAbstractButton* CheckGroup::makeButton()
{
    return new QCheckBox;
}

bool CheckGroup::isChecked(int index) const
{
    QAbstractButton* b = button(index);
    return b && b->isChecked();
}

void CheckGroup::setChecked(int index, bool checked)
{
    const CodeChange inCode(*this);
    if (QAbstractButton* b = button(index))
        b->setChecked(checked);
}

RadioGroup::RadioGroup(QWidget* parent)
    : ButtonGroupBase(parent)
{ }

QAbstractButton* RadioGroup::makeButton()
{
    auto* b = new QRadioButton;
    b->setAutoExclusive(true);
    return b;
}

int RadioGroup::itemIndex() const
{
    for (int i = 0; i < count(); ++i)
        if (button(i)->isChecked())
            return i;
    return -1;
}

void RadioGroup::setItemIndex(int index)
{
    const CodeChange inCode(*this);
    if (QAbstractButton* b = button(index)) {
        b->setChecked(true);
    } else {
        for (int i = 0; i < count(); ++i) {
            button(i)->setAutoExclusive(false);
            button(i)->setChecked(false);
            button(i)->setAutoExclusive(true);
        }
    }
    pendingIndex_ = index;
}

void RadioGroup::rebuilt()
{
    if (pendingIndex_ >= 0)
        setItemIndex(pendingIndex_);
}
