/*
 * Sums Other() and High(), 1 + 2, which makes 3.
 */
#pragma once
#include "low/Other.h"
#include "Other.h"
#include "high/High.h"

inline int Low() { return Other() + High(); }
