// The DB unit's functions over the real data engine: access, object functions,
// transactions, keyed lists, imports and the report image.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omImageSource.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/FuncDecl.h"
#include "script/ScriptValuesOM.h"
#include "script/db/DBServices.h"
#include "script/db/tests/DBFixture.h"
#include "objectmodel/engine/transactions/omTransaction.h"
#include "store/blobs/ZnImageServices.h"

namespace zn::test {
namespace {

std::string Ido(uint32_t ido) { return std::to_string(ido); }
// The script text of the object's address.
std::string Addr(uint32_t ido) { return "OBJADDR_MAKE(IDO: " + Ido(ido) + ")"; }

// Kept in code page 1251, the encoding script errors carry, so the tests compare it with ErrorOf
// and ErrorIn directly and convert nothing.
const std::string& NoAccess() {
  return "Отсутствует доступ к базе, возможно идет исполнение на клиентской стороне?"_cp;
}

// --- The unit --------------------------------------------------------------------------

TEST_F(DBTest, TheUnitRegistersItsFunctionsWithTheirTexts) {
  struct TCase {
    const char* name;
    const char* description;  // UTF-8
  };
  const TCase cases[] = {
      {"GET", "Получение значения из базы. По умолчанию идет обращение к объекту в переменной $__curobject."},
      {"SET", "Запись значения в базу."},
      {"CLEAR", "Очистка значения в базе."},
      {"TRANSREAD", "Исполнение BODY внутри транзакции на чтение. Возвращает результат исполнения BODY."},
      {"TRANSWRITE", "Исполнение BODY внутри транзакции на запись. Возвращает результат исполнения BODY. APPLY - применять или откатывать транзакцию (по-умолчанию = true). "},
      {"CREATE", "Создание нового объекта"},
      {"SUPEROBJ", "Адрес суперобъекта. "},
      {"ISREEXEC", "Флаг переисполнения транзакций."},
      {"___CURO", "Устаревшая функция!!!! Текущий объект. Можно использовать и с двумя подчеркиваниями без префикса db::."},
      {"PATH_CHANGE_IDE", "Замена IDE в адресе объекта. Возвращает копию пути с произведеной заменой. Если PathPos не передан, то используется последний элемент пути."},
      {"DELETE", "Удаление объекта. "},
      {"METAGUID", "GUID метаданных исполнения."},
      {"OBJADDR_MAKE", "Создать адрес объекта из переданного IDO."},
      {"RECALC", "Пересчет значения по пути. В том числе пересчеты 'списков значений. Если OBJADDR не передан, то путь отчитывается от текущего объекта источника.SOFT = false - пересчет в одной транзакции."},
      {"SET2", "Запись значения в объект. VALUE - строка. Удобно для импорта из текстового файла."},
      {"OBJBYKEY", "Получить объект из списка по ключу. Список берется по пути PATH из объекта OBJ. Если OBJ не указан, то берется суперобъект. KEY - ключ строкой, по которому ищется объект в списке."},
      {"OBJBYKEY2", "Получить объект из списка по ключу. Список берется по пути PATH из объекта OBJ. Если OBJ не указан, то берется суперобъект. KEY - ключ Адрес объекта, по которому ищется объект в списке."},
      {"KORDAIMPORT", "Специфичный импорт данных"},
      {"KORDAIMPORT_FOTO", "Специфичный импорт данных - фото"},
      {"KORDAIMPORT_DOGOVORS", "Специфичный импорт данных - договора"},
      {"SOCHIIMPORT", "Сочинский импорт"},
      {"SOCHIIMPORT2", "Сочинский импорт 2 (param=prodavci - для импорта продавцов)"},
      {"GETIMAGEFORREPORT", "Получение значения IMAGE как строки для отчёта."},
      {"INSERT", "Вставляет key-value в список"},
      {"UPDATE", "Меняет value по ключу key в списке, если такого ключа нет вставляет key-value в список"},
      {"TOTALIZE", "Добавляет value к значению по ключу в списке, если такого значения нет, вставляет key-value в список"},
      {"ERASE", "Удялет все записи в списке по ключу или по key-value"},
      {"OBJADDR_MAKE_STR", "Адрес объекта из строки ."},
      {"TRANSCOMMIT", "Применение текущей транзакции. И открытие новой бесшовно для скрипта. Исполнение только в открытой транзакции."},
      {"CREATEWITHIDO", "Создание нового объекта с заданным IDO"},
  };
  // The manager is taken from the root context, so this checks the real set-up of the process and
  // not a unit built for the test. The order of the names is checked too: SYSTEM first, then DB.
  TFuncUnitMan* units = GetUnitManager(*GetRootContext());
  ASSERT_NE(units, nullptr);
  TStringList names;
  units->ListUnits(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0], "SYSTEM");
  EXPECT_EQ(names[1], "DB");
  TContext& unit = units->Find("DB")->GetContext();
  TStringList functions;
  ListFunctionNames(unit, functions);
  // The table above has 30 rows, so an equal count together with the lookups below means that a
  // function added to the unit without a row here fails the test. The DB:: spellings also resolve
  // but are not part of this count.
  EXPECT_EQ(functions.Count(), 30);
  for (const TCase& c : cases) {
    const TFunctionDecl* decl = FindFunctionDecl(unit, c.name);
    ASSERT_NE(decl, nullptr) << c.name;
    // The declarations hold their texts in code page 1251 while the table is UTF-8, hence the
    // conversion before comparing. The texts must match to the character, trailing blanks
    // included.
    EXPECT_EQ(Cp1251ToUtf8(decl->Description()), c.description) << c.name;
    EXPECT_NE(FindFunctionDecl(unit, std::string("DB::") + c.name), nullptr) << c.name;
  }
  // The list functions take name and text from their kind.
  TFD_Totalize totalize;
  // This one is built outside the unit: the constructor alone must fill in the name. That works
  // because a virtual call made during the constructor of the most derived class already reaches
  // that class's own GetListOpKind.
  EXPECT_EQ(totalize.GetListOpKind(), 2);
  EXPECT_EQ(totalize.Name(), "TOTALIZE");

