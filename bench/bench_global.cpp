// In-process kernels of the utility library.
#include "global/core/olkchainbuff.h"

#include <benchmark/benchmark.h>

// Chain allocation is the hot path of every parsed page: a pointer bump.
static void BM_ChainAlloc(benchmark::State& state)
{
    OLKChain* chain = olkChainCreate(0x10000);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(olkChainAllocr(chain, 16));
        olkChainReset(chain);
    }
    olkChainFree(chain);
}
BENCHMARK(BM_ChainAlloc);
