// Metadata scripts: the scripts kept in the script store of the current declaration
// (the engine's "om" file store) that the data layer runs by itself.
//
// - "AUTORUN": every file of the folder runs at each data start (modes 0 and 2).
// - "AUTORUN\DBVersionAlterations", the generated driver of the data-version steps, and
//   "DBVERSIONALTERATIONS\alts", the template a designer fills in with them: written at
//   each designer start, the driver whenever its text differs, the template only when it
//   is missing or blank.
// - "PeriodicScript" (every minute), "SheduleScript" and "BeforRestartEngine" (server
//   program): created empty (the first with a comment line) at a designer start.
//
// Every run gets a script context of CreateScriptContext with the access parameters
// "funcs/get/params" (a cached reader, the super-object's address and the built-in user
// "system") and the variable "__CUROBJECT" (a copy of the super-object's address); the
// text is parsed in a child context and run in a fresh one. Generated texts join their
// lines with CR LF, none after the last.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zn {

class TAtomDataAddr;
class TContext;
class TObject;

inline constexpr std::string_view kAutorunFolder = "AUTORUN";
inline constexpr std::string_view kDataVersionScript = "AUTORUN\\DBVersionAlterations";
inline constexpr std::string_view kAltsScript = "DBVERSIONALTERATIONS\\alts";
inline constexpr std::string_view kPeriodicScript = "PeriodicScript";
inline constexpr std::string_view kScheduleScript = "SheduleScript";
inline constexpr std::string_view kBeforeRestartScript = "BeforRestartEngine";
// The result text of a run whose result is no atom value.
inline constexpr std::string_view kNoScriptResult = "[script did not return a value]";

// Registers in the context the access parameters "funcs/get/params" over the reader and
// the super-object's address (both stay the caller's and must outlive the context) for
// the user, and "__CUROBJECT", a copy of the address.
void RegisterScriptParams(TContext& context, TObject* reader, const TAtomDataAddr& superObject,
                          uint32_t user);
// Parses and runs the text as described above for the user; answers the result text.
// Without a parser the run fails with the parser hook's error.
std::string RunDataScript(std::string_view text, uint32_t user);

}  // namespace zn
