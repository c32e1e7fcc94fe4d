/*
 * Builds two ordered catalogues of property descriptions and lets a settings container override
 * their modes. Each constructor registers its properties through AddProp, and the resulting order
 * is the only link between a property and its element in a settings list. TPropMan holds one
 * catalogue of each kind; LoadSettings fills a temporary keeper and passes it to ApplySettings,
 * which runs ApplyList once per catalogue. Settings go into the catalogues held at that moment, so
 * one replaced afterwards takes its loaded modes with it.
 */
#include "objectmodel/declarations/omMetaDescription.h"

#include <algorithm>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

constexpr std::string_view kSettingsFile = "PropsReductionSettings.xml";
// The lists of the settings file.
constexpr int32_t kTypeList = 1;
constexpr int32_t kAttributeList = 2;

// Element n of the list gives property n its modes: value 1 mode 0, value 2 mode 1.
void ApplyList(TCustomIndexKeeper& container, int32_t list, TMeta& meta) {
  // The shorter side sets the limit. With the 17 type properties, a list of 5 elements touches
  // name to PriorAnc and leaves the rest at their defaults, while a list of 20 is read only up to
  // element 17.
  const int32_t count = std::min(meta.Count(), container.ItemCount(list));
  for (int32_t n = 1; n <= count; ++n) {
    TMetaProp& prop = *meta.GetProp(n);
    // Exists and ReadValue below work inside the opened element, so each OpenChild needs its
    // CloseChild before the next round.
    container.OpenChild(list, n);
    try {
      for (int32_t index = 0; index <= 1; ++index) {
        // Values count from 1 and modes from 0. If element 3 of the type list holds only value 2,
        // Exactness gets a new mode 1 and keeps its default mode 0 of 1.
        if (container.Exists(index + 1))
          prop.SetMode(index, static_cast<uint8_t>(container.ReadValue(index + 1).AsInteger()));
      }
    } catch (...) {
      try {
        container.CloseChild();
      } catch (...) {
        // The read failure is the one to report.
      }
      // Rethrows the read failure, as the inner handler has already ended. Modes set before the
      // failure stay changed.
      throw;
    }
    // Stands outside the try block so that a failing CloseChild is not followed by a second one
    // for the same element.
    container.CloseChild();
  }
}

}  // namespace

// --- TMetaProp ---------------------------------------------------------------------

TMetaProp::TMetaProp(std::string_view name, uint8_t mode1, uint8_t mode0, std::string_view caption)
    : Caption(caption), Name(name), Modes{mode0, mode1} {}

uint8_t TMetaProp::GetMode(int32_t index) const {
  // The check comes before the array access because Modes has just the elements 0 and 1.
  if (index != 0 && index != 1) CaseOutOfRange("Index");
  return Modes[index];
}

void TMetaProp::SetMode(int32_t index, uint8_t value) {
  if (index != 0 && index != 1) CaseOutOfRange("Index");
  Modes[index] = value;
}

// --- TMeta -------------------------------------------------------------------------

TMetaProp* TMeta::AddProp(std::string_view name, std::string_view caption, uint8_t mode1,
                          uint8_t mode0) {
  // The smart pointer keeps the description until the list has taken it, so a failing Add frees
  // it. After release the list is the owner, and the returned pointer lives as long as the
  // catalogue.
  auto prop = std::make_unique<TMetaProp>(name, mode1, mode0, caption);
  props_.Add(AsItem(prop.get()));
  return prop.release();
}

// The tables give mode 0 first; AddProp takes mode 1 first.
TMetaType::TMetaType()
    : name(AddProp("name", "имя"_cp, 2, 2)),
      kind(AddProp("kind", "вид"_cp, 2, 2)),
      Exactness(AddProp("Exactness", "точность"_cp, 3, 1)),
      Ancestors(AddProp("Ancestors", "предки"_cp, 0, 0)),
      PriorAnc(AddProp("PriorAnc", "приоритетный предок"_cp, 2, 2)),
      Attrs(AddProp("Attrs", "атрибуты"_cp, 0, 0)),
      Icon(AddProp("Icon", "икона"_cp, 3, 1)),
      NameAttr(AddProp("NameAttr", "атрибут-имя"_cp, 3, 1)),
      FormCreate(AddProp("FormCreate", "форма нового объекта"_cp, 3, 1)),
      FormModify(AddProp("FormModify", "форма модификации"_cp, 3, 1)),
      FormList(AddProp("FormList", "форма списка"_cp, 3, 1)),
      FormSelect(AddProp("FormSelect", "форма выбора"_cp, 3, 1)),
      IOMask(AddProp("IOMask", "маска в/в"_cp, 3, 1)),
      Task(AddProp("Task", "задача"_cp, 3, 1)),
      Resources(AddProp("Resources", "ресурсы/формы"_cp, 0, 0)),
      GUID(AddProp("GUID", "уникальный идентификатор"_cp, 2, 2)),
      PrimaryAttr(AddProp("PrimaryAttr", "Первичный атрибут"_cp, 2, 2)) {}

