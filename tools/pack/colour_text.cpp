// colour_text.cpp -- the ticker's colour table as text, and the cycle section it makes
#include "tools/pack/colour_text.h"

#include <charconv>
#include <string>

#include "tools/pack/pack_error.h"
#include "tools/pack/text_lines.h"

namespace pack {

// Turns lines of three decimal numbers into a flat byte table in line order. Reading goes on after
// a faulty line, so that one PackError reports the faults together. The table is returned only
// when there are none, and then holds exactly 768 bytes.
std::vector<uint8_t> ParseColourText(std::string_view text, std::string_view source_name) {
    const std::string name(source_name);
    std::vector<uint8_t> table;
    FaultList faults(name);
    size_t entries = 0;
    const auto lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Without a ';' find gives npos and substr keeps the whole line.
        std::string_view line = lines[i].substr(0, lines[i].find(';'));
        if (IsNoteLine(line)) continue;
        const auto where = [&] { return name + ":" + std::to_string(i + 1) + ": "; };
        // Counted before the numbers are checked, so a malformed line does not also upset the
        // total.
        ++entries;
        int values[3];
        size_t count = 0;
        bool good = true;
        const char* p = line.data();
        const char* end = line.data() + line.size();
        while (good) {
            while (p < end && (*p == ' ' || *p == '\t')) ++p;
            if (p == end) break;
            int v = 0;
            const auto [next, ec] = std::from_chars(p, end, v);
            // from_chars stops at the first character it cannot use: "12,5" gives 12 with next on
            // the comma, which is refused. The count test refuses a fourth number before it could
            // be written past values[2].
            if (ec != std::errc() || (next < end && *next != ' ' && *next != '\t') || count == 3) {
                good = false;
                break;
            }
            values[count++] = v;
            p = next;
        }
        if (!good || count != 3) {
            faults.AddMade([&] { return where() + "expected three numbers 'R G B', found '" + std::string(line) + "'"; });
            continue;
        }
        for (int v : values) {
            if (v < 0 || v > 63) {
                faults.AddMade([&] { return where() + std::to_string(v) + " is outside 0 to 63"; });
                good = false;
                break;
            }
        }
        if (good) {
            for (int v : values) table.push_back(static_cast<uint8_t>(v));
        }
    }
    if (entries != kCycleEntries) {
        faults.Summary(name + ": " + std::to_string(entries) + " colour entries, the show needs " +
                       std::to_string(kCycleEntries));
    }
    faults.ThrowIfAny();
    return table;
}

}  // namespace pack
