/*
 * Fills the property sheet from the current selection and carries edits back out of it.
 * LoadControls drives a load: it adds clones for new keys, copies values into them, builds or
 * reuses rows, hides empty categories and sorts, then computes the heights from the innermost
 * categories outwards. An edit runs the other way: a clone's signal reaches CloneChanged and then
 * the virtual PropChanged, which in TPropEditorSimplePanel writes to the selection and copies the
 * values back. Rows are recognised by the address of their clone, so clones have to outlive rows.
 * Sorting and collapsing work on one column and reach the other through the twin links that
 * BuildRow sets up.
 */
#include "designer/properties/ZnPropEditor.h"

#include <algorithm>

#include "controls/core/ZnImagePanel.h"
#include "controls/forms/ZnScrollBars.h"
#include "controls/platform/Canvas.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/Errors.h"
#include "session/client/ScenarioEntity.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn::ZnPropEditor {

namespace {

constexpr TColor kFrameGrey = 0xC0C0C0;
constexpr TTextStyle kRowTextStyle = tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis;

// The colour as RGB with 30 taken from each of red, green and blue.
TColor Darkened(TColor colour) {
  const TColor rgb = ResolveColor(colour);
  auto part = [&](int32_t shift) {
    // Signed arithmetic lets a dark channel go below zero before the clamp: 0xFF gives 225, while
    // 0x10 gives -14 and ends as 0. In unsigned arithmetic it would wrap to a huge value and clamp
    // to 255.
    const int32_t value = static_cast<int32_t>((rgb >> shift) & 0xFF) - 30;
    return static_cast<TColor>(std::clamp(value, 0, 255)) << shift;
  };
  return part(0) | part(8) | part(16);
}

// The line colour is derived from the panel's colour at the time of the call, so the panel has to
// be given its colour first. White gives a line of 0xE1E1E1.
void SetBottomFrame(TZnCustomPanel& panel) {
  panel.SetFrame(fsSolid);
  panel.SetFrameWidth(1);
  panel.SetSides(fsBottom);
  panel.SetFrameColor1(Darkened(panel.Color()));
}

// Keeps the layout's item at a fixed height.
void SetRowHeight(TZnCustomPanel& panel, int32_t height) {
  panel.SetHeightMode(2);
  panel.SetLayoutHeight(height);
  panel.SetHeight(height);
}

// Null for items without a panel, such as nested layouts, and for panels that are plain rows. The
// layout walks below use this to tell categories from rows.
TCategoryCtl* AsCategory(const TZnLayoutItem& item) {
  return item.Panel != nullptr ? dynamic_cast<TCategoryCtl*>(item.Panel) : nullptr;
}

}  // namespace

// The colour depends on nothing but the title, so the twins of one category get the same colour
// without being told about each other.
TColor CategoryColour(std::string_view title) {
  const uint32_t checksum = BufferChecksum(title.data(), static_cast<int32_t>(title.size()));
  // Unsigned wrap-around is intended here. 2^32 is a multiple of 256, so the cast still yields the
  // value modulo 256: a checksum of 1 gives 12 - 46 = -34, hence hue 222.
  const auto hue = static_cast<uint8_t>(12u - 46u * checksum);
  uint8_t red = 0, green = 0, blue = 0;
  HLSToRGB(hue, 220, 255, red, green, blue);
  return static_cast<TColor>(red) | static_cast<TColor>(green) << 8 | static_cast<TColor>(blue) << 16;
}

// --- TCategoryCtl --------------------------------------------------------------------

