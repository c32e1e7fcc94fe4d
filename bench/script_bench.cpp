// The script language against Lua 5.4 on the same four tasks: an arithmetic loop, calls
// of a script function, concatenation of a growing text, and parsing alone. Parse and run
// are timed apart on the process CPU clock; the Lua side runs in the lua5.4 program
// (started with an argument vector, never through a shell), compiling with load and
// calling the chunk, and reports its own os.clock figures. The results of both sides must
// agree, else the benchmark fails.
//
// Every case runs several times, Lua and ZnL taking turns case by case, so that the two
// timings of a pair see the same load of the machine; the figures are the medians of
// each side, and the ratio is the median of the pairs' ratios. One timing of a run that
// short moves by a quarter with the load of the machine, on either side.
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
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "script/Script.h"
#include "script/library/FunctionRootContext.h"
#include "script/values/ScriptRun.h"
#include "script/values/ScriptTree.h"

extern char** environ;

namespace {

struct TCase {
  const char* name;
  std::string znl;
  std::string lua;  // a Lua expression giving the chunk's source
  bool run;
};

double CpuSeconds() {
  timespec now{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0) {
    std::perror("clock_gettime");
    std::exit(2);
  }
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string Repeat(const std::string& text, int count) {
  std::string out;
  out.reserve(text.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

std::vector<TCase> Cases() {
  return {
      {"loop",
       "$s := 0; $i := 0; WHILE $i < 10000000 DO ($s := $s + MOD(A: $i, B: 7); $i := $i + 1); $s",
       "[[local s, i = 0.0, 0.0 while i < 10000000 do s = s + i % 7; i = i + 1 end return s]]", true},
      {"calls",
       "FUNC inc(x) (x + 1); $s := 0; $i := 0; WHILE $i < 1000000 DO ($s := inc($s); $i := $i + 1); $s",
       "[[local function inc(x) return x + 1 end local s, i = 0.0, 0.0 while i < 1000000 do s = "
       "inc(s); i = i + 1 end return s]]",
       true},
      {"concatenation",
       "$t := \"\"; $i := 0; WHILE $i < 100000 DO ($t := $t + \"x\"; $i := $i + 1); $t",
       "[[local t, i = \"\", 0.0 while i < 100000 do t = t .. \"x\"; i = i + 1 end return t]]", true},
      {"parse 10000", Repeat("$a := $a + 1;", 10000), "string.rep(\"a = a + 1\\n\", 10000)", false},
      {"parse 20000", Repeat("$a := $a + 1;", 20000), "string.rep(\"a = a + 1\\n\", 20000)", false},
  };
}

// The Lua program: per case one line "name|compile|run|result".
std::string LuaProgram(const std::vector<TCase>& cases) {
  std::string program =
      "local function bench(name, src, run)\n"
      "  local t0 = os.clock(); local f = assert(load(src)); local t1 = os.clock()\n"
      "  local r, t2 = '', t1\n"
      "  if run then r = f(); t2 = os.clock() end\n"
      "  if type(r) == 'string' then r = 'text ' .. #r .. ' ' .. (r:match('^x*$') and 'x' or '?')\n"
      "  elseif type(r) == 'number' then r = string.format('%.17g', r) end\n"
      "  io.write(name, '|', string.format('%.6f', t1 - t0), '|', string.format('%.6f', t2 - t1), "
      "'|', tostring(r), '\\n')\n"
      "end\n";
  for (const TCase& c : cases)
    program += "bench('" + std::string(c.name) + "', " + c.lua + ", " + (c.run ? "true" : "false") + ")\n";
  return program;
}

struct TLuaFigures {
  double compile = 0, run = 0;
  std::string result;
};

// Runs lua5.4 -e program and reads its lines; exits when the program is missing or fails.
std::map<std::string, TLuaFigures> RunLua(const std::string& program) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    std::perror("pipe");
    std::exit(2);
  }
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0 ||
      posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO) != 0 ||
      posix_spawn_file_actions_addclose(&actions, pipeEnds[0]) != 0) {
    std::fprintf(stderr, "posix_spawn_file_actions failed\n");
    std::exit(2);
  }
  std::string argument0 = "lua5.4", argument1 = "-e";
  std::string argument2 = program;
  char* argv[] = {argument0.data(), argument1.data(), argument2.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "lua5.4", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    std::fprintf(stderr,
                 "script_bench: cannot start lua5.4 (%s); install the Debian package lua5.4 "
                 "(tools/deps.sh)\n",
                 std::strerror(spawned));
    std::exit(2);
  }
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::perror("read");
      std::exit(2);
    }
    if (got == 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "script_bench: lua5.4 failed (status %d)\n", status);
    std::exit(2);
  }
  std::map<std::string, TLuaFigures> figures;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
      parts.push_back(line.substr(start, bar - start));
    parts.push_back(line.substr(start));
    if (parts.size() != 4) continue;
    figures[parts[0]] = TLuaFigures{std::stod(parts[1]), std::stod(parts[2]), parts[3]};
  }
  return figures;
}

