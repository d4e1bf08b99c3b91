/*
 * Drives the search form the way a user would, for screenshot runs. Each step finds a control by
 * object name under form_ and acts on it with simulated mouse or key events. It then checks that
 * the control reacted, and throws StepFailed if the control is missing, unusable or unchanged.
 * While a step runs, a DialogAnswerer polls for modal dialogs and hands each one to a callback.
 * Pages in the embedded browser are driven through JavaScript and load signals, and waitFor and
 * waitForPainted spin the event loop until a condition holds or a timeout throws.
 */
#include "FormDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

namespace {

QString nameOf(const char* name)
{
    return QString::fromLatin1(name);
}

// Answers each modal dialog that opens while it lives, once per showing: a
// handler may ask several questions in turn, in the same dialog or in
// another.
class DialogAnswerer : public QObject
{
public:
    // The timer lives only as long as the answerer, so dialogs are looked for only while it
    // exists. look runs inside whatever event loops the action spins, including those of dialogs
    // it opens.
    explicit DialogAnswerer(std::function<void(QWidget*)> answer)
        : answer_(std::move(answer))
    {
        connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        timer_.start(20);
    }

protected:
    // When the answered dialog hides, it is forgotten, so a later showing of the same dialog is
    // answered again. The event is always passed on, never consumed.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == answered_ && event->type() == QEvent::Hide) {
            watched->removeEventFilter(this);
            answered_ = nullptr;
        }
        return false;
    }

private:
    void look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // A dialog that is already being answered is skipped until it hides, so each showing gets
        // exactly one answer.
        if (modal == nullptr || modal == answered_ || !modal->isVisible())
            return;
        answered_ = modal;
        // The filter catches the hide that frees the answerer for the next showing. answered_ is a
        // QPointer, so it clears itself if the dialog is deleted instead of hidden.
        modal->installEventFilter(this);
        // Let the dialog finish showing, as a user would.
        QTimer::singleShot(150, modal, [this, modal] { answer_(modal); });
    }

    std::function<void(QWidget*)> answer_;
    QTimer timer_;
    QPointer<QWidget> answered_;
};

// Share of nearly white pixels in a picture.
double WhiteShare(const QImage& image)
{
    // The image is converted to RGB32 so each scan line can be read as QRgb values. A pixel counts
    // as white when all three channels are above 240, and an empty image gives 0.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    qint64 white = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (qRed(line[x]) > 240 && qGreen(line[x]) > 240 && qBlue(line[x]) > 240)
                ++white;
    }
    const qint64 all = qint64(rgb.width()) * rgb.height();
    return all == 0 ? 0.0 : double(white) / double(all);
}

} // namespace

QWidget* FormDriver::control(const char* name) const
{
    // findChild searches every descendant of the form. A missing name throws instead of returning
    // null.
    auto* w = form_->findChild<QWidget*>(nameOf(name));
    if (w == nullptr)
        throw StepFailed(QStringLiteral("the form has no control %1").arg(nameOf(name)));
    return w;
}

void FormDriver::click(const char* button)
{
    auto* b = control<QAbstractButton>(button);
    // A hidden or disabled button would ignore the click, so the step fails here and reports both
    // states.
    if (!b->isVisible() || !b->isEnabled())
        throw StepFailed(QStringLiteral("%1 cannot be clicked (visible %2, enabled %3)")
                             .arg(nameOf(button))
                             .arg(b->isVisible())
                             .arg(b->isEnabled()));
    QTest::mouseClick(b, Qt::LeftButton);
}

void FormDriver::AnswerDialogsWhile(const std::function<void()>& action, std::function<void(QWidget*)> answer)
{
    // The answerer lives only while action runs, so dialogs that open afterwards get no answer.
    DialogAnswerer answerer(std::move(answer));
    action();
}

void FormDriver::clickAnswering(const char* button, std::function<void(QWidget*)> answer)
{
    AnswerDialogsWhile([&] { click(button); }, std::move(answer));
}

void FormDriver::type(const char* field, const QString& text)
{
    auto* edit = control<QLineEdit>(field);
    // Select-all followed by Delete clears the old text, so the typing replaces it instead of
    // adding to it. The final comparison catches any keys the field altered or dropped.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    if (edit->text() != text)
        throw StepFailed(
            QStringLiteral("%1 holds \"%2\" after typing \"%3\"").arg(nameOf(field), edit->text(), text));
}

void FormDriver::tick(const char* group)
{
    // A box that is already ticked is left alone. Otherwise the click lands half the box's height
    // in from its top-left corner, for example at (8, 8) on a 16-pixel box.
    auto* box = control(group)->findChild<QCheckBox*>();
    if (box == nullptr)
        throw StepFailed(QStringLiteral("%1 has no check box").arg(nameOf(group)));
    if (!box->isChecked())
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
    if (!box->isChecked())
        throw StepFailed(QStringLiteral("%1 did not take the tick").arg(nameOf(group)));
}

