#pragma once

#include <string>

// Names and version of the program. The product string names the settings directory,
// the application context and the banner's version line.
namespace helper {

inline constexpr const char* product_name = "OQ Dodadar";
inline constexpr const char* product_version = "3.0.0.521";
inline constexpr const char* product_build_suffix = "";
// Version handed to Qt: the version, an underscore and the build tag.
inline constexpr const char* application_version = "3.0.0.521_c0ffee1";
// Program name and description shown by the command-line usage.
inline constexpr const char* program_name = "OQ Dodadar 3.0";
inline constexpr const char* program_description = "Image capture and manual measurement.";

// "OQ Dodadar 3.0.0.521": the product name, one blank, the version and the (empty) build suffix.
inline std::string product_version_string()
{
    return std::string(product_name) + " " + product_version + product_build_suffix;
}

} // namespace helper
