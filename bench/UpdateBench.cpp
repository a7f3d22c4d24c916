// The host's own cost of a whole update: a zero-latency simulated unit, every designed pause set to 0, so
// what is left is this program's work (requests, copies, searches, the worker thread).
#include "gp/src/common/DebugOutput.h"
#include "hwl2/Timing.h"
#include "hwl2/Trace.h"
#include "platform/usb/SimulatedUsbHost.h"
#include "platform/usb/VendorDriver.h"
#include "updater/UpdateWorkflow.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <string_view>
#include <thread>

namespace {

// With detail: the hardware layer's detail made and handed to a sink, as while a support log is kept.
void BM_WholeUpdateHostOverhead(benchmark::State& state) {
    const bool detail = state.range(0) != 0;
    std::optional<HWL2::DetailListener> listener;
    size_t detailBytes = 0;
    std::optional<GP::ScopedDebugSink> sink;
    if (detail) {
        listener.emplace();
        sink.emplace([&detailBytes](std::string_view line) { detailBytes += line.size(); });
    }
    HWL2::Timing t;
    t.sleep = [](uint32_t) {};
    HWL2::setTiming(t);
    for (auto _ : state) {
        state.PauseTiming();
        auto host = Platform::SimulatedUsbHost::create();
        auto driver = Platform::VendorDriver::create(host);
        Platform::VendorDriver::install(driver);
        Platform::SimulatedUnit::Options o;
        o.pollTimeoutMs = o.manifestTimeMs = o.selfDetachMs = 0;
        auto unit = std::make_shared<Platform::SimulatedUnit>(o);
        host->plug(unit);
        state.ResumeTiming();

        auto workflow = std::make_unique<UpdateWorkflow>();
        workflow->inspect();
        workflow->start(UpdateWorkflow::Start::Switch, {});
        workflow->waitFor(std::chrono::minutes(1));
        if (workflow->lastReport().value_or(UpdateReport{}).outcome != UpdateOutcome::Verified)
            state.SkipWithError("not verified");

        state.PauseTiming();
        workflow.reset();
        Platform::VendorDriver::install(nullptr);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WholeUpdateHostOverhead)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("detail")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
