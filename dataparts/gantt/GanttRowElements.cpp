/*
 * Fills the rows of a Gantt chart from element definitions and writes dragged dates back. A
 * definition owns named data parts; PrepareGroup clones them into a row group under keys that
 * begin with the element's Index, and UpdateRow sets those clones to one row, reads them and fills
 * the chart element in the row's slot of that Index. So PrepareGroup has to run first, and Index
 * must not change in between. A drag comes back through OnMoved to BandMoved, which stores the
 * dates through the same clones and requeries the sources. Definitions are saved and loaded as
 * named entries.
 */
#include "dataparts/gantt/GanttRowElements.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/gantt/AtomDateTime.h"
#include "dataparts/gantt/GanttCtrl.h"
#include "dataparts/gantt/GanttTreeItem.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/TimeEngine.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/client/ClientSession.h"
#include "session/datasource/SC_ClientDS.h"
#include "shell/SC_DataPart.h"

namespace zn {

namespace {

// Entry names shared by saving and loading; after a rename, definitions saved before load without
// that value.
constexpr std::string_view kNameEntry = "Name";
constexpr std::string_view kColorEntry = "Color";
constexpr std::string_view kVertRangeEntry = "VertRange";
constexpr std::string_view kAddOneDayEntry = "AddOneDay";
constexpr std::string_view kLabelOptsEntry = "LabelOpts";
constexpr std::string_view kShowLabelEntry = "ShowLabel";
constexpr std::string_view kShowBandEntry = "ShowBand";
constexpr std::string_view kLabelTemplateEntry = "LabelTemplate";
constexpr std::string_view kLabelPlaceEntry = "LabelPlace";
constexpr std::string_view kAllowedMovesEntry = "AllowedMoves";
constexpr std::string_view kMouseTransparentEntry = "MouseTransparent";
constexpr std::string_view kColor2Entry = "Color2";
constexpr std::string_view kZLWidthEntry = "ZLWidth";
constexpr std::string_view kZLColorEntry = "ZLColor";
constexpr std::string_view kLineWidthEntry = "LineWidth";
constexpr std::string_view kLineColorEntry = "LineColor";

// Two dates within one second are the same for the chart.
constexpr double kOneSecond = 1.0 / 86400.0;

std::unordered_map<const TClassInfo*, TGanttElemDialogFactory>& DialogFactories() {
  static std::unordered_map<const TClassInfo*, TGanttElemDialogFactory> factories;
  return factories;
}

void StoreInt(TObjMaker& tree, std::string_view name, int32_t value) {
  TComponentSaver::StoreValue(tree, name, IntToCell(value));
}
void StoreBool(TObjMaker& tree, std::string_view name, bool value) {
  TComponentSaver::StoreValue(tree, name, BoolToCell(value ? -1 : 0));
}
// A missing entry leaves the value alone, so the field's default survives a load; ReadColor does
// the same.
void ReadInt(TObjMaker& tree, std::string_view name, int32_t& value) {
  if (PCell cell = TComponentSaver::FindValue(tree, name)) value = CellToInt(cell);
}
void ReadColor(TObjMaker& tree, std::string_view name, TColor& value) {
  if (PCell cell = TComponentSaver::FindValue(tree, name)) value = static_cast<TColor>(CellToInt(cell));
}
void ReadBool(TObjMaker& tree, std::string_view name, bool& value) {
  value = CellToBool(TComponentSaver::FindValue(tree, name), value);
}

// The row's group: nil for a row of no group (or whose group is gone).
TDSListGroup* GroupOfRow(const TZnCustomTreeItem& row) {
  TDSListItemRec* record = RecordOfRow(&row);
  return record != nullptr ? record->Group : nullptr;
}

TZnGanttTreeItem& GanttRow(TZnCustomTreeItem& row) {
  auto* item = dynamic_cast<TZnGanttTreeItem*>(&row);
  if (item == nullptr) throw EInvalidCast();
  return *item;
}

// The group part's atom for the row: the part stops following the current object.
TAtomValue* RowAtom(TCustomDataPart& part, int32_t row) {
  // One clone serves the rows of the whole group, so it has to be set to the row before each read.
  part.SetUseCurrent(false);
  part.SetElement(row);
  return part.GetAtomValue();
}

TDateTime RowDate(TCustomDataPart& part, int32_t row) { return AtomToDateTime(RowAtom(part, row)); }

int32_t YearOfDate(TDateTime date) {
  int32_t year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  return year;
}

// The atom as the class it must be; a wrong class is the checked cast's error, none is
// nil.
template <typename T>
const T* AtomAs(const TAtomValue* atom) {
  if (atom == nullptr) return nullptr;
  return &CheckedCast<T>(*atom);
}

// A date node holding the day of the date-time (its time dropped).
std::unique_ptr<TCustomVal> DayNode(TDateTime date) {
  // Floor drops the time of day: 45000.75 is stored as the day of 45000.
  const auto day = static_cast<uint32_t>(DateTimeToDayNumber(std::floor(date)));
  return TAtomValImpl::Create(TAtomDate::CreateValue(day), nullptr);
}

// The element of the group source's selection that shows the object; -1 when none.
int32_t RowElementOf(TDSListGroup& group, TOMDObjAddr& object) {
  if (group.Source() == nullptr) return -1;
  TDSSelection& selection = group.Source()->Selection();
  // The main object of a row is compared by its ido; if several rows show the object, the first
  // one is returned.
  const uint32_t ido = object.GetDataAddr().GetIdo();
  for (int32_t element = 0; element < selection.RowCount(); ++element) {
    TOMDObjAddr* addr = selection.GetRow(element).Main().ObjAddr();
    if (addr != nullptr && addr->GetDataAddr().GetIdo() == ido) return element;
  }
  return -1;
}

}  // namespace

// Sources of the entity that are no client sources are left out, and the extra source joins only
// if the entity does not list it already, so it is not requeried twice. Without a session nothing
// happens.
void RequeryEntitySources(TScenarioEntity& entity, bool pendingOnly, TClDataSource* also) {
  TClientSession* session = entity.GetSession();
  if (session == nullptr) return;
  std::vector<TClDataSource*> list;
  for (TCustomDataSource* each : entity.GetDataSourceList(false))
    if (auto* client = dynamic_cast<TClDataSource*>(each)) list.push_back(client);
  if (also != nullptr && std::find(list.begin(), list.end(), also) == list.end()) list.push_back(also);
  if (!list.empty()) session->GetDSGroup().RequeryList(list, true, false, pendingOnly);
}

// An empty factory removes the entry, after which CreateEditDialog answers nil for the class.
void SetGanttElemDialogFactory(const TClassInfo& cls, TGanttElemDialogFactory factory) {
  if (factory)
    DialogFactories()[&cls] = std::move(factory);
  else
    DialogFactories().erase(&cls);
}

// --- TGanttItemElem ---------------------------------------------------------------------------

TGanttItemElem::TGanttItemElem() = default;

TGanttItemElem::~TGanttItemElem() = default;

// Stores the parts whatever their names, while the base load reads back just the element's name: a
// derived class calls LoadPart for the part names it knows.
void TGanttItemElem::SaveToMaker(TObjMaker& tree) {
  TComponentSaver::StoreValue(tree, kNameEntry, StrToCell(ElemName));
  for (const auto& [name, part] : parts_) SavePart(tree, name);
}

void TGanttItemElem::LoadFromMaker(TObjMaker& tree) {
  if (PCell name = TComponentSaver::FindValue(tree, kNameEntry)) ElemName = CellToStr(name);
}

// Each row group works on its own clones, tied to the group's source, so setting them to a row
// does not move the definition's parts. Source and session are set before Activate. A repeated
// call replaces the clones under the same keys.
void TGanttItemElem::PrepareGroup(TDSListGroup& group) {
  TClientSession* session = nullptr;
  if (OwnerKind != nullptr && OwnerKind->Entity() != nullptr) session = OwnerKind->Entity()->GetSession();
  for (const auto& [name, part] : parts_) {
    std::unique_ptr<TCustomDataPart> copy = CloneDataPart(part.get());
    if (!copy) continue;
    copy->SetActive(true);
    copy->SetDataSource(group.Source());
    copy->SetSession(session);
    copy->Activate();
    group.Parts[GroupPartKey(name)] = std::move(copy);
  }
}

void TGanttItemElem::Activate() {
  for (const auto& [name, part] : parts_) BindPart(part.get());
}

void TGanttItemElem::UpdateRow(TZnCustomTreeItem& rowItem, int32_t row, bool& changed) {
  (void)rowItem;
  (void)row;
  changed = false;
}

void TGanttItemElem::AssignElem(const TGanttItemElem& source) {
  // Without this test, clearing parts_ below would empty the source itself.
  if (&source == this) return;
  // Set before the parts, because SetPart binds them through OwnerKind. Index is not copied, so
  // the target keeps its own.
  OwnerKind = source.OwnerKind;
  ElemName = source.ElemName;
  parts_.clear();
  for (const auto& [name, part] : source.parts_) SetPart(name, CloneDataPart(part.get()));
}

void TGanttItemElem::SetDataSource(TCustomDataSource* source) {
  for (const auto& [name, part] : parts_) part->SetDataSource(source);
}

TZnPropDialog* TGanttItemElem::CreateEditDialog(TComponent* owner) {
  auto found = DialogFactories().find(&ClassType());
  if (found == DialogFactories().end()) return nullptr;
  return found->second(*this, owner);
}

TCustomDataPart* TGanttItemElem::GetPart(std::string_view name) const {
  auto found = parts_.find(name);
  return found != parts_.end() ? found->second.get() : nullptr;
}

std::string TGanttItemElem::GroupPartKey(std::string_view name) const {
  // Index 2 and a part named X give 2X, so two bands in one row keep their parts apart in the
  // group's map.
  return std::to_string(Index) + std::string(name);
}

TCustomDataPart* TGanttItemElem::GetGroupPart(const TDSListGroup& group, std::string_view name) const {
  auto found = group.Parts.find(GroupPartKey(name));
  return found != group.Parts.end() ? found->second.get() : nullptr;
}

void TGanttItemElem::SetPart(std::string_view name, std::unique_ptr<TCustomDataPart> part) {
  auto found = parts_.find(name);
  if (!part) {
    if (found != parts_.end()) parts_.erase(found);
    return;
  }
  TCustomDataPart* kept = part.get();
  if (found != parts_.end()) {
    if (found->second.get() == kept) {
      // The map already owns this object; letting the parameter delete it too would leave a
      // dangling entry.
      part.release();
    } else {
      found->second = std::move(part);
    }
  } else {
    parts_.emplace(std::string(name), std::move(part));
  }
  BindPart(kept);
}

void TGanttItemElem::BindPart(TCustomDataPart* part) {
  if (part == nullptr || OwnerKind == nullptr || OwnerKind->Entity() == nullptr) return;
  // A session marks a part as bound, so Activate can be called again without activating such parts
  // twice.
  if (part->Session() != nullptr) return;
  part->SetDataSource(OwnerKind->Source());
  part->SetSession(OwnerKind->Entity()->GetSession());
  part->SetActive(true);
  part->Activate();
}

// Node layout, as SavePart writes it: 1 the class name, 2 the part's data. The class has to be
// known first, since the data is read into an object of it. Without an entry, a part set earlier
// stays in place.
void TGanttItemElem::LoadPart(TObjMaker& tree, std::string_view name) {
  PCell stored = TComponentSaver::FindValue(tree, name);
  if (stored == nullptr) return;
  std::unique_ptr<TObjMaker> node = TObjMaker::CreateOn(stored, false);
  std::unique_ptr<TCustomDataPart> part = CreateDataPartOfClass(node->ReadStr(1));
  if (PCell block = node->GetCell(2)) LoadDataPart(*part, block);
  SetPart(name, std::move(part));
}

void TGanttItemElem::SavePart(TObjMaker& tree, std::string_view name) {
  TCustomDataPart* part = GetPart(name);
  if (part == nullptr) return;
  std::unique_ptr<TObjMaker> node = TObjMaker::CreateNew();
  node->WriteStr(1, part->ClassName());
  node->WriteObj(2, SaveDataPart(*part));
  TComponentSaver::StoreValue(tree, name, node->ExtractObj(true));
}

std::unique_ptr<TGanttItemElem> TGanttItemElem::CloneElem(const TGanttItemElem& element) {
  // Made of the element's own class, so the virtual AssignElem copies the derived fields too.
  std::unique_ptr<TGanttItemElem> copy = NewOfOwnClass(element);
  copy->AssignElem(element);
  return copy;
}

// --- TGanttBand ------------------------------------------------------------------------------

TGanttBand::TGanttBand() : labelOpts_(std::make_unique<TZnTextContainer>()) {
  labelOpts_->SetFont(new TZnFont());
  labelOpts_->FontOwned = true;
  labelOpts_->Font()->SetName("Tahoma");
  labelOpts_->SetModifyFlags(0);
}

TGanttBand::~TGanttBand() = default;

// Values skipped here rely on the loader leaving a field alone: the constants compared against
// must equal the field defaults, and a load is meant for a freshly made definition. One that
// already has ShowLabel false would not get true back.
void TGanttBand::SaveToMaker(TObjMaker& tree) {
  TGanttItemElem::SaveToMaker(tree);
  StoreInt(tree, kColorEntry, static_cast<int32_t>(BandColor));
  if (VertTop != 0 || VertBottom != 0)
    TComponentSaver::StoreValue(tree, kVertRangeEntry, PointToCell(TPoint{VertTop, VertBottom}));
  if (AddOneDay) StoreBool(tree, kAddOneDayEntry, true);
  PCell opts = labelOpts_->SaveToCell();
  TComponentSaver::StoreValue(tree, kLabelOptsEntry, opts != nullptr ? opts : TObjMaker::CreateNew()->ExtractObj(true));
  if (!ShowLabel) StoreBool(tree, kShowLabelEntry, false);
  if (!ShowBand) StoreBool(tree, kShowBandEntry, false);
  if (!LabelTemplate.empty()) TComponentSaver::StoreValue(tree, kLabelTemplateEntry, StrToCell(LabelTemplate));
  if (LabelPlace != 1) StoreInt(tree, kLabelPlaceEntry, LabelPlace);
  if (AllowedMoves != 3) TComponentSaver::StoreValue(tree, kAllowedMovesEntry, FlagsToCell(&AllowedMoves, 1));
  if (MouseTransparent) StoreBool(tree, kMouseTransparentEntry, true);
}

void TGanttBand::LoadFromMaker(TObjMaker& tree) {
  TGanttItemElem::LoadFromMaker(tree);
  // Parts come back under these five names alone; a part under a new name is saved by the base but
  // not loaded until it is added here.
  for (std::string_view name : {kStartDP, kEndDP, kLabelDP, kColorDP, kEnabledDP}) LoadPart(tree, name);
  ReadColor(tree, kColorEntry, BandColor);
  if (PCell range = TComponentSaver::FindValue(tree, kVertRangeEntry)) {
    const TPoint point = CellToPoint(range);
    VertTop = point.X;
    VertBottom = point.Y;
  }
  ReadBool(tree, kAddOneDayEntry, AddOneDay);
  if (PCell opts = TComponentSaver::FindValue(tree, kLabelOptsEntry)) labelOpts_->LoadFromCell(opts);
  ReadBool(tree, kShowLabelEntry, ShowLabel);
  ReadBool(tree, kShowBandEntry, ShowBand);
  if (PCell text = TComponentSaver::FindValue(tree, kLabelTemplateEntry)) LabelTemplate = CellToStr(text);
  if (PCell place = TComponentSaver::FindValue(tree, kLabelPlaceEntry))
    LabelPlace = static_cast<uint8_t>(CellToInt(place));
  if (PCell moves = TComponentSaver::FindValue(tree, kAllowedMovesEntry)) CellReadBuffer(moves, &AllowedMoves, 1);
  ReadBool(tree, kMouseTransparentEntry, MouseTransparent);
}

void TGanttBand::AssignElem(const TGanttItemElem& source) {
  TGanttItemElem::AssignElem(source);
  // A source of another class hands over just the owner, name and parts.
  const auto* band = dynamic_cast<const TGanttBand*>(&source);
  if (band == nullptr || band == this) return;
  BandColor = band->BandColor;
  VertTop = band->VertTop;
  VertBottom = band->VertBottom;
  AddOneDay = band->AddOneDay;
  labelOpts_->Assign(band->labelOpts_.get());
  ShowLabel = band->ShowLabel;
  ShowBand = band->ShowBand;
  LabelTemplate = band->LabelTemplate;
  LabelPlace = band->LabelPlace;
  AllowedMoves = band->AllowedMoves;
  MouseTransparent = band->MouseTransparent;
}

// Sets the group's parts to the row, reads dates, label, colour and permission, and puts them into
// the band in the row's slot. An empty slot, or one holding another kind of element, gets a new
// band. The result in changed reports moved dates alone, not a new colour or label.
void TGanttBand::UpdateRow(TZnCustomTreeItem& rowItem, int32_t row, bool& changed) {
  changed = false;
  if (GetPart(kStartDP) == nullptr || GetPart(kEndDP) == nullptr) return;
  TZnGanttTreeItem& item = GanttRow(rowItem);
  TDSListGroup* group = GroupOfRow(rowItem);
  if (group == nullptr) return;
  TCustomDataPart* startPart = GetGroupPart(*group, kStartDP);
  TCustomDataPart* endPart = GetGroupPart(*group, kEndDP);
  if (startPart == nullptr || endPart == nullptr) return;

  auto* band = dynamic_cast<TZnGanttBand*>(item.GetElement(Index));
  if (band == nullptr) {
    auto made = std::make_unique<TZnGanttBand>(&item);
    band = made.get();
    item.SetElement(Index, std::move(made));
  }
  // The handler keeps a bare this, so the definition has to outlive the bands it filled.
  band->OnMoved = [this](TZnGanttBand& moved, uint8_t dragMode) { BandMoved(moved, dragMode); };
  band->MouseTransparent = MouseTransparent;

  const double oldStart = band->StartDate();
  const double oldEnd = band->EndDate();
  double start = RowDate(*startPart, row);
  double end = RowDate(*endPart, row);
  // The end is a moment: 45000 means the start of that day, and 45001 makes the bar cover it
  // whole.
  if (AddOneDay) end += 1.0;
  // A year below 2 in either date resets both to 0, so no bar runs between such a date and a real
  // one.
  if (YearOfDate(start) < 2 || YearOfDate(end) < 2) start = end = 0;
  band->SetStartDate(start);
  band->SetEndDate(end);

  if (TCustomDataPart* label = GetGroupPart(*group, kLabelDP)) {
    label->SetUseCurrent(false);
    label->SetElement(row);
    band->LabelText().SetText(label->GetText());
  }
  // Starts with the definition's colour; a value read goes through int64_t, because casting a
  // double straight to a narrower integer it does not fit is undefined.
  TColor color = BandColor;
  if (TCustomDataPart* colorPart = GetGroupPart(*group, kColorDP)) {
    // A part that gives no atom at all keeps the definition's colour.
    if (const TAtomFloat* value = AtomAs<TAtomFloat>(RowAtom(*colorPart, row)))
      color = static_cast<TColor>(static_cast<int64_t>(std::trunc(value->GetValue())));
  }
  band->SetBandColor(color);
  if (TCustomDataPart* enabled = GetGroupPart(*group, kEnabledDP)) {
    // Mask 0 leaves HitZone no edge to offer, so a row whose atom reads false cannot be dragged.
    band->AllowedMoves = TAtomLogic::GetValue(AtomAs<TAtomLogic>(RowAtom(*enabled, row))) ? AllowedMoves : 0;
  } else {
    band->AllowedMoves = AllowedMoves;
  }

  band->SetVertRange(VertTop, VertBottom);
  TZnTextContainer& text = band->LabelText();
  if (TZnFont* font = labelOpts_->Font()) {
    // Assign below writes into the container's font, so it must be one the container owns, not a
    // font shared with others.
    if (text.Font() == nullptr || !text.FontOwned) {
      text.SetFont(new TZnFont());
      text.FontOwned = true;
    }
    text.Font()->Assign(*font);
  }
  text.SetTextStyle(labelOpts_->TextStyle() | tsVertAlignCenter | tsHorizAlignCenter | tsEllipsis);
  band->SetShowLabel(ShowLabel);
  band->SetShowBand(ShowBand);
  band->SetLabelPlace(LabelPlace);

  // Written as a negated <= so that a NaN date counts as changed. A shift of a quarter day (0.25)
  // is reported, a rounding difference below 1/86400 is not.
  changed = !(std::fabs(oldStart - start) <= kOneSecond && std::fabs(oldEnd - end) <= kOneSecond);
}

// Stores the dragged dates of the row's object. gdWhole (3) has both edge bits, so a moved bar
// writes its start, then its end; if the start is refused, the exception skips the end.
void TGanttBand::BandMoved(TZnGanttBand& band, uint8_t dragMode) {
  TZnGanttTreeItem* item = band.Item();
  TDSListItemRec* record = item != nullptr ? RecordOfRow(item) : nullptr;
  if (record == nullptr || record->Group == nullptr || !record->ObjAddr) return;
  TDSListGroup& group = *record->Group;
  TDPTreeCustom* entity = OwnerKind != nullptr ? OwnerKind->Entity() : nullptr;
  bool refused = false;
  try {
    if ((dragMode & gdLeftEdge) != 0) {
      if (TCustomDataPart* start = GetGroupPart(group, kStartDP))
        start->SetObjectValue(*record->ObjAddr, *DayNode(band.StartDate()));
    }
    if ((dragMode & gdRightEdge) != 0) {
      if (TCustomDataPart* end = GetGroupPart(group, kEndDP)) {
        // The stored end is the shown end without the added day.
        const double day = std::floor(band.EndDate()) - (AddOneDay ? 1.0 : 0.0);
        // A band shown up to 45001.6 with AddOneDay stores day 45000, and the next UpdateRow shows
        // 45001.
        end->SetObjectValue(*record->ObjAddr, *DayNode(day));
      }
    }
  } catch (const EZnException& e) {
    // The bar shows the dragged dates: a refused write is shown and the bar is filled
    // again from the row's data, which still holds what is stored.
    refused = true;
    ShowErrorMessage(e.what(), "");
  }
  if (refused) {
    const int32_t element = RowElementOf(group, *record->ObjAddr);
    bool changed = false;
    if (element >= 0) UpdateRow(*item, element, changed);
  }
  // The row's own group source is no source of the directory: it is re-fetched with
  // them, so that the rows show what was stored.
  if (entity != nullptr) RequeryEntitySources(*entity, true, group.Source());
}

// --- TGanttGraphic ---------------------------------------------------------------------------

TGanttGraphic::TGanttGraphic() : FillColor(ShiftColor(clBlue, 80)) {}

// Writes its colours and widths even at their defaults, so a later change of a default does not
// alter saved graphs.
void TGanttGraphic::SaveToMaker(TObjMaker& tree) {
  TGanttItemElem::SaveToMaker(tree);
  StoreInt(tree, kColorEntry, static_cast<int32_t>(FillColor));
  StoreInt(tree, kColor2Entry, static_cast<int32_t>(FillColor2));
  StoreInt(tree, kZLWidthEntry, ZeroLineWidth);
  StoreInt(tree, kZLColorEntry, static_cast<int32_t>(ZeroLineColor));
  StoreInt(tree, kLineWidthEntry, OutlineWidth);
  StoreInt(tree, kLineColorEntry, static_cast<int32_t>(OutlineColor));
}

void TGanttGraphic::LoadFromMaker(TObjMaker& tree) {
  TGanttItemElem::LoadFromMaker(tree);
  for (std::string_view name : {kDataDP, kMaximumDP}) LoadPart(tree, name);
  ReadColor(tree, kColorEntry, FillColor);
  ReadColor(tree, kColor2Entry, FillColor2);
  ReadInt(tree, kZLWidthEntry, ZeroLineWidth);
  ReadColor(tree, kZLColorEntry, ZeroLineColor);
  ReadInt(tree, kLineWidthEntry, OutlineWidth);
  ReadColor(tree, kLineColorEntry, OutlineColor);
}

void TGanttGraphic::AssignElem(const TGanttItemElem& source) {
  TGanttItemElem::AssignElem(source);
  const auto* graph = dynamic_cast<const TGanttGraphic*>(&source);
  if (graph == nullptr || graph == this) return;
  FillColor = graph->FillColor;
  FillColor2 = graph->FillColor2;
  ZeroLineWidth = graph->ZeroLineWidth;
  ZeroLineColor = graph->ZeroLineColor;
  OutlineWidth = graph->OutlineWidth;
  OutlineColor = graph->OutlineColor;
}

// Rebuilds the row's curve from the list value of the data part: keys are dates, values are
// heights. Without a data part, in the definition or in the group, the row is left as it was and
// changed stays false.
void TGanttGraphic::UpdateRow(TZnCustomTreeItem& rowItem, int32_t row, bool& changed) {
  changed = false;
  if (GetPart(kDataDP) == nullptr) return;
  TZnGanttTreeItem& item = GanttRow(rowItem);
  TDSListGroup* group = GroupOfRow(rowItem);
  if (group == nullptr) return;
  TCustomDataPart* data = GetGroupPart(*group, kDataDP);
  if (data == nullptr) return;

  auto* graph = dynamic_cast<TZnGanttGraphic*>(item.GetElement(Index));
  if (graph == nullptr) {
    auto made = std::make_unique<TZnGanttGraphic>(&item);
    graph = made.get();
    item.SetElement(Index, std::move(made));
    // Made once with the element and owned by its graph; later updates refill the same curve.
    graph->SetCurve(new TGraphicHistogramm());
  }
  TGraphicScale& scale = graph->ValueScale();
  scale.Min = 0;
  // Without a maximum part Max stays 0 and equals Min, and a linear scale then puts all points on
  // the zero line. The part is read as it stands, not set to the row.
  double maximum = 0;
  if (TCustomDataPart* maxPart = GetGroupPart(*group, kMaximumDP))
    maximum = static_cast<double>(TAtomFloat::GetValue(AtomAs<TAtomFloat>(maxPart->GetAtomValue())));
  scale.Max = maximum;

  data->SetUseCurrent(false);
  data->SetElement(row);
  TGraphicHistogramm* curve = graph->Curve();
  if (curve != nullptr) {
    curve->CurveColor = FillColor;
    curve->Color2 = FillColor2;
    curve->OutlinePen.Width = OutlineWidth;
    curve->OutlinePen.Color = OutlineColor;
  }
  graph->ZeroLinePen().Width = ZeroLineWidth;
  graph->ZeroLinePen().Color = ZeroLineColor;

  TCustomVal* value = data->GetValue();
  auto* listValue = dynamic_cast<TListVal*>(value);
  // A missing value counts as a wrong one: dynamic_cast of nil gives nil, which raises here.
  if (listValue == nullptr) throw EInvalidCast();
  TListVal& list = *listValue;
  if (curve != nullptr) {
    curve->Points.ClearPoints();
    // The element under the cursor, then one per successful step, in list order; the
    // steps are bounded by the list's count.
    list.First();
    auto addCurrent = [&list, curve] {
      const double y = static_cast<double>(TAtomFloat::GetValue(AtomAs<TAtomFloat>(list.GetValueAtom())));
      curve->Points.AddPoint(TDoublePoint{AtomToDateTime(list.GetKeyAtom()), y});
    };
    // An empty list has no current element and leaves the curve without points.
    if (list.HasCurrent()) {
      addCurrent();
      // A list of 3 takes at most 2 steps, so the loop ends even if ListValNext keeps succeeding.
      for (int32_t steps = list.Count() - 1; steps > 0 && ListValNext(list, true); --steps) addCurrent();
    }
  }
  // Points, pens and colours are written directly, which repaints nothing by itself.
  graph->Invalidate();
  // No comparison with the old points is made, so each refill counts as a change.
  changed = true;
}

}  // namespace zn
