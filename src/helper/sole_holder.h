#pragma once

#include <atomic>
#include <memory>

namespace helper {

// True when `held` is the only reference left to its object, and whatever the last other holder
// did with the object happened before the caller goes on to overwrite it (a buffer handed to
// readers on other threads and filled again once they let it go). use_count() is a relaxed read
// that orders nothing by itself; the standard libraries drop a reference with a release
// decrement (they must, so that the last owner may delete), and an acquire fence after reading
// the count it left pairs with that release. Taking a copy to compare with 2 would rely on the
// increment being acquire, which libstdc++ does and others need not.
template <class T>
bool sole_holder(const std::shared_ptr<T>& held)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not model fences and would report the reuse as a race. There a
    // second reference, an acquire-release increment in libstdc++ that it does see, reads the
    // count the last holder's release wrote.
    const std::shared_ptr<T> reference = held;
    return reference.use_count() == 2;
#else
    if (held.use_count() != 1)
        return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
#endif
}

} // namespace helper
