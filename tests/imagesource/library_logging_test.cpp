// The capture library's reports in the program's logger: the library's threads live on among
// the static objects at the program's end, after its logger, so the program takes its handler
// back first.

#include "imagesource/oq_imagesource.h"

#include "support/fixtures.h"
#include "vcaplib/log.h"

#include "camera_source_fixture.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

using testsupport::Event;

class LibraryLogging : public camera_tests::CameraSourceTest {
protected:
    void TearDown() override
    {
        spdlog::set_default_logger(saved);
        // The other tests of this program hear the library as before.
        oq_imagesource::init_library();
        CameraSourceTest::TearDown();
    }

    const std::shared_ptr<spdlog::logger> saved = spdlog::default_logger();
};

// Holds the first message it is handed until the test lets it go.
class HeldSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    Event entered;
    Event gate;
    std::atomic<bool> returned{false};

protected:
    void sink_it_(const spdlog::details::log_msg&) override
    {
        if (entered.is_set())
            return;
        entered.set();
        gate.wait();
        returned = true;
    }
    void flush_() override {}
};

// Taking the library's reports back waits for one under way, and later ones go to standard
// error.
TEST_F(LibraryLogging, EndingItWaitsForAReportUnderWayAndSendsLaterOnesElsewhere)
{
    const auto sink = std::make_shared<HeldSink>();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("held", sink));

    std::thread library([] { VcapLib::log(VcapLib::LogLevel::info, "a report of the library"); });
    if (!sink->entered.wait()) {
        library.join();
        FAIL() << "the report did not reach the program's logger";
    }
    Event ended;
    std::atomic<bool> returned_before_ending_did{false};
    std::thread ending([&] {
        oq_imagesource::end_library_logging();
        returned_before_ending_did = sink->returned.load();
        ended.set();
    });
    EXPECT_FALSE(ended.wait(300ms)) << "the library's logging ended while a report was under way";
    sink->gate.set();
    ending.join();
    library.join();
    EXPECT_TRUE(returned_before_ending_did);

    testsupport::LogCapture log;
    testsupport::CaptureFd err(2);
    VcapLib::log(VcapLib::LogLevel::warning, "a later report");
    EXPECT_NE(err.finish().find("a later report"), std::string::npos);
    EXPECT_FALSE(log.contains("a later report"));
}

} // namespace
