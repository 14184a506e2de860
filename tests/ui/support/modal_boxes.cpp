#include "modal_boxes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace uitest {

namespace {

// Watches the windows that show, from the application's event filter. Everything here runs on
// the GUI thread, as the widgets do.
class BoxWatch : public QObject {
public:
    static BoxWatch& instance()
    {
        // Made once, with the application as parent: the filter goes with it.
        static BoxWatch* watch = [] {
            auto* made = new BoxWatch(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(made);
            return made;
        }();
        return *watch;
    }

    int guards = 0;
    int answersPending = 0;
    std::vector<ExpectedBox*> expected;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Show || event->spontaneous() || guards == 0 || !object->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(object);
        if (!widget->isWindow() || !widget->isModal() || answersPending > 0)
            return false;
        const std::string text = describeBox(*widget);
        for (ExpectedBox* box : expected) {
            if (text.find(box->textPart()) != std::string::npos) {
                box->noteSeen();
                return false;
            }
        }
        ADD_FAILURE() << "A box opened that the test did not ask for: " << text;
        // From the box's own event loop, which is not running yet: the code that opened it then
        // goes on.
        QTimer::singleShot(0, widget, [box = QPointer<QWidget>(widget)] {
            if (auto* dialog = qobject_cast<QDialog*>(box.data()))
                dialog->reject();
            else if (box)
                box->close();
        });
        return false;
    }

private:
    using QObject::QObject;
};

} // namespace

std::string describeBox(const QWidget& box)
{
    std::string text = box.metaObject()->className();
    text += " \"" + box.windowTitle().toStdString() + "\":";
    const char* separator = " ";
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        text += separator + label->text().toStdString();
        separator = " | ";
    }
    return text;
}

UnexpectedBoxGuard::UnexpectedBoxGuard()
{
    ++BoxWatch::instance().guards;
}

UnexpectedBoxGuard::~UnexpectedBoxGuard()
{
    --BoxWatch::instance().guards;
}

ExpectedBox::ExpectedBox(std::string textPart) : textPart_(std::move(textPart))
{
    BoxWatch::instance().expected.push_back(this);
}

ExpectedBox::~ExpectedBox()
{
    auto& expected = BoxWatch::instance().expected;
    expected.erase(std::remove(expected.begin(), expected.end(), this), expected.end());
}

std::shared_ptr<bool> whenModalShown(std::function<void(QWidget*)> action, std::chrono::milliseconds limit)
{
    auto done = std::make_shared<bool>(false);
    auto* poll = new QTimer(QCoreApplication::instance());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ++BoxWatch::instance().answersPending;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, done, action = std::move(action), deadline] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            *done = true;
            poll->deleteLater();
            poll->stop();
            // An answer may open the next box and ask for it in turn: this one stays pending
            // until the action is over.
            action(modal);
            --BoxWatch::instance().answersPending;
        } else if (std::chrono::steady_clock::now() > deadline) {
            poll->stop();
            poll->deleteLater();
            --BoxWatch::instance().answersPending;
        }
    });
    poll->start(5);
    return done;
}

} // namespace uitest
