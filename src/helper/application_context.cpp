/*
 * Holds one shared application context behind a mutex, for reading, replacing and asking about
 * scaling.
 */
#include "helper/application_context.h"

#include <mutex>

namespace application {

namespace {

struct Instance {
    std::mutex mutex;
    std::shared_ptr<IApplicationContext> context;
};

Instance& instance()
{
    static Instance the;
    return the;
}

} // namespace

std::shared_ptr<IApplicationContext> get_application_context()
{
    auto& the = instance();
    std::lock_guard lock(the.mutex);
    return the.context;
}

std::shared_ptr<IApplicationContext> install_application_context(std::shared_ptr<IApplicationContext> context)
{
    auto& the = instance();
    std::lock_guard lock(the.mutex);
    // The swap leaves the previous context in the parameter, so it is returned rather than
    // released under the lock.
    the.context.swap(context);
    return context;
}

bool high_dpi_scaling()
{
    const auto context = get_application_context();
    // Scaling counts as on until a context is installed.
    return !context || context->high_dpi_scaling();
}

} // namespace application
