// The meta constructor's standard metadata: the 31 standard types of a new declaration,
// the system entities every running system needs (found by GUID, so that metadata of
// another build is recognised), the shortcuts of the types container, user variables and
// mount points.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omFuncDecl.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/declarations/omVirtualMeta.h"
#include "objectmodel/declarations/omVirtualSources.h"

namespace zn {

using namespace metastd;  // the shared editing helpers and GUIDs

namespace {

// --- Standard types ---------------------------------------------------------------------

struct TStdTypeRow {
  const std::string& Name;
  uint8_t Kind;
  int32_t Ancestor;  // 0: none
  int16_t Exactness;
  const char* Icon;
};

// In IDT order: the row number is the type's IDT.
const std::vector<TStdTypeRow>& StandardTypeRows() {
  static const std::vector<TStdTypeRow> rows = {
      {"Типы данных"_cp, tkRoot, 0, 0, "types\\list"},
      {"Атомарные"_cp, tkAtomic, 1, 0, "types\\ksokoban"},
      {"Перечисления"_cp, tkEnum, 2, 0, "types\\colors"},
      {"Логика"_cp, tkEnum, 3, 0, "types\\ok"},
      {"Символ"_cp, tkEnum, 3, 0, "types\\metric"},
      {"Операция"_cp, tkEnum, 3, 0, "types\\package_system"},
      {"День недели"_cp, tkEnum, 3, 0, "types\\unit_count"},
      {"Месяц года"_cp, tkEnum, 3, 0, "types\\network"},
      {"Неограниченные"_cp, tkUnbounded, 2, 0, "types\\vector_active_right"},
      {"строка"_cp, tkUnbounded, 9, 0, "types\\font"},
      {"Дата"_cp, tkUnbounded, 9, 3, "types\\date"},
      {"Время"_cp, tkUnbounded, 9, 6, "types\\kalarm"},
      {"Событие"_cp, tkUnbounded, 9, 6, "types\\karm"},
      {"Числовые типы"_cp, tkUnbounded, 9, 2, "types\\kruler"},
      {"Число"_cp, tkUnbounded, 14, 2, "types\\NUMBERS 41"},
      {"Сущность модели"_cp, tkUnbounded, 14, 2, "types\\classes"},
      {"Тип данных"_cp, tkUnbounded, 16, 2, "types\\fonts"},
      {"Атрибут"_cp, tkUnbounded, 16, 2, "types\\kthememgr"},
      {"Соединитель"_cp, tkUnbounded, 16, 2, "types\\nfs_unmount"},
      {"Временные дискреты"_cp, tkUnbounded, 15, 0, "types\\clock"},
      {"Века"_cp, tkUnbounded, 20, 0, "types\\clock"},
      {"Годы"_cp, tkUnbounded, 20, 0, "types\\clock"},
      {"Месяца"_cp, tkUnbounded, 20, 0, "types\\clock"},
      {"Дни"_cp, tkUnbounded, 20, 0, "types\\clock"},
      {"Часы"_cp, tkUnbounded, 20, 0, "types\\clock"},
      {"Минуты"_cp, tkUnbounded, 20, 0, "types\\clock"},
      {"Секунды"_cp, tkUnbounded, 20, 0, "types\\clock"},
      {"Структура"_cp, tkStruct, 1, 0, "types\\create_class"},
      {"Класс"_cp, tkClass, 28, 0, "types\\create_child_class"},
      {"Суперкласс"_cp, tkClass, 29, 0, "types\\bookmark"},
      {"Стандартный класс"_cp, tkClass, 29, 0, "types\\form_obj"},
  };
  return rows;
}

// --- System entities --------------------------------------------------------------------

// A plain attribute of a system type.
struct TSysAttrRow {
  int32_t Slot;
  std::string_view GUID;
  const std::string& Name;
  int32_t ValueIDT;  // 0: the value type is given by the caller
  uint8_t Physic;
  int16_t Exactness;
  int32_t KeyIDT;  // 0: none
  uint8_t Store;
};

struct TShortcutRow {
  int32_t Slot;
  int32_t OwnerSlot;  // the slot of the owning type; -1 for a type, -2 the superclass
  std::string_view GUID;
};

// Types come before their attributes, so that an attribute's owner is already found.
constexpr TShortcutRow kShortcuts[] = {
    {tcsExternalDataType, -1, kExternalDataTypeGUID},
    {tcsUserType, -1, kUserTypeGUID},
    {tcsLoginAttr, tcsUserType, kLoginGUID},
    {tcsPasswordAttr, tcsUserType, kPasswordGUID},
    {tcsDesktopsAttr, tcsUserType, kDesktopsGUID},
    {tcsConfigurationAttr, tcsUserType, kConfigurationGUID},
    {tcsRecycleBinAttr, -2, kRecycleBinGUID},
    {tcsDataVersionAttr, -2, kDataVersionGUID},
    {tcsLocalVarsType, -1, kLocalVarsTypeGUID},
    {tcsUserVarsAttr, tcsUserType, kUserVarsGUID},
    {tcsCurrentUserAttr, -2, kCurrentUserGUID},
    {tcsInternalDataType, -1, kInternalDataTypeGUID},
    {tcsInternalDataAttr, -2, kInternalDataAttrGUID},
    {tcsIdAttr, tcsInternalDataType, kIdGUID},
    {tcsKeysAttr, tcsInternalDataType, kKeysGUID},
    {tcsRunNumberAttr, tcsInternalDataType, kRunNumberGUID},
    {tcsFirstRunDateAttr, tcsInternalDataType, kFirstRunDateGUID},
    {tcsForeignType1, -1, "{E94B3A77-91C9-49FE-8BF3-AEFEBB160FF4}"},
    {tcsForeignType1Attr1, tcsForeignType1, "{2F9B9D1B-80EA-4E1C-868C-E22BEC0DE125}"},
    {tcsForeignType1Attr2, tcsForeignType1, "{785A7A36-D6F4-496F-8132-B1B793E741E9}"},
    {tcsForeignType2, -1, "{0F058806-B2DA-4F47-9C23-142F215217A9}"},
    {tcsForeignType2Attr1, tcsForeignType2, "{85E5E00A-FE10-4FBF-B79E-E3AA1ED04FCB}"},
    {tcsForeignType3, -1, "{E10A8CD9-F7A1-49AE-AC39-3B72E6BB7072}"},
    {tcsForeignType3Attr1, tcsForeignType3, "{6A256E14-8592-4351-BEC1-96C89EAE283C}"},
    {tcsForeignType3Attr2, tcsForeignType3, "{184EDC58-7198-4C23-949C-C9D1082A1ABB}"},
    {tcsForeignType4, -1, "{07AD370B-23FA-4FF7-A906-A616E2DF72FB}"},
    {tcsForeignType4Attr1, tcsForeignType4, "{FC48679B-53F6-4210-875C-CE37D89E866A}"},
    {tcsForeignType5, -1, "{1040295A-8672-4B58-A316-AF7F9E53AF70}"},
    {tcsForeignType5Attr1, tcsForeignType5, "{D12A5A5E-49DB-401B-9CD2-096B1C354B2C}"},
    {tcsForeignType5Attr2, tcsForeignType5, "{C9DC7131-2926-4579-B331-63C39308209A}"},
    {tcsForeignType5Attr3, tcsForeignType5, "{42154E49-9D46-45EC-8A1E-1410119ED0AF}"},
    {tcsForeignType5Attr4, tcsForeignType5, "{0B5AE650-D9E9-4862-B21A-FB7483A1ABEA}"},
    {tcsForeignType5Attr5, tcsForeignType5, "{FF151EB9-F28A-4EE1-8D61-FD8B01F7F878}"},
    {tcsForeignSuperClassAttr, -2, "{8E750FC0-6DDB-495D-AD77-9F8D5B14D6A3}"},
};

TAttr* AttrAt(const TType* type, int32_t ida) {
  return type != nullptr && type->HasIDA(ida) && !type->Attrs()->isHole(ida)
             ? type->Attrs()->GetAttr(ida)
             : nullptr;
}

// The live svIn main socket of the attribute that reads from the attribute with the
// IDA (its first get step) and carries the reverse flag; nil when none.
TSocket* ReverseSocketFrom(const TAttr& attr, int32_t upstreamIDA) {
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, 0)) {
    if (socket->isIn() && socket->isMain() && socket->GetA != nullptr &&
        socket->GetA->IDA == upstreamIDA && socket->HasOption(TSocket::REVERSE))
      return socket;
  }
  return nullptr;
}

