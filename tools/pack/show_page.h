// show_page.h -- a web page that plays a show: the page player with the show's resource block in it
//
// The player (velmora-player.html, built by `make web`) holds an empty slot
// (host/common/page_slot.h); the page fills it with a show file in base64: the base
// mark alone where the code would be (base 24), then the resource block. The
// page reads the mark as the native front end's executable would be read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/page_slot.h"
#include "tools/pack/show_file.h"

namespace pack {

// The show file a page holds: mark and block, no code.
std::vector<uint8_t> PageShowFile(const ResourceSections& sections);

// The player with that file in its slot. Throws PackError (kExitBadInput) when
// the player has no empty slot or more than one.
std::vector<uint8_t> AssemblePage(std::string_view player, const ResourceSections& sections,
                                  std::string_view player_name);

// Standard base64 with padding, as the page's slots hold their files.
std::string Base64(std::span<const uint8_t> bytes);

}  // namespace pack
