// UID addresses and form files: the readable texts, the round trip through UIDs and its
// refusals, export and import of a form with the addresses of its resource, loose
// resource files and the import's question.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Values.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omFormFiles.h"
#include "objectmodel/access/tests/FormsFixture.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "store/blobs/ZnImageServices.h"

namespace zn::test {
namespace {

// Tests the conversion of addresses between numeric ids and readable UID texts, and the form files
// that rely on it. A small model with two types is built, forms with resources full of addresses
// are made on it, and those forms are exported, read back raw or imported again. Prompts are
// scripted and recorded, so the tests can both answer a question and count what was shown.
// Refusals are checked by comparing metadata snapshots taken before and after. Several steps
// depend on order, since metadata changes, the declaration's GUID and the prompt record carry over
// within a test.
void PutValue(TObjMaker& maker, int32_t index, const TCustomValue& value) {
  TCellPtr cell{SaveToCell(&value)};
  maker.WriteCell(index, cell.get());
  // The maker has taken over the cell, so the pointer must give it up or the cell would be freed
  // twice.
  cell.release();
}

// The address stored at child index of the maker's current node; nil when none.
std::unique_ptr<TOMAddr> AddrAt(const TObjMaker& maker, int32_t index) {
  PCell cell = maker.GetCell(index);
  if (cell == nullptr) return nullptr;
  std::unique_ptr<TCustomValue> value = CreateValueFromCell(cell);
  return std::unique_ptr<TOMAddr>(dynamic_cast<TOMAddr*>(value.release()));
}

// The model adds "Договор" (IDT 35): 1 "Номер" (string), 2 "Где" (an object attribute
// to "Место" once the test marks it), and "Место" (IDT 36): 1 "Адрес" (string).
class FormFilesTest : public FormsFixture {
 protected:
  void ExtendModel() override {
    contract_ = AddType(Decl(), "Договор"_cp, tkClass, {31});
    place_ = AddType(Decl(), "Место"_cp, tkClass, {31});
    // Both types must exist before the attributes, because "Где" has the second type as its own.
    number_ = AddAttr(*contract_, "Номер"_cp, Decl().GetType(10));
    where_ = AddAttr(*contract_, "Где"_cp, place_, 0x08);
    address_ = AddAttr(*place_, "Адрес"_cp, Decl().GetType(10));
    contract_->Attrs()->SetIDV(1, 1);
    contract_->Attrs()->SetIDV(2, 2);
    place_->Attrs()->SetIDV(1, 1);
  }
  void SetUp() override {
    FormsFixture::SetUp();
    // Prompts are cleared before and after each test, so that neither scripted answers nor
    // recorded ones pass from one test to the next.
    ResetPrompts();
  }
  void TearDown() override {
    ResetPrompts();
    FormsFixture::TearDown();
  }
  // Marked only where no metadata change follows (the constructor would look for the
  // relation).
  void MarkObjectAttr() { where_->RefDescr.RefRole = rrBase; }

  // Each step is an attribute number with an element number. AttrAddr({{2, 2}}, 1) starts at
  // "Договор", goes through element 2 of "Где" into "Место" and ends at its attribute 1, "Адрес".
  // The constructor takes elem before ida, the reverse of the order here.
  std::unique_ptr<TOMAttrAddr> AttrAddr(std::vector<TOMAddrStep> steps, int32_t ida,
                                        int32_t elem = 0) {
    auto addr = std::make_unique<TOMAttrAddr>(contract_->IDT, elem, ida);
    for (const TOMAddrStep& s : steps) addr->AddStep(s.IDA, s.Elem);
    return addr;
  }
  // A resource of every kind of address the export treats: 1 a type, 2 an attribute, 3
  // the form, 4 a number, 5 a node holding an attribute address, 6 a variable, 7 a data
  // object and 8 a type that does not exist.
  PCell Resource(const TGUID& form) {
    auto maker = TObjMaker::CreateNew();
    PutValue(*maker, 1, TOMTypeAddr(contract_->IDT));
    PutValue(*maker, 2, *AttrAddr({}, 1));
    // The address names the very form the resource is written for, so the export has to handle a
    // reference to itself.
    PutValue(*maker, 3, TOMFormAddr(contract_->IDT, form));
    maker->WriteInt(4, 5);
    maker->Enter(5);
    PutValue(*maker, 1, TOMAttrAddr(place_->IDT, 0, 1));
    // Without leaving the node, the addresses that follow would land inside child 5 instead of at
    // the root.
    maker->Leave();
    PutValue(*maker, 6, TOMVarAddr(1));
    PutValue(*maker, 7, *TOMDObjAddr::CreateByID(5));
    PutValue(*maker, 8, TOMTypeAddr(999));
    return maker->ExtractObj(true);
  }
  std::string FilePath(std::string_view name) const { return dir_ + "/" + std::string(name); }