// The declaration of the default incoming functional for the list-ness, or nil.
const TClassInfo* DefaultInFuncClass(bool isList) {
  const TInFuncDecl* decl = FuncManager().GetDefaultInDecl(isList);
  return decl != nullptr ? &decl->GetFuncClass() : nullptr;
}

}  // namespace

// --- Standard metadata --------------------------------------------------------------------

void TMetaConstructor::CreateStandardTypes() {
  BeginAlteration();
  TDeclaration* decl = GetDeclaration();
  try {
    if (decl == nullptr) RaiseError("конструктор метаданных не связан с метаданными"_cp);
    decl->isCreatingStandard = true;
    decl->MetaConstructorVersion = kMetadataVersion;
    int32_t idt = 0;
    for (const TStdTypeRow& row : StandardTypeRows()) {
      ++idt;
      const TType* ancestor = row.Ancestor != 0 ? decl->GetType(row.Ancestor) : nullptr;
      std::unique_ptr<TVType> v =
          TVType::CreateNew(this, false, row.Exactness, ancestor, row.Kind, row.Name);
      v->Props->SetIcon(IconFromImageName(row.Icon));
      v->Props->GUID = kStandardTypeGUIDs[idt - 1];
      v->Apply();
    }
    decl->isCreatingStandard = false;
  } catch (...) {
    if (decl != nullptr) decl->isCreatingStandard = false;
    EndAlteration(false);
    throw;
  }
  EndAlteration(true);
}

