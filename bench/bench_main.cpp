// bench_main.cpp -- the one main of velmora_bench, whose benchmarks live in the other files here
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
