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
    return "";
}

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

template <class P>
std::shared_ptr<P> ParameterContainer::enter(std::shared_ptr<P> parameter)
{
    parameter->holder_ = changeCallback_;
    parameterMap_.emplace(parameter->name, parameter);
    parameterList_.push_back(parameter);
    return parameter;
}

template <class P>
P* ParameterContainer::find(std::wstring_view name, ParameterType type) const
{
    const auto it = parameterMap_.find(name);
    if (it == parameterMap_.end() || it->second->type != type)
        return nullptr;
    return static_cast<P*>(it->second.get());
}

// ---------------------------------------------------------------------------------------------
// Adding

std::shared_ptr<IntParameter> ParameterContainer::addIntParameter(const std::wstring& name, int32_t min, int32_t max, int32_t value)
{
    return addIntParameterWithDefault(name, value, min, max, value);
}

std::shared_ptr<IntParameter> ParameterContainer::addIntParameterWithDefault(
    const std::wstring& name, int32_t defaultValue, int32_t min, int32_t max, int32_t value)
{
    if (checkExisting(name, ParameterType::INT))
        return nullptr;
    return enter(std::make_shared<IntParameter>(name, min, max, value, defaultValue));
}

std::shared_ptr<floatParameter> ParameterContainer::addFloatParameter(const std::wstring& name, float min, float max, float value)
{
    return addFloatParameterWithDefault(name, value, min, max, value);
}

std::shared_ptr<floatParameter> ParameterContainer::addFloatParameterWithDefault(
    const std::wstring& name, float defaultValue, float min, float max, float value)
{
    if (checkExisting(name, ParameterType::FLOAT))
        return nullptr;
    return enter(std::make_shared<floatParameter>(name, min, max, value, defaultValue));
}

std::shared_ptr<boolParameter> ParameterContainer::addBoolParameter(const std::wstring& name, bool value)
{
    return addBoolParameterWithDefault(name, value, value);
}

std::shared_ptr<boolParameter> ParameterContainer::addBoolParameterWithDefault(const std::wstring& name, bool defaultValue, bool value)
{
    if (checkExisting(name, ParameterType::BOOL))
        return nullptr;
    return enter(std::make_shared<boolParameter>(name, value, defaultValue));
}

std::shared_ptr<listParameter> ParameterContainer::addListParameter(
    const std::wstring& name, const std::vector<std::wstring>& values, const std::wstring& selected)
{
    return addListParameterWithDefault(name, values, selected, selected);
}

std::shared_ptr<listParameter> ParameterContainer::addListParameterWithDefault(const std::wstring& name,
    const std::vector<std::wstring>& values, const std::wstring& defaultValue, const std::wstring& selected)
{
    if (checkExisting(name, ParameterType::LIST))
        return nullptr;
    return enter(std::make_shared<listParameter>(name, values, selected, defaultValue));
}

std::shared_ptr<stringParameter> ParameterContainer::addStringParameter(const std::wstring& name, const std::wstring& value)
{
    return addStringParameterWithDefault(name, value, value);
}

std::shared_ptr<stringParameter> ParameterContainer::addStringParameterWithDefault(
    const std::wstring& name, const std::wstring& defaultValue, const std::wstring& value)
{
    if (checkExisting(name, ParameterType::STRING))
        return nullptr;
    return enter(std::make_shared<stringParameter>(name, value, defaultValue));
}

std::shared_ptr<ColorParamater> ParameterContainer::addColorParameter(const std::wstring& name, uint32_t value)
{
    return addColorParameterWithDefault(name, value, value);
}

std::shared_ptr<ColorParamater> ParameterContainer::addColorParameterWithDefault(
    const std::wstring& name, uint32_t defaultValue, uint32_t value)
{
    if (checkExisting(name, ParameterType::COLOR))
        return nullptr;
    return enter(std::make_shared<ColorParamater>(name, value, defaultValue));
}

// ---------------------------------------------------------------------------------------------
// Reading and setting by name

int32_t ParameterContainer::getIntParameter(std::wstring_view name) const
{
    if (const auto* p = find<IntParameter>(name, ParameterType::INT))
        return p->value();
    spdlog::warn("Unknown int Parameters: {}", utf8_for_log(name));
    return 0;
}

float ParameterContainer::getFloatParameter(std::wstring_view name) const
{
    if (const auto* p = find<floatParameter>(name, ParameterType::FLOAT))
        return p->value();
    spdlog::warn("Unknow Float Parameter: {}", utf8_for_log(name));
    return 0.0f;
}

bool ParameterContainer::getBoolParameter(std::wstring_view name) const
{
    if (const auto* p = find<boolParameter>(name, ParameterType::BOOL))
        return p->value();
    spdlog::warn("Unknow BOOL Parameter: {}", utf8_for_log(name));
    return false;
}

std::wstring ParameterContainer::getListParameter(std::wstring_view name) const
{
    if (const auto* p = find<listParameter>(name, ParameterType::LIST))
        return p->value();
    spdlog::warn("Unknow LIST Parameter: {}", utf8_for_log(name));
    return {};
}

std::wstring ParameterContainer::getStringParameter(std::wstring_view name) const
{
    if (const auto* p = find<stringParameter>(name, ParameterType::STRING))
        return p->value();
    spdlog::warn("Unknow STRING Parameter: {}", utf8_for_log(name));
    return {};
}

uint32_t ParameterContainer::getColorParameter(std::wstring_view name) const
{
    if (const auto* p = find<ColorParamater>(name, ParameterType::COLOR))
        return p->value();
    spdlog::warn("Unknow COLOR Parameter: {}", utf8_for_log(name));
    return 0;
}

void ParameterContainer::setIntParameter(std::wstring_view name, int32_t value)
{
    if (auto* p = find<IntParameter>(name, ParameterType::INT))
        p->setValue(value);
}

void ParameterContainer::setBoolParameter(std::wstring_view name, bool value)
{
    if (auto* p = find<boolParameter>(name, ParameterType::BOOL))
        p->setValue(value);
}

void ParameterContainer::setStringParameter(std::wstring_view name, const std::wstring& value)
{
    if (auto* p = find<stringParameter>(name, ParameterType::STRING))
        p->setValue(value);
}

void ParameterContainer::setChangeCallback(ParameterChangeCallback callback)
{
    changeCallback_->set(std::move(callback));
}

bool ParameterContainer::hasChangeCallback() const
{
    return changeCallback_->isSet();
}

} // namespace helper