  TType* contract_ = nullptr;
  TType* place_ = nullptr;
  TAttr* number_ = nullptr;
  TAttr* where_ = nullptr;
  TAttr* address_ = nullptr;
};

TEST_F(FormFilesTest, UIDAddressesReadAsTextsAndResolveBack) {
  const TGUID captioned = NewForm(*contract_, "Caption", ftClass, fkObject, 1);
  const TGUID bare = NewForm(*contract_, "", ftClass, fkList, 2);
  // Both forms are made first, since creating them changes the metadata and the mark must come
  // after the last such change.
  MarkObjectAttr();
  auto typeVia = [&](std::vector<TOMAddrStep> steps) {
    auto addr = std::make_unique<TOMTypeAddr>(contract_->IDT);
    for (const TOMAddrStep& s : steps) addr->AddStep(s.IDA, s.Elem);
    return addr;
  };
  struct Case {
    std::unique_ptr<TOMAddr> addr;
    std::string text;
  };
  std::vector<Case> cases;
  // A step through "Где" shows in the text as the type it leads to and the element number: {2, 2}
  // gives -"Место":2.
  cases.push_back({typeVia({{2, 2}}), "\"Договор\"-\"Место\":2"_cp});
  // A step through the plain string attribute adds nothing to the text, yet the numeric address
  // must come back with the step in it.
  cases.push_back({typeVia({{1, 0}}), "\"Договор\""_cp});
  cases.push_back({AttrAddr({}, 1), "\"Договор\".\"Номер\""_cp});
  // An address that ends on the object attribute shows the target type after an @ sign, here with
  // element 3, and not the attribute's own name.
  cases.push_back({AttrAddr({}, 2, 3), "\"Договор\".@\"Место\":3"_cp});
  cases.push_back({AttrAddr({{2, 2}}, 1), "\"Договор\"-\"Место\":2.\"Адрес\""_cp});
  cases.push_back({std::make_unique<TOMFormAddr>(contract_->IDT, captioned),
                   "Договор.\"Caption\""_cp});
  // A form without a caption is named by the hex text of its GUID.
  cases.push_back({std::make_unique<TOMFormAddr>(contract_->IDT, bare),
                   "Договор.\""_cp + GUIDToHex(bare) + "\""});
  TAddrConverter converter(*global_);
  for (const Case& c : cases) {
    std::unique_ptr<TOMAddr> uid = converter.ToUIDAddr(*c.addr);
    EXPECT_TRUE(uid->IsText) << c.text;
    EXPECT_EQ(uid->Text, c.text);
    std::unique_ptr<TOMAddr> back = converter.FromUIDAddr(*uid);
    EXPECT_FALSE(back->IsText);
    EXPECT_EQ(back->Text, "");
    // Compared with the original numeric address, so the text must not be the only thing that
    // survives: steps and elements count as well.
    EXPECT_TRUE(SameAs(back.get(), c.addr.get())) << c.text;
  }
  // The numbers of the UID form are the declaration's UIDs.
  auto uid = converter.ToUIDAddr(*AttrAddr({{2, 2}}, 1));
  const auto& attrUid = static_cast<const TOMAttrAddr&>(*uid);
  EXPECT_EQ(attrUid.IDT, contract_->UID);
  // Steps count from 1, and each carries the attribute's UID in place of its number.
  EXPECT_EQ(attrUid.GetStep(1).IDA, where_->UID);
  EXPECT_EQ(attrUid.IDA, address_->UID);

  const std::string unsupported = "Неподдерживаемый тип адреса"_cp;
  // Variable addresses are refused in both directions with the same message; socket addresses are
  // tried only on the way to UIDs.
  EXPECT_EQ(ErrorOf([&] { converter.ToUIDAddr(TOMVarAddr(1)); }), unsupported);
  EXPECT_EQ(ErrorOf([&] { converter.FromUIDAddr(TOMVarAddr(1)); }), unsupported);
  EXPECT_EQ(ErrorOf([&] { converter.ToUIDAddr(TOMSocketAddr(contract_->IDT, 1, 1)); }),
            unsupported);
}

TEST_F(FormFilesTest, UnresolvableUIDsAreRefused) {
  TAddrConverter converter(*global_);
  struct Case {
    std::unique_ptr<TOMAddr> addr;
    std::string message;
  };
  std::vector<Case> cases;
  // The UID is a real one but belongs to an attribute, so the search among types must fail.
  cases.push_back({std::make_unique<TOMTypeAddr>(number_->UID), "Не удалось найти тип по UID"_cp});
  cases.push_back({std::make_unique<TOMAttrAddr>(contract_->UID, 0, 99999),
                   "Не найден атрибут по UID"_cp});
  // This attribute exists, but in "Договор" and not in "Место". It gets a message of its own,
  // apart from the UID that no attribute has.
  cases.push_back({std::make_unique<TOMAttrAddr>(place_->UID, 0, number_->UID),
                   "Атрибут не найден в классе"_cp});
  cases.push_back({std::make_unique<TOMFormAddr>(contract_->UID, Guid(3)),
                   "Не удалось найти форму по UID"_cp});
  for (const Case& c : cases) {
    // The constructors make numeric addresses; the flag is set by hand so that the converter takes
    // the numbers as UIDs.
    c.addr->IsText = true;
    EXPECT_EQ(ErrorOf([&] { converter.FromUIDAddr(*c.addr); }), c.message);
  }
}

TEST_F(FormFilesTest, BlockConversionKeepsWhatItCannotConvert) {
  TAddrConverter converter(*global_);
  std::unique_ptr<TOMAddr> uid = converter.ToUIDAddr(*AttrAddr({}, 1));
  TOMTypeAddr unresolvable(99999);
  unresolvable.IsText = true;
  unresolvable.Text = "lost";
  auto maker = TObjMaker::CreateNew();
  // Child 1 is a resolvable text address, child 2 a text address that leads nowhere, and child 3 a
  // numeric one, so each mode meets every case.
  PutValue(*maker, 1, *uid);
  PutValue(*maker, 2, unresolvable);
  PutValue(*maker, 3, TOMTypeAddr(place_->IDT));
  TCellPtr block{maker->ExtractObj(true)};
  const std::vector<uint8_t> given = CellBytes(block.get());

  struct Case {
    int32_t mode;
    bool text1, text3;
  };
  // Mode 0 turns addresses into texts, mode 1 into numbers, and mode 2 leaves both as they were:
  // child 1 stays text and child 3 stays numeric.
  for (const Case& c : {Case{0, true, true}, Case{1, false, false}, Case{2, true, false}}) {
    TCellPtr converted{ConvertCellAddrs(*global_, block.get(), c.mode)};
    auto read = TObjMaker::CreateOn(converted.get(), false);
    EXPECT_EQ(AddrAt(*read, 1)->IsText, c.text1) << c.mode;
    // A text address that cannot be resolved stays as it was, whatever the mode.
    EXPECT_TRUE(SameAs(AddrAt(*read, 2).get(), &unresolvable)) << c.mode;
    EXPECT_EQ(AddrAt(*read, 2)->Text, "lost") << c.mode;
    EXPECT_EQ(AddrAt(*read, 3)->IsText, c.text3) << c.mode;
  }
  // The conversion returns a new block and must leave the bytes of the given one alone.
  EXPECT_EQ(CellBytes(block.get()), given);
  // AddrsFromUIDs does not accept mode 0, although ConvertCellAddrs does.
  EXPECT_EQ(ErrorOf([&] { AddrsFromUIDs(*global_, block.get(), 0); }),
            "CASE OUT OF RANGE: Mode");
}

TEST_F(FormFilesTest, ExportWritesTheFormFileWithUIDAddresses) {
  const TGUID form = NewForm(*contract_, "Cap", ftClass, fkList, 1);
  global_->GetForm(TOMFormAddr(contract_->IDT, form))->WriteResource(Resource(form));
  const std::string file = FilePath("f.znf");
  ExportForm(*global_, TOMFormAddr(contract_->IDT, form), file);

  auto read = TObjMaker::CreateOn(nullptr, true);
  read->LoadFromFile(file);
  // The file holds the caption, form type, form kind, resource and the metadata's GUID as children
  // 1 to 5. The import compares that GUID with its own metadata.
  EXPECT_EQ(read->ReadStr(1), "Cap");
  EXPECT_EQ(read->ReadInt(2), ftClass);
  EXPECT_EQ(read->ReadInt(3), fkList);
  EXPECT_EQ(read->ReadStr(5), Decl().GUID);
  ASSERT_EQ(CellGetType(read->GetCell(4)), CELL_OBJECT);
  // The new maker owns its cell, so it gets a copy; the original child still belongs to the maker
  // that loaded the file.
  auto resource = TObjMaker::CreateOn(CellObjCopy(read->GetCell(4)), true);
  EXPECT_EQ(AddrAt(*resource, 1)->Text, "\"Договор\""_cp);
  EXPECT_EQ(AddrAt(*resource, 2)->Text, "\"Договор\".\"Номер\""_cp);
  EXPECT_EQ(AddrAt(*resource, 3)->Text, "Договор.\"Cap\""_cp);
  EXPECT_EQ(resource->ReadInt(4), 5);
  resource->Enter(5);
  EXPECT_EQ(AddrAt(*resource, 1)->Text, "\"Место\".\"Адрес\""_cp);
  resource->Leave();
  // The variable, the data object and the missing type cannot be written as UID texts. Their
  // children are dropped from the file without any prompt, while the others keep their positions.
  for (int32_t dropped : {6, 7, 8}) EXPECT_EQ(resource->GetCell(dropped), nullptr) << dropped;
  EXPECT_TRUE(ShownPrompts().empty());
}

TEST_F(FormFilesTest, ImportResolvesInTheSameMetadataAndKeepsTextsInAnother) {
  const TGUID form = NewForm(*contract_, "Cap", ftClass, fkList, 1);
  global_->GetForm(TOMFormAddr(contract_->IDT, form))->WriteResource(Resource(form));
  const std::string file = FilePath("f.znf");
  ExportForm(*global_, TOMFormAddr(contract_->IDT, form), file);
  TCellPtr original{Resource(form)};
  auto expected = TObjMaker::CreateOn(original.get(), false);

  // The order matters: the second pass replaces the declaration's GUID, and nothing puts it back.
  for (bool sameMetadata : {true, false}) {
    // The GUID in the file no longer matches, so the import treats the file as coming from other
    // metadata and keeps the texts instead of resolving them.
    if (!sameMetadata) Decl().GUID = "{99999999-0000-0000-0000-000000000000}";
    std::shared_ptr<TOMForm> imported =
        ImportForm(*global_, TOMTypeAddr(place_->IDT), file, nullptr);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->OwnerType().Id, place_->IDT);
    EXPECT_EQ(imported->GetDecl()->Caption, "Cap");
    EXPECT_EQ(imported->GetDecl()->FormKind, fkList);
    TCellPtr stored{imported->ReadResource()};
    // An imported resource is stored compressed, so it is unpacked before its children can be
    // read. The maker owns the unpacked cell and stored keeps the packed one.
    ASSERT_EQ(CellGetType(stored.get()), CELL_COMPRESSED);
    auto resource = TObjMaker::CreateOn(CellDecompress(stored.get()), true);
    for (int32_t index : {1, 2, 3}) {
      std::unique_ptr<TOMAddr> addr = AddrAt(*resource, index);
      ASSERT_TRUE(addr) << index;
      EXPECT_EQ(addr->IsText, !sameMetadata) << index;
      if (sameMetadata) {
        EXPECT_TRUE(SameAs(addr.get(), AddrAt(*expected, index).get())) << index;
      }
    }
    if (!sameMetadata) {
      EXPECT_EQ(AddrAt(*resource, 2)->Text, "\"Договор\".\"Номер\""_cp);
    }
    // Each pass creates its own form, so its history holds one record and not two.
    EXPECT_EQ(History(MakeFormKey(place_->IDT, imported->GUID())).Count(), 1);
  }
}

TEST_F(FormFilesTest, ALooseResourceFileWinsTheExport) {
  const TGUID form = NewForm(*contract_, "Cap", ftClass, fkObject, 1);
  global_->GetForm(TOMFormAddr(contract_->IDT, form))->WriteResource(Block(1));
  // With no loose file, the check answers false and the load gives null rather than an error.
  EXPECT_FALSE(FormResourceFileExists(form));
  EXPECT_EQ(LoadFormResourceFile(form), nullptr);
  // The stored resource holds 1 and the loose file 42, so the number found in the export tells
  // which of them was used.
  SaveFormResourceFile(form, Block(42));
  EXPECT_TRUE(FileExists(dir_ + "/Forms/" + GUIDToHex(form) + ".fr"));
  ASSERT_TRUE(FormResourceFileExists(form));

  const std::string file = FilePath("f.znf");
  ExportForm(*global_, TOMFormAddr(contract_->IDT, form), file);
  auto read = TObjMaker::CreateOn(nullptr, true);
  read->LoadFromFile(file);
  EXPECT_EQ(TObjMaker::CreateOn(read->GetCell(4), false)->ReadInt(1), 42);
  const std::vector<TShownPrompt> shown = ShownPrompts();
  // One notice warns the user that the exported resource came from the file and not from the
  // store.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Kind, TShownPrompt::pkNotice);
  EXPECT_EQ(shown[0].Text, "Внимание! Ресурс формы экспортирован из файла"_cp);
}

TEST_F(FormFilesTest, ImportOntoAFormOfAnotherTypeOrKindAsksFirst) {
  const TGUID source = NewForm(*contract_, "Cap", ftClass, fkList, 1);
  global_->GetForm(TOMFormAddr(contract_->IDT, source))->WriteResource(Block(7));
  const std::string file = FilePath("f.znf");
  ExportForm(*global_, TOMFormAddr(contract_->IDT, source), file);
  // The source is a class form of kind list. The first target differs from it only in kind, the
  // second only in type, and the third in neither, so each condition is tested alone.
  const TGUID sameType = NewForm(*place_, "K", ftClass, fkObject, 2);
  const TGUID otherType = NewForm(*place_, "R", ftReport, fkList, 3);
  const TGUID matching = NewForm(*place_, "M", ftClass, fkList, 4);
  // A refused import rolls the metadata back, which frees the declaration's records.
  const int32_t place = place_->IDT;
  const std::string question =
      "Не совпадают типы импортируемой и существующей форм.\r\nПродолжить ?"_cp;

  for (const TGUID& target : {sameType, otherType}) {
    ResetPrompts();
    // A scripted refusal must abort the import with EAbort. The snapshot and the zero change depth
    // then show that nothing was altered and no metadata change was left open.
    ScriptPromptAnswers({false});
    const auto before = Snapshot();
    const TOMFormAddr addr(place, target);
    EXPECT_EQ(ErrorOfClass<EAbort>([&] { ImportForm(*global_, TOMTypeAddr(), file, &addr); }),
              "Operation aborted");
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(global_->MetaChangeDepth(), 0);
    const std::vector<TShownPrompt> shown = ShownPrompts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, "Импорт ресурса"_cp);
    EXPECT_EQ(shown[0].Text, question);
  }