std::unique_ptr<TDeclaration> TMetaConstructor::CreateStandardMetadata(
    std::unique_ptr<TMetaConstructorParams> params) {
  TMetaConstructor constructor(std::move(params));
  // The reference owns its holder and the holder the declaration until it is taken out,
  // so a failure frees the half-made declaration with the constructor.
  constructor.SetMetaRef(TMetaObjectRef::CreateNew(new TDeclaration(), true, true));
  constructor.CreateStandardTypes();
  std::unique_ptr<TObject> object(constructor.GetMetaRef()->ExtractObject());
  std::unique_ptr<TDeclaration> result(dynamic_cast<TDeclaration*>(object.get()));
  if (result != nullptr) object.release();
  return result;
}

// --- System entities ----------------------------------------------------------------------

namespace {

// Finds the system entities by GUID, records each in its slot of the types container's
// cache, and makes the ones that are missing. The modification session opens at the
// first entity made, so a declaration that has them all is left as it is. The entities
// are made in a fixed order: later ones refer to earlier ones.
class TSystemEntities {
 public:
  explicit TSystemEntities(TMetaConstructor& constructor)
      : mc_(constructor), decl_(*constructor.GetDeclaration()), types_(decl_.Types()) {}

  void EnsureAll() {
    TType* user = EnsureUserType();
    TType* super = types_.SuperClassType();
    EnsureSuperClassAttrs(super);
    TType* localVars =
        EnsureType(tcsLocalVarsType, kLocalVarsTypeGUID, "Локальные переменные"_cp, 31, tkClass);
    EnsureUserVars(user, localVars);
    EnsureAttr(super,
               {tcsCurrentUserAttr, kCurrentUserGUID, "текущий пользователь"_cp, 0, PhysOuter, 0, 0,
                sf_user},
               user);
    EnsureInternalData(super);
    EnsureType(tcsExternalDataType, kExternalDataTypeGUID, "Внешние данные"_cp, 2, tkExternal);
  }

