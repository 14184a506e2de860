#pragma once

// Modal boxes in the tests that run the program's windows. A box waits for a click that only a
// test can give, so a box the test did not ask for would hold it until ctest's time-out: while
// a guard lives, such a box fails the test at once with its title and texts and is closed. A
// test asks for a box by answering it (whenModalShown) or by declaring it (ExpectedBox).

#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace uitest {

// The box's kind, title and texts as a failure names it: `QMessageBox "Error": Failed to ...`.
std::string describeBox(const QWidget& box);

// While one lives, every window that opens modal is checked as it shows; any box that is neither
// answered nor expected fails the test and is closed (a dialog rejected) from its own event
// loop, so the code that opened it goes on. Guards nest: the program's fixtures hold one each.
// The Qt application must exist.
class UnexpectedBoxGuard {
public:
    UnexpectedBoxGuard();
    ~UnexpectedBoxGuard();
    UnexpectedBoxGuard(const UnexpectedBoxGuard&) = delete;
    UnexpectedBoxGuard& operator=(const UnexpectedBoxGuard&) = delete;
};

// A box the test expects, for as long as this lives: any modal window whose description holds
// the text (a part of its title or texts, such as the finishing progress or the overwrite
// question) is the test's to deal with.
class ExpectedBox {
public:
    explicit ExpectedBox(std::string textPart);
    ~ExpectedBox();
    ExpectedBox(const ExpectedBox&) = delete;
    ExpectedBox& operator=(const ExpectedBox&) = delete;

    const std::string& textPart() const { return textPart_; }
    // How many such boxes have shown.
    int seen() const { return seen_; }
    void noteSeen() { ++seen_; }

private:
    std::string textPart_;
    int seen_ = 0;
};

// Acts on the next modal widget once it is shown (from the event loop the modal box runs), and
// gives up after the time limit so a broken test fails instead of hanging. Returns a flag that
// tells whether the action ran. Until it has acted or given up, the next box is the test's.
std::shared_ptr<bool> whenModalShown(std::function<void(QWidget*)> action,
                                     std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace uitest