  ResetPrompts();
  ScriptPromptAnswers({true});
  const TOMFormAddr addr(place, otherType);
  // The existing form is kept: the result has the target's GUID, and the type argument may be
  // empty because the target address already names the place.
  EXPECT_EQ(ImportForm(*global_, TOMTypeAddr(), file, &addr)->GUID(), otherType);
  EXPECT_EQ(ShownPrompts().size(), 1u);
  TCellPtr stored{global_->GetForm(addr)->ReadResource()};
  // The resource is unpacked first, and BlockValue frees the unpacked cell. The 7 from the source
  // shows that the content was replaced.
  EXPECT_EQ(BlockValue(CellDecompress(stored.get())), 7);

  // A form of the same type and kind is not asked about.
  ResetPrompts();
  const TOMFormAddr same(place, matching);
  ImportForm(*global_, TOMTypeAddr(), file, &same);
  EXPECT_TRUE(ShownPrompts().empty());
}

TEST_F(FormFilesTest, AFileOverEightMegabytesIsRefused) {
  const std::string file = FilePath("big.znf");
  // One byte over the limit is enough. The zeros are no valid form, but the refusal expected here
  // is the one about size.
  WriteBytes(file, std::vector<uint8_t>(CELL_MAX_SIZE + 1, 0));
  const auto before = Snapshot();
  EXPECT_EQ(ErrorOf([&] { ImportForm(*global_, TOMTypeAddr(place_->IDT), file, nullptr); }),
            "Размер загружаемого объекта превышает допустимый размер для ячейки"_cp);
  EXPECT_EQ(Snapshot(), before);
  // The import was to create a form on "Место", and none may be left behind after the refusal.
  EXPECT_EQ(Type(*place_)->FormCount(), 0);
}

}  // namespace
}  // namespace zn::test