// Members are initialised in the order of their declaration in the class, whatever the order here,
// so the declarations fix the catalogue numbers: Name is 1, Physic 2, X1 18. A property inserted
// in the middle shifts the later ones against existing settings files.
TMetaAttribute::TMetaAttribute()
    : Name(AddProp("Name", "имя"_cp, 3, 1)),
      Physic(AddProp("Physic", "физика"_cp, 1, 1)),
      AType(AddProp("AType", "тип"_cp, 1, 1)),
      Exactness(AddProp("Exactness", "точность"_cp, 3, 1)),
      isDynamic(AddProp("isDynamic", "динамичность"_cp, 3, 1)),
      isAutoFill(AddProp("isAutoFill", "isAutoFill", 3, 1)),
      isLateFill(AddProp("isLateFill", "isLateFill", 3, 1)),
      InitFunc(AddProp("InitFunc", "инициализационный функционал"_cp, 3, 1)),
      CalcFunc(AddProp("CalcFunc", "вычислительный функционал"_cp, 3, 1)),
      LimitFunc(AddProp("LimitFunc", "ограничивающий функционал"_cp, 3, 1)),
      ElementCount(AddProp("ElementCount", "количество элементов"_cp, 1, 1)),
      ElementNames(AddProp("ElementNames", "имена элементов"_cp, 3, 1)),
      KeyType(AddProp("KeyType", "тип ключа"_cp, 1, 1)),
      KeyComplex(AddProp("KeyComplex", "состав ключа"_cp, 1, 1)),
      KeyEtn(AddProp("KeyEtn", "точность ключа"_cp, 3, 1)),
      KeyUnique(AddProp("KeyUnique", "уникальность ключа"_cp, 1, 1)),
      Sockets(AddProp("Sockets", "сокеты"_cp, 0, 0)),
      X1(AddProp("X1", "X1", 1, 1)),
      VTL_LEGAL(AddProp("VTL_LEGAL", "сужение домена ... разрешенные типы"_cp, 3, 1)),
      VTL_TABOO(AddProp("VTL_TABOO", "информирование ... запрещенные типы "_cp, 3, 1)),
      DelTrigger(AddProp("DelTrigger", "триггер удаления"_cp, 3, 1)),
      RstrDelTrgr(AddProp("RstrDelTrgr", "триггер восстановления (del)"_cp, 3, 1)),
      RstrLackTrgr(AddProp("RstrLackTrgr", "триггер восстановления (Lack)"_cp, 3, 1)),
      IOMask(AddProp("IOMask", "маска ВВ"_cp, 3, 1)),
      Store(AddProp("Store", "функционал хранения"_cp, 3, 1)),
      EVisibility(AddProp("EVisibility", "видимость в карте подключения"_cp, 3, 1)),
      isObjHEntry(AddProp("isObjHEntry", "участие в объектной иерархии"_cp, 3, 1)),
      isHidden(AddProp("isHidden", "признак скрытости"_cp, 3, 1)),
      GUID(AddProp("GUID", "уникальный ID"_cp, 2, 2)) {}

// --- TPropMan ----------------------------------------------------------------------

TPropMan::TPropMan()
    : metaType_(std::make_unique<TMetaType>()),
      metaAttribute_(std::make_unique<TMetaAttribute>()) {}

// Keeps metaType_ non-null, which MetaType() relies on when it dereferences it. References and
// property pointers taken from the old catalogue dangle after this call.
void TPropMan::SetMetaType(std::unique_ptr<TMetaType> metaType) {
  metaType_ = metaType ? std::move(metaType) : std::make_unique<TMetaType>();
}

void TPropMan::SetMetaAttribute(std::unique_ptr<TMetaAttribute> metaAttribute) {
  metaAttribute_ = metaAttribute ? std::move(metaAttribute) : std::make_unique<TMetaAttribute>();
}

void TPropMan::LoadSettings(std::string_view fileName) {
  std::unique_ptr<TContainerIndexKeeper> container = CreateEmptyKeeper();
  LoadKeeperFromStartFolder(*container, fileName.empty() ? kSettingsFile : fileName);
  // A keeper with neither values nor child containers has nothing to apply, which is how a missing
  // file leaves the defaults.
  if (container->ValueCount() != 0 || container->HasContainers()) ApplySettings(*container);
}

// The type list goes first, so an error in the attribute list leaves the type modes already
// applied.
void TPropMan::ApplySettings(TCustomIndexKeeper& container) {
  ApplyList(container, kTypeList, *metaType_);
  ApplyList(container, kAttributeList, *metaAttribute_);
}

}  // namespace zn
