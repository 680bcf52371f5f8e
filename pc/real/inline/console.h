// inline/console.h -- the real PC's inline console parts: none, KeyPressed is a call (INT 16h)
#pragma once