TCategoryCtl::TCategoryCtl(TComponent* owner) : TZnCustomPanel(owner) {
  SetFrame(fsSolid);
  SetFrameWidth(1);
  SetFrameColor1(kFrameGrey);
  SetSides(fsLeft | fsBottom);
  SetColor(colour_);
  header_ = new TZnButton(this);
  header_->SetParent(this);
  header_->SetHeight(kCategoryHeaderHeight);
  header_->SetSides(0);
  header_->SetFlat(true);
  header_->SetParentColor(true);
  auto font = std::make_unique<TZnFont>();
  font->SetSize(8);
  font->SetStyle(fsBold);
  header_->Text().SetFont(font.release());
  // The font was released from its unique_ptr on the line before last, so the text container has
  // to be marked as its owner.
  header_->Text().FontOwned = true;
  header_->Text().SetTextStyle(kRowTextStyle);
  // The handler toggles this category alone; its twin follows through OnExpandedChanged, which the
  // sheet sets when it creates the category.
  header_->Properties().OnClick = [this](TObject*, const TZnClickRecord&) { SetExpanded(!expanded_); };
  content_ = new TZnCustomPanel(this);
  content_->SetParent(this);
  content_->SetColor(clWhite);
  // This layout is where FindOrCreateCategory and BuildRow put nested categories and rows, which
  // is why it exists from the start.
  TZnLayout* layout = TZnLayout::CreateFor(content_, false, lkColumn);
  layout->SetMargin(0);
  layout->SetSpacing(0);
  UpdateHeader();
}

void TCategoryCtl::SetTitle(std::string_view text) {
  title_ = text;
  UpdateHeader();
}

void TCategoryCtl::SetShowTitle(bool value) {
  showTitle_ = value;
  UpdateHeader();
}

void TCategoryCtl::SetColour(TColor colour) {
  colour_ = colour;
  SetColor(colour);
  header_->SetColor(colour);
}

// The early return matters beyond saving work: OnExpandedChanged runs on real changes only, and it
// runs last, so the handler sees the new state, content visibility and header.
void TCategoryCtl::SetExpanded(bool value) {
  if (expanded_ == value) return;
  expanded_ = value;
  content_->SetVisible(value);
  if (content_->OwnLayout() != nullptr) content_->OwnLayout()->SetVisible(value);
  UpdateHeader();
  if (OnExpandedChanged) OnExpandedChanged(*this);
}

void TCategoryCtl::SetIndent(int32_t width) {
  // A negative width counts as 0. With an indent of 4 and an inner width of 100, ArrangeParts
  // starts the content 4 to the right and makes it 96 wide.
  indent_ = std::max(0, width);
  ArrangeParts();
}

// Looks at direct children only. A nested category counts through its own visibility, so that has
// to be settled first, as HideEmptyCategories does.
bool TCategoryCtl::HasVisibleChildren() const {
  for (int32_t i = 0; i < content_->ControlCount(); ++i)
    if (content_->Controls(i)->Visible()) return true;
  return false;
}

TWinControl* TCategoryCtl::GetClientPanel() {
  return content_;
}

// Without a title both text and image are emptied, but the header keeps its height, so the rows
// below stay level with those in the captions column.
void TCategoryCtl::UpdateHeader() {
  header_->Text().SetText(showTitle_ ? std::string_view(title_) : std::string_view());
  header_->Image().SetImageName(showTitle_ ? "tree_status" : "");
  if (showTitle_) header_->Image().SetFrame(expanded_ ? 1 : 0);
}

int32_t TCategoryCtl::WantedHeight() const {
  // The last 1 is the bottom frame line. Two rows of 20 give 16 + 40 + 1 = 57 when expanded and 17
  // when collapsed. The content's height must be current, so RelayoutLayout sets it before asking.
  return kCategoryHeaderHeight + (expanded_ ? content_->Height() : 0) + 1;
}

void TCategoryCtl::ArrangeParts() {
  const TRect inner = GetInnerRect();
  const int32_t width = std::max(0, inner.Right - inner.Left);
  header_->SetBounds(inner.Left, inner.Top, width, kCategoryHeaderHeight);
  // The content keeps its own height here; only its position and width follow the category.
  // RelayoutLayout is what decides the height.
  content_->SetBounds(inner.Left + indent_, inner.Top + kCategoryHeaderHeight, std::max(0, width - indent_),
                      content_->Height());
}

void TCategoryCtl::BoundsChanged() {
  TZnCustomPanel::BoundsChanged();
  ArrangeParts();
}

// --- TPropRecord ---------------------------------------------------------------------

TPropRecord::~TPropRecord() {
  delete CaptionPanel;
  // With an editor, EditorPanel is the editor's own control and goes away with it, so deleting the
  // panel as well would free it twice. Without one it is the placeholder, which has no other
  // owner.
  if (Editor) {
    Editor.reset();
  } else {
    delete EditorPanel;
  }
}

