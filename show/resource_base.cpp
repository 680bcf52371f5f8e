// resource_base.cpp -- the marked constant that the build step patches, and the base a front end sets
#include "show/resource_base.h"

// volatile: the value is set in the file after linking, so it must be read, never folded.
extern "C" __attribute__((used)) volatile const ResourceBaseMark velmora_resource_base = {
    "VELMORA:BASE:v1", kDefaultResourceBase, 0};

namespace {

bool base_set = false;
uint32_t set_base = 0;

}  // namespace

uint32_t ResourceBase() { return base_set ? set_base : velmora_resource_base.base; }

void SetResourceBase(uint32_t base) {
    base_set = true;
    set_base = base;
}
