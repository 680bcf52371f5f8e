// costs.h -- the virtual time each machine call takes
//
// Fixed costs make a headless run exactly reproducible and give the work of
// the program (the picture decode polls the keyboard once per code) a
// duration of its own.
#pragma once

#include <cstdint>

#include "pc/console.h"

namespace pc::detail::cost {

inline constexpr int64_t kPortNs = 1'000;            // In / Out
inline constexpr int64_t kInt10Ns = 10'000;          // any INT 10h call
inline constexpr int64_t kKeyboardNs = kKeyPollNs;   // KeyPressed, ReadKey
inline constexpr int64_t kConsoleNs = 10'000;        // Write / WriteLn, plus per character
inline constexpr int64_t kConsoleCharNs = 1'000;
inline constexpr int64_t kClrScrNs = 100'000;
inline constexpr int64_t kFileOpenNs = 100'000;      // Reset
inline constexpr int64_t kFileSeekNs = 10'000;
inline constexpr int64_t kFileCloseNs = 20'000;
inline constexpr int64_t kFileReadNs = 50'000;       // BlockRead, plus per KB
inline constexpr int64_t kFileReadKbNs = 1'000;
inline constexpr int64_t kHeapNs = 2'000;            // GetMem, FreeMem, MaxAvail
inline constexpr int64_t kRunTimeNs = 1'000;         // ParamCount, ParamStr

}  // namespace pc::detail::cost
