// The Stallgate data-version task (see the head of StallgateTaskDVAlt.h).
#include "objectmodel/access/StallgateTaskDVAlt.h"

#include <memory>
#include <utility>
#include <vector>

#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/ScopeExit.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/StallgateImports.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"

namespace zn {

// Builds the ordered list of steps that bring a Stallgate database's data up to date, and holds
// the work of the steps that need code of their own. The constructor turns each row of a table
// into a step: either a member function or a chain of super-object recalculations. The member
// functions fill numbered reference objects, grant user rights, set one settings pointer, or
// recalculate with a check switched off. Writes go to the session's current object, so an object
// must be made current before its attributes are set. Registration opens the log, builds the
// single task and installs the imports; unregistration undoes this in reverse.
constinit TUnitLog gStallgateLog("StallgateTaskDVAlt");

namespace {

// Empty until RegisterStallgateTaskDVAlt fills it. It is the sole owner of the task, and the step
// functions act on that same object, so it must stay alive while steps can run.
std::unique_ptr<TStallgateTaskDVAlt> gTask;

// Ids of the Stallgate metadata.
constexpr int32_t kNameIda = 5;
constexpr int32_t kVariableIdt = 73;
// The number attribute identifies an object of this type across runs; the name in IDA 5 is only
// its payload and may be changed in the table.
constexpr int32_t kVariableNumberIda = 7;
constexpr int32_t kGoodsGroupIdt = 169;
constexpr int32_t kGoodsGroupNumberIda = 22;
constexpr int32_t kRightIda7780 = 7780;
constexpr int32_t kRightIda8927 = 8927;
constexpr int32_t kRightIda8928 = 8928;
// Read from the super-object. Pointer38 follows this reference to the settings object and writes
// attribute 144 there, not on the super-object itself.
constexpr int32_t kSettingsRefIda = 34;
constexpr int32_t kGoodsGroupsListIda = 206;
constexpr int32_t kSettingsPointerIda = 144;
constexpr int32_t kGoodsGroupFlagIda = 30;
constexpr int32_t kOverlapTypeIdt = 98;
constexpr int32_t kOverlapAttrIda = 19;

// Makes the object of that number (in the number attribute, element 0) carry the name in
// IDA 5: the first object of the list with the number, or a new one; its name is set
// only when it differs.
void EnsureNumberedObject(TType& type, const std::vector<uint32_t>& objects, int32_t numberIda,
                          int32_t number, std::string_view name) {
  // 0 stands for "not found", which is why zero entries in the list are skipped below: such an
  // entry could otherwise not be told from a miss.
  uint32_t found = 0;
  for (uint32_t ido : objects) {
    // The stored number is a float, but whole numbers this small are represented exactly, so plain
    // equality is enough. The search stops at the first match; further objects with the same
    // number are left untouched.
    if (ido != 0 && GetObjFloat(ido, numberIda, 0) == number) {
      found = ido;
      break;
    }
  }
  if (found == 0) {
    // The new object becomes current, so the number is written straight to it. Without that number
    // the next run would not find the object and would make another one.
    found = CreateObjectValue(type)->GetIdo();
    SetFloatValue(numberIda, 0, number);
  }
  // Makes a repeated run write nothing for entries that already match. The current object may then
  // be something other than the found one, so callers must not rely on it afterwards.
  if (GetObjString(found, kNameIda, 0) == name) return;
  // Needed for an object found in the list, since the search only reads by IDO and does not make
  // it current.
  SetCurrentObject(found);
  SetStringValue(kNameIda, 0, name);
}

// EnsureNumberedObject for each (number, name) over the objects of the type as they were
// when the step began.
void EnsureNumberedObjects(TType& type, int32_t numberIda,
                           const std::vector<std::pair<int32_t, std::string>>& pairs) {
  // Read once for all pairs. Objects made during the loop are not in this list, so the pairs must
  // not repeat a number: the second occurrence would miss the object made for the first and create
  // another.
  const std::vector<uint32_t> objects = ListObjectIdos(TypeObjectList(type).get());
  for (const auto& [number, name] : pairs) EnsureNumberedObject(type, objects, numberIda, number, name);
}

// Names in order from the first number.
std::vector<std::pair<int32_t, std::string>> Numbered(int32_t first,
                                                      std::initializer_list<std::string_view> names) {
  // The names are copied into strings here, because the views passed in may point at temporaries
  // that end with the caller's full expression.
  std::vector<std::pair<int32_t, std::string>> pairs;
  int32_t number = first;
  // The position in the list decides the number: Numbered(12, {a, b, c}) gives (12, a), (13, b),
  // (14, c). Inserting a name in the middle therefore renumbers everything after it and renames
  // the existing objects; new names belong at the end.
  for (std::string_view name : names) pairs.emplace_back(number++, std::string(name));
  return pairs;
}

// The first user of the login, a miss logged on the unit's channel.
uint32_t FindStallgateUser(TTransactionEngineImpl& engine, std::string_view login) {
  // A missing user is reported but does not raise; the caller gets 0 and has to skip it, as
  // PrepareUsers does.
  const uint32_t user = FindUserByName(engine, login);
  if (user == 0)
    gStallgateLog.Write(Format("Внимание! Пользователь \"%s\" не найден в базе."_cp, {login}));
  return user;
}

std::string InitialUserPassword() {
  return AppConfigValue("common", "InitialUserPassword").ReadString("");
}

// A step: its work, or the recalculations (a, b) it runs from the super-object.
struct TStepRow {
  // A reference, not a copy. If a caption is a temporary in the braces of the rows array, it lives
  // as long as that array, which covers the loop below. A row copied elsewhere and kept longer
  // would be left with a dangling caption.
  const std::string& Caption;
  uint32_t MinMetaVersion;
  int32_t DataVersion;
  bool Log;
  // Null marks a pure recalculation row, and Recalcs is then used. When Work is set, Recalcs is
  // ignored, so a row should fill only one of the two.
  void (TStallgateTaskDVAlt::*Work)();
  // Each pair becomes one RecalcSuperList(a, b) call, in the order written. For example {{34, 64},
  // {34, 65}} handles 64 of list 34 first and then 65.
  std::vector<std::pair<int32_t, int32_t>> Recalcs;
};

}  // namespace

TStallgateTaskDVAlt::TStallgateTaskDVAlt() {
  using T = TStallgateTaskDVAlt;
  // Steps are added in row order, and the data versions never decrease from row to row; several
  // rows may share one, as those of version 7 do. A new step goes after the rows of its version.
  // Captions are not unique: "Пересчет: Арендатор" appears twice.
  const TStepRow rows[] = {
      {"Переменные договора"_cp, 0, 0, false, &T::ContractVariables, {}},
      {"Пересчет 1"_cp, 0, 1, true, nullptr, {{21, 69}, {23, 50}, {23, 44}}},
      {"Подготовка к работе с пользователями"_cp, 1, 2, true, &T::PrepareUsers, {}},
      {"Пересчеты ноябрь 1"_cp, 0, 3, true, nullptr, {{21, 93}}},
      {"Пересчеты ноябрь 1.1"_cp, 0, 3, true, nullptr, {{22, 43}}},
      {"Пересчеты ноябрь 1.2"_cp, 0, 3, true, nullptr, {{22, 42}}},
      {"Пересчеты ноябрь 2"_cp, 0, 4, true, nullptr, {{42, 19}}},
      {"Пересчеты ноябрь 3"_cp, 0, 5, true, nullptr, {{42, 20}}},
      {"Пересчеты ноябрь 4"_cp, 0, 6, true, nullptr, {{42, 21}}},
      {"Пересчет: Год.Номер года"_cp, 0, 7, true, nullptr, {{167, 10}}},
      {"Пересчет: Статистика"_cp, 0, 7, true, nullptr, {{34, 64}, {34, 65}, {34, 68}, {34, 69}}},
      {"Пересчет: Карт.продавца 1"_cp, 0, 7, true, nullptr, {{23, 75}}},
      {"Пересчет: Карт.продавца 2"_cp, 0, 7, true, nullptr, {{23, 76}}},
      {"Пересчет: Карт.продавца 3"_cp, 0, 7, true, nullptr, {{23, 20}}},
      {"Пересчет: Договор"_cp, 0, 7, true, nullptr, {{21, 84}, {21, 134}, {21, 130}}},
      {"Пересчет: Дог<>ТСМ<>Продавец"_cp, 0, 7, true, nullptr, {{42, 20}}},
      {"Пересчет: Срочность договора"_cp, 0, 7, true, nullptr, {{193, 14}}},
      {"Пересчет: Договор<>ТСМ"_cp, 0, 7, true, nullptr, {{22, 44}}},
      {"Пересчет: Договор<>ТСМ 2"_cp, 0, 7, true, &T::RecalcWithOverlapCheckSuspended, {}},
      {"Пересчет: Актуальность мест"_cp, 0, 8, true, nullptr, {{18, 50}, {34, 137}}},
      {"Группы товаров"_cp, 0, 8, true, &T::GoodsGroups, {}},
      {"Пересчет: ТСМ <> Месяц"_cp, 0, 8, true, nullptr, {{204, 9}, {204, 13}}},
      {"Пересчет: Арендатор"_cp, 0, 8, true, nullptr, {{34, 142}, {34, 145}}},
      {"Пересчет: Арендатор"_cp, 0, 8, true, nullptr, {{14, 106}}},
      {"Пересчет: Месяц ТСМ<>Договора"_cp, 0, 8, true, nullptr, {{205, 15}}},
      {"Пересчет: Месяц к-ки продавца"_cp, 0, 8, true, nullptr, {{198, 36}, {198, 38}}},
      {"Пересчет: Месяц договора"_cp, 0, 8, true, nullptr, {{197, 28}}},
      {"Пересчет: Наименование рынка"_cp, 0, 9, true, nullptr, {{86, 6}}},
      {"Пересчет: Актуальность По"_cp, 0, 9, true, nullptr, {{23, 76}, {197, 12}}},
      {"Пересчет: ТСМ <> Месяц.Исп-ий"_cp, 0, 9, true, nullptr, {{204, 19}}},
      {"Пересчет: Мес<>Дог.Настройка"_cp, 0, 9, true, nullptr, {{197, 32}}},
      {"Пересчет: Дог.SМесяца"_cp, 0, 9, true, nullptr, {{21, 148}}},
      {"Пересчет: Настройка.Блоб ш-на"_cp, 0, 10, true, nullptr, {{34, 168}}},
      {"Пересчет: МесяцТСМ<>Договора"_cp, 0, 12, true, nullptr,
       {{205, 17}, {18, 53}, {205, 18}, {205, 19}, {19, 33}, {204, 21}, {204, 23}}},
      {"Пересчет: Договор.ID"_cp, 0, 14, true, nullptr, {{21, 156}}},
      {"Пересчет: ФизЛицо.ID"_cp, 0, 15, true, nullptr, {{8, 56}}},
      {"Пересчет: Справка"_cp, 0, 16, true, nullptr, {{38, 123}}},
      {"Пересчет: UID к-ки продавца"_cp, 0, 17, true, nullptr, {{23, 115}}},
      {"Пересчет: ТСМ-история тарифа"_cp, 0, 18, true, nullptr, {{18, 56}}},
      {"Пересчет: 38-ой указатель"_cp, 0, 20, true, &T::Pointer38, {}},
      {"Пересчет: Дата По пролонгации"_cp, 0, 21, true, nullptr, {{21, 160}}},
      {"Пересчет: ТМС по площади"_cp, 0, 22, true, nullptr, {{18, 78}}},
  };
  // Steps with work of their own run in one transaction each, except step 19, which
  // like every recalculation opens the transactions of its lists itself.
  for (const TStepRow& row : rows) {
    // True only for rows with a member function other than the overlap one. A recalculation row
    // gives false, because RecalcSuperList opens its own transactions and must not be wrapped in
    // another.
    const bool own = row.Work != nullptr && row.Work != &T::RecalcWithOverlapCheckSuspended;
    TTaskDVAltFunc::TMethod method;
    if (row.Work != nullptr) {
      // The member pointer is captured by value because rows is gone once the constructor returns.
      // The cast relies on the step being run with the task it was added to, which is this class.
      method = [work = row.Work](TTaskDVAlt& task) { (static_cast<T&>(task).*work)(); };
    } else {
      // Copies the pairs into the function for the same reason: it runs long after the local table
      // has been destroyed.
      method = [recalcs = row.Recalcs](TTaskDVAlt& task) {
        for (const auto& [ida, next] : recalcs) task.RecalcSuperList(ida, next);
      };
    }
    AddStep(std::make_unique<TTaskDVAltFunc>(row.Caption, row.MinMetaVersion, row.DataVersion,
                                             std::move(method), row.Log, own));
  }
  // Comes after the loop so that the task is registered with its complete list of steps.
  RegisterTask();
}

void TStallgateTaskDVAlt::ContractVariables() {
  // The list yields numbers 1 to 73, from "Договор.Номер" to "Дополнительное
  // соглашение.Специализация". Objects with other numbers are neither changed nor deleted, so
  // dropping a name from the end leaves its object in the database.
  EnsureNumberedObjects(
      StallgateType(kVariableIdt), kVariableNumberIda,
      Numbered(1, {"Договор.Номер"_cp,
                   "Договор.Дата Заключения"_cp,
                   "Договор.Оплата.Срок Заключения (год, месяц, день)"_cp,
                   "Договор.Место Заключения"_cp,
                   "Договор.Дата С"_cp,
                   "Договор.Дата По"_cp,
                   "Договор.Оплата.Периодичность Тарифа(в день, в месяц)"_cp,
                   "Договор.Торговые Места"_cp,
                   "Договор.Площадь Всего"_cp,
                   "Договор.Оплата.Сумма Числом"_cp,
                   "Договор.Оплата.Сумма прописью"_cp,
                   "Договор.Специализация"_cp,
                   "Договор.Номера Мест"_cp,
                   "Договор.Оплата.Периодичность Выплат Тарифа"_cp,
                   "Арендатор.Сторона Договора"_cp,
                   "Арендатор.Наименование"_cp,
                   "Арендатор.ИНН Наименование Номер"_cp,
                   "Арендатор.ОГРН Наименование Номер"_cp,
                   "Арендатор.ОГРН Серия Дата Кем"_cp,
                   "Арендатор.ОГРН № Дата Кем Серия"_cp,
                   "Арендатор.КПП Наименование Номер"_cp,
                   "Арендатор.Адрес"_cp,
                   "Арендатор.Телефон"_cp,
                   "Арендатор.Все ОКВЭД"_cp,
                   "Арендатор.Паспорт"_cp,
                   "Арендатор.Справка Фермера и тому подобное"_cp,
                   "Арендатор.ОГРН Серия Дата"_cp,
                   "Арендатор.ОГРН Кем"_cp,
                   "Арендатор.Основания действия"_cp,
                   "Договор.Расчетный Счет.Номер"_cp,
                   "Договор.Расчетный Счет.Банк"_cp,
                   "Арендатор.Директор.ФамилияИО"_cp,
                   "Договор.Расчетный Счет Кор Счет Банка"_cp,
                   "Арендатор.Основания Действия Новые"_cp,
                   "Арендатор.Окончание Действующ__"_cp,
                   "Арендатор.Окончание Именуем__"_cp,
                   "Договор.Количество Дней в Договоре"_cp,
                   "Договор.Расчетный Счет БИК Банка"_cp,
                   "Договор.Площадь Торговая"_cp,
                   "Договор.Площадь Складская"_cp,
                   "Дополнительное соглашение.Дата"_cp,
                   "Дополнительное соглашение.Дата С"_cp,
                   "Дополнительное соглашение.Дата По"_cp,
                   "Дополнительное соглашение.Сумма"_cp,
                   "Дополнительное соглашение.Сумма Прописью"_cp,
                   "Дополнительное соглашение.Номер"_cp,
                   "Дополнительное соглашение.Площадь общая"_cp,
                   "Арендатор.Директор.Должность"_cp,
                   "Договор.Примечание"_cp,
                   "Договор.Предоплата.Количество Дней"_cp,
                   "Договор.Предоплата.Тариф за день"_cp,
                   "Договор.Предоплата.Тариф за день прописью"_cp,
                   "Договор.Предоплата.Сумма"_cp,
                   "Договор.Предоплата.Сумма прописью"_cp,
                   "Договор.Предоплата.Когда платить"_cp,
                   "Договор.Предоплата.Дни недели"_cp,
                   "Арендатор.Банковские реквизиты"_cp,
                   "Договор.Цена за м2"_cp,
                   "Договор.Предоплата.Сумма 2"_cp,
                   "Договор.Предоплата.Сумма 2 прописью"_cp,
                   "Договор.Дата По пролонгированная"_cp,
                   "Договор.Сумма прописью + рубли/копейки"_cp,
                   "Договор.Предоплата.Тариф за день прописью + рубли/копейки"_cp,
                   "Договор.Предоплата.Сумма прописью + рубли/копейки"_cp,
                   "Договор.Предоплата.Сумма2 прописью + рубли/копейки"_cp,
                   "Договор.Продавцы: ФИО, Паспорт, Адрес"_cp,
                   "Арендатор.Основание действия 3"_cp,
                   "Договор.Сумма НДС"_cp,
                   "Арендатор.Адрес2( прописка ФЛ ) "_cp,
                   "Договор.Пользовательская характеристика места"_cp,
                   "Дополнительное соглашение.Площадь торговая"_cp,
                   "Дополнительное соглашение.Площадь складская"_cp,
                   "Дополнительное соглашение.Специализация"_cp}));
}

void TStallgateTaskDVAlt::GoodsGroups() {
  // Numbering starts at 12 and ends at 47. Neighbouring literals without a comma form one name, so
  // a long name split over two lines still takes one number; a stray comma there would shift all
  // later groups. Pointer38 looks up 13 ("в том числе мясо птицы") and 38 ("телевизоры и
  // видеомагнитофоны...") by these numbers.
  EnsureNumberedObjects(
      StallgateType(kGoodsGroupIdt), kGoodsGroupNumberIda,
      Numbered(12, {"мясо и птица"_cp,
                    "в том числе мясо птицы"_cp,
                    "изделия колбасные и копчености"_cp,
                    "продукция рыбная (без рыбных консервов)"_cp,
                    "консервы и пресервы рыбные, мясные, мясорастительные, молочные"_cp,
                    "масло животное, сыры, маргариновая продукция"_cp,
                    "молоко питьевое, молочные коктейли, кефир, йогурты, сливки, сметана, творог и "
                    "другие цельномолочные продукты"_cp,
                    "яйцо птицы"_cp,
                    "бакалейные товары (масла растительные, мука, крупа, макаронные изделия, "
                    "сахар, соль, кофе, чай, сухое молоко цельное, сухие сливки и сухие смеси)"_cp,
                    "кондитерские изделия, хлеб и хлебобулочные изделия"_cp,
                    "пиво"_cp,
                    "картофель, овощи"_cp,
                    "плоды, ягоды, виноград"_cp,
                    "прочие продовольственные товары"_cp,
                    "папиросы и сигареты, табак, спички"_cp,
                    "средства моющие синтетические, мыло туалетное, хозяйственное"_cp,
                    "парфюмерно-косметические товары"_cp,
                    "изделия бельевые трикотажные"_cp,
                    "изделия верхние (верхний трикотаж)"_cp,
                    "изделия швейные"_cp,
                    "изделия чулочно-носочные"_cp,
                    "обувь"_cp,
                    "ткани"_cp,
                    "меха и изделия из меха"_cp,
                    "ковры и ковровые изделия"_cp,
                    "крупные бытовые приборы (холодильники, морозильники, стиральные машины, "
                    "электропылесосы)"_cp,
                    "телевизоры и видеомагнитофоны радиоприемные устройства, магнитофоны"_cp,
                    "мотоциклы и мотороллеры, велосипеды, мотовелосипеды, мопеды и прицепы к "
                    "мотоциклам и велосипедам"_cp,
                    "телефоны (включая мобильные)"_cp,
                    "компьютеры"_cp,
                    "мебель"_cp,
                    "книги, газеты, журналы, открытки"_cp,
                    "строительные, отделочные и другие материалы для ремонта жилого помещения"_cp,
                    "изделия ювелирные из золота и серебра"_cp,
                    "корригирующие очки, аппараты для измерения артериального давления, "
                    "медицинские термометры, бинты, лейкопластыри"_cp,
                    "прочие непродовольственные товары"_cp}));
}

void TStallgateTaskDVAlt::PrepareUsers() {
  TTransactionEngineImpl& engine = *Engine();
  const std::string initial = InitialUserPassword();
  // These two logins receive only right 7780 here, and the loop below passes over them, so they do
  // not get 8927. A login that is absent is logged and skipped without failing the step.
  for (std::string_view login : {"designer", "admin"}) {
    const uint32_t user = FindStallgateUser(engine, login);
    if (user == 0) continue;
    SetCurrentObject(user);
    SetUserPassword(initial);
    SetLogicValue(kRightIda7780, 0, true);
  }
  // The list is taken before "administrator" is created, so that new user is not visited here and
  // gets its rights separately at the end.
  for (uint32_t user : GetUserList()) {
    const std::string login = GetUserName(engine, user);
    if (login == "designer" || login == "admin") continue;
    SetCurrentObject(user);
    SetLogicValue(kRightIda7780, 0, true);
    SetLogicValue(kRightIda8927, 0, true);
  }
  // The new administrator gets the installation's initial password rather than none.
  CreateUserObject("administrator", initial);
  // CreateUserObject leaves the new user current, so both rights land on it. A call that changes
  // the current object must not be put in between.
  SetLogicValue(kRightIda8927, 0, true);
  SetLogicValue(kRightIda8928, 0, true);
}

void TStallgateTaskDVAlt::Pointer38() {
  // Everything that can be missing is looked up before the first write: the settings object, then
  // groups 38 and 13. A gap raises with its own message while nothing has been changed yet.
  const uint32_t settings = GetObjRefIdoOrNil(kRootObjectIdo, kSettingsRefIda, 0);
  if (settings == 0) RaiseError("Не найден объект настроек суперобъекта (IDA=34)"_cp);
  std::unique_ptr<TCustomVal> node = GetObjAttrValue(kRootObjectIdo, kGoodsGroupsListIda, 0);
  auto* list = dynamic_cast<TListVal*>(node.get());
  const auto firstOfNumber = [&](int32_t number) {
    std::unique_ptr<TStructValImpl> found =
        FindListObjectByFloat(list, kGoodsGroupNumberIda, 0, number);
    // Raises instead of returning 0, so the two references below always hold a real object.
    if (found == nullptr)
      RaiseErrorFmt("В списке IDA=206 суперобъекта нет элемента с номером %d"_cp, {number});
    return found->GetIdo();
  };
  const uint32_t group38 = firstOfNumber(38);
  const uint32_t group13 = firstOfNumber(13);
  SetCurrentObject(settings);
  // The element index equals the group's number: element 38 of attribute 144 refers to group 38.
  SetObjRefValue(kSettingsPointerIda, 38, group38);
  // The flag belongs to group 13, not to the settings object, hence the second change of the
  // current object.
  SetCurrentObject(group13);
  SetLogicValue(kGoodsGroupFlagIda, 0, true);
}

void TStallgateTaskDVAlt::RecalcWithOverlapCheckSuspended() {
  // The step runs outside a transaction: the declaration is the task's.
  TDeclaration* declaration = Declaration();
  // Each lookup is guarded by its Has check, so a missing declaration, type or attribute all end
  // as a null attr and in the single error below, before any flag is touched.
  TType* type = declaration != nullptr && declaration->Types().HasIDT(kOverlapTypeIdt)
                    ? declaration->GetType(kOverlapTypeIdt)
                    : nullptr;
  TAttr* attr = type != nullptr && type->Attrs()->HasIDA(kOverlapAttrIda)
                    ? type->Attrs()->GetAttr(kOverlapAttrIda)
                    : nullptr;
  if (attr == nullptr) RaiseError("В метаданных нет атрибута IDA=19 типа IDT=98"_cp);
  // The earlier value is kept rather than assumed to be 0, so a suspension already in force
  // survives this step.
  const uint8_t remembered = attr->SuspendOverlapCheck.load();
  attr->SuspendOverlapCheck = 1;
  // Restores the flag on every way out, including an exception from a recalculation. The flag sits
  // on the metadata attribute, which outlives the step, so without this the check would stay
  // suspended afterwards.
  TScopeExit restore([&] { attr->SuspendOverlapCheck = remembered; });
  // Runs 46, 48 and 49 of list 22 one after another under the same suspension. Another
  // recalculation that needs the check off belongs in this list, before the scope ends.
  for (int32_t next : {46, 48, 49}) RecalcSuperList(22, next);
}

void RegisterStallgateTaskDVAlt() {
  // Opened first because the task and the imports both write to this channel.
  gStallgateLog.Open();
  gTask = std::make_unique<TStallgateTaskDVAlt>();
  RegisterStallgateImports();
}

void UnregisterStallgateTaskDVAlt() {
  // The exact reverse of registration: the imports go first, then the task, and the log closes
  // last so that it is still open while the others are taken down.
  UnregisterStallgateImports();
  gTask.reset();
  gStallgateLog.Close();
}

}  // namespace zn
