// Data sources as the access layer and the script actions see them: the class a source
// works on, its caption and picture, whether it selects a list, and the query its
// columns make for the cortege reader (script/omDataReader.h).
//
// TOMDataSource is what every data source answers here: the sessions' data sources
// (session/datasource/) implement it, and TColumnsDataSource stands in for them over a
// fixed list of columns: each column adds its functional to the query
// with copies of its source and target parameter values and a tag that is 0 when both
// are empty, else its column number, so that two columns of one functional with
// different values stay apart; the reference path of a transfer link is marked as read
// at the reader's current element.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "script/omDataReader.h"

namespace zn {

// Not an object of its own: the classes that implement it derive from TObject through
// their own bases, and callers holding a TObject find it with dynamic_cast.
class TOMDataSource {
 public:
  virtual ~TOMDataSource() = default;

  // The source's own name; empty when none.
  virtual std::string GetName() const = 0;
  // The class the source selects from; nil when none.
  virtual const TOMTypeAddr* GetClassAddr() const = 0;
  // The source selects a list rather than one object.
  virtual bool GetIsList() const = 0;
  // A new query of the source's columns, owned by the caller.
  virtual std::unique_ptr<TCQuery> BuildQuery() const = 0;
  // The access object the source looks its class up in: the process-wide one.
  virtual TOMGlobal* AccessObject() const { return OMGlobal(); }

  // The type the source works on; nil without a valid class address.
  virtual std::shared_ptr<TOMType> GetClassType() const {
    const TOMTypeAddr* addr = GetClassAddr();
    TOMGlobal* global = AccessObject();
    if (!TOMAddr::IsValid(addr) || global == nullptr) return nullptr;
    return global->GetTypeByAddr(*addr);
  }
  // The name, else the name of the class; empty when neither.
  std::string GetCaption() const {
    std::string name = GetName();
    if (!name.empty()) return name;
    std::shared_ptr<TOMType> type = GetClassType();
    return type ? type->Decl()->Name : std::string();
  }
  // A copy of the class's picture cell, owned by the caller; nil without a valid class
  // address or a picture.
  PCell GetClassImage() const {
    std::shared_ptr<TOMType> type = GetClassType();
    return type && type->Decl()->Icon() != nullptr ? CellCopy(type->Decl()->Icon()) : nullptr;
  }
};

// One column: an attribute path, its outgoing functional (0: the attribute's default) and
// the functional's parameter values (nil: none).
struct TDataSourceColumn {
  std::unique_ptr<TAtomPath> Path;
  int32_t OutFunc = 0;
  std::unique_ptr<TCustomVal> SourceValue;
  std::unique_ptr<TCustomVal> TargetValue;
};

class TColumnsDataSource : public TObject, public TOMDataSource {
  ZN_CLASS(TColumnsDataSource, TObject)

 public:
  std::string GetName() const override { return Name; }
  const TOMTypeAddr* GetClassAddr() const override { return ClassAddr.get(); }
  bool GetIsList() const override { return IsList; }
  TOMGlobal* AccessObject() const override {
    return Global != nullptr ? Global : TOMDataSource::AccessObject();
  }

  std::unique_ptr<TCQuery> BuildQuery() const override {
    auto query = std::make_unique<TCQuery>();
    for (size_t i = 0; i < Columns.size(); ++i) {
      const TDataSourceColumn& column = Columns[i];
      if (column.Path == nullptr) continue;
      const bool noValues = IsEmptyValue(column.SourceValue.get()) &&
                            IsEmptyValue(column.TargetValue.get());
      query->AddFunc(*column.Path, column.OutFunc, TCustomVal::Clone(column.SourceValue.get(), true),
                     TCustomVal::Clone(column.TargetValue.get(), true),
                     noValues ? 0 : static_cast<int32_t>(i + 1));
    }
    if (TransferRefPath != nullptr) query->MarkElement(*TransferRefPath, true);
    return query;
  }

  std::string Name;
  std::unique_ptr<TOMTypeAddr> ClassAddr;
  bool IsList = false;
  std::vector<TDataSourceColumn> Columns;
  // The reference path of a transfer link; nil when the source has none.
  std::unique_ptr<TAtomPath> TransferRefPath;
  // The access object to use; nil: the process-wide one.
  TOMGlobal* Global = nullptr;

 private:
  // No value, or an atom node without a value. A number 0 is a value here (although its
  // atom counts as empty elsewhere), so that it is not taken for a missing parameter.
  static bool IsEmptyValue(const TCustomVal* value) { return value == nullptr || value->IsNull(); }
};

}  // namespace zn
