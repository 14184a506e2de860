/*
 * Implements the typed settings and the route from a changed value to the container's callback.
 * Setters other than the colour one store the new value first and then call notifyChanged, which
 * reaches the shared holder through the weak reference and runs the callback on the setting
 * thread. Constructors store what they are given, without clamping or notifying.
 */
#include "helper/parameter.h"

#include <algorithm>
#include <utility>

namespace helper {

void ParameterCallbackHolder::set(ParameterChangeCallback callback)
{
    std::shared_ptr<const ParameterChangeCallback> next;
    if (callback)
        next = std::make_shared<const ParameterChangeCallback>(std::move(callback));
    // Declared after next, the lock is released first, so the callback swapped out is destroyed
    // with the mutex free. An empty callback leaves next null, which isSet reports as false.
    std::lock_guard lock(mutex_);
    callback_.swap(next);
}

bool ParameterCallbackHolder::isSet() const
{
    std::lock_guard lock(mutex_);
    return static_cast<bool>(callback_);
}

void ParameterCallbackHolder::notify(Parameter* parameter) const
{
    std::shared_ptr<const ParameterChangeCallback> callback;
    {
        std::lock_guard lock(mutex_);
        // This copy keeps the callback alive while it runs, even if set replaces it meanwhile; the
        // old one may therefore still be running after set has returned.
        callback = callback_;
    }
    if (callback)
        (*callback)(parameter);
}

Parameter::Parameter(std::wstring parameterName, ParameterType kind) : name(std::move(parameterName)), type(kind) {}

Parameter::~Parameter() = default;

void Parameter::notifyChanged()
{
    // The locked pointer also keeps the holder alive for the length of the call. A parameter made
    // without a container has an empty reference and notifies nobody.
    if (const auto holder = holder_.lock())
        holder->notify(this);
}

// ---------------------------------------------------------------------------------------------

IntParameter::IntParameter(std::wstring name, int32_t lower, int32_t upper, int32_t initial, int32_t fallback)
    : Parameter(std::move(name), ParameterType::INT), min(lower), max(upper), defaultValue(fallback), value_(initial)
{
}

int32_t IntParameter::clamp(int32_t value, int32_t min, int32_t max) noexcept
{
    // Lower bound first, then the upper one: with min above max every value ends at max.
    const int32_t t = value > min ? value : min;
    return t < max ? t : max;
}

void IntParameter::setValue(int32_t value)
{
    value_.store(clamp(value, min, max));
    notifyChanged();
}

floatParameter::floatParameter(std::wstring name, float lower, float upper, float initial, float fallback)
    : Parameter(std::move(name), ParameterType::FLOAT), min(lower), max(upper), defaultValue(fallback), value_(initial)
{
}

float floatParameter::clamp(float value, float min, float max) noexcept
{
    // Written so that a NaN fails the first comparison and becomes min.
    const float t = value > min ? value : min;
    // A NaN as max also fails this comparison and is returned itself.
    return max > t ? t : max;
}

void floatParameter::setValue(float value)
{
    value_.store(clamp(value, min, max));
    notifyChanged();
}

boolParameter::boolParameter(std::wstring name, bool initial, bool fallback)
    : Parameter(std::move(name), ParameterType::BOOL), defaultValue(fallback), value_(initial)
{
}

void boolParameter::setValue(bool value)
{
    value_.store(value);
    notifyChanged();
}

listParameter::listParameter(std::wstring name, std::vector<std::wstring> entries, std::wstring initial, std::wstring fallback)
    : Parameter(std::move(name), ParameterType::LIST), values(std::move(entries)), defaultValue(std::move(fallback)),
      value_(std::move(initial))
{
}

std::wstring listParameter::value() const
{
    std::lock_guard lock(mutex_);
    return value_;
}

bool listParameter::isEntry(const std::wstring& value) const
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

void listParameter::setValue(const std::wstring& value)
{
    // The entries are constant, so this test needs no lock.
    if (!isEntry(value))
        return;
    std::wstring selected = value;
    {
        std::lock_guard lock(mutex_);
        value_.swap(selected);
    }
    // The mutex must be free by now: a callback that reads value() would otherwise lock it a
    // second time on the same thread and hang.
    notifyChanged();
}

stringParameter::stringParameter(std::wstring name, std::wstring initial, std::wstring fallback)
    : Parameter(std::move(name), ParameterType::STRING), defaultValue(std::move(fallback)), value_(std::move(initial))
{
}

std::wstring stringParameter::value() const
{
    std::lock_guard lock(mutex_);
    return value_;
}

// Taking the text by value puts any copying before the lock, which then covers only a swap.
void stringParameter::setValue(std::wstring value)
{
    {
        std::lock_guard lock(mutex_);
        value_.swap(value);
    }
    // The old text is released here, outside the lock.
    notifyChanged();
}

ColorParamater::ColorParamater(std::wstring name, uint32_t initial, uint32_t fallback)
    : Parameter(std::move(name), ParameterType::COLOR), defaultValue(fallback), value_(initial)
{
}

} // namespace helper
