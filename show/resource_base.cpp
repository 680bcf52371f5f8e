// resource_base.cpp -- the marked constant that the build step patches
#include "show/resource_base.h"

// volatile: the value is set in the file after linking, so it must be read, never folded.
extern "C" __attribute__((used)) volatile const ResourceBaseMark velmora_resource_base = {
    "VELMORA:BASE:v1", kDefaultResourceBase, 0};

uint32_t ResourceBase() { return velmora_resource_base.base; }

