// The LIST and STR units against Lua 5.4 and against plain C++ on 10^5 and 10^6 elements,
// in one run: (a) a list built by LIST::PUSH in a loop, (b) its sum read by LIST::GET by
// position, (c) LIST::INDEXOF with a condition true only at the last element, (d)
// STR::JOIN of the list with ",", (e) STR::SPLIT of that text by ",", (f) LIST::NEW of
// the list.
//
// Each side does the same work its own natural way: ZnL with the units' functions in a
// WHILE loop where a loop is needed; Lua (the lua5.4 program, started with an argument
// vector, never through a shell) with table.insert, indexing, a for loop, table.concat,
// string.gmatch and table.move; C++ with std::vector<double> and std::string. Every figure
// is the median of R runs on the process CPU clock (Lua reports its own os.clock), the
// ZnL parse left out. The results of the three sides must agree, else the benchmark fails.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "script/FuncParser.h"
#include "script/Script.h"
#include "script/library/FunctionRootContext.h"
#include "script/library/ScriptLibrary.h"
#include "script/values/ScriptRun.h"
#include "script/values/ScriptTree.h"

// POSIX leaves this declaration to the program. RunLua hands it to posix_spawnp so that the child
// gets this process's environment.
extern char** environ;

namespace {

const char* const kProgram = "script_units_bench";
// Kept in rising order: main takes the first entry as the small size and the second as the large
// one for the growth line, whose printed text names 10^5 and 10^6.
const int kSizes[] = {100000, 1000000};

struct TCase {
  const char* name;
  const char* label;
  // Only chooses between "met" and "missed" in the table; a missed goal leaves the exit code
  // alone.
  double luaGoal;  // ZnL / Lua at most
};

// The order matters, because RunZnl runs the cases from top to bottom: "push" builds the list the
// later steps read, and "join" builds the text that "split" cuts. Each name must also match the
// one used in LuaProgram and RunCpp, as figures are looked up by it.
const TCase kCases[] = {
    {"push", "(a) LIST::PUSH loop", 10},  {"get", "(b) LIST::GET sum", 10},
    {"indexof", "(c) LIST::INDEXOF", 10}, {"join", "(d) STR::JOIN", 3},
    {"split", "(e) STR::SPLIT", 3},       {"new", "(f) LIST::NEW", 3},
};

// Leaves through std::exit, so a call inside main's try block reaches neither its catch nor the
// finalizers at its end.
[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
  std::exit(1);
}

// CPU time of this process alone, so time spent waiting for the Lua child is not counted.
double CpuSeconds() {
  timespec now{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0) Fail(std::string("clock_gettime: ") + std::strerror(errno));
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Takes a copy, so the caller's order stays as it was. For an even count it picks the upper of the
// two middle values: with 4 runs, index 2, the third smallest, which is also what the Lua median
// picks with #t // 2 + 1 = 3. The list must not be empty; main ensures at least one round.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A figure and the result it came with, as an integer text.
struct TFigure {
  double seconds = 0;
  std::string result;
};
using TFigures = std::map<std::string, TFigure>;  // "case/N"

std::string Key(const std::string& name, int n) {
  return name + "/" + std::to_string(n);
}

// Prints without decimals, so that counts and sums held in floating point compare as text with
// Lua's %d output. The largest sum, 0 + 1 + ... + 999999 = 499999500000, is far below 2^53 and so
// exact even in a double.
std::string IntText(long double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0Lf", value);
  return text;
}

// --- Lua ----------------------------------------------------------------------------------

std::string LuaProgram(int rounds) {
  std::string program = "local R = " + std::to_string(rounds) + "\n";
  program +=
      "local function median(t) table.sort(t) return t[#t // 2 + 1] end\n"
      "local function bench(name, n, f)\n"
      "  local times, r = {}, nil\n"
      "  for k = 1, R do local t0 = os.clock(); r = f(); times[k] = os.clock() - t0 end\n"
      "  io.write(name, '|', n, '|', string.format('%.6f', median(times)), '|', string.format('%d', r), '\\n')\n"
      "end\n"
      "for _, n in ipairs({";
  // Leaves a comma after the last size, which a Lua table constructor allows.
  for (int n : kSizes) program += std::to_string(n) + ",";
  // The steps share t and text, so they must run in this order. Lua tables count from 1 while the
  // values start at 0, hence t[i + 1] in "get" and i - 1 in "indexof", which bring the results to
  // the positions the other two sides report.
  program +=
      "}) do\n"
      "  local t, text\n"
      "  bench('push', n, function() t = {} local i = 0 while i < n do table.insert(t, i) i = i + 1 end "
      "return #t end)\n"
      "  bench('get', n, function() local s, i = 0, 0 while i < n do s = s + t[i + 1] i = i + 1 end return s end)\n"
      "  bench('indexof', n, function() local target = n - 1 for i = 1, #t do if t[i] == target then "
      "return i - 1 end end return -1 end)\n"
      "  bench('join', n, function() text = table.concat(t, ',') return #text end)\n"
      "  bench('split', n, function() local parts, k = {}, 0 for segment in string.gmatch(text, '[^,]+') do "
      "k = k + 1 parts[k] = segment end return k end)\n"
      "  bench('new', n, function() local c = table.move(t, 1, #t, 1, {}) return #c end)\n"
      "end\n";
  return program;
}

// Runs lua5.4 -e program and reads its lines "case|N|seconds|result".
TFigures RunLua(const std::string& program) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) Fail(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0 ||
      posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO) != 0 ||
      posix_spawn_file_actions_addclose(&actions, pipeEnds[0]) != 0)
    Fail("posix_spawn_file_actions failed");
  // posix_spawnp wants pointers to non-const char, so the arguments live in named strings that
  // last beyond the call.
  std::string argument0 = "lua5.4", argument1 = "-e", argument2 = program;
  char* argv[] = {argument0.data(), argument1.data(), argument2.data(), nullptr};
  pid_t child = 0;
  // The error number comes back as the return value, not in errno, hence strerror(spawned) below.
  const int spawned = posix_spawnp(&child, "lua5.4", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before reading; otherwise read would never report the
  // end of the output and the loop would hang.
  close(pipeEnds[1]);
  if (spawned != 0)
    Fail(std::string("cannot start lua5.4 (") + std::strerror(spawned) +
         "); install the Debian package lua5.4 (tools/deps.sh)");
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(std::string("read: ") + std::strerror(errno));
    if (got == 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  // Waits only after the pipe is drained, since a child blocked on a full pipe would never exit.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Fail("lua5.4 failed (status " + std::to_string(status) + ")");
  TFigures figures;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // For "push|100000|0.012345|100000" the loop takes the three fields before the bars, and the
    // line after it adds the tail.
    for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
      parts.push_back(line.substr(start, bar - start));
    parts.push_back(line.substr(start));
    // Lines of another shape are passed over; a figure lost that way stops the run in main.
    if (parts.size() != 4) continue;
    figures[Key(parts[0], std::stoi(parts[1]))] = TFigure{std::stod(parts[2]), parts[3]};
  }
  return figures;
}

