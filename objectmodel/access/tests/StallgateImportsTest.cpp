// The market configuration's imports: the batch frame, the naming rules, persons, the
// contract blocks and the photos.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/FileSystem.h"
#include "objectmodel/access/StallgateImports.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/access/tests/StallgateFixture.h"
#include "store/blobs/ImageCodecs.h"
#include "store/blobs/tests/ImageTestSupport.h"

namespace zn::test {
namespace {

// Base fixture of the import suites. A test hands an import one text, then checks the store by
// type number and compares the lines the import wrote to its channel.
class StallgateImportsTest : public StallgateTest {
 protected:
  // A person of the full name, listed in keyed list 31 under it.
  uint32_t KeyedPerson(std::string_view last, std::string_view first, std::string_view patronymic) {
    // Type 34 keeps the name in parts under attribute 6: 9 is the surname, 10 the first name, 11
    // the patronymic. The tests below read them back by the same paths.
    const uint32_t person = Make(34, [&] {
      SetStringValueAt(last, {6, 9}, {1, 0});
      SetStringValueAt(first, {6, 10}, {1, 0});
      SetStringValueAt(patronymic, {6, 11}, {1, 0});
    });
    // The key is the three parts with one blank between them, as in "Иванов Иван Иванович". A
    // lookup matches only if it brings its own text to this form.
    PutKeyed(31, std::string(last) + " " + std::string(first) + " " + std::string(patronymic), person);
    return person;
  }
  // Lines joined by CR LF.
  static std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    // The last line gets its CR LF too, and the imports do not count an extra line for it: 25
    // entries are reported as "из 25".
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
  }
  // The lines of the channel that the import wrote and that start with the prefix.
  std::vector<std::string> LinesStarting(std::string_view prefix) {
    std::vector<std::string> found;
    // rfind with start position 0 can match at the very beginning alone, which makes it a prefix
    // test.
    for (const std::string& line : StallgateLines())
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
  }
};

// The report numbers run from 0: in the next test "19" goes with 20 stored persons, and here "24"
// is the last of 25 lines. The remainder after the two full batches gets its own commit and
// report.
TEST_F(StallgateImportsTest, TenantsCommitEveryTenCountedLines) {
  std::vector<std::string> lines;
  for (int32_t i = 1; i <= 25; ++i) {
    lines.push_back(i == 4 ? "ЮЛ;ООО Рога"_cp
                           : "ФЛ;Фамилия"_cp + std::to_string(i) + ";Имя;Отчество;справка;4512 123456;"
                             "тел;01.02.2003;ОВД;;;;;;адрес"_cp);
  }
  // Taken before the import, so that the actions of the fixture stay out of the count below.
  const size_t journaled = service_->Journal().size();
  StallgateImportTenants(Engine(), Lines(lines));
  EXPECT_EQ(LinesStarting("Импорт: "),
            (std::vector<std::string>{"Импорт: 9   из 25", "Импорт: 19   из 25", "Импорт: 24   из 25"}));
  EXPECT_EQ(JournaledActionCounts(journaled).size(), 3u);
  const std::vector<uint32_t> persons = Objects(34);
  ASSERT_EQ(persons.size(), 24u) << "the ЮЛ line is skipped";
  const uint32_t first = persons.front();
  EXPECT_EQ(SubText(first, 6, 9), "Фамилия1"_cp);
  EXPECT_EQ(SubText(first, 6, 11), "Отчество"_cp);
  // The line's document fields are spread over attribute 6: 13 takes the document text, 5 the
  // number, 7 the issuer and 6 the date. The phone goes to attribute 65 of the person itself.
  EXPECT_EQ(SubText(first, 6, 13), "справка"_cp);
  EXPECT_EQ(SubText(first, 6, 5), "4512 123456");
  EXPECT_EQ(SubText(first, 6, 7), "ОВД"_cp);
  EXPECT_EQ(SubText(first, 6, 6), "01.02.2003");
  EXPECT_EQ(Text(first, 65), "тел"_cp);
  // Sub-attribute 44 is a reference, not text, so its atom is examined inside a read action; a ФЛ
  // line sets it to object 1896. A failed ASSERT leaves the lambda, not the whole test.
  Read([&] {
    std::unique_ptr<TCustomVal> kind = GetObjValueAtSteps(first, {6, 44}, {1, 0});
    auto* atom = dynamic_cast<TAtomVal*>(kind.get());
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(AtomIdoOrNil(atom->GetAtom()), 1896u);
  });
}

TEST_F(StallgateImportsTest, ALineThatRaisesEndsTheImportAndCostsOnlyItsBatch) {
  std::vector<std::string> lines;
  for (int32_t i = 1; i <= 25; ++i) lines.push_back("ФЛ;Ф"_cp + std::to_string(i));
  // The counter is read now, so the 23rd creation from here fails. That falls into the third
  // batch, after two batches of ten are committed.
  data_->FailCreateAt = data_->Created + 23;
  EXPECT_THROW(StallgateImportTenants(Engine(), Lines(lines)), EZnException);
  EXPECT_EQ(LinesStarting("Импорт: "),
            (std::vector<std::string>{"Импорт: 9   из 25", "Импорт: 19   из 25"}));
  EXPECT_TRUE(Logged("StallgateTaskDVAlt", "сбой создания объекта"));
  // Persons made in the third batch before the failure go with it, which leaves 2 x 10.
  EXPECT_EQ(Objects(34).size(), 20u);
  // The session must be closed on the way out of the exception as well, or its context would stay
  // current for whatever runs next.
  EXPECT_EQ(CurrentSessionContext(), nullptr);
}

TEST_F(StallgateImportsTest, AnEntrepreneurLineMakesItsEntrepreneurToo) {
  // The text is a single line without CR LF, which the import accepts. The empty fields belong to
  // the person's document; the entrepreneur's own data follow them.
  StallgateImportTenants(Engine(), "ИП;Петров;Петр;Петрович;;;;;;ОГРНИП 1;;серия;12.05.2010;ИФНС"_cp);
  const std::vector<uint32_t> entrepreneurs = Objects(50);
  ASSERT_EQ(entrepreneurs.size(), 1u);
  // The entrepreneur refers through attribute 21 to the person made from the same line, and keeps
  // its registration data under attribute 19.
  EXPECT_EQ(RefOf(entrepreneurs[0], 21), Objects(34).at(0));
  EXPECT_EQ(SubText(entrepreneurs[0], 19, 5), "ОГРНИП 1"_cp);
  EXPECT_EQ(SubText(entrepreneurs[0], 19, 30), "серия"_cp);
  EXPECT_EQ(SubText(entrepreneurs[0], 19, 6), "12.05.2010");
  EXPECT_EQ(SubText(entrepreneurs[0], 19, 7), "ИФНС"_cp);
}

// The rules work on plain text, so no store is set up. TenantKind takes ооо, зао, оао or муп as a
// whole word, in any letter case, at the start or the end: "Мупов Иван" begins with "муп" and is
// still GR. Without such a word a filled t21 or t24 gives IP, and two empty ones give GR.
TEST(StallgateRulesTest, NamesAndKinds) {
  struct TKind {
    const char *name, *t21, *t24, *kind;
  } kinds[] = {
      {"ооо Ромашка", "", "", "UL"},   {"Торг ОоО", "", "", "UL"}, {"зао Луч", "", "", "UL"},
      {"ОАО Завод", "", "", "UL"},     {"муп рынок", "", "", "UL"}, {"Иванов Иван", "1", "", "IP"},
      {"Иванов Иван", "", "2", "IP"},  {"Иванов Иван", "", "", "GR"}, {"Мупов Иван", "", "", "GR"},
  };
  for (const TKind& k : kinds)
    EXPECT_EQ(TenantKind(Utf8ToCp1251(k.name), k.t21, k.t24), k.kind) << k.name;
  // A single letter is extended, "Б" to "Сектор Б", though "Й" yields nothing from either
  // function. Plurals become singular for the sector, while the tray name keeps them except for
  // "Лотки (палатки)". An empty result means that there is no such name. The photo import's file
  // names rest on the sector form.
  struct TName {
    const char *given, *sector, *tray;
  } names[] = {
      {"Б", "Сектор Б", "Лоток (палатка) Б"},
      {"М", "Сектор М", "Лоток (палатка) М"},
      {"Лотки (палатки)", "Лоток (палатка)", "Лоток (палатка)"},
      {"Боксы", "Бокс", "Боксы"},
      {"Контейнера верхние", "Контейнер верхний", "Контейнера верхние"},
      {"Павильоны внутренние", "", "Павильоны внутренние"},
      {"Приставные места", "Приставное место", "Приставные места"},
      {"Й", "", ""},
      {"", "", ""},
  };
  for (const TName& n : names) {
    EXPECT_EQ(Cp1251ToUtf8(SectorCategoryName(Utf8ToCp1251(n.given))), n.sector) << n.given;
    EXPECT_EQ(Cp1251ToUtf8(TrayCategoryName(Utf8ToCp1251(n.given))), n.tray) << n.given;
  }
  // The width is a minimum: a longer text is not cut, and an empty one becomes zeros throughout.
  EXPECT_EQ(PadLeftZeros("7", 3), "007");
  EXPECT_EQ(PadLeftZeros("1234", 3), "1234");
  EXPECT_EQ(PadLeftZeros("", 2), "00");
}

TEST_F(StallgateImportsTest, EnsurePersonFindsTheKeyedPersonAndParsesTheDocument) {
  const uint32_t known = KeyedPerson("Иванов"_cp, "Иван"_cp, "Иванович"_cp);
  uint32_t found = 0, made = 0;
  Modify([&] {
    // The surplus blanks must be collapsed before the lookup in list 31, otherwise the key would
    // not match and a second person would be made.
    found = EnsurePerson("  Иванов   Иван Иванович "_cp,
                         "паспорт серия 45 12 номер 345678 выдан 01.02.2003 ОВД Центр"_cp, "",
                         "прописка"_cp, "телефон"_cp);
    // Two words leave the patronymic empty, and nothing after "выдан" leaves the date empty, but
    // the number 2 is still picked out.
    made = EnsurePerson("Сидоров Сидор"_cp, "серия 1 номер 2 выдан"_cp, "справка"_cp, "", "");
  });
  EXPECT_EQ(found, known) << "no second person";
  EXPECT_EQ(Objects(34).size(), 2u);
  // The document text is cut at its words: 345678 follows "номер", and the rest after "выдан"
  // splits into date and issuer. A person who was found gets these fields too, not just a new one.
  EXPECT_EQ(SubText(known, 6, 5), "345678");
  EXPECT_EQ(SubText(known, 6, 6), "01.02.2003") << "read from the trimmed rest";
  EXPECT_EQ(SubText(known, 6, 7), "ОВД Центр"_cp);
  EXPECT_EQ(SubText(known, 8, 5), "прописка"_cp);
  EXPECT_EQ(Text(known, 65), "телефон"_cp);
  EXPECT_EQ(SubText(made, 6, 9), "Сидоров"_cp);
  EXPECT_EQ(SubText(made, 6, 11), "");
  EXPECT_EQ(SubText(made, 6, 5), "2");
  EXPECT_EQ(SubText(made, 6, 6), "") << "no rest, no date";
  EXPECT_EQ(SubText(made, 6, 13), "справка"_cp);
}

// The contract blocks: a category "Боксы" with place "007", and a tenant.
class StallgateContractsTest : public StallgateImportsTest {
 protected:
  void SetUp() override {
    StallgateImportsTest::SetUp();
    category_ = Make(45, [&] { SetStringValue(5, 0, "Боксы"_cp); });
    place_ = Make(44, [&] { SetStringValue(5, 0, "007"); });
    // Ties "007" to "Боксы" through attribute 6 of the category, so that a head line such as
    // "TSM;Боксы;7" has a place to lead to.
    ModifyStored([&] { AddRefs(*TStructValImpl::CreateByIdo(category_), 6, {place_}); });
    const uint32_t person = KeyedPerson("Иванов"_cp, "Иван"_cp, "Иванович"_cp);
    tenant_ = Make(50, [&] { SetObjRefValue(21, 0, person); });
    // The references run both ways, 21 from tenant to person and 17 back. A contract line carries
    // just a name, so the way to the tenant leads through the person listed under it.
    Modify([&] {
      SetCurrentObject(person);
      SetObjRefValue(17, 0, tenant_);
    });
  }
  // A "DOG" group: the block line and its three lines, the first two naming the tenant.
  static std::vector<std::string> DogGroup(std::string_view date) {
    // A group is four lines long, and the import expects the next DOG or TSM line right behind it.
    return {"DOG;;" + std::string(date), ";Иванов Иван Иванович;a"_cp,
            ";Иванов Иван Иванович;b"_cp, ";c"};
  }
  static std::vector<std::string> Block(std::string_view head, std::vector<std::vector<std::string>> groups) {
    // The head comes first and the groups are laid flat behind it, so one group makes 5 lines and
    // two make 9.
    std::vector<std::string> lines = {std::string(head)};
    for (const auto& group : groups) lines.insert(lines.end(), group.begin(), group.end());
    return lines;
  }
  static std::string Join(std::vector<std::vector<std::string>> blocks) {
    std::vector<std::string> lines;
    for (const auto& block : blocks) lines.insert(lines.end(), block.begin(), block.end());
    return Lines(lines);
  }

