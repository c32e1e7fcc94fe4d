// Helpers the benchmark programs that compare against SQLite share.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zn::bench {

// Prints "<program>: <text>" on the error stream and ends the program with status 1.
[[noreturn]] inline void FailProgram(const char* program, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", program, text.c_str());
  std::exit(1);
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs SQL on the database; answers "" or SQLite's error text.
inline std::string SqliteExec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return "";
  const std::string text = error != nullptr ? error : "error";
  sqlite3_free(error);
  return text;
}

}  // namespace zn::bench
