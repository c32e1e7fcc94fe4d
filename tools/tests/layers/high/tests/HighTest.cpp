/*
 * Exits with 0 when High() returns 2, otherwise with 1.
 */
#include "high/High.h"
#include "low/Other.h"

int main() { return High() == 2 ? 0 : 1; }