  // Ends the session when one was opened, committing or rolling back.
  void EndSession(bool commit) {
    if (!opened_) return;
    opened_ = false;
    mc_.EndAlteration(commit);
  }

 private:
  void OpenSession() {
    if (opened_) return;
    mc_.BeginAlteration();
    opened_ = true;
  }

  void Store(int32_t slot, TDeclEntity* entity) {
    types_.Cache[static_cast<size_t>(slot)] = entity;
  }

  TType* EnsureType(int32_t slot, std::string_view guid, const std::string& name,
                    int32_t parentIDT, uint8_t kind) {
    TType* type = types_.FindByGUID(guid);
    if (type == nullptr) {
      OpenSession();
      type = mc_.NewTypeWithGuid(name, guid, parentIDT, kind);
    }
    Store(slot, type);
    return type;
  }

  // The attribute of the row in the owner (nothing without the owner); valueType nil
  // takes the row's value type.
  TAttr* EnsureAttr(TType* owner, const TSysAttrRow& row, TType* valueType) {
    if (owner == nullptr) return nullptr;
    TAttr* attr = owner->FindAttrByGUID(row.GUID);
    if (attr == nullptr) {
      OpenSession();
      if (valueType == nullptr) valueType = decl_.GetType(row.ValueIDT);
      const TType* keyType = row.KeyIDT != 0 ? decl_.GetType(row.KeyIDT) : nullptr;
      attr = mc_.NewAttrDecl(owner->IDT, row.Name, row.Store, row.Exactness, "", 0, 0, keyType,
                             nullptr, row.Physic, valueType);
      mc_.SetAttrGuid(owner->IDT, attr->IDA, row.GUID);
      attr = owner->FindAttrByGUID(row.GUID);
    }
    Store(row.Slot, attr);
    return attr;
  }

  // The user class and its login, password, desktops and configuration.
  TType* EnsureUserType() {
    TType* user = EnsureType(tcsUserType, kUserTypeGUID, "Пользователь"_cp, 31, tkClass);
    EnsureAttr(user, {tcsLoginAttr, kLoginGUID, "Login"_cp, 10, PhysPlain, 0, 0, sf_std}, nullptr);
    // The login decides what goes into it (a salted slow hash, never the password).
    EnsureAttr(user, {tcsPasswordAttr, kPasswordGUID, "Password"_cp, 10, PhysPlain, 0, 0, sf_std},
               nullptr);
    EnsureAttr(user,
               {tcsDesktopsAttr, kDesktopsGUID, "Рабочие столы"_cp, 10, PhysPlain, 0, 0, sf_std},
               nullptr);
    EnsureAttr(
        user,
        {tcsConfigurationAttr, kConfigurationGUID, "Конфигурация"_cp, 10, PhysPlain, 0, 0, sf_std},
        nullptr);
    return user;
  }

  // The recycle bin and the data version of the superclass.
  void EnsureSuperClassAttrs(TType* super) {
    EnsureAttr(
        super,
        {tcsRecycleBinAttr, kRecycleBinGUID, "Корзина"_cp, 29, PhysExternalListOuter, 0, 0, sf_std},
        nullptr);
    EnsureAttr(
        super,
        {tcsDataVersionAttr, kDataVersionGUID, "Версия данных"_cp, 14, PhysPlain, 0, 0, sf_std},
        nullptr);
  }

