// The element definitions of a Gantt tree's list kind: what every row of the kind shows
// in the chart. A band definition (`TGanttBand`) makes a bar from a start to an end date
// with a label, a colour and an "enabled" condition; a graph definition
// (`TGanttGraphic`) makes a value curve over time. A definition names its values by
// data parts ("StartDP", "EndDP", ... / "DataDP", "MaximumDP"), reads them for each row's
// object and updates the row's chart element; a dragged band writes the new dates back
// through the same parts.
//
// Invariants:
// - A definition's Index is its position in its kind's element list; the row element in
//   the slot of the same number belongs to it, and the group copies of its parts are
//   kept in the group's part map under "%d%s" (Index, part name).
// - The definition owns its parts; a group owns its copies.
//
// Stored form (a named-value tree): "Name", then every part under its
// name as a block of child 1 the part's class name (STR) and child 2 the part's own
// tree. A band adds "Color" INT and "LabelOpts" (the text container's stored form)
// always and, only when they differ from the defaults, "VertRange" (an untyped 8-byte
// cell: top then bottom as 32-bit percent), "AddOneDay", "ShowLabel", "ShowBand",
// "LabelTemplate", "LabelPlace" INT, "AllowedMoves" (FLAGS of 1 byte) and
// "MouseTransparent". A graph adds "Color", "Color2", "ZLWidth", "ZLColor",
// "LineWidth" and "LineColor", all INT and always written.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "controls/platform/Colors.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TComponent;
class TCustomDataPart;
class TCustomDataSource;
class TDPTreeItemGantt;
class TDSListGroup;
class TObjMaker;
class TZnCustomTreeItem;
class TZnGanttBand;
class TZnPropDialog;
class TZnTextContainer;

// The part names of the definitions.
inline constexpr std::string_view kStartDP = "StartDP";
inline constexpr std::string_view kEndDP = "EndDP";
inline constexpr std::string_view kLabelDP = "LabelDP";
inline constexpr std::string_view kColorDP = "ColorDP";
inline constexpr std::string_view kEnabledDP = "EnabledDP";
inline constexpr std::string_view kDataDP = "DataDP";
inline constexpr std::string_view kMaximumDP = "MaximumDP";

class TGanttItemElem : public TObject {
  ZN_CLASS(TGanttItemElem, TObject)

 public:
  using TPartMap = std::map<std::string, std::unique_ptr<TCustomDataPart>, std::less<>>;

  TGanttItemElem();
  ~TGanttItemElem() override;
  TGanttItemElem(const TGanttItemElem&) = delete;
  TGanttItemElem& operator=(const TGanttItemElem&) = delete;

  std::string ElemName;
  int32_t Index = 0;
  TDPTreeItemGantt* OwnerKind = nullptr;  // not owned
  const TPartMap& Parts() const { return parts_; }

  // --- Virtual operations ---
  virtual void SaveToMaker(TObjMaker& tree);
  virtual void LoadFromMaker(TObjMaker& tree);
  // Active copies of the parts, bound to the group's source and the entity's session,
  // into the group's part map (replacing what was there).
  virtual void PrepareGroup(TDSListGroup& group);
  // BindPart of every part.
  virtual void Activate();
  // Updates the row's chart element; changed tells whether its dates moved.
  virtual void UpdateRow(TZnCustomTreeItem& rowItem, int32_t row, bool& changed);
  // Owner kind, name and copies of the source's parts.
  virtual void AssignElem(const TGanttItemElem& source);
  virtual void SetDataSource(TCustomDataSource* source);
  // The designer's dialog editing this definition (owned by owner); nil when the class
  // has none registered (see SetGanttElemDialogFactory).
  virtual TZnPropDialog* CreateEditDialog(TComponent* owner);

  // --- Parts ---
  TCustomDataPart* GetPart(std::string_view name) const;
  // The group's copy of the named part; nil when there is none.
  TCustomDataPart* GetGroupPart(const TDSListGroup& group, std::string_view name) const;
  // The group part map's key of the named part.
  std::string GroupPartKey(std::string_view name) const;
  // Stores the part (nil removes the name), the previous one freed, then BindPart.
  void SetPart(std::string_view name, std::unique_ptr<TCustomDataPart> part);
  // Binds an unbound part to the kind's template source and the entity's session.
  void BindPart(TCustomDataPart* part);
  // The part stored under the name, when present; an unregistered class raises the
  // registry's error and nothing is kept.
  void LoadPart(TObjMaker& tree, std::string_view name);
  // The named part's block, when the part exists.
  void SavePart(TObjMaker& tree, std::string_view name);
  // A new definition of the element's class assigned from it.
  static std::unique_ptr<TGanttItemElem> CloneElem(const TGanttItemElem& element);

 private:
  TPartMap parts_;
};

class TGanttBand : public TGanttItemElem {
  ZN_CLASS(TGanttBand, TGanttItemElem)

 public:
  TGanttBand();
  ~TGanttBand() override;

  TColor BandColor = clBlue;
  int32_t VertTop = 0;     // percent of the row height; both 0: automatic
  int32_t VertBottom = 0;
  bool AddOneDay = false;
  // The label's font and text style (own font, "Tahoma").
  TZnTextContainer& LabelOpts() const { return *labelOpts_; }
  bool ShowLabel = true;
  bool ShowBand = true;
  std::string LabelTemplate;
  uint8_t LabelPlace = 1;
  uint8_t AllowedMoves = 3;
  bool MouseTransparent = false;

  void SaveToMaker(TObjMaker& tree) override;
  void LoadFromMaker(TObjMaker& tree) override;
  void UpdateRow(TZnCustomTreeItem& rowItem, int32_t row, bool& changed) override;
  void AssignElem(const TGanttItemElem& source) override;

  // The row band's drag ended: the moved edges' days are written to the row's object,
  // then the entity's data sources are re-fetched. A refused write is shown to the user
  // and the row band is filled again from the row's data (the stored dates).
  void BandMoved(TZnGanttBand& band, uint8_t dragMode);

 private:
  std::unique_ptr<TZnTextContainer> labelOpts_;
};

class TGanttGraphic : public TGanttItemElem {
  ZN_CLASS(TGanttGraphic, TGanttItemElem)

 public:
  TGanttGraphic();

  TColor FillColor;  // pure blue made 80 lighter per channel
  TColor FillColor2 = clBlue;
  int32_t ZeroLineWidth = 0;
  TColor ZeroLineColor = 0;
  int32_t OutlineWidth = 0;
  TColor OutlineColor = 0;

  void SaveToMaker(TObjMaker& tree) override;
  void LoadFromMaker(TObjMaker& tree) override;
  void UpdateRow(TZnCustomTreeItem& rowItem, int32_t row, bool& changed) override;
  void AssignElem(const TGanttItemElem& source) override;
};

// The designer's dialog of a definition class, set by the designer side at start-up;
// an empty factory removes it. The dialog is owned by owner.
using TGanttElemDialogFactory = std::function<TZnPropDialog*(TGanttItemElem& element, TComponent* owner)>;
void SetGanttElemDialogFactory(const TClassInfo& cls, TGanttElemDialogFactory factory);

}  // namespace zn