// --- C++ -----------------------------------------------------------------------------------

// The six steps over std::vector and std::string; the text of (d) is kept for checking.
TFigures RunCpp(int n, int rounds, std::string& joined) {
  TFigures figures;
  std::vector<double> list;
  std::vector<std::string> parts;
  // Times every round but keeps only the last round's result. The steps work on the list, parts
  // and joined captured from outside, so the calls below depend on their order.
  auto time = [&](const char* name, const std::function<long double()>& step) {
    std::vector<double> times;
    long double result = 0;
    for (int k = 0; k < rounds; ++k) {
      const double t0 = CpuSeconds();
      result = step();
      times.push_back(CpuSeconds() - t0);
    }
    figures[Key(name, n)] = TFigure{Median(times), IntText(result)};
  };
  time("push", [&] {
    // clear alone keeps the capacity; shrink_to_fit asks for it to be given back, so that each
    // round pays for growing the vector again.
    list.clear();
    list.shrink_to_fit();
    for (int i = 0; i < n; ++i) list.push_back(i);
    return static_cast<long double>(list.size());
  });
  time("get", [&] {
    long double sum = 0;
    for (std::size_t i = 0; i < list.size(); ++i) sum += list[i];
    return sum;
  });
  time("indexof", [&] {
    // Each value equals its position, so n - 1 sits in the last element and the search passes over
    // the whole list.
    const double target = n - 1;
    auto found = std::find_if(list.begin(), list.end(), [target](double x) { return x == target; });
    return static_cast<long double>(found == list.end() ? -1 : found - list.begin());
  });
  time("join", [&] {
    joined.clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) joined += ',';
      // The cast keeps decimals out of the text: to_string of the double 5 would give "5.000000".
      // For N = 100000 the digits take 488890 characters and the commas 99999, so the result is
      // 588889.
      joined += std::to_string(static_cast<long long>(list[i]));
    }
    return static_cast<long double>(joined.size());
  });
  time("split", [&] {
    parts.clear();
    std::size_t start = 0;
    // N numbers have N - 1 commas, so the loop yields N - 1 pieces and the line after it adds the
    // last one.
    for (std::size_t comma; (comma = joined.find(',', start)) != std::string::npos; start = comma + 1)
      parts.emplace_back(joined, start, comma - start);
    parts.emplace_back(joined, start);
    return static_cast<long double>(parts.size());
  });
  time("new", [&] {
    std::vector<double> copy(list);
    return static_cast<long double>(copy.size());
  });
  return figures;
}