  // The user's variables: an embedding relation from the user class to the local
  // variables, which under the new embedding needs the mount point of the local
  // variables first.
  void EnsureUserVars(TType* user, TType* localVars) {
    TAttr* userVars = user != nullptr ? user->FindAttrByGUID(kUserVarsGUID) : nullptr;
    if (userVars == nullptr && user != nullptr && localVars != nullptr) {
      OpenSession();
      if (decl_.isNewEmbedding()) {
        // One that is there already serves.
        if (mc_.GetMountPointAttr(localVars->IDT) == nullptr) mc_.CreateMountPoint(localVars->IDT);
        mc_.CalcCachedProps(false);
      }
      TAttr* made = mc_.CreateRelationAttr(user, localVars, 0, 0, 0, 0, 1, false, rkEmbedding);
      const int32_t ida = made->IDA;
      mc_.SetAttrGuid(user->IDT, ida, kUserVarsGUID);
      mc_.CalcCachedProps(false);
      mc_.SetAttrName(user->IDT, ida, "Переменные пользователя"_cp);
      userVars = AttrAt(user, ida);
    }
    Store(tcsUserVarsAttr, userVars);
  }

  // The settings class of the internal data, its accordance attribute in the superclass
  // and its ID, keys, run number and first run date.
  void EnsureInternalData(TType* super) {
    TType* internal = types_.FindByGUID(kInternalDataTypeGUID);
    if (internal == nullptr && super != nullptr) {
      OpenSession();
      // The accordance attribute of the settings class is the superclass's highest slot.
      internal = mc_.CreateSettingsClassWithGuid("___InternalData"_cp, kInternalDataTypeGUID);
      mc_.SetAttrGuid(super->IDT, super->AttrCount(), kInternalDataAttrGUID);
    }
    Store(tcsInternalDataType, internal);
    Store(tcsInternalDataAttr,
          super != nullptr ? super->FindAttrByGUID(kInternalDataAttrGUID) : nullptr);
    EnsureAttr(internal, {tcsIdAttr, kIdGUID, "ID"_cp, 10, PhysPlain, 0, 0, sf_std}, nullptr);
    EnsureAttr(internal, {tcsKeysAttr, kKeysGUID, "Keys"_cp, 10, PhysInnerList, 0, 10, sf_std},
               nullptr);
    EnsureAttr(internal,
               {tcsRunNumberAttr, kRunNumberGUID, "Номер эффективного запуска"_cp, 14, PhysPlain, 0,
                0, sf_std},
               nullptr);
    EnsureAttr(internal,
               {tcsFirstRunDateAttr, kFirstRunDateGUID, "Дата первого запуска"_cp, 11, PhysPlain, 3,
                0, sf_std},
               nullptr);
  }

  TMetaConstructor& mc_;
  TDeclaration& decl_;
  TTypes& types_;
  bool opened_ = false;
};

}  // namespace

void TMetaConstructor::EnsureSystemEntities() {
  if (GetDeclaration() == nullptr) return;
  TSystemEntities entities(*this);
  try {
    entities.EnsureAll();
    RunTypePlugins(false);
  } catch (...) {
    entities.EndSession(false);
    throw;
  }
  entities.EndSession(true);
}

void TMetaConstructor::FillSystemShortcuts() {
  TDeclaration* decl = GetDeclaration();
  if (decl == nullptr) return;
  TTypes& types = decl->Types();
  for (const TShortcutRow& row : kShortcuts) {
    TDeclEntity* entity = nullptr;
    if (row.OwnerSlot == -1) {
      entity = types.FindByGUID(row.GUID);
    } else {
      TType* owner = row.OwnerSlot == -2
                         ? types.SuperClassType()
                         : dynamic_cast<TType*>(types.Cache[static_cast<size_t>(row.OwnerSlot)]);
      // The user variables lead to the local variables: without that type they are none.
      if (row.Slot == tcsUserVarsAttr && types.Cache[tcsLocalVarsType] == nullptr) owner = nullptr;
      if (owner != nullptr) entity = owner->FindAttrByGUID(row.GUID);
    }
    types.Cache[static_cast<size_t>(row.Slot)] = entity;
  }
}

// --- User variables -----------------------------------------------------------------------

