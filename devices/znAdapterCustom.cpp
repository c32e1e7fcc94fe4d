/*
 * Packs adapter commands and command lists into value blocks, restores them, and runs commands
 * through an adapter that remembers the last result code. A descendant supplies just its own
 * fields through the maker hooks, while the base handles the result and its text. Copying and
 * cloning reuse the same block form, so a field that a descendant does not save is missing from
 * its copies too. Loading a list creates objects through the command registry, so
 * `RegisterZnAdapterCustom` and the registration of the command classes must come first.
 */
#include "devices/znAdapterCustom.h"

#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/IniFiles.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constinit TUnitLog gLog("znAdapterCustom");

// Children of a command's block.
constexpr int32_t kResultChild = 1;
constexpr int32_t kTextChild = 2;
constexpr int32_t kFieldsChild = 3;

// Both pointers are null outside the span between registration and unregistration; the accessors
// below check for that.
std::unique_ptr<TClassList> gAdapters;
std::unique_ptr<TClassList> gCommands;

}  // namespace

// --- Commands -----------------------------------------------------------------------------

void TZnAdapterCommand::LoadFromMaker(TObjMaker&) {}
void TZnAdapterCommand::SaveToMaker(TObjMaker&) const {}

PCell TZnAdapterCommand::SaveToBlock() const {
  auto maker = TObjMaker::CreateNew();
  maker->WriteInt(kResultChild, Result);
  maker->WriteStr(kTextChild, ResultText);
  {
    // The inner scope ends the fields level before `ExtractObj` takes the finished block.
    TMakerLevel fields(*maker, kFieldsChild);
    SaveToMaker(*maker);
  }
  return maker->ExtractObj(true);
}

// Result and text are assigned before the fields are read, so an exception from `LoadFromMaker`
// leaves the command partly changed.
void TZnAdapterCommand::LoadFromBlock(PCell block) {
  auto maker = TObjMaker::CreateOn(block, false);
  Result = maker->ReadInt(kResultChild);
  ResultText = maker->ReadStr(kTextChild);
  TMakerLevel fields(*maker, kFieldsChild);
  LoadFromMaker(*maker);
}

void TZnAdapterCommand::AssignFrom(const TZnAdapterCommand& other) {
  // The class must match exactly: a descendant is refused too, since its numbered children may
  // hold different fields.
  if (other.ClassType() != ClassType())
    RaiseErrorFmt("Команда %s не может принять значения команды %s"_cp, {ClassName(), other.ClassName()});
  // The holder owns the temporary block, also when loading from it raises.
  TCellPtr block(other.SaveToBlock());
  LoadFromBlock(block.get());
}

std::unique_ptr<TZnAdapterCommand> TZnAdapterCommand::Clone() const {
  std::unique_ptr<TZnAdapterCommand> copy = NewOfOwnClass(*this);
  copy->AssignFrom(*this);
  return copy;
}

// --- Command lists --------------------------------------------------------------------------

void TZnAdapterCommands::Add(std::unique_ptr<TZnAdapterCommand> command) {
  // Refusing null here lets `Items` and `SaveToBlock` dereference entries unchecked.
  if (!command) AlgorithmicError("TZnAdapterCommands.Add: nil command");
  items_.push_back(std::move(command));
}

TZnAdapterCommand& TZnAdapterCommands::Items(int32_t position) const {
  // Positions start at 1, so position 1 is vector index 0, and an empty list rejects every
  // position.
  if (position < 1 || position > Count())
    throw EListError(Format("List index out of bounds (%d)", {position}));
  return *items_[static_cast<size_t>(position - 1)];
}

std::unique_ptr<TZnAdapterCommand> TZnAdapterCommands::Extract(int32_t position) {
  // Called for its range check alone; a bad position would make the iterator arithmetic below
  // undefined. Commands after the extracted one move down by one position.
  Items(position);
  auto it = items_.begin() + (position - 1);
  std::unique_ptr<TZnAdapterCommand> command = std::move(*it);
  items_.erase(it);
  return command;
}

