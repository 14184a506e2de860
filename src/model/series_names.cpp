#include "model/series_names.h"

#include <algorithm>

namespace app {

namespace {

// "stem (n).ext": the number goes before the extension, so the file keeps its type.
std::wstring with_copy_number(const std::wstring& name, uint64_t copy)
{
    const size_t dot = std::min(name.rfind(L'.'), name.size());
    return name.substr(0, dot) + L" (" + std::to_wstring(copy) + L")" + name.substr(dot);
}

} // namespace

SeriesNames::Pick SeriesNames::pick(const std::wstring& name) const
{
    const auto found = written_.find(name);
    if (found == written_.end())
        return {name, 1};
    // A name with a number in brackets may have been taken already as a name of its own (the
    // prefix changed while the run went on): such a number is passed over.
    for (uint64_t copy = found->second + 1;; ++copy) {
        std::wstring candidate = with_copy_number(name, copy);
        if (!written_.contains(candidate))
            return {std::move(candidate), copy};
    }
}

bool SeriesNames::add(const std::wstring& name, const Pick& taken)
{
    written_.try_emplace(taken.name, 1);
    if (taken.copy == 1)
        return false;
    uint64_t& highest = written_[name];
    highest = std::max(highest, taken.copy);
    const bool first = !renamed_;
    renamed_ = true;
    return first;
}

void SeriesNames::clear()
{
    written_.clear();
    renamed_ = false;
}

} // namespace app
