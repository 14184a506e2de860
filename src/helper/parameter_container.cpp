/*
 * Keeps parameters in a map for lookup by name and in a list for creation order, both pointing to
 * the same objects. The typed add functions funnel into one template that checks the name, creates
 * the parameter and ties it to the shared change callback. Getters and setters by name go through
 * find, which matches name and kind; a getter that finds nothing warns and returns a zero value,
 * while a setter does nothing. Adds must be finished before other threads look names up, since
 * neither the map nor the list is locked.
 */
#include "helper/parameter_container.h"

#include "helper/utf8.h"

#include <spdlog/spdlog.h>

#include <stdexcept>
#include <utility>

namespace helper {

const char* parameter_type_name(ParameterType type)
{
    switch (type) {
    case ParameterType::INT:
        return "INT";
    case ParameterType::FLOAT:
        return "FLOAT";
    case ParameterType::BOOL:
        return "BOOL";
    case ParameterType::LIST:
        return "LIST";
    case ParameterType::STRING:
        return "STRING";
    case ParameterType::COLOR:
        return "COLOR";
    }
    // Reached only by a number cast to the enum that matches none of its kinds.
    return "";
}

// The holder exists from the start and copies share it, so the callback functions below use the
// pointer without a null test. A move of the container is a copy too, as the class declares no
// move operations, and leaves the source's holder in place.
ParameterContainer::ParameterContainer() : changeCallback_(std::make_shared<ParameterCallbackHolder>()) {}

ParameterContainer::~ParameterContainer() = default;

bool ParameterContainer::checkExisting(const std::wstring& name, ParameterType type) const
{
    const auto it = parameterMap_.find(name);
    if (it == parameterMap_.end())
        return false;
    if (it->second->type != type)
        throw std::runtime_error("Parameter already exists with different type: " + wide_to_utf8(name));
    return true;
}

template <class P, class... Args>
std::shared_ptr<P> ParameterContainer::add(const std::wstring& name, Args&&... args)
{
    // Tested before anything is created, so a duplicate name or a clash of kinds leaves map and
    // list untouched.
    if (checkExisting(name, P::kind))
        return nullptr;
    auto parameter = std::make_shared<P>(name, std::forward<Args>(args)...);
    // Set before the parameter is stored or returned, so its first setValue can already reach the
    // callback. The reference is weak, so a parameter held elsewhere does not keep the callback
    // alive.
    parameter->holder_ = changeCallback_;
    parameterMap_.emplace(name, parameter);
    parameterList_.push_back(parameter);
    return parameter;
}

template <class P>
P* ParameterContainer::find(std::wstring_view name) const
{
    const auto it = parameterMap_.find(name);
    if (it == parameterMap_.end() || it->second->type != P::kind)
        return nullptr;
    // The kind test makes this cast valid: each parameter class passes its own kind to the base
    // constructor. The pointer is not owning and relies on a container, or another holder, keeping
    // the parameter.
    return static_cast<P*>(it->second.get());
}

template <class P>
auto ParameterContainer::valueOrWarn(std::wstring_view name, const char* warning, const WarningSink& warn) const
{
    using Value = decltype(std::declval<const P&>().value());
    // Value is the type that value() returns, so both return statements agree: a number, a bool,
    // or a copy of the text. A stored zero and a failed lookup look the same to the caller; only
    // the warning tells them apart.
    if (const P* p = find<P>(name))
        return p->value();
    if (warn)
        warn(warning + utf8_for_log(name));
    else
        spdlog::warn("{}{}", warning, utf8_for_log(name));
    return Value{};
}

// ---------------------------------------------------------------------------------------------
// Adding

std::shared_ptr<IntParameter> ParameterContainer::addIntParameter(const std::wstring& name, int32_t min, int32_t max, int32_t value)
{
    // The value also serves as default and neither is clamped: with range 0 to 10 and value 25,
    // value() gives 25 until a set, and setValue(25) then stores 10.
    return addIntParameterWithDefault(name, value, min, max, value);
}

std::shared_ptr<IntParameter> ParameterContainer::addIntParameterWithDefault(
    const std::wstring& name, int32_t defaultValue, int32_t min, int32_t max, int32_t value)
{
    // The order changes here: this function takes the default first, the constructor takes it
    // last. Both are plain integers, so a mix-up would compile and swap value and default
    // unnoticed. The float, bool, list, string and colour forms below reorder in the same way.
    return add<IntParameter>(name, min, max, value, defaultValue);
}

std::shared_ptr<floatParameter> ParameterContainer::addFloatParameter(const std::wstring& name, float min, float max, float value)
{
    return addFloatParameterWithDefault(name, value, min, max, value);
}

std::shared_ptr<floatParameter> ParameterContainer::addFloatParameterWithDefault(
    const std::wstring& name, float defaultValue, float min, float max, float value)
{
    return add<floatParameter>(name, min, max, value, defaultValue);
}

std::shared_ptr<boolParameter> ParameterContainer::addBoolParameter(const std::wstring& name, bool value)
{
    return addBoolParameterWithDefault(name, value, value);
}

std::shared_ptr<boolParameter> ParameterContainer::addBoolParameterWithDefault(const std::wstring& name, bool defaultValue, bool value)
{
    return add<boolParameter>(name, value, defaultValue);
}

std::shared_ptr<listParameter> ParameterContainer::addListParameter(
    const std::wstring& name, const std::vector<std::wstring>& values, const std::wstring& selected)
{
    return addListParameterWithDefault(name, values, selected, selected);
}

std::shared_ptr<listParameter> ParameterContainer::addListParameterWithDefault(const std::wstring& name,
    const std::vector<std::wstring>& values, const std::wstring& defaultValue, const std::wstring& selected)
{
    // The selection is not checked against the entries. One that is not among them is kept and can
    // be read, but setValue would refuse the same text later.
    return add<listParameter>(name, values, selected, defaultValue);
}

std::shared_ptr<stringParameter> ParameterContainer::addStringParameter(const std::wstring& name, const std::wstring& value)
{
    return addStringParameterWithDefault(name, value, value);
}

std::shared_ptr<stringParameter> ParameterContainer::addStringParameterWithDefault(
    const std::wstring& name, const std::wstring& defaultValue, const std::wstring& value)
{
    return add<stringParameter>(name, value, defaultValue);
}

std::shared_ptr<ColorParamater> ParameterContainer::addColorParameter(const std::wstring& name, uint32_t value)
{
    return addColorParameterWithDefault(name, value, value);
}

std::shared_ptr<ColorParamater> ParameterContainer::addColorParameterWithDefault(
    const std::wstring& name, uint32_t defaultValue, uint32_t value)
{
    return add<ColorParamater>(name, value, defaultValue);
}

// ---------------------------------------------------------------------------------------------
// Reading and setting by name

int32_t ParameterContainer::getIntParameter(std::wstring_view name, const WarningSink& warn) const
{
    // Kinds are not converted: asking for a float parameter here warns and gives 0.
    return valueOrWarn<IntParameter>(name, "Unknown int Parameters: ", warn);
}

float ParameterContainer::getFloatParameter(std::wstring_view name, const WarningSink& warn) const
{
    return valueOrWarn<floatParameter>(name, "Unknow Float Parameter: ", warn);
}

bool ParameterContainer::getBoolParameter(std::wstring_view name, const WarningSink& warn) const
{
    return valueOrWarn<boolParameter>(name, "Unknow BOOL Parameter: ", warn);
}

std::wstring ParameterContainer::getListParameter(std::wstring_view name, const WarningSink& warn) const
{
    return valueOrWarn<listParameter>(name, "Unknow LIST Parameter: ", warn);
}

std::wstring ParameterContainer::getStringParameter(std::wstring_view name, const WarningSink& warn) const
{
    // A list parameter does not match here although its value is text too; it needs
    // getListParameter.
    return valueOrWarn<stringParameter>(name, "Unknow STRING Parameter: ", warn);
}

uint32_t ParameterContainer::getColorParameter(std::wstring_view name, const WarningSink& warn) const
{
    return valueOrWarn<ColorParamater>(name, "Unknow COLOR Parameter: ", warn);
}

void ParameterContainer::setIntParameter(std::wstring_view name, int32_t value)
{
    // The parameter's own setter clamps the value and fires the change callback, on the calling
    // thread and before this returns.
    if (auto* p = find<IntParameter>(name))
        p->setValue(value);
}

void ParameterContainer::setBoolParameter(std::wstring_view name, bool value)
{
    if (auto* p = find<boolParameter>(name))
        p->setValue(value);
}

void ParameterContainer::setStringParameter(std::wstring_view name, const std::wstring& value)
{
    if (auto* p = find<stringParameter>(name))
        p->setValue(value);
}

void ParameterContainer::setChangeCallback(ParameterChangeCallback callback)
{
    // Changes the content of the shared holder, not the pointer, so parameters added earlier and
    // copies of this container see the new callback as well.
    changeCallback_->set(std::move(callback));
}

bool ParameterContainer::hasChangeCallback() const
{
    return changeCallback_->isSet();
}

} // namespace helper