  uint32_t category_ = 0, place_ = 0, tenant_ = 0;
};

TEST_F(StallgateContractsTest, ABlockMakesTheContractObjectTheContractAndItsPlaceLink) {
  // One title line, a block of 5 and a block of 9 make the 15 lines of the report. The second
  // group repeats the tenant and has "xx" for a date.
  const std::string text = Join({{"заголовок"_cp},
                                 Block("TSM;Контейнера;1"_cp, {DogGroup("01.03.2024")}),
                                 Block("TSM;Боксы;7"_cp, {DogGroup("01.03.2024"), DogGroup("xx")})});
  StallgateImportContracts(Engine(), text);
  const std::vector<std::string> lines = StallgateLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "НЕ найдена категория: Контейнера") << "the next block goes on";
  // The 2 does not count groups, since the next test gets it with one group. It agrees with the
  // last number given out: _001 to the contract object, _002 to the contract. The place "7" is
  // padded to "007".
  EXPECT_EQ(lines[1], "Боксы_007: 2    |15 / 15");
  EXPECT_EQ(lines[2], "Импорт ЗАВЕРШЕН ");
  const std::vector<uint32_t> objects = Objects(215);
  ASSERT_EQ(objects.size(), 1u) << "the second group names the same tenant";
  EXPECT_EQ(Text(objects[0], 8), "Боксы_007_001"_cp);
  EXPECT_EQ(RefOf(objects[0], 9), place_);
  EXPECT_EQ(RefOf(objects[0], 6), tenant_);
  const std::vector<uint32_t> contracts = Objects(47);
  ASSERT_EQ(contracts.size(), 1u);
  EXPECT_EQ(Text(contracts[0], 10), "Боксы_007_002"_cp);
  EXPECT_EQ(RefOf(contracts[0], 11), tenant_);
  // The date is the one on the first group's DOG line; the "xx" of the second leaves no trace.
  EXPECT_EQ(AtomText(contracts[0], {6}, {0}), "01.03.2024");
  const std::vector<uint32_t> links = Objects(48);
  // The type 48 object joins the two sides: attribute 7 refers to the contract, 6 to the place.
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(RefOf(links[0], 7), contracts[0]);
  EXPECT_EQ(RefOf(links[0], 6), place_);
}

