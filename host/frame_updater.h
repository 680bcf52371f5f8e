// frame_updater.h -- a frame kept up to date from the machine's scan-outs, converting only what changed;
// used by window.cpp
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/virtual/machine.h"

namespace host {

// The last scan-out's indices and colours, and the picture they make. Update
// converts only the rows whose indices changed and the rows holding an index
// whose colour changed (during the ticker: the band's 40 rows, and those
// with entry 255); a scan-out like the last one converts nothing, nor does
// one whose colours are all the one colour they were (the screen off).
class FrameUpdater {
public:
    // Returns whether any row changed; Changed(y) says which.
    bool Update(const pc::IndexedFrame& scan);
    const pc::Frame& Picture() const { return picture_; }
    bool Changed(int row) const { return changed_[size_t(row)] != 0; }

private:
    using IndexSet = std::array<uint64_t, 4>;   // one bit per palette entry
    void ConvertRow(int row);

    pc::Frame picture_;
    std::vector<uint8_t> indices_;
    std::array<uint32_t, 256> colours_{};
    std::vector<IndexSet> row_indices_;   // the entries each row holds
    std::vector<uint8_t> changed_;        // by the last Update, per row
};

}  // namespace host
