// The property sheet: the common properties of a selection as rows of caption and
// editor, grouped in collapsible coloured categories by each descriptor's category path,
// ordered by caption, under a header line that says what is selected.
//
// Two columns stand side by side in a scroll box: the captions column and the editors
// column. Every category path is built in both; the categories of one path at each level
// are twins (each refers to the other), so that collapsing one collapses the other and
// ordering the captions column moves the editors column the same way. A row is a caption
// panel in the captions column and its editor's control (or a "no editor" placeholder) at
// the same place in the editors column.
//
// The editors edit clones of the selection's descriptors, one per key ever shown; rows
// and clones live until the panel dies, and a later selection only shows, hides and
// reuses them. Heights are set by the sheet itself (RelayoutColumns): a row's height is
// its editor's, a category's is its header and its visible content.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnPropPanels.h"
#include "designer/properties/ComProps.h"

namespace zn {
class TZnScrollBox;
class TZnLabel;
class TZnLayout;
}  // namespace zn

namespace zn::ZnPropEditor {

using ComProps::TComPropCustom;
using ComProps::TListPropEditor;
using ComProps::TPropList;
using ComProps::TPropMan;
using ComProps::TSelectionProps;

// The height of a category's header.
inline constexpr int32_t kCategoryHeaderHeight = 16;
// The height of a row without editor.
inline constexpr int32_t kNoEditorRowHeight = 20;

// The header colour of a category name: hue (12 - 46 * checksum) mod 256, lightness 220,
// saturation 255.
TColor CategoryColour(std::string_view title);

class TCategoryCtl : public TZnCustomPanel {
  ZN_CLASS(TCategoryCtl, TZnCustomPanel)

 public:
  explicit TCategoryCtl(TComponent* owner = nullptr);

  const std::string& Title() const { return title_; }
  void SetTitle(std::string_view text);
  bool ShowTitle() const { return showTitle_; }
  void SetShowTitle(bool value);
  TColor Colour() const { return colour_; }
  void SetColour(TColor colour);
  // Nothing when unchanged; else shows or hides the content, updates the header and
  // runs OnExpandedChanged.
  void SetExpanded(bool value);
  bool IsExpanded() const { return expanded_; }
  int32_t Indent() const { return indent_; }
  void SetIndent(int32_t width);
  bool HasVisibleChildren() const;

  TZnButton& Header() const { return *header_; }
  TZnCustomPanel& Content() const { return *content_; }
  TWinControl* GetClientPanel() override;
  TCategoryCtl* Twin() const { return twin_; }

  std::function<void(TCategoryCtl& sender)> OnExpandedChanged;

  // The height the category wants: the header, and the content when expanded.
  int32_t WantedHeight() const;
  // Places the header and the content inside the frame.
  void ArrangeParts();

 protected:
  void BoundsChanged() override;

 private:
  friend class TPropEditorPanelCustom;
  void UpdateHeader();

  std::string title_;
  bool showTitle_ = true;
  TColor colour_ = clWhite;
  bool expanded_ = true;
  int32_t indent_ = 0;
  TZnButton* header_ = nullptr;        // owned (component)
  TZnCustomPanel* content_ = nullptr;  // owned (component)
  TCategoryCtl* twin_ = nullptr;
};

// One row of the sheet.
class TPropRecord : public TObject {
  ZN_CLASS(TPropRecord, TObject)

 public:
  TPropRecord() = default;
  // The caption panel, then the editor (its control goes with it) or the placeholder.
  ~TPropRecord() override;

  TZnImagePanel* CaptionPanel = nullptr;  // owned
  TZnCustomPanel* EditorPanel = nullptr;  // the editor's control, or an owned placeholder
  TComPropCustom* Descriptor = nullptr;   // the panel's clone, not owned
  std::unique_ptr<TListPropEditor> Editor;

  void SetVisible(bool visible);
};

class TPropEditorPanelCustom : public TZnPropPanelCustom {
  ZN_CLASS(TPropEditorPanelCustom, TZnPropPanelCustom)

 public:
  explicit TPropEditorPanelCustom(TComponent* owner = nullptr);
  // Disables the panel, then rows, then clones.
  ~TPropEditorPanelCustom() override;