void TPropRecord::SetVisible(bool visible) {
  CaptionPanel->SetVisible(visible);
  EditorPanel->SetVisible(visible);
}

// --- TPropEditorPanelCustom ----------------------------------------------------------

TPropEditorPanelCustom::TPropEditorPanelCustom(TComponent* owner)
    : TZnPropPanelCustom(owner),
      clones_(std::make_unique<TPropList>()),
      onPropChanged_(std::make_unique<TSignal>(this)),
      connections_(std::make_unique<TSignalConnections>(this)) {
  Caption = "Свойства объекта"_cp;
  ImageName = "object::::view";
  SetColor(clWhite);
  // A layout already made by the base is reused and only switched to a column.
  TZnLayout* own = OwnLayout() != nullptr ? OwnLayout() : TZnLayout::CreateFor(this, false, lkColumn);
  own->SetKind(lkColumn);
  own->SetMargin(0);
  own->SetSpacing(0);

  header_ = new TZnLabel(this);
  header_->SetParent(this);
  header_->Text().SetBorders(TRect{4, 4, 4, 4});
  auto font = std::make_unique<TZnFont>();
  font->SetStyle(fsBold);
  header_->Text().SetFont(font.release());
  header_->Text().FontOwned = true;
  header_->Text().SetTextStyle(kRowTextStyle);
  header_->SetLayout(own);
  SetRowHeight(*header_, 24);

  scrollBox_ = new TZnScrollBox(this);
  scrollBox_->SetParent(this);
  scrollBox_->SetFrame(fsSolid);
  scrollBox_->SetFrameWidth(1);
  scrollBox_->SetFrameColor1(kFrameGrey);
  scrollBox_->SetSides(fsTop);
  scrollBox_->SetLayout(own);

  TZnScrollBoxPanel& inner = scrollBox_->InnerPanel();
  inner.SetColor(clWhite);
  inner.SetWidthMode(0);
  // The same height mode as for rows: RelayoutColumns computes the height of the inner panel and
  // sets it itself.
  inner.SetHeightMode(2);
  TZnLayout* row = TZnLayout::CreateFor(&inner, false, lkRow);
  row->SetMargin(0);
  row->SetSpacing(0);
  captionsColumn_ = TZnLayout::CreateFor(row, false, lkColumn);
  captionsColumn_->SetMargin(0);
  captionsColumn_->SetSpacing(0);
  // The two columns share the width equally.
  captionsColumn_->SetWidth(100);
  // A strip one unit wide that keeps the two columns apart. Its place between them follows from
  // the order in which the items are added to the row layout.
  auto* spacer = new TZnSpacer(this);
  spacer->SetParent(&inner);
  spacer->SetLayout(row);
  spacer->SetWidthMode(2);
  spacer->SetLayoutWidth(1);
  editorsColumn_ = TZnLayout::CreateFor(row, false, lkColumn);
  editorsColumn_->SetMargin(0);
  editorsColumn_->SetSpacing(0);
  editorsColumn_->SetWidth(100);
  // No selection is set at this point, so the header starts with the text for zero objects.
  UpdateHeaderText();
}

TPropEditorPanelCustom::~TPropEditorPanelCustom() {
  SetEnabled(false);
  // Cut first, so that no clone signal can reach this half-destroyed panel while the rows and
  // their editors go down.
  connections_.reset();
  // Rows hold plain pointers to clones, and their editors were created by clones, so they have to
  // go before the clones do.
  rows_.clear();
  clones_.reset();
}

// Rows hidden since an earlier selection are found too, so a result does not mean that the
// property is on display.
TPropRecord* TPropEditorPanelCustom::RowOf(std::string_view key) const {
  for (const auto& row : rows_)
    if (row->Descriptor->Key == key) return row.get();
  return nullptr;
}

