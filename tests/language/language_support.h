#pragma once

// The shipped language files as the tests read them: one JSON tree per code, flattened into
// "Group/Sub/Key" paths with their texts.

#include "helper/utf8.h"

#include "support/fixtures.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace languagetest {

// Every language the program offers, English first.
inline const std::vector<std::string> Codes = {"en-US", "de-DE", "ja-JP", "en-KR", "en-TW"};

inline std::filesystem::path dataDirectory()
{
    return testsupport::bin_directory() / "data";
}

inline nlohmann::json readJson(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return nlohmann::json::parse(in);
}

inline nlohmann::json languageFile(const std::string& code)
{
    return readJson(dataDirectory() / (code + ".json"));
}

// Leaf paths to their values; a leaf that is not a string keeps its JSON value so that a test
// can say which one is wrong.
inline void flatten(const nlohmann::json& node, const std::string& prefix, std::map<std::string, nlohmann::json>& out)
{
    for (const auto& [name, value] : node.items()) {
        if (value.is_object())
            flatten(value, prefix + name + "/", out);
        else
            out[prefix + name] = value;
    }
}

inline std::map<std::string, nlohmann::json> leaves(const nlohmann::json& root)
{
    std::map<std::string, nlohmann::json> out;
    flatten(root, "", out);
    return out;
}

} // namespace languagetest