  // GET is seen only after the unit is used, then bare and qualified.
  EXPECT_EQ(Cp1251ToUtf8(ErrorIn(*Environment(), "")), "no error");
  // Run is called directly because RunIn and RunText put USE DB in front of the text. The failure
  // may come from parsing or from running, so the catch takes any std::exception and not just
  // EScript.
  std::unique_ptr<TContext> environment = Environment();
  try {
    TValueRef result(Run(*environment, "GET(PATH: %{5})"));
    ADD_FAILURE() << "GET resolved without USE";
  } catch (const std::exception&) {
  }
  // An object address prints as its IDO followed by a blank, so "1 " is the super-object. The same
  // form comes back below as "57 " and "42 ".
  EXPECT_EQ(RunText("DB::SUPEROBJ()"), "1 ");
  EXPECT_EQ(RunText("SUPEROBJ()"), "1 ");
}

// --- Access ----------------------------------------------------------------------------

TEST_F(DBTest, DataFunctionsWithoutAccessRefuseBeforeEvaluatingAnything) {
  const uint32_t thing = NewThing();
  Write(thing, kNum, *TAtomFloat::CreateValue(5));
  // The ($n := 1) parameters are probes: a function that evaluated its parameters before checking
  // access would leave 1 in n. They stand in different parameters, so the check does not hang on
  // one particular name.
  const char* const calls[] = {
      "GET(PATH: %{5}, OBJADDR: ($n := 1))",
      "SET(PATH: %{5}, VALUE: ($n := 1))",
      "SET2(OBJADDR: ($n := 1), VALUE: \"1\", PATH: %{5})",
      "CLEAR(PATH: %{5}, OBJADDR: ($n := 1))",
      "RECALC(PATH: %{5}, OBJADDR: ($n := 1))",
      "OBJBYKEY(PATH: %{5}, KEY: ($n := 1))",
      "OBJBYKEY2(PATH: %{5}, KEY: ($n := 1))",
      "GETIMAGEFORREPORT(PATH: %{9}, OBJADDR: ($n := 1))",
      "TRANSREAD(BODY: ($n := 1))",
      "TRANSWRITE(BODY: ($n := 1))",
      "TRANSCOMMIT()",
      "INSERT(PATH: %{7}, KEY: ($n := 1), VALUE: \"a\")",
      "UPDATE(PATH: %{7}, KEY: ($n := 1), VALUE: \"a\")",
      "TOTALIZE(PATH: %{7}, KEY: ($n := 1), VALUE: \"a\")",
      "ERASE(PATH: %{7}, KEY: ($n := 1), VALUE: \"a\")",
      "CREATE()",
      "CREATEWITHIDO(IDO: ($n := 1))",
  };
  // Baselines taken before the calls. An object made by CREATE or CREATEWITHIDO would raise the
  // first, and a transaction stored by one of the calls would raise the second.
  const int32_t things = ThingCount();
  const size_t journaled = service_->Journal().size();
  for (const char* call : calls) {
    // The variable lives in this environment and not in the script's own context: Run executes the
    // text in a child context that is gone when it returns, and n has to be readable afterwards.
    std::unique_ptr<TContext> environment = Environment(false);
    SetScriptVar(*environment, "n", new TValueAtom(TAtomFloat::CreateValue(0)), true);
    // An object under the parameters' name that is no access parameters counts as none.
    environment->SetValue("funcs/get/params", std::make_unique<TObject>(), true);
    EXPECT_EQ(ErrorIn(*environment, call), NoAccess()) << call;
    EXPECT_EQ(ScriptValueText(GetScriptVar(*environment, "n")), "0") << call;
  }
  EXPECT_EQ(ThingCount(), things);
  EXPECT_EQ(service_->Journal().size(), journaled);
  EXPECT_EQ(ValueText(thing, kNum), "5");
}

TEST_F(DBTest, FunctionsThatNeedTheSessionRefuseOnAThreadWithoutOne) {
  const uint32_t thing = NewThing();
  // Here the access parameters are present and only the session is absent, so the refusal can come
  // from the second check alone. The probes again show that it comes before the parameters are
  // evaluated.
  const std::string cases[] = {
      "DELETE(ADDR: ($n := " + Addr(thing) + "))",
      "METAGUID()",
      "ISREEXEC()",
      "CREATE(IDT: ($n := 1))",
      "GET(PATH: %{5}, OBJADDR: ($n := " + Addr(thing) + "))",
      "SET(PATH: %{5}, VALUE: ($n := 1), OBJADDR: " + Addr(thing) + ")",
      "INSERT(PATH: %{7}, KEY: ($n := 1), VALUE: \"a\", OBJADDR: " + Addr(thing) + ")",
  };
  // NewThing ran its own transaction on this thread. The cases mean something only if closing it
  // also left the session, so this is a precondition and stops the test.
  ASSERT_EQ(CurrentSessionContext(), nullptr);
  // With a current object set, a refusal cannot be put down to a missing one.
  SetCurrent(thing);
  for (const std::string& call : cases) {
    std::unique_ptr<TContext> environment = Environment();
    SetScriptVar(*environment, "n", new TValueAtom(TAtomFloat::CreateValue(0)), true);
    EXPECT_EQ(ErrorIn(*environment, call), NoAccess()) << call;
    EXPECT_EQ(ScriptValueText(GetScriptVar(*environment, "n")), "0") << call;
  }
  // NewThing only creates the object and Num was not written before, so the empty text shows that
  // the refused SET stored nothing.
  EXPECT_EQ(ValueText(thing, kNum), "");
  // Inside a transaction they work.
  Read([&] {
    // The GUID is the one BuildModel gives the declaration, read back through the session's
    // engine.
    EXPECT_EQ(RunText("METAGUID()"), "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(RunText("ISREEXEC()"), "false");
  });
}

// --- Object functions ------------------------------------------------------------------

TEST_F(DBTest, GetReadsThroughTheOutgoingFunctionalAndSharesWhatItRead) {
  const uint32_t thing = NewThing();
  Write(thing, kNum, *TAtomFloat::CreateValue(5));
  const std::string at = ", OBJADDR: " + Addr(thing) + ")";
  Read([&] {
    EXPECT_EQ(RunText("GET(PATH: %{5}" + at), "5");
    // A fractional functional number is cut, not rounded: 2.9 selects functional 2, which adds
    // 2000, giving 5 + 2000 = 2005. Rounding would select 3, which passes the value on and would
    // give 5.
    EXPECT_EQ(RunText("GET(PATH: %{5}, OUTFUNC: 2.9" + at), "2005");
    EXPECT_EQ(RunText("GET(PATH: %{5}, OUTFUNC: 4" + at), "4005");
    EXPECT_EQ(RunText("GET(PATH: %{6}" + at), "<nil>");
    // Without an address the current object.
    SetCurrent(thing);
    EXPECT_EQ(RunText("GET(PATH: %{5})"), "5");
    // Environment takes the pointer to the current object when it is built, and ErrorOf builds a
    // new one, so the reset is seen by the next call. An environment built earlier would still
    // hold the old pointer.
    current_.reset();
    EXPECT_EQ(Cp1251ToUtf8(ErrorOf("GET(PATH: %{5})")), "Отсутствует текущий объект");
    std::unique_ptr<TContext> environment = Environment();
    TValueRef value(Run(*environment, "USE DB; GET(PATH: %{5}" + at));
    // The result has to be the object model's atom value, not a plain TValueAtom made from its
    // text or number. This is what lets a script value share what was read.
    EXPECT_NE(dynamic_cast<TValueAtomOM*>(value.Get()), nullptr);
  });
  // A value read inside TRANSREAD stays valid after it, with the reader cleared.
  std::unique_ptr<TContext> environment = Environment();
  TValueRef kept(Run(*environment, "USE DB; TRANSREAD(BODY: GET(PATH: %{5}" + at + ")"));
  EXPECT_EQ(reader_->KeptCount(), 0);
  EXPECT_EQ(CurrentSessionContext(), nullptr);
  EXPECT_EQ(ScriptValueText(kept.Get()), "5");
}

TEST_F(DBTest, GetOfAListAttributeGivesTheReadOnlyList) {
  const uint32_t thing = NewThing();
  const std::string at = ", OBJADDR: " + Addr(thing);
  // A block gives the value of its last expression, so the result is that of the second INSERT,
  // its own VALUE "b". APPLY is left out and defaults to true, which is why the Read below finds
  // both entries.
  EXPECT_EQ(RunText("TRANSWRITE(BODY: (INSERT(PATH: %{7}, KEY: 1, VALUE: \"a\"" + at +
                    "); INSERT(PATH: %{7}, KEY: 2, VALUE: \"b\"" + at + ")))"),
            "b");
  Read([&] {
    std::unique_ptr<TContext> environment = Environment();
    TValueRef value(Run(*environment, "USE DB; GET(PATH: %{7}" + at + ")"));
    auto* list = dynamic_cast<TValueListOM*>(value.Get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 2);
    // Items count from zero, so 1 is the second entry. GetItem hands out a reference that the
    // TValueRef releases.
    TValueRef second(list->GetItem(1));
    EXPECT_EQ(ScriptValueText(second.Get()), "b");
  });
}

TEST_F(DBTest, SetWritesNowOrWhenTheBlockClosesWithApply) {
  const uint32_t thing = NewThing();
  Write(thing, kNum, *TAtomFloat::CreateValue(5));
  const std::string at = ", OBJADDR: " + Addr(thing);
  Modify([&] {
    // The deferred SET gives back 7 at once, yet the object still reads 5 until the block closes.
    // The write to Text without DEFER takes place straight away.
    EXPECT_EQ(RunText("SET(PATH: %{5}, VALUE: 7, DEFER: TRUE" + at + ")"), "7");
    RunText("SET(PATH: %{6}, VALUE: \"now\"" + at + ")");
    // The node is read directly inside the open transaction, since ValueText would start a Read of
    // its own.
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(thing);
    std::unique_ptr<TCustomVal> node = object->GetAttrVal(kNum, 0);
    EXPECT_EQ(node->GetText(), "5");
  });
  EXPECT_EQ(ValueText(thing, kNum), "7");
  EXPECT_EQ(ValueText(thing, kText), "now");
  // A deferred write alone is a change: its transaction is stored.
  Modify([&] { RunText("SET(PATH: %{5}, VALUE: 9, DEFER: TRUE" + at + ")"); });
  EXPECT_EQ(ValueText(thing, kNum), "9");
  // The transaction is opened and closed by hand because the Modify helper applies its block.
  // EndModify(false) closes it without applying, so the deferred 8 is dropped with it and Num
  // keeps the 9 of the block before.
  Engine().BeginModify(0, false, 0.0);
  EXPECT_EQ(RunText("SET(PATH: %{5}, VALUE: 8, DEFER: TRUE" + at + ")"), "8");
  RunText("SET(PATH: %{6}, VALUE: \"later\"" + at + ")");
  Engine().EndModify(false);
  EXPECT_EQ(ValueText(thing, kNum), "9");

  // Without VALUE empty data goes in and the result is nil.
  EXPECT_EQ(RunText("TRANSWRITE(BODY: SET(PATH: %{5}" + at + "))"), "<nil>");
  EXPECT_EQ(ValueText(thing, kNum), "");
  // The engine's refusal reaches the script with its message; nothing is written.
  const std::string error = ErrorOf("TRANSWRITE(BODY: SET(PATH: %{8}, VALUE: 500" + at + "))");
  // The script error goes on after the engine's message, separated by " / ", and only the part
  // before it is compared. Were there no separator, find would give npos and substr would keep the
  // whole text. The words after the colon are those of TDBLimit, which refuses 500 because it is
  // above 100.
  EXPECT_EQ(Cp1251ToUtf8(error.substr(0, error.find(" / "))),
            "Нарушение ограничения значения: не больше 100");
  EXPECT_EQ(ValueText(thing, kSmall), "");
  // The error left the script from inside TRANSWRITE, so this shows that the function closes its
  // transaction on failure too and does not leave the thread in a session.
  EXPECT_EQ(CurrentSessionContext(), nullptr);
}

TEST_F(DBTest, Set2ParsesTheTextAndRoundsTheFunctional) {
  const uint32_t thing = NewThing();
  const std::string at = "OBJADDR: " + Addr(thing) + ", PATH: %{5}";
  // The number reads back as 12 although functional 2 adds 2000 on the way out: its Reverse counts
  // the write and passes the value back as it is.
  EXPECT_EQ(RunText("TRANSWRITE(BODY: SET2(" + at + ", VALUE: \"12\", OUTFUNC: 2.5))"), "12");
  EXPECT_EQ(ValueText(thing, kNum), "12");
  RunText("TRANSWRITE(BODY: SET2(" + at + ", VALUE: \"13\", OUTFUNC: 3.5))");
  // Halves go to the even number: 2.5 selects functional 2 and 3.5 selects functional 4, so
  // functional 3 is not used. Rounding halves up would have counted the first write under 3. GET
  // differs, since it cuts the fraction. SetUp sets the counters to zero, so they hold the writes
  // of this test only.
  EXPECT_EQ(OutWrites()[2], 1);
  EXPECT_EQ(OutWrites()[3], 0);
  EXPECT_EQ(OutWrites()[4], 1);
  EXPECT_EQ(ValueText(thing, kNum), "13");
  EXPECT_EQ(RunText("TRANSWRITE(BODY: CLEAR(PATH: %{5}, OBJADDR: " + Addr(thing) + "))"), "<nil>");
  EXPECT_EQ(ValueText(thing, kNum), "");
}

TEST_F(DBTest, CreateAndDeleteObjects) {
  const int32_t things = ThingCount();
  // IDO is given as text. The result is the address of the new object, so its text is the
  // requested number followed by a blank.
  EXPECT_EQ(RunText("TRANSWRITE(BODY: CREATEWITHIDO(IDT: " + std::to_string(thing_->IDT) +
                    ", IDO: \"57\"))"),
            "57 ");
  EXPECT_EQ(ThingCount(), things + 1);
  // Without IDT the default type.
  const std::string made = RunText("TRANSWRITE(BODY: CREATE())");
  EXPECT_EQ(ThingCount(), things + 2);
  // The result is address text such as "58 ". stoul reads the leading digits and stops at the
  // blank; a result without digits would throw and fail the test.
  const uint32_t madeIdo = static_cast<uint32_t>(std::stoul(made));
  EXPECT_EQ(RunText("TRANSWRITE(BODY: DELETE(ADDR: " + Addr(madeIdo) + "))"), "true");
  // The object can still be opened by its IDO after DELETE, and the deletion shows as a mark on
  // it.
  Read([&] { EXPECT_TRUE(TStructValImpl::CreateByIdo(madeIdo)->IsDeleted()); });
  // A text that is no IDO creates nothing.
  EXPECT_NE(ErrorOf("TRANSWRITE(BODY: CREATEWITHIDO(IDO: \"x\"))"), "no error");
  // One object was deleted since the last count, yet the number is the same, so a deleted object
  // still counts in Things. A creation by the failed call would have made it things + 3.
  EXPECT_EQ(ThingCount(), things + 2);
}

TEST_F(DBTest, AddressesAndPaths) {
  struct TCase {
    const char* text;
    const char* result;
  };
  // In a path literal a step is attribute:element, printed as attribute.element, with steps parted
  // by a slash: %{5:1.7:2} prints as 5.1/7.2. PATHPOS counts steps from 1, so 1 changes the first
  // step to 5.9, while without it the last step becomes 7.9.
  const TCase cases[] = {
      {"OBJADDR_MAKE_STR(VALUE: \" 42 \")", "42 "},
      {"OBJADDR_MAKE(IDO: 41.5)", "42 "},
      {"SUPEROBJ()", "1 "},
      {"PATH_CHANGE_IDE(PATH: %{5:1.7:2}, IDE: 9)", "5.1/7.9"},
      // The caller's path stays as it was.
      {"$p := %{5:1.7:2}; PATH_CHANGE_IDE(PATH: $p, IDE: 9); $p", "5.1/7.2"},
      {"PATH_CHANGE_IDE(PATH: %{5:1.7:2}, IDE: 9, PATHPOS: 1)", "5.9/7.2"},
      {"___CURO()", "<nil>"},
  };
  // RunText builds a new environment for every case, so the $p of one text cannot reach another.
  for (const TCase& c : cases) EXPECT_EQ(RunText(c.text), c.result) << c.text;
  // The path has a single step, so position 2 lies past its end and must raise an error. ErrorOf
  // returns "no error" on success, which is why the check is for inequality.
  EXPECT_NE(ErrorOf("PATH_CHANGE_IDE(PATH: %{5}, IDE: 9, PATHPOS: 2)"), "no error");
  // SetCurrent only makes an address, so no object with IDO 7 has to exist for this.
  SetCurrent(7);
  EXPECT_EQ(RunText("___CURO()"), "7 ");
}

// The access layer's services as the tests see them: a keyed list read straight from the
// list node, the recalculations noted.
class TTestAccessServices : public TDBAccessServices {
 public:
  void RecalcList(TTransactionEngineImpl&, const TAtomDataAddr& a, const TAtomPath& p) override {
    Calls.push_back("list " + a.GetAsString() + " " + p.GetAsString());
  }
  void RecalcObjectAttr(const TAtomDataAddr& a, const TAtomPath& p) override {
    Calls.push_back("attr " + a.GetAsString() + " " + p.GetAsString());
  }
  std::unique_ptr<TAtomValue> GetListValueByKey(TStructValImpl& object, int32_t ida,
                                                int32_t element, const TAtomValue& key) override {
    // Noted before the search, so a key that is not in the list leaves its entry as well.
    Calls.push_back("key " + std::to_string(object.GetIdo()) + " " + std::to_string(ida) + " " +
                    key.GetAsString());
    std::unique_ptr<TCustomVal> node = object.GetAttrVal(ida, element);
    auto& list = dynamic_cast<TListVal&>(*node);
    // Find leaves the list standing on the entry it found, and GetValueAtom reads the value there.
    // The atom is cloned because the node, and the list with it, is destroyed on return. A missing
    // key gives nil, which the script sees as "OMVal=nil".
    if (!list.Find(0, &key, nullptr)) return nullptr;
    return TAtomValue::Clone(list.GetValueAtom());
  }
  std::vector<std::string> Calls;
};

TEST_F(DBTest, ObjByKeyAndRecalcGoThroughTheAccessServices) {
  // No services are set yet, so the call must end in a script error that names the service method
  // it needed.
  EXPECT_EQ(Cp1251ToUtf8(ErrorOf("TRANSWRITE(BODY: OBJBYKEY(PATH: %{5}, KEY: \"k\"))")),
            "Слой доступа не запущен: GetListValueByKey");
  TTestAccessServices services;
  SetDBAccessServices(&services);
  // The same path %{5} means different attributes here: on the super-object it is Codes, the list
  // of numbers keyed by string, and on a T object it is Num. OBJBYKEY below gives no OBJ and so
  // searches the super-object's list.
  RunText("TRANSWRITE(BODY: INSERT(PATH: %{5}, KEY: \"k1\", VALUE: 42, OBJADDR: SUPEROBJ()))");
  const uint32_t thing = NewThing();
  Read([&] {
    EXPECT_EQ(RunText("OBJBYKEY(PATH: %{5}, KEY: \"k1\")"), "42");
    EXPECT_EQ(RunText("OBJBYKEY(PATH: %{5}, KEY: \"none\")"), "OMVal=nil");
  });
  SetCurrent(thing);
  Modify([&] {
    // Without OBJADDR the current object is recalculated, and without SOFT the call goes to
    // RecalcObjectAttr. The next call, with SOFT true, goes to RecalcList.
    RunText("RECALC(PATH: %{5})");
    RunText("RECALC(PATH: %{5}, OBJADDR: SUPEROBJ(), SOFT: TRUE)");
  });
  // The services object is local to the test, so the global pointer is cleared before it goes out
  // of scope.
  SetDBAccessServices(nullptr);
  // The two blanks before the 5 are the one that ends the address text and the one the test
  // services add between address and path.
  EXPECT_EQ(services.Calls, (std::vector<std::string>{"key 1 5 k1", "key 1 5 none",
                                                      "attr " + Ido(thing) + "  5", "list 1  5"}));
}

// --- Transactions ----------------------------------------------------------------------

TEST_F(DBTest, TransWriteAppliesRollsBackAndCommitsMidRun) {
  const uint32_t thing = NewThing();
  Write(thing, kNum, *TAtomFloat::CreateValue(5));
  const std::string set = "SET(PATH: %{5}, OBJADDR: " + Addr(thing) + ", VALUE: ";
  EXPECT_EQ(RunText("TRANSWRITE(BODY: (" + set + "9); 4), APPLY: FALSE)"), "4");
  EXPECT_EQ(ValueText(thing, kNum), "5");
  // RETURN leaves the function f from inside the block: 3 becomes the result, the 8 is not
  // reached, and the transaction is rolled back although APPLY was left at its default.
  EXPECT_EQ(RunText("FUNC f() (TRANSWRITE(BODY: (" + set + "9); RETURN(3); 8))); f()"), "3");
  EXPECT_EQ(ValueText(thing, kNum), "5");
  EXPECT_EQ(ErrorOf("TRANSWRITE(BODY: (" + set + "9); ERROR(MSG: \"boom\")))"), "boom");
  EXPECT_EQ(ValueText(thing, kNum), "5");
  EXPECT_EQ(CurrentSessionContext(), nullptr);

  const size_t journaled = service_->Journal().size();
  // Each TRANSCOMMIT stores what was written so far and goes on in a new transaction, which APPLY:
  // FALSE then rolls back alone. So 1 and 2 are stored, the journal grows by two, and the 3 is
  // dropped although it is still the result of the block.
  EXPECT_EQ(RunText("TRANSWRITE(BODY: (" + set + "1); TRANSCOMMIT(); " + set + "2); TRANSCOMMIT(); " +
                    set + "3)), APPLY: FALSE)"),
            "3");
  EXPECT_EQ(service_->Journal().size(), journaled + 2);
  EXPECT_EQ(ValueText(thing, kNum), "2");
  EXPECT_EQ(CurrentSessionContext(), nullptr);
  // Outside a modify transaction the engine refuses.
  EXPECT_NE(ErrorOf("TRANSCOMMIT()"), "no error");
  EXPECT_EQ(CurrentSessionContext(), nullptr);
}

TEST_F(DBTest, ListFunctionsPassWhatTheyAreGiven) {
  const uint32_t thing = NewThing();
  const std::string at = ", OBJADDR: " + Addr(thing) + ")";
  EXPECT_EQ(RunText("TRANSWRITE(BODY: (INSERT(PATH: %{7}, KEY: 1, VALUE: \"a\"" + at +
                    "; INSERT(PATH: %{7}, KEY: 2, VALUE: \"b\"" + at + "))"),
            "b");
  EXPECT_EQ(ValueText(thing, kTags), "Count=2\r\n1  /  a\r\n2  /  b");
  // The keyed-list action of the last stored transaction: its key and data bytes.
  auto lastListAction = [&](std::vector<uint8_t>& key, std::vector<uint8_t>& data) {
    const std::vector<TJournaled> journal = service_->Journal();
    // An ASSERT inside the lambda leaves the lambda only, and the test goes on with the vectors as
    // they were.
    ASSERT_FALSE(journal.empty());
    // The record is made over the bytes held by journal, which is declared first and therefore
    // destroyed after it.
    std::unique_ptr<TTransaction> record =
        TTransaction::CreateOver(const_cast<uint8_t*>(journal.back().Record.data()), false);
    bool found = false;
    // Actions are numbered from 1 to Count inclusive. If a transaction held several list actions,
    // the last would win; the calls below make one each.
    for (int32_t i = 1; i <= record->MainList().Count(); ++i) {
      std::unique_ptr<TCustomTransactionAction> action = record->MainList().LoadAction(i);
      if (auto* list = dynamic_cast<const TActionListCustom*>(action.get())) {
        key = list->Key();
        data = list->Data();
        found = true;
      }
    }
    ASSERT_TRUE(found);
  };
  std::vector<uint8_t> key, data;
  EXPECT_EQ(RunText("TRANSWRITE(BODY: INSERT(PATH: %{7}, VALUE: \"e\"" + at + ")"), "e");
  lastListAction(key, data);
  // A parameter that is left out travels as empty data. INSERT without KEY is still carried out,
  // with no key bytes and the single byte "e" as its data.
  EXPECT_TRUE(key.empty());
  EXPECT_EQ(std::string(data.begin(), data.end()), "e");
  EXPECT_EQ(RunText("TRANSWRITE(BODY: ERASE(PATH: %{7}, KEY: 1" + at + ")"), "<nil>");
  lastListAction(key, data);
  EXPECT_FALSE(key.empty());
  // ERASE was given a key and no VALUE, so the reverse holds: key bytes but no data, and nil as
  // the result.
  EXPECT_TRUE(data.empty());
  // Key 3 is not in the list yet, and neither is key 4 in the next call, so both functions take
  // their inserting path and give back the VALUE they were passed.
  EXPECT_EQ(RunText("TRANSWRITE(BODY: TOTALIZE(PATH: %{7}, KEY: 3, VALUE: \"t\"" + at + ")"), "t");
  EXPECT_EQ(RunText("TRANSWRITE(BODY: UPDATE(PATH: %{7}, KEY: 4, VALUE: \"u\"" + at + ")"), "u");
  EXPECT_NE(ValueText(thing, kTags).find("4  /  u"), std::string::npos);
}

// --- Imports -----------------------------------------------------------------------------

class TTestImports : public TDBImportServices {
 public:
  void StallgateImportTenants(std::string_view t) override { Calls.push_back("tenants " + std::string(t)); }
  void StallgateImportPhotos(std::string_view t, std::string_view f) override {
    Calls.push_back("photos " + std::string(t) + " " + std::string(f));
  }
  void StallgateImportContracts(std::string_view t) override { Calls.push_back("contracts " + std::string(t)); }
  void StallgateImportPlaces(std::string_view t) override { Calls.push_back("places " + std::string(t)); }
  void StallgateImportContracts2(std::string_view t) override { Calls.push_back("contracts2 " + std::string(t)); }
  void StallgateImportSellers(std::string_view t) override { Calls.push_back("sellers " + std::string(t)); }
  std::vector<std::string> Calls;
};

TEST_F(DBTest, ImportsPassTheFileTextOn) {
  // With no import services set, the error names the method that was wanted.
  EXPECT_EQ(Cp1251ToUtf8(ErrorOf("KORDAIMPORT(FILE_TEXT: \"t\")")),
            "Импорт недоступен в этой программе: StallgateImportTenants");
  TTestImports imports;
  SetDBImportServices(&imports);
  // The calls run without access parameters, which the imports do not ask for. PARAM matters to
  // SOCHIIMPORT2 alone: empty selects the contracts, "prodavci" the sellers, and the comparison is
  // case-sensitive, so "Prodavci" calls nothing and text g is absent from the list below. The
  // photo folder comes from the function, not from the script.
  for (const char* call :
       {"KORDAIMPORT(FILE_TEXT: \"a\")", "KORDAIMPORT_FOTO(FILE_TEXT: \"b\")",
        "KORDAIMPORT_DOGOVORS(FILE_TEXT: \"c\")", "SOCHIIMPORT(FILE_TEXT: \"d\", PARAM: \"x\")",
        "SOCHIIMPORT2(FILE_TEXT: \"e\", PARAM: \"\")", "SOCHIIMPORT2(FILE_TEXT: \"f\", PARAM: \"prodavci\")",
        "SOCHIIMPORT2(FILE_TEXT: \"g\", PARAM: \"Prodavci\")"})
    EXPECT_EQ(RunText(call, false), "<nil>") << call;
  SetDBImportServices(nullptr);
  EXPECT_EQ(imports.Calls, (std::vector<std::string>{"tenants a", "photos b c:\\temp\\foto",
                                                     "contracts c", "places d", "contracts2 e",
                                                     "sellers f"}));
}

// --- The report image ----------------------------------------------------------------------

// A layered image whose saved cell is its base layer's source cell behind the marker "L".
class TTestLayerPart : public IImagePart {
 public:
  TRect GetRect() const override { return {0, 0, 1000, 1000}; }
  void SetRect(const TRect&) override {}
  // Copies the whole cell by its own size, so the caller may free it once the call returns.
  void SetSourceCell(PCell cell) override {
    Source.assign(cell, cell + CellGetSize(cell));
  }
  void SetSourceName(std::string_view) override { throw std::logic_error("test layer: no names"); }
  std::vector<uint8_t> Source;
};
class TTestLayerImage : public IZnImage {
 public:
  void Draw(TPixelSurface&, const TRect&) override {}
  TSize GetSize() override { return {0, 0}; }
  TZnPictureSource BasePartSource() override { return {}; }
  IImagePart& BasePart() override { return base_; }
  // One layer only: the report's image function makes the image and saves it.
  IImagePart& AddPart() override { OneLayer(); }
  IImagePart& InsertPart(int32_t) override { OneLayer(); }
  int32_t PartCount() const override { return 1; }
  IImagePart& Part(int32_t index) override {
    if (index != 0) OneLayer();
    return base_;
  }
  void LoadFromCell(PCell) override { OneLayer(); }
  // Declared noreturn so that the methods returning a reference may end in this call without a
  // return statement.
  [[noreturn]] static void OneLayer() { throw std::logic_error("test image: one layer"); }
  // The marker makes the result differ from the bare picture cell, so a function that returned the
  // stored picture directly, without going through an image, would not match the expected text.
  PCell SaveToCell() override {
    std::vector<uint8_t> data{'L'};
    data.insert(data.end(), base_.Source.begin(), base_.Source.end());
    return CellCreate(kZnImageCellType, data.data(), static_cast<int32_t>(data.size()));
  }

 private:
  TTestLayerPart base_;
};
class TTestLayerServices : public IZnImageServices {
 public:
  // Only CreateImage gives something; the other services answer nil.
  PCell ImageCellByName(std::string_view, int32_t) override { return nullptr; }
  std::unique_ptr<IZnBitmap> NewBitmap() override { return nullptr; }
  PCell ReadStoredPicture(const TZnPictureSource&) override { return nullptr; }
  std::unique_ptr<IZnImage> CreateImage() override { return std::make_unique<TTestLayerImage>(); }
};

TEST_F(DBTest, TheReportImageIsTheLayeredImageCellAsHexText) {
  const uint32_t thing = NewThing();
  const uint8_t pixels[] = {0xAB, 0x01, 0xFF};
  TCellPtr picture(CellCreate(1, pixels, 3));
  auto external = std::make_unique<TAtomExternal>();
  external->LoadData(picture.get(), CellGetSize(picture.get()));
  Write(thing, kPic, *external);
  // This object has a number but no picture, so it serves both for the empty picture and for an
  // attribute that holds another kind of atom.
  const uint32_t empty = NewThing();
  Write(empty, kNum, *TAtomFloat::CreateValue(1));
  TTestLayerServices services;
  const std::string pic = "GETIMAGEFORREPORT(PATH: %{9}, OBJADDR: " + Addr(thing) + ")";
  Read([&] {
    EXPECT_EQ(RunAtomText(pic), "") << "without a control set";
    SetImageSource(&services);
    // Builds by hand what TTestLayerImage saves: the marker followed by the bytes of the picture
    // cell, in a cell of the image type.
    std::vector<uint8_t> saved{'L'};
    saved.insert(saved.end(), picture.get(), picture.get() + CellGetSize(picture.get()));
    TCellPtr expected(CellCreate(kZnImageCellType, saved.data(), static_cast<int32_t>(saved.size())));
    EXPECT_EQ(RunAtomText(pic), CellToHex(expected.get()));
    // Without a reader the result holds the only share of what was read.
    std::unique_ptr<TCachedReader> reader = std::move(reader_);
    EXPECT_EQ(RunAtomText(pic), CellToHex(expected.get()));
    EXPECT_EQ(RunText("GET(PATH: %{9}, OBJADDR: " + Addr(empty) + ")"), "<nil>");
    reader_ = std::move(reader);
    // An empty picture and another atom give the empty text.
    EXPECT_EQ(RunAtomText("GETIMAGEFORREPORT(PATH: %{9}, OBJADDR: " + Addr(empty) + ")"), "");
    EXPECT_EQ(RunAtomText("GETIMAGEFORREPORT(PATH: %{5}, OBJADDR: " + Addr(empty) + ")"), "");
    // The source points at the local services object and must be cleared before that is destroyed.
    SetImageSource(nullptr);
  });
}

}  // namespace
}  // namespace zn::test
