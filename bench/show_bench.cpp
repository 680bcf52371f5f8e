// show_bench.cpp -- host time of the pixel output and of composing one ticker frame
#include <benchmark/benchmark.h>

#include <cstring>

#include "display/bank.h"
#include "display/vesa.h"
#include "effects/glyphs.h"
#include "effects/scroller.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "pc/memory.h"
#include "show/loaders.h"

namespace {

// Runs `body` inside the machine with mode 101h set and the card's bank routine.
template <typename Body>
void OnTheMachine(const char* card, Body body) {
    pc::MachineConfig config;
    config.card = card;
    pc::PowerOn(config);
    pc::RunProgram([&] {
        DisplayInit();
        DetectVesa();
        SetVesaMode(1);
        body();
        pc::Halt(0);
    });
}

// A whole 640 x 480 picture through PutPixel, as the decoder writes it.
void BM_PutPixelPicture(benchmark::State& state, const char* card) {
    OnTheMachine(card, [&] {
        for (auto _ : state) {
            for (uint16_t y = 0; y < 480; ++y) {
                for (uint16_t x = 0; x < 640; ++x) PutPixel(x, y, uint8_t(x ^ y));
            }
        }
    });
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK_CAPTURE(BM_PutPixelPicture, vbe, "vbe")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PutPixelPicture, vbe128, "vbe128")->Unit(benchmark::kMillisecond);

// The work of one ticker frame without its retrace wait: the strip copies
// and a full line of 39 glyphs.
void BM_TickerFrame(benchmark::State& state) {
    OnTheMachine("vbe", [&] {
        std::memset(GlyphTable, 0x5A, sizeof GlyphTable);
        GlyphTablePtr = pc::ProgramAddress(GlyphTable, sizeof GlyphTable);
        for (int i = 0; i < 4096; ++i) MessageBuffer[i] = uint8_t(i);
        MessageLength = 1000;
        WorkStrip = pc::GetMem(25600, "bench");
        BackStrip = pc::GetMem(25600, "bench");
        CurrentBank = 4;
        SetBank();
        uint16_t position = 0;
        for (auto _ : state) {
            CopyWords(BackStrip, WorkStrip, 12800);
            DrawTextLine(position, uint16_t(position % 20), 255);
            CopyWords(WorkStrip, pc::FarPtr{0xA000, 6016}, 12800);
            position = uint16_t((position + 2) % 16000);
        }
    });
}
BENCHMARK(BM_TickerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
