/*
 * Adds one to what Other() returns, which makes 2.
 */
#pragma once
#include "low/Other.h"

inline int High() { return Other() + 1; }