void TPropEditorPanelCustom::CollectLayouts(TZnLayout& layout, std::vector<TZnLayout*>& layouts) {
  layouts.push_back(&layout);
  for (int32_t i = 0; i < layout.GetCount(); ++i) {
    const TZnLayoutItem& item = layout.GetItem(i);
    if (item.Layout != nullptr) CollectLayouts(*item.Layout, layouts);
    // The layout inside a category hangs on its content panel and not on the layout item, so it
    // has to be followed separately from nested layouts.
    if (TCategoryCtl* category = AsCategory(item))
      if (TZnLayout* content = category->Content().OwnLayout()) CollectLayouts(*content, layouts);
  }
}

void TPropEditorPanelCustom::LoadControls() {
  TZnPropPanelCustom::LoadControls();
  std::vector<TZnLayout*> layouts;
  if (OwnLayout() != nullptr) CollectLayouts(*OwnLayout(), layouts);
  // The scroll box is an ordinary panel to CollectLayouts, which does not look inside it, so the
  // layouts in it need a call of their own.
  if (TZnLayout* inner = scrollBox_->InnerPanel().OwnLayout()) CollectLayouts(*inner, layouts);
  LockUpdate(true, false);
  // The list is taken once, before the load. Categories created during the load are not in it, so
  // each BeginUpdate here is matched by one EndUpdate on the same layout.
  for (TZnLayout* layout : layouts) layout->BeginUpdate();
  auto release = [&] {
    for (TZnLayout* layout : layouts) layout->EndUpdate();
    LockUpdate(false, true);
  };
  try {
    LoadControlsLocked();
  } catch (...) {
    // A failed load must still release the layouts and the panel, or they would stay locked after
    // the exception.
    release();
    throw;
  }
  release();
  // Heights are computed after the release, when row visibility and order are final. A failed load
  // does not get here.
  RelayoutColumns();
}

// The order is fixed by what each step needs: values go into existing clones, editors are created
// from clones that already hold their values, and categories can be judged empty only once rows
// have been shown or hidden. Sorting the captions column is enough, since it moves the twins
// along.
void TPropEditorPanelCustom::LoadControlsLocked() {
  EnsureClones();
  CopyValues();
  UpdateHeaderText();
  BuildRows();
  HideEmptyCategories(*captionsColumn_);
  HideEmptyCategories(*editorsColumn_);
  SortRows(*captionsColumn_);
}

void TPropEditorPanelCustom::EnsureClones() {
  TPropList* common = selection_ != nullptr ? selection_->CommonProps() : nullptr;
  if (common == nullptr) return;
  for (int32_t i = 0; i < common->Count(); ++i) {
    TComPropCustom& descriptor = *common->PropAt(i);
    // A key seen before keeps its clone, and with it its row and its single signal connection.
    // Connecting again would report one edit several times.
    if (clones_->FindProp(descriptor.Key) != nullptr) continue;
    std::unique_ptr<TComPropCustom> clone = TComPropCustom::CreateCopy(descriptor);
    // Has to come before the move into the list, which leaves the local pointer empty.
    connections_->Connect(clone->ChangeSignal(), SignalMethod<&TPropEditorPanelCustom::CloneChanged>(this));
    clones_->StoreProp(std::move(clone));
  }
}

void TPropEditorPanelCustom::CopyValues() {
  TPropList* common = selection_ != nullptr ? selection_->CommonProps() : nullptr;
  if (common == nullptr) return;
  for (int32_t i = 0; i < common->Count(); ++i) {
    TComPropCustom& descriptor = *common->PropAt(i);
    TComPropCustom* clone = clones_->FindProp(descriptor.Key);
    if (clone == nullptr) continue;
    // Locked so that loading a value is not taken for an edit. An edit goes through CloneChanged
    // to PropChanged, which in TPropEditorSimplePanel writes to the selection and calls CopyValues
    // again.
    clone->ChangeSignal().Lock();
    try {
      clone->AssignAndFire(descriptor);
    } catch (...) {
      // Without this a failed assignment would leave the signal locked, and later edits of this
      // property would go unreported.
      clone->ChangeSignal().Unlock(true);
      throw;
    }
    clone->ChangeSignal().Unlock(true);
  }
}

