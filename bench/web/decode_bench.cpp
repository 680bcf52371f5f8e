// decode_bench.cpp -- the stored picture decoded in a page, as BM_Velmora/0 decodes it natively
//
// Built by make web as velmora-decode-bench.html, with the page player's
// flags (ASYNCIFY, the decoder left out of its instrumentation);
// bench/web/page_bench.py opens it in headless Chromium and reads
// velmoraDecodeMs, the median of the runs in milliseconds.
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "display/bank.h"
#include "display/vesa.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "picture/picture.h"

EM_JS(void, ReportDecodeMs, (double ms), { window.velmoraDecodeMs = ms; });

int main() {
    constexpr int kRuns = 41;
    std::vector<double> ms;
    pc::PowerOn(pc::MachineConfig{});
    pc::RunProgram([&] {
        DisplayInit();
        DetectVesa();
        SetVesaMode(1);
        for (int i = 0; i < kRuns; ++i) {
            const auto start = std::chrono::steady_clock::now();
            LoadPicture("/picture.gif", 0);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        pc::Halt(0);
    });
    std::sort(ms.begin(), ms.end());
    ReportDecodeMs(ms[ms.size() / 2]);
}
