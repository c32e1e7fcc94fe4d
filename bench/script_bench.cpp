// The script language against Lua 5.4 on the same four tasks: an arithmetic loop, calls
// of a script function, concatenation of a growing text, and parsing alone. Parse and run
// are timed apart on the process CPU clock; the Lua side runs in the lua5.4 program
// (started with an argument vector, never through a shell), compiling with load and
// calling the chunk, and reports its own os.clock figures. The results of both sides must
// agree, else the benchmark fails.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
  // An argument names the one case to run (for profiling).
  const std::string only = argc > 1 ? argv[1] : "";
  try {
    zn::InitializeScript();
    zn::InitRootScriptContext();
    std::vector<TCase> cases;
    for (TCase& c : Cases())
      if (only.empty() || only == c.name) cases.push_back(std::move(c));
    const std::map<std::string, TLuaFigures> lua = RunLua(LuaProgram(cases));
    std::printf("%-14s %12s %12s %8s   %12s %12s %8s\n", "case", "ZnL parse", "Lua load", "ratio",
                "ZnL run", "Lua run", "ratio");
    bool agree = true;
    double parse10000 = 0;
    for (const TCase& c : cases) {
      auto found = lua.find(c.name);
      if (found == lua.end()) {
        std::fprintf(stderr, "script_bench: no Lua figure for %s\n", c.name);
        return 2;
      }
      zn::TContext base(zn::GetRootContext());
      double t0 = CpuSeconds();
      zn::TValueRef tree;
      {
        zn::TContext parse(&base);
        tree.Reset(zn::ParseScript(parse, c.znl));
      }
      const double parseTime = CpuSeconds() - t0;
      double runTime = 0;
      std::string result;
      if (c.run) {
        zn::TContext run(&base);
        t0 = CpuSeconds();
        zn::TValueRef value(zn::RunScriptValue(run, *tree.Get(), c.znl));
        runTime = CpuSeconds() - t0;
        result = ZnlResult(value.Get());
        if (result != found->second.result) {
          std::fprintf(stderr, "script_bench: %s: ZnL gives %s, Lua %s\n", c.name, result.c_str(),
                       found->second.result.c_str());
          agree = false;
        }
      }
      const TLuaFigures& l = found->second;
      std::printf("%-14s %12.6f %12.6f %8.2f", c.name, parseTime, l.compile,
                  l.compile > 0 ? parseTime / l.compile : 0.0);
      if (c.run)
        std::printf("   %12.6f %12.6f %8.2f   %s", runTime, l.run, l.run > 0 ? runTime / l.run : 0.0,
                    result.c_str());
      std::printf("\n");
      if (std::string(c.name) == "parse 10000") parse10000 = parseTime;
      if (std::string(c.name) == "parse 20000" && parse10000 > 0)
        std::printf("%-14s %12.2f (20000 statements against 10000)\n", "parse growth",
                    parseTime / parse10000);
    }
    zn::FreeRootContext();
    zn::FinalizeScript();
    return agree ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "script_bench: %s\n", zn::Cp1251ToUtf8(e.what()).c_str());
    return 2;
  }
}
