// check_pack_info.h -- what must hold after velmora-pack --info read any program file
//
// The report is made whatever the bytes: complete lines, the first naming the
// file and its size, the last saying whether it can be a show. A file that
// it calls a show has the three fixed sections in place behind the base its
// mark names (the picture may be anything, or nothing).
// Packing a block behind any file either refuses in lines or gives the code
// part, the block and a base mark that names the code's size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "show/resource_base.h"
#include "tools/pack/show_file.h"
#include "tools/pack/pack_error.h"
#include "tools/pack/show_info.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

inline uint64_t CheckPackInfo(std::span<const uint8_t> file) {
    const pack::ShowInfo info = pack::DescribeShow(file, "show.EXE");
    const std::string& r = info.report;
    if (r.empty() || r.back() != '\n') Fail("the report is not complete lines");
    if (r.rfind("show.EXE: " + std::to_string(file.size()) + " bytes\n", 0) != 0) Fail("the report does not start with the file");
    const size_t last = r.rfind('\n', r.size() - 2) + 1;
    const std::string verdict = r.substr(last);
    if (info.can_be_show != (verdict.rfind("a show", 0) == 0)) Fail("the verdict line does not match: " + verdict);
    if (!info.can_be_show && verdict.rfind("cannot be a show: ", 0) != 0) Fail("no verdict line: " + verdict);
    if (info.can_be_show) {
        const pack::BaseMark mark = pack::FindBaseMark(file, "show.EXE");
        // The show runs to its end over any picture, an empty one too.
        if (!mark.packed || uint64_t(mark.base) + kPictureSectionOffset > file.size()) {
            Fail("called a show, but its sections do not fit behind base " + std::to_string(mark.base));
        }
    }

    // Packing a new block behind it: refused in lines, or the code part with
    // the block behind it and the base patched to the code's size.
    try {
        const pack::ResourceSections sections{std::vector<uint8_t>(5120), std::vector<uint8_t>(768),
                                              std::vector<uint8_t>(765), std::vector<uint8_t>{'G', 'I', 'F'}};
        const std::vector<uint8_t> packed = pack::AssembleShow(file, sections, "show.EXE");
        const pack::BaseMark mark = pack::FindBaseMark(packed, "packed.EXE");
        const std::span<const uint8_t> code = pack::CodePart(file, pack::FindBaseMark(file, "show.EXE"), "show.EXE");
        if (mark.packed != 1 || mark.base != code.size() ||
            packed.size() != code.size() + kPictureSectionOffset + sections.picture.size() ||
            !std::equal(code.begin(), code.begin() + long(mark.offset), packed.begin())) {
            Fail("the packed file is not the code part with the block behind it");
        }
    } catch (const pack::PackError& e) {
        const std::string what = e.what();
        if (e.ExitCode() != pack::kExitBadInput || what.empty() || what.back() == '\n') Fail("refusal to pack: " + what);
    }
    return Hash(std::span(reinterpret_cast<const uint8_t*>(r.data()), r.size()));
}

}  // namespace fuzz