void TPropEditorPanelCustom::CloneChanged(TObject* sender, intptr_t /*param*/) {
  // The cast relies on EnsureClones connecting this handler to clone signals and to nothing else.
  // The call is virtual, so a derived panel can act on the edit.
  PropChanged(*static_cast<TComPropCustom*>(sender));
}

void TPropEditorPanelCustom::PropChanged(TComPropCustom& clone) {
  // The clone's address travels as the integer parameter; a receiver has to cast it back to
  // TComPropCustom*.
  onPropChanged_->Send(this, nullptr, reinterpret_cast<intptr_t>(&clone));
}

void TPropEditorPanelCustom::ShowHeader(bool value) {
  header_->SetVisible(value);
  // Lets the scroll box take over the header's space or give it back.
  if (OwnLayout() != nullptr) OwnLayout()->Realign();
}

void TPropEditorPanelCustom::UpdateHeaderText() {
  const int32_t count = selection_ != nullptr ? selection_->ObjectCount() : 0;
  std::string text;
  if (count == 0) text = "Ничего не выделено"_cp;
  else if (count == 1) {
    // A single object shows its own kind caption if it is a TScenarioEntity, and a general text
    // otherwise. For more objects only the number is shown.
    auto* entity = dynamic_cast<TScenarioEntity*>(selection_->Entities().front());
    text = entity != nullptr ? entity->GetKindCaption() : std::string("Выделен 1 объект"_cp);
  }
  else text = Format("Выделено %d объектов"_cp, {count});
  header_->Text().SetText(text);
}

// Reuses rows by clone and keeps the ones not needed, hidden, at the end. With rows A, B, C and a
// selection having C and D, the result is C, D, A, B with A and B hidden. Nothing is destroyed on
// a change of selection, so returning to an earlier one creates no new editors for its keys.
void TPropEditorPanelCustom::BuildRows() {
  std::vector<std::unique_ptr<TPropRecord>> old = std::move(rows_);
  rows_.clear();
  TPropList* common = selection_ != nullptr ? selection_->CommonProps() : nullptr;
  const int32_t count = common != nullptr ? common->Count() : 0;
  for (int32_t i = 0; i < count; ++i) {
    TComPropCustom* clone = clones_->FindProp(common->PropAt(i)->Key);
    if (clone == nullptr) continue;
    auto it = std::find_if(old.begin(), old.end(), [&](const auto& row) { return row && row->Descriptor == clone; });
    if (it != old.end()) {
      (*it)->SetVisible(true);
      rows_.push_back(std::move(*it));
      // The slot is empty after the move. Taking it out leaves in the list just the rows to be
      // hidden, so the last loop can use each entry unchecked.
      old.erase(it);
    } else {
      rows_.push_back(BuildRow(*clone));
    }
  }
  for (auto& row : old) {
    row->SetVisible(false);
    rows_.push_back(std::move(row));
  }
}

