/*
 * Converts the server options between the fields of TServerOptions and a named-value block, using
 * the same two entry names both ways, so that a saved block loads back.
 */
#include "server/ServerOptions.h"

#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn {

namespace {
constexpr std::string_view kEnabledName = "AutoRestartEnabled";
constexpr std::string_view kTimesName = "AutoRestartTimes";
}  // namespace

void TServerOptions::LoadFromBlock(PCell block) {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block, false);
  // The locals start from the current values, and the fields are assigned after both conversions,
  // so an error in the second leaves the first untouched too.
  bool enabled = AutoRestartEnabled;
  std::string times = AutoRestartTimes;
  if (PCell cell = TComponentSaver::FindValue(*maker, kEnabledName)) enabled = CellToBool(cell, enabled);
  if (PCell cell = TComponentSaver::FindValue(*maker, kTimesName)) times = CellToStr(cell);
  AutoRestartEnabled = enabled;
  AutoRestartTimes = std::move(times);
}

PCell TServerOptions::SaveToBlock() const {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  TComponentSaver::StoreValue(*maker, kEnabledName, BoolToCell(AutoRestartEnabled ? -1 : 0));
  TComponentSaver::StoreValue(*maker, kTimesName, StrToCell(AutoRestartTimes));
  return maker->ExtractObj(true);
}

}  // namespace zn
