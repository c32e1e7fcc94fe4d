// The entry points of the name-declension library libpadeg.so, as the system calls them.
//
// Texts are zero-terminated CP1251. A full name is "surname first-name patronymic"
// (any of the last two may be missing). Case numbers: 1 nominative, 2 genitive, 3
// dative, 4 accusative, 5 ablative, 6 prepositional. Sex: 1 a man, 0 a woman.
//
// GetFIOPadegFSAS(name, case, buffer, length): writes the declined name into the
//   buffer; *length is the buffer's size on entry and the result's length on return
//   (a terminating zero follows when there is room for it). The sex is taken from the
//   patronymic (from the first name when there is none).
// GetFIOPadeg(name, sex, case, buffer, length): the same with the sex given.
// GetSex(name): 1 a man's name, 0 a woman's, -1 when it cannot tell; the patronymic
//   (the last word) decides.
// Results: 0, or -1 invalid case, -2 invalid sex, -3 buffer too small, -7 a missing
//   argument.
#pragma once

#include <cstdint>

extern "C" {
using TGetFIOPadegFSAS = int32_t (*)(const char* name, int32_t padeg, char* buffer, int32_t* length);
using TGetFIOPadeg = int32_t (*)(const char* name, int32_t sex, int32_t padeg, char* buffer,
                                 int32_t* length);
using TGetSex = int32_t (*)(const char* name);
}