// The editor side is built first because the caption takes its height from the editor; equal
// heights are what keeps the two panels of a row level. With an empty category path both panels go
// straight into their columns.
std::unique_ptr<TPropRecord> TPropEditorPanelCustom::BuildRow(TComPropCustom& clone) {
  auto row = std::make_unique<TPropRecord>();
  row->Descriptor = &clone;
  std::vector<TCategoryCtl*> editorChain;
  TCategoryCtl* editorCategory = FindOrCreateCategory(*editorsColumn_, false, clone.Category, editorChain);
  // The editors column's innermost header shows nothing and takes no click.
  if (editorCategory != nullptr) editorCategory->Header().Properties().OnClick = nullptr;
  TZnCustomPanel& editorParent = editorCategory != nullptr ? editorCategory->Content() : scrollBox_->InnerPanel();
  TZnLayout* editorLayout = editorCategory != nullptr ? editorCategory->Content().OwnLayout() : editorsColumn_;

  int32_t height = kNoEditorRowHeight;
  row->Editor = clone.NewListEditor();
  if (row->Editor) {
    auto* control = dynamic_cast<TZnCustomPanel*>(row->Editor->GetControl());
    // Everything below treats the control as a panel with a frame and a layout height, so any
    // other kind of control is a programming error.
    if (control == nullptr) AlgorithmicError("editor control is no panel");
    row->EditorPanel = control;
    height = control->Height();
  } else {
    // Created without an owner: the row deletes it.
    auto* placeholder = new TZnImagePanel();
    placeholder->Text().SetText("Нет редактора"_cp);
    placeholder->Text().SetTextStyle(kRowTextStyle);
    placeholder->SetColor(clWhite);
    row->EditorPanel = placeholder;
  }
  TZnCustomPanel& editorPanel = *row->EditorPanel;
  editorPanel.SetParent(&editorParent);
  editorPanel.SetLayout(editorLayout);
  editorPanel.SetSkinType(0);
  SetBottomFrame(editorPanel);
  SetRowHeight(editorPanel, height);

  std::vector<TCategoryCtl*> captionChain;
  TCategoryCtl* captionCategory = FindOrCreateCategory(*captionsColumn_, true, clone.Category, captionChain);
  auto* caption = new TZnImagePanel();
  caption->Text().SetText(clone.GetCaption());
  caption->Text().SetTextStyle(kRowTextStyle);
  caption->Text().SetBorders(TRect{4, 0, 2, 0});
  caption->Image().SetImageName(clone.ImageName);
  caption->Image().SetStyle(9);
  caption->Image().SetBorder(3);
  caption->SetColor(clWhite);
  caption->SetDoubleBuffered(true);
  caption->SetParent(captionCategory != nullptr ? &captionCategory->Content() : &scrollBox_->InnerPanel());
  caption->SetLayout(captionCategory != nullptr ? captionCategory->Content().OwnLayout() : captionsColumn_);
  SetBottomFrame(*caption);
  SetRowHeight(*caption, height);
  row->CaptionPanel = caption;
  // Both chains come from the same path, so entry i of one is the counterpart of entry i of the
  // other. For categories that already existed this sets the same links again.
  PairChains(captionChain, editorChain);
  return row;
}