bool TMetaConstructor::FindUserVarsAttr(const TType* type, TAttr*& attr) const {
  attr = nullptr;
  TDeclaration* decl = GetDeclaration();
  if (decl == nullptr || type == nullptr) return false;
  const TTypes& types = decl->Types();
  if (types.Cache[tcsUserVarsAttr] == nullptr) return false;
  const auto* localVars = dynamic_cast<const TType*>(types.Cache[tcsLocalVarsType]);
  if (localVars == nullptr) return false;
  TAttr* a = nullptr;
  while (type->NextAttr(a)) {
    if (a->GetRefType() == localVars && a->Store == sf_uservars) {
      attr = a;
      return true;
    }
  }
  return false;
}

TAttr* TMetaConstructor::CreateUserVarsAttr(TType* type) {
  TDeclaration* decl = GetDeclaration();
  const auto* localVars =
      decl != nullptr ? dynamic_cast<const TType*>(decl->Types().Cache[tcsLocalVarsType]) : nullptr;
  if (type == nullptr || localVars == nullptr)
    RaiseError("атрибут не может стать пользовательской переменной"_cp);
  const TAttr* made =
      NewAttrDecl(type->IDT, "", sf_std, 0, "", 0, 0, nullptr, nullptr, PhysOuter, localVars);
  const int32_t ida = made->IDA;
  SetAttrStoreKind(type->IDT, ida, sf_uservars);
  return AttrAt(GetTypes().GetType(type->IDT), ida);
}

bool TMetaConstructor::IsUserVar(TType* type, int32_t ida) {
  if (!CanHoldUserVars(type)) return false;
  TAttr* userVars = nullptr;
  if (!FindUserVarsAttr(type, userVars)) return false;
  const TAttr* attr = AttrAt(type, ida);
  if (attr == nullptr || attr->isDeleted || attr->Store != sf_dynamic) return false;
  const TFunctional* calc = attr->CalcFunc();
  const TClassInfo* defaultClass = DefaultInFuncClass(attr->isList());
  if (calc == nullptr || defaultClass == nullptr || calc->ClassType() != *defaultClass)
    return false;
  return ReverseSocketFrom(*attr, userVars->IDA) != nullptr;
}

bool TMetaConstructor::CanMakeUserVar(TType* type, int32_t ida) {
  if (!CanHoldUserVars(type))
    RaiseError("тип данных не позволяет создавать локальную пременную"_cp);
  if (IsUserVar(type, ida)) {
    MetaConstructorLog("лишний вызов: атрибут уже является пользовательской переменной"_cp);
    return false;
  }
  const TAttr* attr = AttrAt(type, ida);
  if (attr == nullptr || attr->isDeleted) return false;
  if (attr->isTypeAttr() || attr->isDeletedAttr() || attr->isSelfAttr() ||
      attr->isSuperClassValue())
    RaiseError("системный атрибут не может стать пользовательской переменной"_cp);
  return true;
}

void TMetaConstructor::MakeUserVar(TType* type, int32_t ida) {
  if (!CanMakeUserVar(type, ida))
    RaiseError("атрибут не может стать пользовательской переменной"_cp);
  TAttr* userVars = nullptr;
  if (!FindUserVarsAttr(type, userVars)) userVars = CreateUserVarsAttr(type);
  const int32_t userVarsIDA = userVars->IDA;
  TDeclaration& decl = *GetDeclaration();
  const auto* localVars = dynamic_cast<const TType*>(decl.Types().Cache[tcsLocalVarsType]);
  const int32_t idt = type->IDT;
  const TAttr& attr = *AttrAt(type, ida);
  const bool isArray = attr.isArray();
  const bool isList = attr.isList();

  // The copy among the local variables holds the values; it is an entity of its own.
  auto copy = std::make_unique<TVAttr>(this, true);
  copy->SetTypeAddr(std::make_unique<TTypeAddr>(localVars->IDT));
  copy->Props->ReadFrom(attr);
  copy->Props->UID = 0;
  copy->Apply();
  const int32_t copyIDA = copy->GetAttr()->IDA;

  SetAttrStoreKind(idt, ida, sf_dynamic);
  SetAttrFunc(idt, ida, ifkCalculate, DefaultInFuncClass(isList));

  const int32_t unit = isArray ? 1 : 0;
  auto route = std::make_unique<TMetaRoute>();
  auto step = std::make_unique<TInterimMetaRouteUnit>();
  step->IDA = userVarsIDA;
  route->Path().Add(std::move(step));
  route->Last().IDA = copyIDA;
  route->Last().Element = unit;
  auto connection = std::make_unique<TConnection>(this, true);
  connection->SetTargetElem(std::make_unique<TElemAddr>(idt, ida, 0));
  connection->InFuncKind = ifkCalculate;
  connection->INParam = 1;
  connection->ActivityMode = 2;
  connection->SetSourceRoute(std::move(route));
  connection->Apply();
  const int32_t ids = connection->SocketAddr != nullptr ? connection->SocketAddr->IDS : 0;

  MakeReverse(idt, ida, ids);
  if (!IsUserVar(decl.GetType(idt), ida)) AlgorithmicError("не удалось обратить атрибут"_cp);
}

