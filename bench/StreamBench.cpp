#include "gp/src/common/MemoryStorage.h"
#include "gp/src/common/Stream.h"

#include <benchmark/benchmark.h>

#include <vector>

// Typed reads are what the picture and font decoders do per header field.
static void BM_StreamReadU32(benchmark::State& state) {
    std::vector<unsigned char> bytes(64 * 1024, 0x5A);
    for (auto _ : state) {
        GP::MemoryStorage m;
        m.openView(bytes.data(), uint32_t(bytes.size()));
        GP::Stream s(&m);
        uint32_t sum = 0;
        for (size_t i = 0; i < bytes.size() / 4; ++i)
            sum += s.readU32();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_StreamReadU32);
