/*
 * Supplies the constant 1 that High() and Low() build on.
 */
#pragma once

inline int Other() { return 1; }
