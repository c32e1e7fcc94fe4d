// The convert map: which form GUID each old form (a form slot of the metadata, known by
// its type IDT, its slot IDF and the slot's unique number UID) was given when it was
// converted. Once a record exists for a UID, every later conversion of that form reuses
// its GUID, so a form keeps one GUID for good.
//
// Stored form, kept in the run's form store under "\conv_map": a cell object with one
// node per record at level 1, numbered from 1 in list order:
//   1 INT IDT, 2 INT IDF, 3 INT UID, 4 GUID the form's GUID
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Guid.h"

namespace zn {

struct TCVMapRec {
  int32_t IDT = 0;
  int32_t IDF = 0;
  int32_t UID = 0;
  TGUID GUID;
};

class TConvertMap {
 public:
  int32_t Count() const { return static_cast<int32_t>(recs_.size()); }
  // From 0.
  const TCVMapRec& GetRec(int32_t index) const { return recs_.at(static_cast<size_t>(index)); }
  void Add(const TCVMapRec& rec) { recs_.push_back(rec); }

  // The first record in list order that matches; nil when none.
  const TCVMapRec* FindByForm(int32_t idt, int32_t idf) const;
  const TCVMapRec* FindByUID(int32_t uid) const;
  const TCVMapRec* FindByGUID(const TGUID& guid) const;

  // A new packed cell object owned by the caller.
  PCell SaveToCell() const;
  // Replaces the records by those of the cell; a record without its four children is
  // refused as damaged.
  void LoadFromCell(PCell cell);

 private:
  std::vector<TCVMapRec> recs_;
};

// The run's convert map (ScenarioCorrectCommon.h), made on first use and filled from
// the run's store when it holds one.
TConvertMap& GetConvertMap();
// When GetConvertMap was used in this run, writes the map back to the run's store and
// frees it; otherwise does nothing.
void SaveConvertMap();

}  // namespace zn
