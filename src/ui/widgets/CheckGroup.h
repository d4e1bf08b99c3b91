#pragma once

// A group of check boxes in columns under an optional title. With one item and
// no title it serves as a single labelled check box; wordWrap lets a long item
// (a disclaimer) wrap beside its box.

#include <QGroupBox>
#include <QStringList>
#include <vector>

class QAbstractButton;

class ButtonGroupBase : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(QStringList items READ items WRITE setItems)
    Q_PROPERTY(int columns READ columns WRITE setColumns)
    Q_PROPERTY(bool wordWrap READ wordWrap WRITE setWordWrap)
public:
    explicit ButtonGroupBase(QWidget* parent = nullptr);

    QStringList items() const { return items_; }
    void setItems(const QStringList& items);
    int columns() const { return columns_; }
    void setColumns(int columns);
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool on);

    int count() const { return int(buttons_.size()); }
    QAbstractButton* button(int index) const;

signals:
    // The user changed an item: by mouse, by key or through assistive
    // technology (a screen reader's toggle action never clicks). For a check
    // box, ticking and unticking; for a radio item, its selection. Not emitted
    // for changes made in code through setChecked, setItemIndex or setItems.
    void itemClicked(int index);

protected:
    virtual QAbstractButton* makeButton() = 0;
    virtual void rebuilt() { }
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Holds back itemClicked while code sets the items' states.
    class CodeChange
    {
    public:
        explicit CodeChange(ButtonGroupBase& group)
            : group_(group)
        {
            ++group_.codeChanges_;
        }
        ~CodeChange() { --group_.codeChanges_; }
        CodeChange(const CodeChange&) = delete;
        CodeChange& operator=(const CodeChange&) = delete;

    private:
        ButtonGroupBase& group_;
    };

private:
    void rebuild();
    void itemToggled(int index, bool on);

    QStringList items_;
    int columns_ = 1;
    bool wordWrap_ = false;
    std::vector<QAbstractButton*> buttons_;
    int codeChanges_ = 0;
};

class CheckGroup : public ButtonGroupBase
{
    Q_OBJECT
public:
    explicit CheckGroup(QWidget* parent = nullptr);
    bool isChecked(int index) const;
    void setChecked(int index, bool checked);

protected:
    QAbstractButton* makeButton() override;
};

class RadioGroup : public ButtonGroupBase
{
    Q_OBJECT
    Q_PROPERTY(int itemIndex READ itemIndex WRITE setItemIndex)
public:
    explicit RadioGroup(QWidget* parent = nullptr);
    // The selected item, -1 for none.
    int itemIndex() const;
    void setItemIndex(int index);

protected:
    QAbstractButton* makeButton() override;
    void rebuilt() override;

private:
    int pendingIndex_ = -1;
};