TEST_F(StallgateContractsTest, ALineAfterAGroupThatIsNoBlockLineEndsTheImportWithError2) {
  // 5 lines and then 6 make 11. "XXX;1" stands where a DOG or TSM line is due.
  const std::string text = Join({Block("TSM;Боксы;7"_cp, {DogGroup("01.03.2024")}),
                                 Block("TSM;Боксы;7"_cp, {DogGroup("02.03.2024"), {"XXX;1"}})});
  // Caught by hand because the message matters: the same "2" is also the last line of the log.
  try {
    StallgateImportContracts(Engine(), text);
    ADD_FAILURE() << "no error";
  } catch (const EZnException& e) {
    EXPECT_STREQ(e.what(), "2");
  }
  const std::vector<std::string> lines = StallgateLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Боксы_007: 2    |5 / 11");
  EXPECT_EQ(lines[1], "2");
  EXPECT_EQ(Objects(215).size(), 1u) << "the first block stays, the second is rolled back";
  EXPECT_EQ(Objects(47).size(), 1u);
  EXPECT_EQ(CurrentSessionContext(), nullptr);
}

// Photos in a folder reached through the drive map.
class StallgatePhotosTest : public StallgateImportsTest {
 protected:
  void SetUp() override {
    StallgateImportsTest::SetUp();
    SetImageSource(&services_);
    // Makes a folder named " - " inside foto. "Й" has no sector name, so with the number
    // "\..\..\out" the file name would start with " - " and the path would climb to out.jpg beside
    // foto. The folder lets such a path resolve, so the test can tell a refused path from one that
    // merely leads nowhere.
    ASSERT_TRUE(ForceDirectories(Path("foto/ - ")));
    // Makes "q:\foto" stand for the foto folder in dir_; the letter's case does not matter.
    SetDriveFolder('Q', dir_);
  }
  // The drive map and the image source live outside the fixture. The source points at the member
  // services_, so it must be cleared before the fixture is destroyed.
  void TearDown() override {
    ResetDriveFolders();
    SetImageSource(nullptr);
    StallgateImportsTest::TearDown();
  }
  // The width marks the file: 3, 4 or 5 tells which picture arrived, and unlike the colours it
  // survives the lossy coding unchanged.
  void Jpeg(const std::string& path, int32_t width) {
    WriteBytes(path, EncodeJpeg(MakeSurface(width, 2, 10, 20, 30, 255), 90));
  }
  // The picture cell held by the person's photo; its width, 0 without one.
  int32_t PhotoWidth(uint32_t person) {
    return ReadBack<int32_t>([&] {
      // A missing value, another kind of atom and an empty one all end in 0, since dynamic_cast
      // turns a null pointer into null.
      std::unique_ptr<TCustomVal> node = GetObjAttrValue(person, 39, 0);
      auto* atom = dynamic_cast<TAtomVal*>(node.get());
      const auto* photo = atom != nullptr ? dynamic_cast<const TAtomExternal*>(atom->GetAtom()) : nullptr;
      if (photo == nullptr || photo->GetSize() == 0) return 0;
      auto* cell = static_cast<uint8_t*>(const_cast<void*>(photo->GetData()));
      EXPECT_EQ(CellGetSize(cell), photo->GetSize()) << "the whole picture cell";
      return ReadTestCell(cell).Width;
    });
  }
  // The names argument fills three fields at once, because it brings its own separators. Category
  // and number are the last two fields.
  static std::string Line(std::string_view names, std::string_view category, std::string_view number) {
    return "ФЛ;"_cp + std::string(names) + ";;;;;;;;;;;" + std::string(category) + ";" +
           std::string(number);
  }

