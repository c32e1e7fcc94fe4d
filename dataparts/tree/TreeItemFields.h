// The item fields of a data tree's kinds: each fills one column of the kind's rows from
// a data part that reads the value of the row's element of a data source.
//
// Stored form (named entries): "DataPart" a block of the part's class name (STR) and its
// stored block, when a part is set; the text field adds "Template" (STR, when not
// empty), "HideZeroValue" (BOOL, only when true) and "TextOpts" (the text container's
// stored block, always).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "session/core/SC_Core.h"

namespace zn {

class TClientSession;
class TCustomDataPart;
class TCustomDataSource;
class TObjMaker;
class TZnCustomTreeItem;
class TZnTextContainer;

class TDPItemField : public TCoreComponent {
  ZN_CLASS(TDPItemField, TCoreComponent)

 public:
  TDPItemField();
  ~TDPItemField() override;

  TCustomDataPart* DataPart() const { return dataPart_.get(); }
  // Nothing for the current part; else the old one goes and the new one gets the data
  // source and the session, is marked active and activated.
  void SetDataPart(std::unique_ptr<TCustomDataPart> part);
  TCustomDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TCustomDataSource* source);
  TClientSession* Session() const { return session_; }
  void SetSession(TClientSession* session);

  // A copy of the source's data part.
  virtual void Assign(const TDPItemField& source);
  // A new field of the same class assigned from this one.
  std::unique_ptr<TDPItemField> Clone() const;

  virtual void SaveToMaker(TObjMaker& tree);
  virtual void LoadFromMaker(TObjMaker& tree);
  virtual std::string GetDisplayName() { return std::string(); }
  // Fills the cell of the column for the row, which shows element index of the source.
  virtual void ShowValue(int32_t column, int32_t index, TZnCustomTreeItem& row) {
    (void)column;
    (void)index;
    (void)row;
  }
  // Whether the field has a property dialog.
  virtual bool HasPropDialog() const { return false; }

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  std::unique_ptr<TCustomDataPart> dataPart_;
  TCustomDataSource* dataSource_ = nullptr;  // free notification
  TClientSession* session_ = nullptr;        // free notification
};

class TDPTextField : public TDPItemField {
  ZN_CLASS(TDPTextField, TDPItemField)

 public:
  // TextOpts: borders 4 on every side, vertically centred with ellipsis.
  TDPTextField();
  ~TDPTextField() override;

  std::string Template;
  bool HideZeroValue = false;
  TZnTextContainer& TextOpts() const { return *textOpts_; }

  void Assign(const TDPItemField& source) override;
  void SaveToMaker(TObjMaker& tree) override;
  void LoadFromMaker(TObjMaker& tree) override;
  std::string GetDisplayName() override;
  void ShowValue(int32_t column, int32_t index, TZnCustomTreeItem& row) override;
  bool HasPropDialog() const override { return true; }

 private:
  std::unique_ptr<TZnTextContainer> textOpts_;
};

// A placeholder that shows nothing and has no property dialog.
class TDPImageField : public TDPItemField {
  ZN_CLASS(TDPImageField, TDPItemField)

 public:
  TDPImageField() = default;
  std::string GetDisplayName() override;
};

}  // namespace zn
