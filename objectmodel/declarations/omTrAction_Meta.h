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
#include "objectmodel/declarations/omTransactionAction.h"

namespace zn {

class TTransactionEngine;

class TActionNewMeta : public TCustomTransactionAction {
  ZN_ACTION_CLASS(TActionNewMeta, TCustomTransactionAction)

 public:
  TActionNewMeta() = default;

  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  // "метаданные %f Кбайт" with the cell's total size in kilobytes.
  std::string GetDescription() const override;
  // Base, then a copy of the source's cell (nil for none).
  void Assign(const TOMDataAction& source, bool deep) override;
  // Base, then the cell whole as the data of entry 1.
  void SaveToPoint(HDSPPtr& point) const override;
  // Base, then a copy of the data of entry 1 as the cell (none when the entry is empty).
  // Data that is not one whole cell raises "Размер объекта в заголовке не совпадает с
  // размером данных".
  void LoadFromPoint(const HDSPPtr& point) override;
  bool isReexecutable() const override { return false; }
  const TAtomDataAddr* GetTargetObj() const override { return nullptr; }

  // The held cell (nil when none); the action keeps it.
  PCell Cell() const { return cell_.get(); }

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

 private:
  TCellPtr cell_;
};

class TActionNewScenario : public TCustomTransactionAction {
  ZN_ACTION_CLASS(TActionNewScenario, TCustomTransactionAction)

 public:
  TActionNewScenario() = default;

  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  // "сценарий %f Кбайт", the same way.
  std::string GetDescription() const override;
  // Base, then a copy of the source's cell (nil for none).
  void Assign(const TOMDataAction& source, bool deep) override;
  // Base, then the cell whole as the data of entry 1.
  void SaveToPoint(HDSPPtr& point) const override;
  // Base, then a copy of the data of entry 1 as the cell (none when the entry is empty).
  // Data that is not one whole cell raises "Размер объекта в заголовке не совпадает с
  // размером данных".
  void LoadFromPoint(const HDSPPtr& point) override;
  bool isReexecutable() const override { return false; }
  const TAtomDataAddr* GetTargetObj() const override { return nullptr; }

  // The held cell (nil when none); the action keeps it.
  PCell Cell() const { return cell_.get(); }

 protected:
  // Only logs that the action is obsolete.
  void Execute() override;

 private:
  TCellPtr cell_;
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

// Applies the container as the only action of a modify transaction of its own: a
// TActionNewMeta executed through the session context; "действие не выполнено" when the
// context reports it as not executed. Any failure rolls the transaction back and passes
// on; otherwise it is committed. The container stays the caller's.
void ApplyNewMetadata(TTransactionEngine& engine, PCell container);

// Start-up and shutdown of the module: the log channel "omTrAction_Meta".
void RegisterTrActionMeta();
void UnregisterTrActionMeta();

}  // namespace zn
