#pragma once

namespace app::QtView {

// Sets a flag for the lifetime of the guard and gives it back its value after, also when what
// runs meanwhile throws. The panels use it to tell their own changes of a control from the user's.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = before_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
    bool before_;
};

} // namespace app::QtView
