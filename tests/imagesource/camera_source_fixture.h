#pragma once

// The fixture of the camera-source tests: the capture library started once, the simulated
// cameras back in their standard set-up around every test, and the default logger quiet (it
// writes to standard output, where the source's own lines are checked).

#include "imagesource/oq_imagesource.h"
#include "vcaplib/test_api.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace camera_tests {

inline const std::wstring colour = L"Dodadar Sim Colour";
inline const std::wstring colour_display = L"SimCam C2592 (1a2b3c4d)";
inline const std::wstring mono = L"Dodadar Sim Mono";
inline const std::wstring analog = L"Dodadar Sim Analog";

class CameraSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        oq_imagesource::init_library();
        saved_logger = spdlog::default_logger();
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("quiet"));
    }
    static void TearDownTestSuite() { spdlog::set_default_logger(saved_logger); }
    void SetUp() override { VcapLib::TestApi::reset(); }
    void TearDown() override { VcapLib::TestApi::reset(); }

    static inline std::shared_ptr<spdlog::logger> saved_logger;
};

} // namespace camera_tests
