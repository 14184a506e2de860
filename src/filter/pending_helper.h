/*
 * Keeps named bool and int settings in a container that can be read and set by name or through the
 * returned parameter object. Both routes of setting end in the parameter's setValue, which stores
 * the value and then runs the container's single change callback on the calling thread. Values are
 * atomic, but the maps and the callback have no lock, so add parameters and install the callback
 * before other threads use the container.
 */
#pragma once
// TEMPORARY stand-ins until the foundation's parameter container and profiler are merged.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace helper {
class ParameterContainer;
struct Parameter {
    virtual ~Parameter() = default;
    std::wstring name;
    int type = 0;
    // Not owned: setValue follows this pointer, so the container must stay alive and at the same
    // address while parameters are being set.
    ParameterContainer* container = nullptr;
};
struct boolParameter : Parameter {
    std::atomic<bool> value{false};
    bool defaultValue = false;
    void setValue(bool v);
};
struct IntParameter : Parameter {
    std::atomic<int> value{0};
    int min = 0, max = 0, defaultValue = 0;
    void setValue(int v);
};
class ParameterContainer {
public:
    std::shared_ptr<boolParameter> addBoolParameterWithDefault(const std::wstring& n, bool d, bool v)
    {
        auto p = std::make_shared<boolParameter>();
        p->name = n; p->type = 3; p->container = this; p->value = v; p->defaultValue = d;
        parameterMap[n] = p; parameterList.push_back(p);
        return p;
    }
    std::shared_ptr<IntParameter> addIntParameterWithDefault(const std::wstring& n, int d, int mn, int mx, int v)
    {
        // The start value is stored directly, so it is neither clamped to mn..mx nor reported to
        // the callback.
        auto p = std::make_shared<IntParameter>();
        p->name = n; p->type = 1; p->container = this; p->value = v; p->defaultValue = d; p->min = mn; p->max = mx;
        parameterMap[n] = p; parameterList.push_back(p);
        return p;
    }
    int getIntParameter(const std::wstring& n) const
    {
        auto it = parameterMap.find(n);
        if (it == parameterMap.end()) return 0;
        // A name registered with another type gives 0, just like an unknown name.
        auto* p = dynamic_cast<IntParameter*>(it->second.get());
        return p ? p->value.load() : 0;
    }
    bool getBoolParameter(const std::wstring& n) const
    {
        auto it = parameterMap.find(n);
        if (it == parameterMap.end()) return false;
        auto* p = dynamic_cast<boolParameter*>(it->second.get());
        return p ? p->value.load() : false;
    }
    void setIntParameter(const std::wstring& n, int v)
    {
        auto it = parameterMap.find(n);
        if (it == parameterMap.end()) return;
        if (auto* p = dynamic_cast<IntParameter*>(it->second.get())) p->setValue(v);
    }
    void setBoolParameter(const std::wstring& n, bool v)
    {
        auto it = parameterMap.find(n);
        if (it == parameterMap.end()) return;
        if (auto* p = dynamic_cast<boolParameter*>(it->second.get())) p->setValue(v);
    }
    std::map<std::wstring, std::shared_ptr<Parameter>> parameterMap;
    std::vector<std::shared_ptr<Parameter>> parameterList;
    std::function<void(Parameter*)> changeCallback;
};
inline void boolParameter::setValue(bool v) { value = v; if (container && container->changeCallback) container->changeCallback(this); }
// With a range of -64 to 128, 200 is stored as 128 and -100 as -64; the callback runs even when
// the value stays the same.
inline void IntParameter::setValue(int v) { v = v > min ? v : min; value = v < max ? v : max; if (container && container->changeCallback) container->changeCallback(this); }
} // namespace helper

class ProfileScope {
public:
    explicit ProfileScope(const char*) {}
};