  TTestServices services_;
};

TEST_F(StallgatePhotosTest, AMatchingPersonGetsThePictureAndOthersAreSkipped) {
  const uint32_t ivanov = KeyedPerson("Иванов"_cp, "Иван"_cp, "Иванович"_cp);
  const uint32_t petrov = KeyedPerson("Петров"_cp, "Петр"_cp, "Петрович"_cp);
  const uint32_t sidorov = KeyedPerson("Сидоров"_cp, "Сидор"_cp, "Сидорович"_cp);
  // The name is the sector form, " - " and the number padded to three digits: "Б" and "7" give
  // this file, "Боксы" and "12" the next.
  Jpeg(Path("foto/" + "Сектор Б - 007.jpg"_cp), 3);
  Jpeg(Path("foto/" + "Бокс - 012.jpg"_cp), 4);
  Jpeg(Path("out.jpg"), 5);
  const std::string text = Lines({
      Line("Иванов;Иван;Иванович"_cp, "Б"_cp, "7"),
      Line("Петров;Петр;Петрович"_cp, "Б"_cp, "8"),             // no such file
      Line("Сидоров;Сидор;Сидорович"_cp, "Й"_cp, "\\..\\..\\out"),  // outside the folder
      Line("Никто;Ни;Кто"_cp, "Боксы"_cp, "12"),               // a file, no person
      "ЮЛ;Иванов;Иван;Иванович"_cp,
  });
  StallgateImportPhotos(Engine(), text, "q:\\foto");
  EXPECT_EQ(PhotoWidth(ivanov), 3);
  EXPECT_EQ(PhotoWidth(petrov), 0);
  EXPECT_EQ(PhotoWidth(sidorov), 0) << "a number field with a path is a missing file";
  // A picture counts once its file is found, even if no person takes it: Б has Иванов's, Боксы has
  // Никто's. The total is therefore 2 although one photo is stored.
  EXPECT_EQ(StallgateLines(), (std::vector<std::string>{"N=0 0 / 0", "------------------------------",
                                                        "Б: 1", "Боксы: 1", "всего:2"}));
}

}  // namespace
}  // namespace zn::test