// --- ZnL -----------------------------------------------------------------------------------

// The ZnL text of each step over N elements; they share $l, $t and the others through the
// context they run in.
std::string ZnlStep(const std::string& name, int n) {
  // The last expression of each text is the value RunZnl checks: a count, a sum or a position, but
  // for "join" the text itself. A name not matched above falls through to the LIST::NEW step.
  const std::string count = std::to_string(n);
  if (name == "push")
    return "$l := LIST::MAKE(); $i := 0; WHILE $i < " + count +
           " DO (LIST::PUSH(LIST: $l, VALUE: $i); $i := $i + 1); LIST::COUNT(LIST: $l)";
  if (name == "get")
    return "$s := 0; $i := 0; WHILE $i < " + count + " DO ($s := $s + LIST::GET(LIST: $l, NUM: $i); $i := $i + 1); $s";
  if (name == "indexof") return "LIST::INDEXOF(LIST: $l, COND: $CUR = " + std::to_string(n - 1) + ")";
  if (name == "join") return "$t := STR::JOIN(LIST: $l, DELIM: \",\")";
  if (name == "split") return "$p := STR::SPLIT(STR: $t, DELIM: \",\"); LIST::COUNT(LIST: $p)";
  return "$c := LIST::NEW(SRCLIST: $l); LIST::COUNT(LIST: $c)";
}

