/*
 * Keeps the convert map as a plain list of records, searched front to back, and carries it between
 * memory, its cell form and the run's store. GetConvertMap fills the run context's map on first
 * use, and later callers in the run share that one object. SaveConvertMap writes it back and drops
 * it, so a reference or record pointer taken earlier is dead afterwards, and a later GetConvertMap
 * reads the store again.
 */
#include "shell/scenario/ScenarioConvertMap.h"

#include <algorithm>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "shell/scenario/ScenarioCorrectCommon.h"

namespace zn {

namespace {

// The result points into the vector itself, so adding a record or loading a cell can leave it
// dangling.
template <typename Pred>
const TCVMapRec* FindFirst(const std::vector<TCVMapRec>& recs, Pred pred) {
  auto it = std::find_if(recs.begin(), recs.end(), pred);
  return it != recs.end() ? &*it : nullptr;
}

}  // namespace

const TCVMapRec* TConvertMap::FindByForm(int32_t idt, int32_t idf) const {
  return FindFirst(recs_, [&](const TCVMapRec& r) { return r.IDT == idt && r.IDF == idf; });
}

const TCVMapRec* TConvertMap::FindByUID(int32_t uid) const {
  return FindFirst(recs_, [&](const TCVMapRec& r) { return r.UID == uid; });
}

const TCVMapRec* TConvertMap::FindByGUID(const TGUID& guid) const {
  return FindFirst(recs_, [&](const TCVMapRec& r) { return r.GUID == guid; });
}

PCell TConvertMap::SaveToCell() const {
  auto maker = TObjMaker::CreateNew();
  for (std::size_t i = 0; i < recs_.size(); ++i) {
    const TCVMapRec& rec = recs_[i];
    const int32_t child = static_cast<int32_t>(i) + 1;
    TCellPtr node(NodeCellCreate(0));
    maker->WriteCell(child, node.get());
    // The holder lets go only after WriteCell has returned; from then on the maker's object owns
    // the node. The GUID cell below follows the same order.
    node.release();
    TMakerLevel level(*maker, child);
    maker->WriteInt(1, rec.IDT);
    maker->WriteInt(2, rec.IDF);
    maker->WriteInt(3, rec.UID);
    TCellPtr guid(GUIDToCell(rec.GUID));
    maker->WriteCell(4, guid.get());
    guid.release();
  }
  return maker->ExtractObj(true);
}

void TConvertMap::LoadFromCell(PCell cell) {
  if (CellGetType(cell) != CELL_OBJECT) RaiseError("Повреждённая карта конвертации"_cp);
  // Records gather in a local list and replace recs_ only at the end, so a damaged cell raises
  // with the old records still in place.
  std::vector<TCVMapRec> recs;
  auto maker = TObjMaker::CreateOn(cell, false);
  const int32_t count = maker->ChildCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    if (!maker->IsNode(i)) RaiseError("Повреждённая карта конвертации"_cp);
    TMakerLevel level(*maker, i);
    PCell guid = maker->GetCell(4);
    if (CellGetType(maker->GetCell(1)) != CELL_INT || CellGetType(maker->GetCell(2)) != CELL_INT ||
        CellGetType(maker->GetCell(3)) != CELL_INT || CellGetType(guid) != CELL_GUID)
      RaiseError("Повреждённая карта конвертации"_cp);
    recs.push_back({maker->ReadInt(1), maker->ReadInt(2), maker->ReadInt(3), CellToGUID(guid)});
  }
  recs_ = std::move(recs);
}

TConvertMap& GetConvertMap() {
  TCorrectGlobalConf& conf = CorrectGlobalConf();
  if (!conf.ConvertMap) {
    auto map = std::make_unique<TConvertMap>();
    TCellPtr stored(RunStore().ReadConvMap());
    if (stored) map->LoadFromCell(stored.get());
    // The map enters the context only once loaded; if the load raises, ConvertMap stays nil and
    // the next call tries again.
    conf.ConvertMap = std::move(map);
  }
  return *conf.ConvertMap;
}

void SaveConvertMap() {
  TCorrectGlobalConf& conf = CorrectGlobalConf();
  if (!conf.ConvertMap) return;
  TCellPtr cell(conf.ConvertMap->SaveToCell());
  RunStore().WriteConvMap(cell.get());
  conf.ConvertMap.reset();
}

}  // namespace zn
