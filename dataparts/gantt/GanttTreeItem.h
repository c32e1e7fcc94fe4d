// The list kind of the Gantt tree: a data-source list kind whose rows are Gantt rows
// (`TZnGanttTreeItem`) and carry the chart elements of the kind's element definitions.
//
// Invariants: every definition's Index equals its position in the list and its
// OwnerKind is the kind. After a filled row the definitions update its elements; a row
// whose elements changed asks the entity for one date-range recomputation.
//
// Stored form: the list kind's entries, then "Bands" when there are definitions: a
// block whose children 1..n are the definitions in order, child i holding "ItemClass"
// (STR, "TGanttBand" or "TGanttGraphic") and the definition's own entries. A child
// without "ItemClass" is a band; an unknown class is logged under "TDPTreeItemGantt"
// and skipped.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "dataparts/gantt/GanttRowElements.h"
#include "dataparts/tree/TreeDSList.h"

namespace zn {

class TDPTreeItemGantt : public TDPTreeItemDSListCustom {
  ZN_CLASS(TDPTreeItemGantt, TDPTreeItemDSListCustom)

 public:
  TDPTreeItemGantt();
  ~TDPTreeItemGantt() override;

  // --- Element list ---
  // Index := the count, OwnerKind := the kind; appended (taken over).
  TGanttItemElem& AddElement(std::unique_ptr<TGanttItemElem> element);
  // Removes and frees the element; nothing for one not in the list.
  void RemoveElement(TGanttItemElem* element);
  // One place towards the start / the end; nothing at the first / last place.
  void MoveElementUp(TGanttItemElem* element);
  void MoveElementDown(TGanttItemElem* element);
  int32_t GanttElementCount() const { return static_cast<int32_t>(elements_.size()); }
  TGanttItemElem* GanttElementAt(int32_t index) const;
  void ClearElements();

  // --- Overrides ---
  void Assign(const TDPTreeItemCustom& source) override;
  TZnCustomTreeItem* CreateTreeItem(TObject* owner) override;
  void SourceChanged() override;
  void GroupCreated(TDSListGroup& group) override;
  void EntityChanged() override;
  void ItemFilled(TZnCustomTreeItem& row, int32_t index) override;
  bool EditProperties(TObject* action) override;
  void SaveToMaker(TObjMaker& tree) override;
  void LoadFromMaker(TObjMaker& tree) override;

 private:
  int32_t IndexOf(const TGanttItemElem* element) const;
  // Every Index set to its position.
  void Renumber();
  // A filled row's elements moved: the entity recomputes the chart's date range.
  void ElementsChanged();

  std::vector<std::unique_ptr<TGanttItemElem>> elements_;
};

inline constexpr std::string_view kGanttItemLogChannel = "TDPTreeItemGantt";

// Start-up: the kind in the global class registry (where stored kinds are found by
// name) and its log channel. Nested calls count.
void RegisterGanttTreeItem();
void UnregisterGanttTreeItem();

// Re-fetches every client data source of the entity with its slaves in one call; with
// pendingOnly only those with changes the server holds for them. `also` (a source of
// the entity's own, outside its directory, such as a tree level's group source) is
// re-fetched in the same call.
void RequeryEntitySources(TScenarioEntity& entity, bool pendingOnly = true, TClDataSource* also = nullptr);

// The designer's dialog of a Gantt list kind (true on OK), set by the designer side at
// start-up; unset, EditProperties shows the data-source list kind's dialog.
using TGanttItemDialogRunner = std::function<bool(TDPTreeItemGantt& kind, TObject* action)>;
void SetGanttItemDialogRunner(TGanttItemDialogRunner runner);

}  // namespace zn
