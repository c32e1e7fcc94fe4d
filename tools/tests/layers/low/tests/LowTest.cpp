/*
 * Exits with 0 when Low() returns 3, otherwise with 1.
 */
#include "low/Low.h"

int main() { return Low() == 3 ? 0 : 1; }
