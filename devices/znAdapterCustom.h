// Device adapters and the commands they execute, as plain records that travel in value
// blocks.
//
// A command (`TZnAdapterCommand`) packs into one block:
//
//   child  cell  content
//   1      INT   result (-1 before execution, then the device's code; 0 done)
//   2      STR   result text: the device's description of the result
//   3      NODE  the command's own fields at children 1..n (absent when it has none)
//
// A command list (`TZnAdapterCommands`) packs into one block holding, for command i
// (from 1), its class name as a STR cell at child 2i - 1 and its block as a nested cell
// at child 2i. Reading takes the complete pairs (an odd last child is ignored), finds
// each class by name in the registry `TZnaCommands`, and appends the commands in order;
// a name that is not registered fails with the registry's error, and the commands read
// before it stay in the list.
//
// An adapter (`TZnAdapterCustom`) executes commands for one kind of device; its classes
// are registered in `TZnAdapters`. Both registries are made at start-up, filled by the
// units' registration steps and only read afterwards. An adapter and its commands
// belong to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ClassList.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TObjMaker;
class TMemIniFile;

class TZnAdapterCommand : public TObject {
  ZN_CLASS(TZnAdapterCommand, TObject)

 public:
  TZnAdapterCommand() = default;

  // The command's own fields at the numbered children of the maker's current level; the
  // base has none.
  virtual void LoadFromMaker(TObjMaker& maker);
  virtual void SaveToMaker(TObjMaker& maker) const;

  // A new packed block of the command; the caller owns it.
  PCell SaveToBlock() const;
  // Reads result, text and fields from the block, which stays the caller's.
  void LoadFromBlock(PCell block);
  // Copies everything from a command of the same class through the block form; another
  // class raises EZnException.
  void AssignFrom(const TZnAdapterCommand& other);
  // A new command of the same class with the same content.
  std::unique_ptr<TZnAdapterCommand> Clone() const;
  bool Succeeded() const { return Result == 0; }

  int32_t Result = -1;
  std::string ResultText;
};

class TZnAdapterCommands {
 public:
  TZnAdapterCommands() = default;
  TZnAdapterCommands(const TZnAdapterCommands&) = delete;
  TZnAdapterCommands& operator=(const TZnAdapterCommands&) = delete;

  void Add(std::unique_ptr<TZnAdapterCommand> command);
  void Clear() { items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Position 1..Count; EListError outside.
  TZnAdapterCommand& Items(int32_t position) const;
  // Takes the command at the position out of the list.
  std::unique_ptr<TZnAdapterCommand> Extract(int32_t position);

  // A new packed block of the list; the caller owns it.
  PCell SaveToBlock() const;
  // Replaces the list by the commands of the block (see above); the block stays the
  // caller's. Nil reads as an empty list.
  void LoadFromBlock(PCell block);

 private:
  std::vector<std::unique_ptr<TZnAdapterCommand>> items_;
};

class TZnAdapterCustom : public TObject {
  ZN_CLASS(TZnAdapterCustom, TObject)

 public:
  TZnAdapterCustom() = default;

  // The device's result code; the base executes nothing and answers 0.
  virtual int32_t Execute(TZnAdapterCommand& command);
  virtual std::string GetName() const;
  // Takes its settings from the section of the ini store; the base has none.
  virtual void Configure(const TMemIniFile& ini, std::string_view section);
  virtual std::string GetModeText();
  virtual std::string GetStatusText();

  // LastResult := -1, then Execute; the result goes into the command and LastResult.
  int32_t ExecuteCommand(TZnAdapterCommand& command);
  // ExecuteCommand, the command freed afterwards also when it raised.
  int32_t ExecuteAndFree(std::unique_ptr<TZnAdapterCommand> command);

  int32_t LastResult = -1;
};

// The registries; they raise EZnException outside the unit's lifetime.
TClassList& TZnAdapters();
TClassList& TZnaCommands();

// Start-up of the unit: the log channel "znAdapterCustom" and the two registries.
void RegisterZnAdapterCustom();
void UnregisterZnAdapterCustom();

}  // namespace zn
