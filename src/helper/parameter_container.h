#pragma once

#include "helper/parameter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace helper {

class SkippedParameterValues;

// A set of named, typed parameters in creation order, with one change callback that fires for
// every accepted set (also when the value stays the same) and never on an add.
//
// Copies share the parameter objects and the change callback: setting a callback on one copy
// sets it for all, and a parameter reaches the callback safely whichever copy is destroyed first.
// The set of parameters is built while the holder is set up (adds are not guarded); values may
// then be read and set from any thread.
class ParameterContainer {
public:
    // Ordered by code units; the transparent comparison lets getters look up a literal without
    // building a string (frame threads read parameters by name on every frame).
    using ParameterMap = std::map<std::wstring, std::shared_ptr<Parameter>, std::less<>>;
    using ParameterList = std::vector<std::shared_ptr<Parameter>>;

    ParameterContainer();
    ParameterContainer(const ParameterContainer&) = default;
    ParameterContainer& operator=(const ParameterContainer&) = default;
    ~ParameterContainer();

    // Adding. The short forms take the value as default too. Each returns the new parameter, or
    // an empty pointer when the name exists with the same kind (the existing parameter stays as
    // it is); a name that exists with another kind throws std::runtime_error
    // "Parameter already exists with different type: <name>". Values are stored unclamped.
    std::shared_ptr<IntParameter> addIntParameter(const std::wstring& name, int32_t min, int32_t max, int32_t value);
    std::shared_ptr<IntParameter> addIntParameterWithDefault(
        const std::wstring& name, int32_t defaultValue, int32_t min, int32_t max, int32_t value);
    std::shared_ptr<floatParameter> addFloatParameter(const std::wstring& name, float min, float max, float value);
    std::shared_ptr<floatParameter> addFloatParameterWithDefault(
        const std::wstring& name, float defaultValue, float min, float max, float value);
    std::shared_ptr<boolParameter> addBoolParameter(const std::wstring& name, bool value);
    std::shared_ptr<boolParameter> addBoolParameterWithDefault(const std::wstring& name, bool defaultValue, bool value);
    std::shared_ptr<listParameter> addListParameter(
        const std::wstring& name, const std::vector<std::wstring>& values, const std::wstring& selected);
    std::shared_ptr<listParameter> addListParameterWithDefault(const std::wstring& name,
        const std::vector<std::wstring>& values, const std::wstring& defaultValue, const std::wstring& selected);
    std::shared_ptr<stringParameter> addStringParameter(const std::wstring& name, const std::wstring& value);
    std::shared_ptr<stringParameter> addStringParameterWithDefault(
        const std::wstring& name, const std::wstring& defaultValue, const std::wstring& value);
    std::shared_ptr<ColorParamater> addColorParameter(const std::wstring& name, uint32_t value);
    std::shared_ptr<ColorParamater> addColorParameterWithDefault(const std::wstring& name, uint32_t defaultValue, uint32_t value);

    // Where a getter's warning goes instead of the default logger (a script's own log).
    using WarningSink = std::function<void(const std::string& line)>;

    // Reading by name. A name that is missing or of another kind logs a warning (to `warn`
    // when one is given) and gives 0, 0.0, false or empty text.
    int32_t getIntParameter(std::wstring_view name, const WarningSink& warn = {}) const;
    float getFloatParameter(std::wstring_view name, const WarningSink& warn = {}) const;
    bool getBoolParameter(std::wstring_view name, const WarningSink& warn = {}) const;
    std::wstring getListParameter(std::wstring_view name, const WarningSink& warn = {}) const;
    std::wstring getStringParameter(std::wstring_view name, const WarningSink& warn = {}) const;
    uint32_t getColorParameter(std::wstring_view name, const WarningSink& warn = {}) const;

    // Setting by name, through the parameter's own setter. A name that is missing or of another
    // kind does nothing, silently.
    void setIntParameter(std::wstring_view name, int32_t value);
    void setBoolParameter(std::wstring_view name, bool value);
    void setStringParameter(std::wstring_view name, const std::wstring& value);

    // An empty callback removes it.
    void setChangeCallback(ParameterChangeCallback callback);
    bool hasChangeCallback() const;

    const ParameterMap& parameterMap() const { return parameterMap_; }
    const ParameterList& parameterList() const { return parameterList_; }

    // What a reading says of the values it did not take: at most MaxSkippedShown of them, each
    // name cut after MaxSkippedNameShown characters, then how many more; and a text that could
    // not be read, cut after MaxErrorShown bytes.
    static constexpr size_t MaxSkippedShown = 8;
    static constexpr size_t MaxSkippedNameShown = 64;
    static constexpr size_t MaxErrorShown = 400;

    // The parameter file: the text, or empty text (logged) when it cannot be produced.
    std::string serialize() const;
    // Takes from the text the value of each parameter the container has; never throws. A text
    // that cannot be read to its end is logged, and the parameters before the fault keep what
    // they took. A value of the wrong type is not taken, and not logged: the answer says which
    // ("\"size\" is true, not an integer; ...", bounded as above), empty when every value was
    // taken, so that the caller says it where it belongs (a script's values in the script's log).
    std::string deserialize(const std::string& text);
    // The same for a file's reader; false when the text could not be read to its end (logged as
    // above) or a value of the wrong type was not taken (not logged), with the reason, which
    // names those values, in error: the caller logs it with the file and keeps the file
    // (helper::keep_damaged_file).
    bool deserialize(const std::string& text, std::string& error);
    // A missing file changes nothing; a file that cannot be read, or whose text cannot, is kept
    // as "<name>.bak" (helper::keep_damaged_file). Never throws.
    void loadFromFile(const std::wstring& path);
    // Replaces the file safely; writes nothing when serialize() fails. Never throws.
    void saveToFile(const std::wstring& path) const;

private:
    // Takes the values of the text; a value of the wrong type is noted in skipped. False, with
    // the reason logged and in error, when the text cannot be read to its end.
    bool readValues(const std::string& text, SkippedParameterValues& skipped, std::string& error);
    // True when the name exists with this kind; throws when it exists with another.
    bool checkExisting(const std::wstring& name, ParameterType type) const;
    // Adds a parameter of class P made from the name and the arguments, unless the name exists.
    template <class P, class... Args>
    std::shared_ptr<P> add(const std::wstring& name, Args&&... args);
    // The parameter of that name when it is of class P, else null.
    template <class P>
    P* find(std::wstring_view name) const;
    // Its value, or (with the warning and the name logged) the value-initialised zero result.
    template <class P>
    auto valueOrWarn(std::wstring_view name, const char* warning, const WarningSink& warn) const;

    ParameterMap parameterMap_;
    ParameterList parameterList_;
    std::shared_ptr<ParameterCallbackHolder> changeCallback_;
};

// The kind name of the parameter files ("INT" ... "COLOR").
const char* parameter_type_name(ParameterType type);

} // namespace helper
