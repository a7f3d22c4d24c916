// The host's own cost of a whole update: a zero-latency simulated unit, every designed pause set to 0, so
// what is left is this program's work (requests, copies, searches, the worker thread).
#include "hwl2/Timing.h"
#include "platform/usb/SimulatedUsbHost.h"
#include "platform/usb/VendorDriver.h"
#include "updater/UpdateWorkflow.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace {

void BM_WholeUpdateHostOverhead(benchmark::State& state) {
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
BENCHMARK(BM_WholeUpdateHostOverhead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