TFigures RunZnl(int n, int rounds, const std::string& joined) {
  TFigures figures;
  zn::TContext work(zn::GetRootContext());
  // The variables are set in work before any step, because each round runs in a child context that
  // ends with it, while the list and the text must last until later cases.
  for (const char* name : {"L", "I", "S", "T", "P", "C"}) zn::SetScriptVar(work, name, nullptr, true);
  for (const TCase& c : kCases) {
    const std::string text = "USE LIST, STR; " + ZnlStep(c.name, n);
    zn::TValueRef tree;
    {
      // The parse context ends with this block; the tree outlives it and is run again in every
      // round.
      zn::TContext parse(&work);
      tree.Reset(zn::ParseScriptText(parse, text));
    }
    std::vector<double> times;
    std::string result;
    for (int k = 0; k < rounds; ++k) {
      zn::TContext run(&work);
      const double t0 = CpuSeconds();
      zn::TValueRef value(zn::RunScriptValue(run, *tree.Get(), text));
      // The clock stops before the value is turned into text, so the conversion and the checks are
      // not measured.
      times.push_back(CpuSeconds() - t0);
      const std::string shown = zn::ScriptValueText(value.Get());
      if (std::string(c.name) == "join") {
        // Compares the whole text, not just its length, so joined must come from RunCpp with the
        // same n. The length then serves as the result to match against Lua's #text.
        if (shown != joined) Fail("ZnL's joined text differs from the C++ one at N = " + std::to_string(n));
        result = std::to_string(shown.size());
      } else {
        result = IntText(zn::ScriptValueFloat(value.Get()));
      }
    }
    figures[Key(c.name, n)] = TFigure{Median(times), result};
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  // Also turns away an argument that is not a number, for which atoi gives 0.
  if (rounds < 1 || rounds > 100) Fail("the number of rounds must be 1 to 100");
  try {
    zn::InitializeScript();
    zn::InitializeScriptLibrary();
    zn::InitRootScriptContext();
    // RunLua returns only after the child has exited, so Lua does not compete with the C++ and ZnL
    // measurements.
    const TFigures lua = RunLua(LuaProgram(rounds));
    TFigures znl, cpp;
    for (int n : kSizes) {
      std::string joined;
      // RunCpp must come first, as it fills the text RunZnl checks against. The keys carry N, so
      // merging the second size collides with nothing from the first.
      cpp.merge(RunCpp(n, rounds, joined));
      znl.merge(RunZnl(n, rounds, joined));
    }
    std::printf("%-22s %8s %11s %11s %11s %9s %9s %6s\n", "case", "N", "ZnL s", "Lua s", "C++ s", "ZnL/Lua",
                "ZnL/C++", "goal");
    bool agree = true;
    for (const TCase& c : kCases) {
      for (int n : kSizes) {
        const std::string key = Key(c.name, n);
        auto found = lua.find(key);
        if (found == lua.end()) Fail("no Lua figure for " + key);
        const TFigure& z = znl[key];
        const TFigure& l = found->second;
        const TFigure& p = cpp[key];
        // Lua prints six decimals, so a very short step can arrive as zero; the ratio is then
        // shown as 0 instead of dividing by it.
        const double toLua = l.seconds > 0 ? z.seconds / l.seconds : 0;
        const double toCpp = p.seconds > 0 ? z.seconds / p.seconds : 0;
        std::printf("%-22s %8d %11.6f %11.6f %11.6f %9.2f %9.1f %6s   %s\n", c.label, n, z.seconds, l.seconds,
                    p.seconds, toLua, toCpp, toLua <= c.luaGoal ? "met" : "missed", z.result.c_str());
        // A mismatch does not stop the table; the remaining rows are still printed and the exit
        // code becomes 1.
        if (z.result != l.result || z.result != p.result) {
          std::fprintf(stderr, "%s: %s: ZnL gives %s, Lua %s, C++ %s\n", kProgram, key.c_str(), z.result.c_str(),
                       l.result.c_str(), p.result.c_str());
          agree = false;
        }
      }
      // Ten times the elements should take about ten times as long if a step is linear: 0.02 s and
      // 0.22 s give 11.0, within the goal. The figure is only printed and does not affect the exit
      // code.
      const double small = znl[Key(c.name, kSizes[0])].seconds;
      const double large = znl[Key(c.name, kSizes[1])].seconds;
      std::printf("%-22s %8s growth of ZnL from 10^5 to 10^6: %.1f (goal at most 12)\n", c.label, "",
                  small > 0 ? large / small : 0.0);
    }
    // Taken down in the reverse order of the setup above.
    zn::FreeRootContext();
    zn::FinalizeScriptLibrary();
    zn::FinalizeScript();
    return agree ? 0 : 1;
  } catch (const std::exception& e) {
    Fail(zn::Cp1251ToUtf8(e.what()));
  }
}