void TMetaConstructor::UnmakeUserVar(TType* type, int32_t ida) {
  if (!IsUserVar(type, ida)) return;
  TAttr* userVars = nullptr;
  FindUserVarsAttr(type, userVars);
  const TAttr& attr = *AttrAt(type, ida);
  // The copy at the source end of the reverse connection kept the store kind the
  // attribute had before it became a user variable.
  uint8_t store = sf_std;
  const TSocket* socket = ReverseSocketFrom(attr, userVars->IDA);
  if (socket->GetS != nullptr) {
    TAttr* source = nullptr;
    TType* sourceType = nullptr;
    Alteration->ChainSource(type->IDT, *socket, &source, &sourceType);
    const TDeclaration& decl = *GetDeclaration();
    if (source != nullptr && !source->isDeleted &&
        sourceType == decl.Types().Cache[tcsLocalVarsType] && source->Store != sf_dynamic)
      store = source->Store;
  }
  SetAttrFunc(type->IDT, ida, ifkCalculate, nullptr);
  SetAttrStoreKind(type->IDT, ida, store);
}

// --- Mount points -------------------------------------------------------------------------

TAttr* TMetaConstructor::GetMountPointAttr(int32_t idt) const {
  TDeclaration* decl = GetDeclaration();
  if (decl == nullptr || !decl->Types().HasIDT(idt)) return nullptr;
  TType* type = decl->GetType(idt);
  TAttr* attr = nullptr;
  while (type->NextAttr(attr))
    if (attr->HasOption(TAttr::isMount)) return attr;
  return nullptr;
}

TAttr* TMetaConstructor::CreateMountPoint(int32_t idt) {
  if (GetMountPointAttr(idt) != nullptr) RaiseError("Класс уже содержит точку монтажа"_cp);
  TDeclaration* decl = GetDeclaration();
  if (decl == nullptr) RaiseError("конструктор метаданных не связан с метаданными"_cp);
  if (decl->isOldEmbedding) RaiseError("Точка монтажа не может быть создана в старых сборках."_cp);
  int32_t ida = 0;
  BeginAlteration();
  try {
    Alteration->BeginConglomerate(0);
    try {
      std::unique_ptr<TVAttr> v =
          TVAttr::CreateNew(this, false, 0, GetTypes().GetType(29), PhysOuter, "MountPoint",
                            std::make_unique<TTypeAddr>(idt));
      v->Props->isMount = true;
      v->Props->SetFuncDecl(ifkCalculate, FuncManager().GetDefaultInFunc(false));
      v->Apply();
      ida = v->GetAttr()->IDA;
    } catch (...) {
      Alteration->EndConglomerate();
      throw;
    }
    Alteration->EndConglomerate();
  } catch (...) {
    EndAlteration(false);
    throw;
  }
  EndAlteration(true);
  return AttrAt(GetTypes().GetType(idt), ida);
}

}  // namespace zn