// Walks the path level by level, creating what is missing, and returns the innermost category. For
// A\B it looks for A in the column, then for B inside A, returns B and leaves A, B in the chain.
// An empty path gives null and an untouched chain.
TCategoryCtl* TPropEditorPanelCustom::FindOrCreateCategory(TZnLayout& column, bool captions,
                                                           std::string_view path,
                                                           std::vector<TCategoryCtl*>& chain) {
  if (path.empty()) return nullptr;
  TZnLayout* layout = &column;
  TZnCustomPanel* parent = &scrollBox_->InnerPanel();
  TCategoryCtl* current = nullptr;
  size_t start = 0;
  // The end position is allowed, so a path ending in a backslash has a last part with an empty
  // title. The loop is left by the break once no further backslash is found.
  while (start <= path.size()) {
    const size_t slash = path.find('\\', start);
    const std::string_view part =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    TCategoryCtl* found = nullptr;
    for (int32_t i = 0; i < layout->GetCount() && found == nullptr; ++i) {
      TCategoryCtl* category = AsCategory(layout->GetItem(i));
      // Hidden categories match as well, so one emptied by an earlier selection is taken up again
      // instead of being created twice.
      if (category != nullptr && category->Title() == part) found = category;
    }
    if (found == nullptr) {
      found = new TCategoryCtl(this);
      found->SetParent(parent);
      found->SetLayout(layout);
      found->SetShowTitle(captions);
      // The title is stored even where it is not shown, since the search above needs it in the
      // editors column too.
      found->SetTitle(part);
      found->SetColour(CategoryColour(part));
      // Only captions are indented per level. Editors keep the full width and just the bottom
      // line.
      if (captions) found->SetIndent(4);
      else found->SetSides(fsBottom);
      found->SetHeightMode(2);
      found->OnExpandedChanged = [this](TCategoryCtl& sender) { CategoryToggled(sender); };
    }
    chain.push_back(found);
    current = found;
    layout = found->Content().OwnLayout();
    parent = &found->Content();
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return current;
}

void TPropEditorPanelCustom::PairChains(const std::vector<TCategoryCtl*>& captions,
                                        const std::vector<TCategoryCtl*>& editors) {
  for (size_t i = 0; i < captions.size() && i < editors.size(); ++i) {
    captions[i]->twin_ = editors[i];
    editors[i]->twin_ = captions[i];
  }
}

void TPropEditorPanelCustom::CategoryToggled(TCategoryCtl& sender) {
  if (TCategoryCtl* twin = sender.Twin()) {
    // The twin's handler is taken out for the duration of the change. Otherwise it would enter
    // this method again for the twin and lay out the columns a second time.
    auto handler = std::move(twin->OnExpandedChanged);
    // A moved-from std::function is in an unspecified state, so it is emptied explicitly.
    twin->OnExpandedChanged = nullptr;
    twin->SetExpanded(sender.IsExpanded());
    twin->OnExpandedChanged = std::move(handler);
  }
  RelayoutColumns();
}

void TPropEditorPanelCustom::HideEmptyCategories(TZnLayout& layout) {
  for (int32_t i = 0; i < layout.GetCount(); ++i) {
    TCategoryCtl* category = AsCategory(layout.GetItem(i));
    if (category == nullptr) continue;
    // Inner levels come first: if A holds only B and B has no visible rows, B is hidden here and A
    // then finds nothing visible either. The same pass shows a category again when a later
    // selection fills it.
    if (TZnLayout* content = category->Content().OwnLayout()) HideEmptyCategories(*content);
    category->SetVisible(category->HasVisibleChildren());
  }
}

namespace {

// The sort key of a caption panel: its row's raw caption.
struct TSortItem {
  TZnCustomPanel* Panel;
  bool IsCategory;
  // For a category this is its title.
  std::string Key;
  // The panel that has to move to the same place in the editors column; null for a category that
  // has not been paired.
  TZnCustomPanel* Twin;
};

}  // namespace

void TPropEditorPanelCustom::SortRows(TZnLayout& captions) {
  std::vector<TSortItem> items;
  for (int32_t i = 0; i < captions.GetCount(); ++i) {
    const TZnLayoutItem& item = captions.GetItem(i);
    if (item.Panel == nullptr) continue;
    if (TCategoryCtl* category = AsCategory(item)) {
      items.push_back({category, true, category->Title(), category->Twin()});
      // Done before the size check below, so the inside of a category is sorted even when it is
      // the only item on its level.
      if (TZnLayout* content = category->Content().OwnLayout()) SortRows(*content);
      continue;
    }
    for (const auto& row : rows_)
      if (row->CaptionPanel == item.Panel) items.push_back({item.Panel, false, row->Descriptor->Caption, row->EditorPanel});
  }
  if (items.size() < 2) return;
  // Rows come before categories, each group by caption: category A with rows C and B ends as B, C,
  // A. The sort is stable, so rows with equal captions keep their order.
  std::stable_sort(items.begin(), items.end(), [](const TSortItem& a, const TSortItem& b) {
    if (a.IsCategory != b.IsCategory) return !a.IsCategory;
    return AnsiCompareStr(a.Key, b.Key) < 0;
  });
  for (size_t position = 0; position < items.size(); ++position) {
    const auto index = static_cast<int32_t>(position);
    // Positions are filled from 0 upwards, so a later move does not disturb items already placed.
    // Hidden rows take part as well, which keeps the indexes of both columns in step.
    captions.MoveItem(items[position].Panel, index);
    if (TZnCustomPanel* twin = items[position].Twin) {
      if (twin->Layout() != nullptr) twin->Layout()->MoveItem(twin, index);
      // Tab order is kept in line with the order on screen, so the keyboard walks the editors from
      // top to bottom.
      twin->SetTabOrder(index);
    }
  }
}

// Returns the summed height of the visible panels, sizing categories on the way. A row of 20
// followed by an expanded category with two rows of 20 gives 20 + 57 = 77; collapsed, the category
// adds only 17.
int32_t TPropEditorPanelCustom::RelayoutLayout(TZnLayout& layout) {
  int32_t total = 0;
  for (int32_t i = 0; i < layout.GetCount(); ++i) {
    const TZnLayoutItem& item = layout.GetItem(i);
    if (item.Panel == nullptr || !item.Panel->Visible()) continue;
    if (TCategoryCtl* category = AsCategory(item)) {
      TZnCustomPanel& content = category->Content();
      // Computed for collapsed categories too, so the content's height is already right when it is
      // opened. It has to be set before WantedHeight, which reads it.
      const int32_t contentHeight = content.OwnLayout() != nullptr ? RelayoutLayout(*content.OwnLayout()) : 0;
      content.SetHeight(contentHeight);
      const int32_t height = category->WantedHeight();
      category->SetLayoutHeight(height);
      category->SetHeight(height);
      category->ArrangeParts();
      total += height;
    } else {
      total += item.Height;
    }
  }
  return total;
}

void TPropEditorPanelCustom::RelayoutColumns() {
  // Both calls are needed for their effect, as each sizes the categories of its column; the taller
  // result then becomes the scrollable height.
  const int32_t height = std::max(RelayoutLayout(*captionsColumn_), RelayoutLayout(*editorsColumn_));
  TZnScrollBoxPanel& inner = scrollBox_->InnerPanel();
  inner.SetHeight(height);
  scrollBox_->UpdateScrollBars();
  // The lambda receives itself as a parameter in order to recurse. Outer layouts are realigned
  // before the ones inside them, which depend on the size the outer ones assign.
  auto realign = [](TZnLayout& layout, auto& self) -> void {
    layout.Realign();
    for (int32_t i = 0; i < layout.GetCount(); ++i) {
      const TZnLayoutItem& item = layout.GetItem(i);
      if (item.Layout != nullptr) self(*item.Layout, self);
      if (TCategoryCtl* category = AsCategory(item))
        if (TZnLayout* content = category->Content().OwnLayout()) self(*content, self);
    }
  };
  if (inner.OwnLayout() != nullptr) realign(*inner.OwnLayout(), realign);
}

// --- TPropEditorSimplePanel ----------------------------------------------------------

TPropEditorSimplePanel::TPropEditorSimplePanel(TComponent* owner)
    : TPropEditorPanelCustom(owner), manager_(std::make_unique<TPropMan>()) {}

TPropEditorSimplePanel::~TPropEditorSimplePanel() {
  // The base class holds the same selection as a plain pointer and its destructor runs later, so
  // the pointer is cleared before the selection is destroyed.
  selection_ = nullptr;
  ownSelection_.reset();
}

void TPropEditorSimplePanel::RegisterAdapters(std::initializer_list<const TClassInfo*> classes) {
  manager_->RegisterAdapters(classes);
}

void TPropEditorSimplePanel::SelectObject(TObject* object) {
  SetSelection(manager_->NewSelectionForOne(object));
}

void TPropEditorSimplePanel::SelectObjects(const std::vector<TObject*>& objects) {
  SetSelection(manager_->NewSelection(objects));
}

void TPropEditorSimplePanel::SetSelection(std::unique_ptr<TSelectionProps> selection) {
  // Cleared first because the next assignment destroys the previous selection, and the plain
  // pointer would dangle meanwhile. A null selection is allowed: the load then hides the rows.
  selection_ = nullptr;
  ownSelection_ = std::move(selection);
  selection_ = ownSelection_.get();
  LoadControls();
  if (selection_ != nullptr) {
    // LoadControls copied the descriptors' values before they were read from the objects, so a
    // second copy is needed to bring the fresh values into the clones.
    selection_->ReloadValues();
    CopyValues();
  }
}

void TPropEditorSimplePanel::PropChanged(TComPropCustom& clone) {
  // Listeners are told before the write, so at that moment the selected objects still hold the old
  // value.
  TPropEditorPanelCustom::PropChanged(clone);
  TPropList* common = selection_ != nullptr ? selection_->CommonProps() : nullptr;
  if (common == nullptr) return;
  TComPropCustom* descriptor = common->FindProp(clone.Key);
  // A clone can outlast the selection it was made for; if the current one lacks its key, nothing
  // is written.
  if (descriptor == nullptr) return;
  // The copy that follows cannot start another round, because CopyValues locks each clone's signal
  // while it assigns.
  descriptor->AssignAndFire(clone);
  // Side effects of the write on other properties become visible.
  CopyValues();
}

}  // namespace zn::ZnPropEditor