namespace zn::test {
namespace {

TEST_F(StallgateImportsTest, ContractsByLineMakeTenantsPlacesContractsAndTheirLinks) {
  StallgateImportContracts2(Engine(), Lines({";1;ООО Ромашка ;12 Боксы Б;Д-1 01.02.2024 31.12.2024;;ИНН 7;ОГРН 8"_cp,
                                             ";2;;12"_cp, ";3;Иванов Иван Иванович"_cp}));
  EXPECT_EQ(StallgateLines(),
            (std::vector<std::string>{"num=1", "num=2", "Арендатор не задан", "num=3",
                                      "Торговое место не задано", "Номер договора не задан",
                                      "Импорт: 2   из 3"}));
  const std::vector<uint32_t> legal = Objects(51);
  ASSERT_EQ(legal.size(), 1u);
  EXPECT_EQ(Text(legal[0], 5), "ООО Ромашка"_cp);
  EXPECT_EQ(Text(legal[0], 8), "ОГРН 8"_cp);
  EXPECT_EQ(SubText(legal[0], 21, 5), "ИНН 7"_cp);
  EXPECT_EQ(Objects(58).size(), 1u) << "the citizen of line 3";
  const std::vector<uint32_t> places = Objects(44);
  ASSERT_EQ(places.size(), 1u);
  // "12 Боксы Б" is cut into the number, the category behind attribute 6 and the name behind
  // attribute 29.
  EXPECT_EQ(Text(places[0], 5), "12");
  EXPECT_EQ(Text(RefOf(places[0], 6), 5), "Боксы"_cp);
  EXPECT_EQ(Text(RefOf(places[0], 29), 5), "Б"_cp);
  const std::vector<uint32_t> contracts = Objects(47);
  ASSERT_EQ(contracts.size(), 1u);
  // "Д-1 01.02.2024 31.12.2024" is cut likewise: number to 10, first date to 13, second to 7.
  EXPECT_EQ(Text(contracts[0], 10), "Д-1"_cp);
  EXPECT_EQ(RefOf(contracts[0], 11), legal[0]);
  EXPECT_EQ(AtomText(contracts[0], {13}, {0}), "01.02.2024");
  EXPECT_EQ(AtomText(contracts[0], {7}, {0}), "31.12.2024");
  const std::vector<uint32_t> links = Objects(48);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(RefOf(links[0], 7), contracts[0]);
  EXPECT_EQ(RefOf(links[0], 6), places[0]);

  // The sellers of that place: its contract-place link names the contract and tenant.
  Modify([&] {
    SetCurrentObject(places[0]);
    SetObjRefValue(7, 0, links[0]);
  });
  PutKeyed(128, "12", places[0]);
  // Drops the lines of the first import, so that the next comparison sees the sellers' lines
  // alone.
  rec_.Reset();
  // The fields are parted by "#" because the place field uses ";" itself. Of "12;13" the log names
  // just 12.
  StallgateImportSellers(Engine(), Lines({"#1#Петров Петр Петрович#12;13#справка#серия 1 номер 2 выдан#01.03.2024"_cp,
                                          "#2#Сидоров#99"_cp, "#3"}));
  EXPECT_EQ(StallgateLines(),
            (std::vector<std::string>{"num=1", ".... торговое место 12", "num=2", ".... торговое место 99",
                                      ".... ТОРГОВОЕ МЕСТО НЕ НАЙДЕНО ", "num=3", "ФИО продавца не задано",
                                      "Импорт: 2   из 3"}));
  const std::vector<uint32_t> sellers = Objects(116);
  ASSERT_EQ(sellers.size(), 1u);
  EXPECT_EQ(RefOf(sellers[0], 7), legal[0]);
  const uint32_t person = RefOf(sellers[0], 6);
  EXPECT_EQ(SubText(person, 6, 9), "Петров"_cp);
  EXPECT_EQ(SubText(person, 6, 5), "2");
  EXPECT_EQ(SubText(person, 6, 13), "справка"_cp);
  const std::vector<uint32_t> cards = Objects(89);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(RefOf(cards[0], 54), sellers[0]);
  EXPECT_EQ(AtomText(cards[0], {6}, {0}), "01.03.2024");
  // The type 138 object brings the results together: contract, contract-place link, seller and
  // card.
  const std::vector<uint32_t> sellerPlaces = Objects(138);
  ASSERT_EQ(sellerPlaces.size(), 1u);
  EXPECT_EQ(RefOf(sellerPlaces[0], 6), contracts[0]);
  EXPECT_EQ(RefOf(sellerPlaces[0], 9), links[0]);
  EXPECT_EQ(RefOf(sellerPlaces[0], 61), sellers[0]);
  EXPECT_EQ(RefOf(sellerPlaces[0], 62), cards[0]);
}

TEST_F(StallgateImportsTest, APlacesLineMakesAnEntrepreneurItsPavilionAndItsContract) {
  StallgateImportPlaces(Engine(), ";5;Кузнецов Кузьма Кузьмич;7 Павильон Север;П-5 01.01.2024;ОГРНИП 5"_cp);
  // A single line is number 0 of 1, as the count starts from 0.
  EXPECT_EQ(StallgateLines(), (std::vector<std::string>{"num=5", "Импорт: 0   из 1"}));
  // The ОГРНИП text makes the tenant an entrepreneur of type 50, whose name lies in the person
  // behind attribute 21.
  const std::vector<uint32_t> entrepreneurs = Objects(50);
  ASSERT_EQ(entrepreneurs.size(), 1u);
  EXPECT_EQ(SubText(entrepreneurs[0], 19, 5), "ОГРНИП 5"_cp);
  EXPECT_EQ(SubText(RefOf(entrepreneurs[0], 21), 6, 10), "Кузьма"_cp);
  const std::vector<uint32_t> places = Objects(44);
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(Text(places[0], 5), "7");
  EXPECT_EQ(Text(RefOf(places[0], 6), 5), "Павильон"_cp);
  EXPECT_EQ(Text(RefOf(places[0], 29), 5), "Север"_cp);
  const std::vector<uint32_t> contracts = Objects(47);
  ASSERT_EQ(contracts.size(), 1u);
  EXPECT_EQ(RefOf(contracts[0], 11), entrepreneurs[0]);
  EXPECT_EQ(Objects(48).size(), 1u);
}

}  // namespace
}  // namespace zn::test
