// Parameter files (filter settings, the measurement appearance, sequence and histogram
// settings): ParameterContainer::loadFromFile on a container with parameters of every kind,
// as the program loads a filter's file from the settings directory.
//
// Promises checked beyond the sanitizers: loading never throws, every value read lies in its
// parameter's range (or is one of its list entries), and what is written again reads back to
// the same file.

#include "fuzz_support.h"

#include "helper/parameter_container.h"
#include "helper/utf8.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

std::filesystem::path file;

helper::ParameterContainer make_container()
{
    helper::ParameterContainer c;
    c.addIntParameter(L"Threshold", 0, 255, 128);
    c.addIntParameterWithDefault(L"Gain", 1, -100, 100, 1);
    c.addFloatParameter(L"Gamma", 0.1f, 10.0f, 1.0f);
    c.addFloatParameterWithDefault(L"Scale \u00e4", 1.0f, -1.0e30f, 1.0e30f, 1.0f);
    c.addBoolParameter(L"Enabled", true);
    c.addListParameter(L"Kernel", {L"3x3", L"5x5", L"\u00fcber"}, L"3x3");
    c.addStringParameter(L"Prefix", L"image_");
    c.addColorParameter(L"Line colour", 0xFF00FF00u);
    return c;
}

// Each value is the one the container was made with, or a value the file may give it.
void check_values(const helper::ParameterContainer& read, const helper::ParameterContainer& made)
{
    const auto& list = read.parameterList();
    for (size_t n = 0; n < list.size(); ++n) {
        const helper::Parameter& p = *list[n];
        const helper::Parameter& original = *made.parameterList()[n];
        switch (p.type) {
        case helper::ParameterType::INT: {
            const auto& i = static_cast<const helper::IntParameter&>(p);
            const int32_t before = static_cast<const helper::IntParameter&>(original).value();
            if (i.value() != before && i.value() != helper::IntParameter::clamp(i.value(), i.min, i.max))
                fuzzsupport::fail("an integer read from the file lies outside its range");
            break;
        }
        case helper::ParameterType::FLOAT: {
            const auto& f = static_cast<const helper::floatParameter&>(p);
            const float before = static_cast<const helper::floatParameter&>(original).value();
            if (f.value() != before && !(f.value() >= f.min && f.value() <= f.max))
                fuzzsupport::fail("a number read from the file lies outside its range");
            break;
        }
        case helper::ParameterType::LIST: {
            const auto& l = static_cast<const helper::listParameter&>(p);
            if (!l.isEntry(l.value()))
                fuzzsupport::fail("a list parameter holds a value that is none of its entries");
            break;
        }
        default:
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet_logging();
    const auto settings = fuzzsupport::use_scratch_home();
    file = settings / "SimCam C2592 (1a2b3c4d)_Sobel_.json";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::write_input(file, data, size);
    helper::ParameterContainer c = make_container();
    c.loadFromFile(helper::from_path(file));
    check_values(c, make_container());

    const std::string text = c.serialize();
    if (text.empty())
        fuzzsupport::fail("the values read cannot be written again");
    helper::ParameterContainer again = make_container();
    again.deserialize(text);
    if (again.serialize() != text)
        fuzzsupport::fail("the file written from the values read does not read back to the same values");
    return 0;
}