PCell TZnAdapterCommands::SaveToBlock() const {
  auto maker = TObjMaker::CreateNew();
  int32_t child = 1;
  for (const auto& command : items_) {
    maker->WriteStr(child, command->ClassName());
    maker->WriteObj(child + 1, command->SaveToBlock());
    child += 2;
  }
  return maker->ExtractObj(true);
}

void TZnAdapterCommands::LoadFromBlock(PCell block) {
  // Clearing precedes the null test, so a null block also empties a list that had commands.
  Clear();
  if (!block) return;
  auto maker = TObjMaker::CreateOn(block, false);
  // Integer division drops an unpaired last child: 5 children give 2 pairs, read from children 1
  // and 2, then 3 and 4.
  const int32_t pairs = maker->ChildCount(0) / 2;
  for (int32_t i = 1; i <= pairs; ++i) {
    const TClassInfo& commandClass = TZnaCommands().ClassByName(maker->ReadStr(2 * i - 1));
    std::unique_ptr<TObject> object = commandClass.CreateInstance();
    auto* command = dynamic_cast<TZnAdapterCommand*>(object.get());
    if (!command) AlgorithmicError(std::string(commandClass.Name) + " is no adapter command");
    // `object` keeps ownership until the cast has been checked, then gives it up right after
    // `owned` takes over, so the instance is freed once.
    std::unique_ptr<TZnAdapterCommand> owned(command);
    object.release();
    const PCell commandBlock = maker->ReadCell(2 * i);
    if (!commandBlock || CellGetType(commandBlock) != CELL_OBJECT)
      RaiseErrorFmt("Команда %d списка (%s) не является блоком значений"_cp, {i, commandClass.Name});
    // A command that fails to load is freed with its owner, and the error passes on.
    owned->LoadFromBlock(commandBlock);
    Add(std::move(owned));
  }
}

// --- Adapters -------------------------------------------------------------------------------

int32_t TZnAdapterCustom::Execute(TZnAdapterCommand&) {
  return 0;
}

std::string TZnAdapterCustom::GetName() const {
  return "Custom";
}

void TZnAdapterCustom::Configure(const TMemIniFile&, std::string_view) {}

std::string TZnAdapterCustom::GetModeText() {
  return {};
}

std::string TZnAdapterCustom::GetStatusText() {
  return {};
}

int32_t TZnAdapterCustom::ExecuteCommand(TZnAdapterCommand& command) {
  // If `Execute` raises, `LastResult` stays -1 while `command.Result` keeps its value from before
  // the call.
  LastResult = -1;
  const int32_t result = Execute(command);
  command.Result = result;
  LastResult = result;
  return result;
}

// The command dies with the parameter, so the caller gets the code but can no longer read
// `ResultText` or output fields.
int32_t TZnAdapterCustom::ExecuteAndFree(std::unique_ptr<TZnAdapterCommand> command) {
  if (!command) AlgorithmicError("TZnAdapterCustom.ExecuteAndFree: nil command");
  return ExecuteCommand(*command);
}

// --- Registries -----------------------------------------------------------------------------

TClassList& TZnAdapters() {
  if (!gAdapters) RaiseError("Реестр адаптеров устройств не создан"_cp);
  return *gAdapters;
}

TClassList& TZnaCommands() {
  if (!gCommands) RaiseError("Реестр команд адаптеров не создан"_cp);
  return *gCommands;
}

// A second call would replace both registries and lose the classes registered in them.
void RegisterZnAdapterCustom() {
  gLog.Open();
  gAdapters = std::make_unique<TClassList>(&TZnAdapterCustom::StaticClass());
  gCommands = std::make_unique<TClassList>(&TZnAdapterCommand::StaticClass());
}

void UnregisterZnAdapterCustom() {
  gCommands.reset();
  gAdapters.reset();
  gLog.Close();
}

}  // namespace zn
