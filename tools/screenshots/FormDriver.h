#pragma once

// Works the hosted form as a user does: finds its controls by name, clicks
// them, types into fields, answers its dialogs, follows links in its
// browsers, and waits for what the user would wait for. Any step that cannot
// be done throws, naming the step.

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <stdexcept>

class QAbstractItemModel;
class QTableView;
class QWebEngineView;

class StepFailed : public std::runtime_error
{
public:
    explicit StepFailed(const QString& what)
        : std::runtime_error(what.toStdString())
    { }
};

class FormDriver
{
public:
    explicit FormDriver(QWidget* form)
        : form_(form)
    { }

    QWidget* control(const char* name) const;
    template <class T> T* control(const char* name) const
    {
        auto* w = qobject_cast<T*>(control(name));
        if (w == nullptr)
            throw StepFailed(
                QStringLiteral("control %1 is not a %2").arg(name, T::staticMetaObject.className()));
        return w;
    }

    // A mouse click on a visible, enabled button.
    void click(const char* button);
    // A click whose handler asks questions in modal dialogs: answer runs for
    // each dialog shown until the handler returns.
    void clickAnswering(const char* button, std::function<void(QWidget*)> answer);
    // Runs action, answering each dialog it shows.
    static void AnswerDialogsWhile(const std::function<void()>& action, std::function<void(QWidget*)> answer);
    // Keys typed into an emptied text field.
    void type(const char* field, const QString& text);
    // Ticks the check box of a one-item check group.
    void tick(const char* group);
    // Selects a page of a tab pager by clicking its tab.
    void openTab(const char* pager, const char* page);
    // Clicks the given row of a grid.
    void clickRow(const char* grid, int row);
    // The text of every cell of a grid's row.
    QStringList rowTexts(const char* grid, int row) const;
    int rowCount(const char* grid) const;

    // The message panel's text, then OK on it; empty when none is shown.
    QString acknowledgeMessage();

    // The browser view inside a browser host, once its engine has started.
    QWebEngineView* view(const char* host) const;
    // Clicks the first link on the page whose address matches pattern (a
    // JavaScript regular expression) and waits for the next page to load.
    void followLink(const char* host, const QString& pattern);

    // Waits until done() holds, letting the form run; throws what on time-out.
    void waitFor(const std::function<bool()>& done, int ms, const QString& what) const;
    // Waits until the picture of widget w shows at least fraction of nearly
    // white pixels and two grabs a moment apart agree (drawing has settled).
    void waitForPainted(QWidget* w, double fraction, int ms, const QString& what) const;

private:
    QWidget* form_;
};

// Saves a picture of window as a compressed PNG file; throws when it cannot.
void SaveShot(QWidget* window, const QString& file);
