// The catalogue of the editable properties of types and attributes, with the two modes
// that decide whether a change of a property is carried down to the descendant types.
//
// Mode values: 0 and 2 never carried down, 1 always, 3 only while the descendant's value
// still equals the value the property had before the change. Which of a property's two
// modes applies to a descendant is the modification session's choice.
//
// The settings file "PropsReductionSettings.xml" in the start folder (a packed object
// file despite its name) may override the defaults: its root list 1 belongs to the type
// properties and list 2 to the attribute properties; element N of a list to property N
// of the catalogue, in catalogue order, with value 1 its mode 0 and value 2 its mode 1.
// Only the values present are applied.
//
// A manager is built by the modification session that owns it and read by it alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Lists.h"
#include "foundation/platform/Rtti.h"
#include "store/local/IndexKeeper.h"

namespace zn {

// The description of one property: its internal name, its caption and its two modes.
class TMetaProp : public TObject {
  ZN_CLASS(TMetaProp, TObject)

 public:
  TMetaProp(std::string_view name, uint8_t mode1, uint8_t mode0, std::string_view caption);

  // Mode 0 or 1; another index raises "CASE OUT OF RANGE: Index".
  uint8_t GetMode(int32_t index) const;
  void SetMode(int32_t index, uint8_t value);

  std::string Caption;
  std::string Name;
  uint8_t Modes[2] = {0, 0};
};

// An ordered catalogue of property descriptions; it owns them.
class TMeta : public TObject {
  ZN_CLASS(TMeta, TObject)

 public:
  TMeta() = default;
  TMeta(const TMeta&) = delete;
  TMeta& operator=(const TMeta&) = delete;

  int32_t Count() const { return props_.Count(); }
  // Property n, counted from 1.
  TMetaProp* GetProp(int32_t n) const { return ItemAs<TMetaProp>(props_.GetItem(n)); }
  // Appends a new description and answers it.
  TMetaProp* AddProp(std::string_view name, std::string_view caption, uint8_t mode1,
                     uint8_t mode0);

 private:
  TIndexList props_{freeObject};
};

// The properties of a type, in catalogue order.
class TMetaType : public TMeta {
  ZN_CLASS(TMetaType, TMeta)

 public:
  TMetaType();

  TMetaProp* name;
  TMetaProp* kind;
  TMetaProp* Exactness;
  TMetaProp* Ancestors;
  TMetaProp* PriorAnc;
  TMetaProp* Attrs;
  TMetaProp* Icon;
  TMetaProp* NameAttr;
  TMetaProp* FormCreate;
  TMetaProp* FormModify;
  TMetaProp* FormList;
  TMetaProp* FormSelect;
  TMetaProp* IOMask;
  TMetaProp* Task;
  TMetaProp* Resources;
  TMetaProp* GUID;
  TMetaProp* PrimaryAttr;
};

// The properties of an attribute, in catalogue order.
class TMetaAttribute : public TMeta {
  ZN_CLASS(TMetaAttribute, TMeta)

 public:
  TMetaAttribute();

  TMetaProp* Name;
  TMetaProp* Physic;
  TMetaProp* AType;
  TMetaProp* Exactness;
  TMetaProp* isDynamic;
  TMetaProp* isAutoFill;
  TMetaProp* isLateFill;
  TMetaProp* InitFunc;
  TMetaProp* CalcFunc;
  TMetaProp* LimitFunc;
  TMetaProp* ElementCount;
  TMetaProp* ElementNames;
  TMetaProp* KeyType;
  TMetaProp* KeyComplex;
  TMetaProp* KeyEtn;
  TMetaProp* KeyUnique;
  TMetaProp* Sockets;
  TMetaProp* X1;  // the relation descriptor
  TMetaProp* VTL_LEGAL;
  TMetaProp* VTL_TABOO;
  TMetaProp* DelTrigger;
  TMetaProp* RstrDelTrgr;
  TMetaProp* RstrLackTrgr;
  TMetaProp* IOMask;
  TMetaProp* Store;
  TMetaProp* EVisibility;
  TMetaProp* isObjHEntry;
  TMetaProp* isHidden;
  TMetaProp* GUID;
};

// The two catalogues, with the defaults until LoadSettings.
class TPropMan : public TObject {
  ZN_CLASS(TPropMan, TObject)

 public:
  TPropMan();
  TPropMan(const TPropMan&) = delete;
  TPropMan& operator=(const TPropMan&) = delete;

  TMetaType& MetaType() const { return *metaType_; }
  TMetaAttribute& MetaAttribute() const { return *metaAttribute_; }
  // Replace a catalogue, freeing the old one; nil makes a default one.
  void SetMetaType(std::unique_ptr<TMetaType> metaType);
  void SetMetaAttribute(std::unique_ptr<TMetaAttribute> metaAttribute);

  // Reads the settings file of that name (empty: "PropsReductionSettings.xml") in the
  // start folder; a missing file leaves the defaults. A damaged file, or a present mode
  // that is not an integer, raises.
  void LoadSettings(std::string_view fileName = "");
  // Applies list 1 to MetaType and list 2 to MetaAttribute.
  void ApplySettings(TCustomIndexKeeper& container);

 private:
  std::unique_ptr<TMetaType> metaType_;
  std::unique_ptr<TMetaAttribute> metaAttribute_;
};

}  // namespace zn
