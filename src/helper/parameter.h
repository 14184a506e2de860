#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Named, typed settings. Parameters are written by the user-interface thread while frame threads
// read them: numeric, boolean and colour values are atomics, text values sit behind a mutex and
// are handed out as copies. Name, kind, range, list entries and default never change after
// creation, so they are plain constant fields that any thread may read.
namespace helper {

// The kind code; the numbers are those of the parameter files and of every caller.
enum class ParameterType : int32_t {
    INT = 1,
    FLOAT = 2,
    BOOL = 3,
    LIST = 4,
    STRING = 5,
    COLOR = 6,
};

class Parameter;

using ParameterChangeCallback = std::function<void(Parameter*)>;

// The change callback of a container, shared by every copy of that container. A parameter
// reaches it through a weak reference, so a parameter that outlives every copy of the container
// that made it can still be set: it then calls nothing.
class ParameterCallbackHolder {
public:
    void set(ParameterChangeCallback callback);
    bool isSet() const;
    // Calls the callback, when one is set, with no lock held: the callback may read and set
    // parameters, and another thread may replace the callback meanwhile.
    void notify(Parameter* parameter) const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const ParameterChangeCallback> callback_;
};

class Parameter {
public:
    virtual ~Parameter();
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    const std::wstring name;
    const ParameterType type;

protected:
    Parameter(std::wstring name, ParameterType type);
    // Calls the change callback of the container that made this parameter, if it still exists.
    void notifyChanged();

private:
    friend class ParameterContainer;
    // Set once by the container, before the parameter is handed to anyone.
    std::weak_ptr<ParameterCallbackHolder> holder_;
};

class IntParameter final : public Parameter {
public:
    static constexpr ParameterType kind = ParameterType::INT;

    // The value and the default are kept as given, even outside [min, max]; setValue clamps.
    IntParameter(std::wstring name, int32_t min, int32_t max, int32_t value, int32_t defaultValue);

    const int32_t min;
    const int32_t max;
    const int32_t defaultValue;

    int32_t value() const noexcept { return value_.load(); }
    // Stores the value clamped to [min, max] (with min above max: max) and fires the callback,
    // also when the value did not change.
    void setValue(int32_t value);
    static int32_t clamp(int32_t value, int32_t min, int32_t max) noexcept;

private:
    std::atomic<int32_t> value_;
};

class floatParameter final : public Parameter {
public:
    static constexpr ParameterType kind = ParameterType::FLOAT;

    floatParameter(std::wstring name, float min, float max, float value, float defaultValue);

    const float min;
    const float max;
    const float defaultValue;

    float value() const noexcept { return value_.load(); }
    // Stores the value clamped to [min, max] (a NaN gives min) and fires the callback.
    void setValue(float value);
    static float clamp(float value, float min, float max) noexcept;

private:
    std::atomic<float> value_;
};

class boolParameter final : public Parameter {
public:
    static constexpr ParameterType kind = ParameterType::BOOL;

    boolParameter(std::wstring name, bool value, bool defaultValue);

    const bool defaultValue;

    bool value() const noexcept { return value_.load(); }
    void setValue(bool value);

private:
    std::atomic<bool> value_;
};

class listParameter final : public Parameter {
public:
    static constexpr ParameterType kind = ParameterType::LIST;

    // The selected entry and the default are kept as given, even when not among the entries.
    listParameter(std::wstring name, std::vector<std::wstring> values, std::wstring value, std::wstring defaultValue);

    const std::vector<std::wstring> values;
    const std::wstring defaultValue;

    std::wstring value() const;
    // Selects the entry equal to the argument (code unit by code unit) and fires the callback;
    // a text that is no entry changes nothing and fires nothing.
    void setValue(const std::wstring& value);
    bool isEntry(const std::wstring& value) const;

private:
    mutable std::mutex mutex_;
    std::wstring value_;
};

class stringParameter final : public Parameter {
public:
    static constexpr ParameterType kind = ParameterType::STRING;

    stringParameter(std::wstring name, std::wstring value, std::wstring defaultValue);

    const std::wstring defaultValue;

    std::wstring value() const;
    void setValue(std::wstring value);

private:
    mutable std::mutex mutex_;
    std::wstring value_;
};

// A colour word 0xAARRGGBB; the container gives it no further meaning.
class ColorParamater final : public Parameter {
public:
    static constexpr ParameterType kind = ParameterType::COLOR;

    ColorParamater(std::wstring name, uint32_t value, uint32_t defaultValue);

    const uint32_t defaultValue;

    uint32_t value() const noexcept { return value_.load(); }
    // Stores the word as a plain assignment would: colour changes fire no change callback.
    void setValue(uint32_t value) noexcept { value_.store(value); }

private:
    std::atomic<uint32_t> value_;
};

} // namespace helper
