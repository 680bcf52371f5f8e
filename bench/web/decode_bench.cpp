// decode_bench.cpp -- the stored picture decoded in a page, as BM_Velmora/0 decodes it natively
//
// Built by make web as velmora-decode-bench.html, with the page player's
// flags (ASYNCIFY, the decoder left out of its instrumentation) and drive
// (host/web/page_drive.h, which the picture is written into first);
// bench/web/page_bench.py opens it in headless Chromium and reads
// velmoraDecodeMs, the median of the runs in milliseconds.
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "display/bank.h"
#include "display/vesa.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "picture/lzw_decoder.h"
#include "picture/picture.h"

// As in the page (host/web/page.cpp): the decoder kept a function of its own,
// so that ASYNCIFY_REMOVE finds it and leaves it uninstrumented.
void (*volatile decoder_apart)(pc::File&, const GifHeader&, const ImageDescriptor&) = DecodeImage;

EM_JS(void, ReportDecodeMs, (double ms), { window.velmoraDecodeMs = ms; });

// data/picture.gif (bench/web/embed_bytes.cmake).
extern const unsigned char kStoredPicture[];
extern const std::size_t kStoredPictureSize;

int main() {
    (void)decoder_apart;
    FILE* picture = std::fopen("/picture.gif", "wb");
    if (!picture || std::fwrite(kStoredPicture, 1, kStoredPictureSize, picture) != kStoredPictureSize ||
        std::fclose(picture) != 0) {
        std::fprintf(stderr, "decode bench: the picture could not be written into the page's drive\n");
        return 1;
    }
    // A page's clock is coarse (100 us in Chromium): each sample times a batch.
    constexpr int kSamples = 21;
    constexpr int kBatch = 20;
    std::vector<double> ms;
    pc::PowerOn(pc::MachineConfig{});
    pc::RunProgram([&] {
        DisplayInit();
        DetectVesa();
        SetVesaMode(1);
        for (int i = 0; i < kSamples; ++i) {
            const auto start = std::chrono::steady_clock::now();
            for (int j = 0; j < kBatch; ++j) LoadPicture("/picture.gif", 0);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                         kBatch);
        }
        pc::Halt(0);
    });
    std::sort(ms.begin(), ms.end());
    ReportDecodeMs(ms[ms.size() / 2]);
}
