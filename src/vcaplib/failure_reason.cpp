#include "vcaplib/failure_reason.h"

namespace VcapLib {

namespace {
thread_local FailureReason* innermost = nullptr;
} // namespace

FailureReason::FailureReason() : outer_(innermost)
{
    innermost = this;
}

FailureReason::~FailureReason()
{
    innermost = outer_;
}

void reportFailure(const std::string& reason)
{
    // The first reason is the cause; what fails while cleaning up after it is not.
    if (innermost && innermost->text_.empty())
        innermost->text_ = reason;
}

} // namespace VcapLib