// The result in the form the Lua side prints it.
std::string ZnlResult(const zn::TValue* value) {
  if (value == nullptr) return "nil";
  const std::string text = zn::ScriptValueText(value);
  if (const auto* atom = dynamic_cast<const zn::TValueAtomCustom*>(value);
      atom != nullptr && atom->GetAtom() != nullptr &&
      std::string_view(atom->GetAtom()->ClassName()) == "TAtomString") {
    bool allX = text.find_first_not_of('x') == std::string::npos;
    return "text " + std::to_string(text.size()) + " " + (allX ? "x" : "?");
  }
  char formatted[64];
  std::snprintf(formatted, sizeof formatted, "%.17g", static_cast<double>(zn::ScriptValueFloat(value)));
  return formatted;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The ratio of each pair (0 where the second is 0).
std::vector<double> Ratios(const std::vector<double>& znl, const std::vector<double>& lua) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < znl.size() && i < lua.size(); ++i)
    ratios.push_back(lua[i] > 0 ? znl[i] / lua[i] : 0.0);
  return ratios;
}

// The figures of one case over the runs.
struct TSeries {
  std::vector<double> znlParse, znlRun, luaLoad, luaRun;
};

int Usage() {
  std::fprintf(stderr, "usage: script_bench [--runs N] [case]   (N 1 to 100, default 5)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // "--runs N" sets how many times each case runs; an argument names the one case to run
  // (for profiling).
  int runs = 5;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--runs") {
      if (i + 1 >= argc) return Usage();
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || value < 1 || value > 100) return Usage();
      runs = static_cast<int>(value);
    } else if (only.empty()) {
      only = argument;
    } else {
      return Usage();
    }
  }
  try {
    zn::InitializeScript();
    zn::InitRootScriptContext();
    std::vector<TCase> cases;
    for (TCase& c : Cases())
      if (only.empty() || only == c.name) cases.push_back(std::move(c));
    if (cases.empty()) {
      std::fprintf(stderr, "script_bench: no case %s\n", only.c_str());
      return 2;
    }
    std::map<std::string, TSeries> series;
    std::map<std::string, std::string> results;
    bool agree = true;
    for (int run = 0; run < runs; ++run) {
      for (const TCase& c : cases) {
        const std::map<std::string, TLuaFigures> lua = RunLua(LuaProgram({c}));
        auto found = lua.find(c.name);
        if (found == lua.end()) {
          std::fprintf(stderr, "script_bench: no Lua figure for %s\n", c.name);
          return 2;
        }
        TSeries& figures = series[c.name];
        figures.luaLoad.push_back(found->second.compile);
        figures.luaRun.push_back(found->second.run);
        zn::TContext base(zn::GetRootContext());
        double t0 = CpuSeconds();
        zn::TValueRef tree;
        {
          zn::TContext parse(&base);
          tree.Reset(zn::ParseScript(parse, c.znl));
        }
        figures.znlParse.push_back(CpuSeconds() - t0);
        if (!c.run) continue;
        zn::TContext runContext(&base);
        t0 = CpuSeconds();
        zn::TValueRef value(zn::RunScriptValue(runContext, *tree.Get(), c.znl));
        figures.znlRun.push_back(CpuSeconds() - t0);
        const std::string result = ZnlResult(value.Get());
        results[c.name] = result;
        if (result != found->second.result) {
          std::fprintf(stderr, "script_bench: %s: ZnL gives %s, Lua %s\n", c.name, result.c_str(),
                       found->second.result.c_str());
          agree = false;
        }
      }
    }
    std::printf("medians of %d runs; a ratio is the median of the runs' ratios\n", runs);
    std::printf("%-14s %12s %12s %8s   %12s %12s %8s\n", "case", "ZnL parse", "Lua load", "ratio",
                "ZnL run", "Lua run", "ratio");
    double parse10000 = 0;
    for (const TCase& c : cases) {
      const TSeries& figures = series[c.name];
      const double parseTime = Median(figures.znlParse);
      std::printf("%-14s %12.6f %12.6f %8.2f", c.name, parseTime, Median(figures.luaLoad),
                  Median(Ratios(figures.znlParse, figures.luaLoad)));
      if (c.run)
        std::printf("   %12.6f %12.6f %8.2f   %s", Median(figures.znlRun), Median(figures.luaRun),
                    Median(Ratios(figures.znlRun, figures.luaRun)), results[c.name].c_str());
      std::printf("\n");
      if (std::string(c.name) == "parse 10000") parse10000 = parseTime;
      if (std::string(c.name) == "parse 20000" && parse10000 > 0)
        std::printf("%-14s %12.2f (20000 statements against 10000)\n", "parse growth",
                    parseTime / parse10000);
    }
    // The spread behind the medians: each run's own ratio.
    for (const TCase& c : cases) {
      if (!c.run || runs < 2) continue;
      std::printf("%-14s run ratio by run:", c.name);
      for (double ratio : Ratios(series[c.name].znlRun, series[c.name].luaRun)) std::printf(" %.2f", ratio);
      std::printf("\n");
    }
    zn::FreeRootContext();
    zn::FinalizeScript();
    return agree ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "script_bench: %s\n", zn::Cp1251ToUtf8(e.what()).c_str());
    return 2;
  }
}
