// Transaction actions that carry metadata: new metadata reaches a running system as one
// journalled action, `TActionNewMeta`, that holds the whole metadata container.
//
// The container travels compressed: the held cell is a raw cell (type 0) whose data is
// the zlib stream of the packed container. Stored in a value point, entry 1 holds that
// cell whole (header and data) as its data. `TActionNewScenario` carries a scenario the
// same way and no longer does anything; `TActionMetaOnNewMetaAfter` runs the data
// engine's follow-up after new metadata. None of the three is executed again when stored
// transactions are replayed. The data engine registers the classes in its action list.
//
// Actions belong to the thread of their session; Execute works in the calling thread's
// session context.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Cells.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/declarations/omTransactionAction.h"

namespace zn {

class TTransactionEngine;

namespace detail {
// Entry 1 of the point holds the whole cell, header included, as its data.
void SaveCompressedCell(PCell cell, HDSPPtr& point);
// A copy of that cell; nil when the entry is empty. Data that is not one whole cell
// raises "Размер объекта в заголовке не совпадает с размером данных".
PCell LoadCompressedCell(const HDSPPtr& point);
}  // namespace detail

// What the metadata and the scenario action share: one compressed cell, owned, copied by
// a deep Assign from an action of the same class and stored whole in entry 1. Neither is
// executed again in a replay, and neither names a target object.
template <typename Self>
class TCompressedCellAction : public TCustomTransactionAction {
 public:
  // Base, then a copy of the source's cell; a source of another class raises
  // EInvalidCast.
  void Assign(const TOMDataAction& source, bool deep) override {
    TCustomTransactionAction::Assign(source, deep);
    const auto* other = dynamic_cast<const Self*>(&source);
    if (other == nullptr) throw EInvalidCast();
    cell_.reset(other->Cell() != nullptr ? CellCopy(other->Cell()) : nullptr);
  }
  void SaveToPoint(HDSPPtr& point) const override {
    TCustomTransactionAction::SaveToPoint(point);
    detail::SaveCompressedCell(cell_.get(), point);
  }
  void LoadFromPoint(const HDSPPtr& point) override {
    TCustomTransactionAction::LoadFromPoint(point);
    cell_.reset(detail::LoadCompressedCell(point));
  }
  bool isReexecutable() const override { return false; }
  const TAtomDataAddr* GetTargetObj() const override { return nullptr; }

  // The held cell (nil when none); the action keeps it.
  PCell Cell() const { return cell_.get(); }

 protected:
  TCellPtr cell_;
};

class TActionNewMeta : public TCompressedCellAction<TActionNewMeta> {
  ZN_ACTION_CLASS(TActionNewMeta, TCustomTransactionAction)

 public:
  TActionNewMeta() = default;

  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  // "метаданные %f Кбайт" with the cell's total size in kilobytes.
  std::string GetDescription() const override;

  // Holds the container compressed (packed first when it is not); the container stays
  // the caller's, the previous cell is freed.
  void SetMeta(PCell container);
  // The held cell inflated into a new packed container owned by the caller; nil when
  // the action holds none.
  PCell GetMeta() const;

 protected:
  // Loads and prepares the declaration of the container, refuses metadata of another
  // application ("Попытка применить чужеродные метаданные."), warns of an older version,
  // installs it as current metadata by a transaction and writes the cell into the
  // store's metadata object. When that write fails, the metadata installed before (or
  // none) is put back before the failure passes on.
  void Execute() override;
};

class TActionNewScenario : public TCompressedCellAction<TActionNewScenario> {
  ZN_ACTION_CLASS(TActionNewScenario, TCustomTransactionAction)

 public:
  TActionNewScenario() = default;

  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  // "сценарий %f Кбайт", the same way.
  std::string GetDescription() const override;

 protected:
  // Only logs that the action is obsolete.
  void Execute() override;
};

class TActionMetaOnNewMetaAfter : public TCustomTransactionAction {
  ZN_ACTION_CLASS(TActionMetaOnNewMetaAfter, TCustomTransactionAction)

 public:
  TActionMetaOnNewMetaAfter() = default;

  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  // "реакция на создание метаданных".
  std::string GetDescription() const override;
  bool isReexecutable() const override { return false; }
  const TAtomDataAddr* GetTargetObj() const override { return nullptr; }

 protected:
  // The data engine's after-metadata step.
  void Execute() override;
};

// Applies the container as the only action of a modify transaction of its own (no
// user, errors not tolerated, the current time): a TActionNewMeta executed through the session context; "действие не выполнено" when the
// context reports it as not executed. Any failure rolls the transaction back and passes
// on; otherwise it is committed. The container stays the caller's.
void ApplyNewMetadata(TTransactionEngine& engine, PCell container);

// Start-up and shutdown of the module: the log channel "omTrAction_Meta".
void RegisterTrActionMeta();
void UnregisterTrActionMeta();

}  // namespace zn
