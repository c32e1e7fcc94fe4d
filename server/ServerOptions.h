// The server options: the settings of the scheduled data restart, changed from the
// console and kept between runs in the configuration store "Server", value "Options".
//
// The options block is a named-value tree (objectmodel/access/ComponentSaver.h) of
// "AutoRestartEnabled" (BOOL) and "AutoRestartTimes" (STR). Loading takes each entry
// present and keeps the current value of a missing one.
//
// Threads: the console, the restart check and the starter's Stop read and write the
// fields; each holds Lock() around its use of them, LoadFromBlock and SaveToBlock
// included.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "foundation/Cells.h"

namespace zn {

inline constexpr std::string_view kServerOptionsStore = "Server";
inline constexpr std::string_view kServerOptionsValue = "Options";

class TServerOptions {
 public:
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

  // Reads the entries of the block (not taken over) into the fields; an entry of another
  // cell type raises the cell's conversion error and leaves the fields as they were.
  void LoadFromBlock(PCell block);
  // A new packed options block; the caller owns it.
  PCell SaveToBlock() const;

  // Guarded by Lock():
  std::string AutoRestartTimes;    // comma-separated times of day
  bool AutoRestartEnabled = false;  // the scheduled restart is on

 private:
  std::mutex lock_;
};

}  // namespace zn