void FormDriver::openTab(const char* pager, const char* page)
{
    auto* tabs = control<QTabWidget>(pager);
    const int index = tabs->indexOf(control(page));
    // A hidden tab fails before any click. The click goes to the centre of the tab on the tab bar,
    // so the page changes through the same path a user click takes.
    if (index < 0 || !tabs->isTabVisible(index))
        throw StepFailed(QStringLiteral("%1 shows no tab %2").arg(nameOf(pager), nameOf(page)));
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
    if (tabs->currentIndex() != index)
        throw StepFailed(QStringLiteral("the tab %1 did not open").arg(nameOf(page)));
}

int FormDriver::rowCount(const char* grid) const
{
    auto* table = control<QTableView>(grid);
    // A table without a model counts as having no rows.
    return table->model() == nullptr ? 0 : table->model()->rowCount();
}

QStringList FormDriver::rowTexts(const char* grid, int row) const
{
    auto* table = control<QTableView>(grid);
    QStringList texts;
    for (int column = 0; column < table->model()->columnCount(); ++column)
        texts << table->model()->index(row, column).data().toString();
    return texts;
}

void FormDriver::clickRow(const char* grid, int row)
{
    auto* table = control<QTableView>(grid);
    // Only the upper bound is checked. The click goes to the centre of the row's first cell, in
    // the viewport coordinates that visualRect gives.
    if (row >= rowCount(grid))
        throw StepFailed(QStringLiteral("%1 has no row %2").arg(nameOf(grid)).arg(row));
    const QRect cell = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
}

QString FormDriver::acknowledgeMessage()
{
    // An empty string means no message was showing. Otherwise the text is read first, and then
    // btnMessage dismisses the panel.
    if (!control("pnlMessage")->isVisible())
        return {};
    const QString text = control<QPlainTextEdit>("mmoMessage")->toPlainText();
    click("btnMessage");
    return text;
}

QWebEngineView* FormDriver::view(const char* host) const
{
    auto* v = control(host)->findChild<QWebEngineView*>();
    if (v == nullptr)
        throw StepFailed(QStringLiteral("%1 has no browser yet").arg(nameOf(host)));
    return v;
}

void FormDriver::followLink(const char* host, const QString& pattern)
{
    QWebEngineView* v = view(host);
    // The spy is set up before the script clicks, so even a load that finishes at once is
    // recorded.
    QSignalSpy loaded(v, &QWebEngineView::loadFinished);
    // The script returns true only when it found and clicked a link whose href matches pattern.
    // pattern becomes the body of a regular expression literal, so "family" matches any href that
    // contains it.
    const QString script = QStringLiteral(
        "(function(){var a=Array.from(document.links).find(function(l){return /%1/.test(l.href);});"
        "if(!a)return false;a.click();return true;})()")
                               .arg(pattern);
    // clicked stays -1 until runJavaScript's callback arrives, then becomes 1 or 0. The wait below
    // spins the event loop that the callback needs.
    int clicked = -1;
    v->page()->runJavaScript(
        script, [&clicked](const QVariant& result) { clicked = result.toBool() ? 1 : 0; });
    waitFor(
        [&] { return clicked >= 0; }, 20000, QStringLiteral("the page of %1 to answer").arg(nameOf(host)));
    if (clicked == 0)
        throw StepFailed(QStringLiteral("the page of %1 has no link matching %2").arg(nameOf(host), pattern));
    waitFor([&] { return !loaded.isEmpty(); }, 60000,
        QStringLiteral("the linked page of %1 to load").arg(nameOf(host)));
}

void FormDriver::waitFor(const std::function<bool()>& done, int ms, const QString& what) const
{
    // qWaitFor processes events between its checks, so timers, dialogs and page loads keep running
    // during the wait.
    if (!QTest::qWaitFor(done, ms))
        throw StepFailed(QStringLiteral("timed out waiting for ") + what);
}

void FormDriver::waitForPainted(QWidget* w, double fraction, int ms, const QString& what) const
{
    QImage last;
    // The widget is grabbed every 400 ms, and the wait ends when two grabs in a row are identical
    // and at least fraction of their pixels are near white. The first pass never ends it, because
    // last starts as a null image.
    waitFor(
        [&] {
            QTest::qWait(400);
            const QImage now = w->grab().toImage();
            const bool settled = now == last && WhiteShare(now) >= fraction;
            last = now;
            return settled;
        },
        ms, what);
}

// A failed save throws, so a shot is never reported as saved unless it was written. Converting to
// RGB32 saves the picture without an alpha channel.
void SaveShot(QWidget* window, const QString& file)
{
    // Highest PNG compression: the pictures are kept in the repository.
    if (!window->grab().toImage().convertToFormat(QImage::Format_RGB32).save(file, "PNG", 0))
        throw StepFailed(QStringLiteral("cannot write ") + file);
    std::printf("saved %s\n", qPrintable(file));
}
