// inline/memory.h -- the real PC's inline far-memory parts: none yet, every access is a call
#pragma once
