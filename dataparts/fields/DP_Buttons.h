// The seven kinds of action buttons on designed forms, each running one action of the
// button's data source:
//
//   class              image     caption            follows data  runs
//   TDCreateButton     "new"     "Создать"          yes           the object form, create
//   TDModifyButton     "view"    "Изменить"         yes           the object form, modify
//   TDDeleteButton     "cancel"  "Удалить"          yes           deletes the current object
//   TDOkButton         "ok"      "Ок"               no            ends the form edit, OK
//   TDApplyButton      "apply"   "Применить"        yes           ends the form edit, apply
//   TDCancelButton     "cancel"  "Отмена"           no            ends the form edit, cancel
//   TGridCreateButton  "new"     "Создать в сетке"  yes           the new action of the grid
//                                                                 of the same source
//
// Kinds that follow data set their enabled state to CanExecute at every data change and
// run-state change; in design mode their CanExecute is true.
//
// The delete button's question is the before-message of its notifier (kind 8); while it
// is exactly the default it is left out of the stored form, so a loaded button gets the
// default of its constructor.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dataparts/fields/ActionButtons.h"

namespace zn {

class TDGrid;

class TDCreateButton : public TDModalFormButton {
  ZN_CLASS(TDCreateButton, TDModalFormButton)

 public:
  explicit TDCreateButton(TComponent* owner = nullptr);
  bool CanExecute() override;
  int32_t GetOptionsMode() override { return 1; }

 protected:
  uint8_t CallerKind() const override;
  std::string DefaultImage() const override { return "new"; }
  std::string DefaultCaption() const override;
};

class TDModifyButton : public TDModalFormButton {
  ZN_CLASS(TDModifyButton, TDModalFormButton)

 public:
  explicit TDModifyButton(TComponent* owner = nullptr);
  bool CanExecute() override;
  void PrepareNotifier() override;
  int32_t GetOptionsMode() override { return 2; }

 protected:
  uint8_t CallerKind() const override;
  std::string DefaultImage() const override { return "view"; }
  std::string DefaultCaption() const override;
};

class TDDeleteButton : public TDActionButton {
  ZN_CLASS(TDDeleteButton, TDActionButton)

 public:
  explicit TDDeleteButton(TComponent* owner = nullptr);
  bool CanExecute() override;
  void Execute() override;
  void PrepareNotifier() override;
  void SaveToMaker(TObjMaker& tree) override;
  // The default before-message: the question of kind 8.
  static TSNMessage DefaultQuestion();

 protected:
  std::string DefaultImage() const override { return "cancel"; }
  std::string DefaultCaption() const override;
};

// The three buttons that end the form edit with their code.
class TDFinishButton : public TDActionButton {
  ZN_CLASS(TDFinishButton, TDActionButton)

 public:
  TDFinishButton(TComponent* owner, int32_t code) : TDActionButton(owner), code_(code) {}
  void Execute() override;

 private:
  int32_t code_;
};

class TDOkButton : public TDFinishButton {
  ZN_CLASS(TDOkButton, TDFinishButton)

 public:
  explicit TDOkButton(TComponent* owner = nullptr);

 protected:
  std::string DefaultImage() const override { return "ok"; }
  std::string DefaultCaption() const override;
};

class TDApplyButton : public TDFinishButton {
  ZN_CLASS(TDApplyButton, TDFinishButton)

 public:
  explicit TDApplyButton(TComponent* owner = nullptr);
  bool CanExecute() override;

 protected:
  std::string DefaultImage() const override { return "apply"; }
  std::string DefaultCaption() const override;
};

class TDCancelButton : public TDFinishButton {
  ZN_CLASS(TDCancelButton, TDFinishButton)

 public:
  explicit TDCancelButton(TComponent* owner = nullptr);

 protected:
  std::string DefaultImage() const override { return "cancel"; }
  std::string DefaultCaption() const override;
};

class TGridCreateButton : public TDActionButton {
  ZN_CLASS(TGridCreateButton, TDActionButton)

 public:
  explicit TGridCreateButton(TComponent* owner = nullptr);
  bool CanExecute() override;
  void Execute() override;
  // From the entity that holds the data-source directory, depth first through the
  // child entities: the first grid whose data source is the button's; nil when none.
  TDGrid* FindGridOfSource();

 protected:
  std::string DefaultImage() const override { return "new"; }
  std::string DefaultCaption() const override;
};

// The seven kinds in the scenario-entity classes and the published properties of the
// modal kinds; nested calls count.
void RegisterActionButtons();
void UnregisterActionButtons();

}  // namespace zn