  // Rebuilds the sheet from the selection.
  void LoadControls() override;
  // A clone's value was changed by its editor; the base fires OnPropChanged.
  virtual void PropChanged(TComPropCustom& clone);
  void ShowHeader(bool value);
  // Each clone takes its descriptor's value without anything being written.
  void CopyValues();

  TSelectionProps* Selection() const { return selection_; }
  // Set from outside; not owned by this panel.
  void SetSelectionRef(TSelectionProps* selection) { selection_ = selection; }
  TSignal& OnPropChanged() const { return *onPropChanged_; }

  TZnLabel& HeaderLabel() const { return *header_; }
  TZnScrollBox& ScrollBox() const { return *scrollBox_; }
  TZnLayout& CaptionsColumn() const { return *captionsColumn_; }
  TZnLayout& EditorsColumn() const { return *editorsColumn_; }
  TPropList& Clones() const { return *clones_; }
  const std::vector<std::unique_ptr<TPropRecord>>& Rows() const { return rows_; }
  // The row of a clone's key; nil when none was built.
  TPropRecord* RowOf(std::string_view key) const;

 protected:
  TSelectionProps* selection_ = nullptr;

 private:
  void LoadControlsLocked();
  void EnsureClones();
  void UpdateHeaderText();
  void BuildRows();
  std::unique_ptr<TPropRecord> BuildRow(TComPropCustom& clone);
  TCategoryCtl* FindOrCreateCategory(TZnLayout& column, bool captions, std::string_view path,
                                     std::vector<TCategoryCtl*>& chain);
  void PairChains(const std::vector<TCategoryCtl*>& captions, const std::vector<TCategoryCtl*>& editors);
  void CategoryToggled(TCategoryCtl& sender);
  void HideEmptyCategories(TZnLayout& layout);
  void SortRows(TZnLayout& captions);
  void RelayoutColumns();
  int32_t RelayoutLayout(TZnLayout& layout);
  void CloneChanged(TObject* sender, intptr_t param);
  void CollectLayouts(TZnLayout& layout, std::vector<TZnLayout*>& layouts);

  TZnLabel* header_ = nullptr;        // owned (component)
  TZnScrollBox* scrollBox_ = nullptr;  // owned (component)
  TZnLayout* captionsColumn_ = nullptr;
  TZnLayout* editorsColumn_ = nullptr;
  std::unique_ptr<TPropList> clones_;
  std::vector<std::unique_ptr<TPropRecord>> rows_;
  std::unique_ptr<TSignal> onPropChanged_;
  std::unique_ptr<TSignalConnections> connections_;
};

// The sheet of the property editor plug-in.
class TPropEditorPanel : public TPropEditorPanelCustom {
  ZN_CLASS(TPropEditorPanel, TPropEditorPanelCustom)

 public:
  using TPropEditorPanelCustom::TPropEditorPanelCustom;
  void SetSelection(TSelectionProps* selection) { SetSelectionRef(selection); }
};

// A self-contained sheet with its own manager and selection.
class TPropEditorSimplePanel : public TPropEditorPanelCustom {
  ZN_CLASS(TPropEditorSimplePanel, TPropEditorPanelCustom)

 public:
  explicit TPropEditorSimplePanel(TComponent* owner = nullptr);
  ~TPropEditorSimplePanel() override;

  void RegisterAdapters(std::initializer_list<const TClassInfo*> classes);
  void SelectObject(TObject* object);
  void SelectObjects(const std::vector<TObject*>& objects);
  // Destroys the previous selection, takes the new one, rebuilds, reads the values from
  // the objects and copies them into the clones.
  void SetSelection(std::unique_ptr<TSelectionProps> selection);
  // Fires OnPropChanged, writes the clone into the selected objects, then shows what
  // they hold now.
  void PropChanged(TComPropCustom& clone) override;

  TPropMan& Manager() const { return *manager_; }

 private:
  std::unique_ptr<TPropMan> manager_;
  std::unique_ptr<TSelectionProps> ownSelection_;
};

}  // namespace zn::ZnPropEditor
