// The form configuration helpers of the designer's tools, over an access object with
// the base configuration and one below it: comparing a form's histories, copying a form
// with its default-form purposes, and the reads, names and deletion of a form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omFormDecl.h"
#include "objectmodel/access/tests/FormsFixture.h"
#include "shell/scenario/FormConfCommon.h"

namespace zn::test {
namespace {

const std::string kBase(kBaseConfGUID);

// Seeds and inspects single store items through the configuration manager, so that a test sets up
// and checks exact entries without going through the helper it is testing.
class FormConfCommonTest : public FormsFixture {
 protected:
  void SetUp() override {
    FormsFixture::SetUp();
    UseDerivedConfiguration();
  }
  TFRConfManager& Manager() { return *global_->FormConfigurations(); }

  // Takes over the cell in made and frees it on return, so callers pass a freshly built cell
  // straight in and must not use it afterwards.
  void Put(TFREntryKind kind, const TType& type, const TGUID& guid, const std::string& conf,
           PCell made) {
    TCellPtr cell(made);
    Manager().WriteEntry(kind, MakeFormKey(type.IDT, guid), conf, cell.get());
  }
  void PutDecl(const TType& type, const TGUID& guid, const std::string& conf,
               std::string_view caption = "form") {
    TFormDecl decl;
    decl.GUID = guid;
    decl.Caption = caption;
    Put(ekDecl, type, guid, conf, decl.SaveToCell());
  }
  // A history of records whose checksums are the numbers given.
  void PutHistory(const TType& type, const TGUID& guid, const std::string& conf,
                  const std::vector<uint32_t>& sums) {
    TFormHistory history;
    // Checksum and date both come from the number, so the same number yields the same record in
    // either configuration: 2 gives checksum 2 and date 45002.25 on both sides.
    for (uint32_t sum : sums) history.Add(TFormHistoryRec("author", sum, 45000.25 + sum));
    Put(ekHistory, type, guid, conf, history.SaveToCell());
  }
  // Reads under exactly this type and configuration; the pointer is empty when there is no such
  // item, which the tests use to show that nothing was written or that it is gone.
  TCellPtr Item(TFREntryKind kind, const TType& type, const TGUID& guid, const std::string& conf) {
    return TCellPtr(Manager().ReadEntry(kind, MakeFormKey(type.IDT, guid), conf));
  }
  // The array is in the order create, modify, list, select; an empty GUID leaves that purpose
  // without a default form.
  void PutTypeDecl(const TType& type, const std::string& conf, const std::array<TGUID, 4>& g) {
    TFormTypeDecl decl;
    decl.CreateForm = g[0];
    decl.ModifyForm = g[1];
    decl.ListForm = g[2];
    decl.SelectForm = g[3];
    SaveFormTypeDecl(*global_, conf, type.IDT, decl);
  }
};

TEST_F(FormConfCommonTest, HistoriesCompareByTheirCommonBeginning) {
  const std::string kUnknown = "{00000000-0000-0000-0000-0000000000FF}";
  struct Case {
    const char* what;
    std::vector<uint32_t> a, b;  // empty: no history
    bool declA, declB;
    uint8_t expected;
    bool bUnknown = false;  // B names no configuration: must not be read
  };
  // Side A is the base configuration and B the derived one. Histories are matched from their first
  // record: {1} runs out while {1, 2} goes on, so A is older, whereas {1, 2, 3} and {1, 9} part at
  // the second record and differ. The last two rows have the same histories and vary only in B's
  // declaration, which is what separates a missing history from a missing form.
  const std::vector<Case> cases = {
      {"in neither", {}, {}, false, false, fhcNoForm},
      {"equal", {1, 2}, {1, 2}, true, true, fhcEqual},
      {"B begins A", {1, 2, 3}, {1, 2}, true, true, fhcANewer},
      {"A begins B", {1}, {1, 2}, true, true, fhcAOlder},
      {"differ inside", {1, 2, 3}, {1, 9}, true, true, fhcDifferent},
      {"A declared, no history", {}, {1}, true, true, fhcNoHistory, true},
      {"B declared, no history", {1}, {}, true, true, fhcNoHistory},
      {"B has neither", {1}, {}, true, false, fhcNoForm},
  };
  uint8_t seed = 1;
  for (const Case& c : cases) {
    // A new GUID for each row keeps the items written for earlier rows out of the comparison.
    const TGUID guid = Guid(seed++);
    // Declaration and history are written independently, so a row can have a declared form without
    // a history.
    if (c.declA) PutDecl(*parent_, guid, kBase);
    if (c.declB) PutDecl(*parent_, guid, kDerived);
    if (!c.a.empty()) PutHistory(*parent_, guid, kBase, c.a);
    if (!c.b.empty()) PutHistory(*parent_, guid, kDerived, c.b);
    // Equal histories answer equal whatever the resources hold.
    Put(ekRes, *parent_, guid, kBase, Block(1));
    Put(ekRes, *parent_, guid, kDerived, Block(2));
    EXPECT_EQ(CompareFormHistories(*global_, kBase, c.bUnknown ? kUnknown : kDerived,
                                   TOMFormAddr(parent_->IDT, guid)),
              c.expected)
        << c.what;
  }
  // Here the unknown configuration stands on side A, where it must raise. In the row above that
  // passes it as B, A's missing history settles the answer first.
  EXPECT_ANY_THROW(CompareFormHistories(*global_, kUnknown, kBase,
                                        TOMFormAddr(parent_->IDT, Guid(1))));
}

// The form's items exist only under the parent type, while the copy is asked for by the child's
// address. The copy therefore has to find them through the ancestor, yet write them under the
// child's IDT.
TEST_F(FormConfCommonTest, CopyingAnInheritedFormWritesTheAncestorsItemsUnderItsOwnType) {
  const TGUID form = Guid(1), other = Guid(2), kept = Guid(3);
  PutDecl(*parent_, form, kBase, "parent's");
  Put(ekRes, *parent_, form, kBase, Block(7));
  PutHistory(*parent_, form, kBase, {5});
  // The child names the form for create and select, another form for list; the target
  // already has a modify form of its own.
  PutTypeDecl(*child_, kBase, {form, TGUID{}, other, form});
  PutTypeDecl(*child_, kDerived, {TGUID{}, kept, TGUID{}, TGUID{}});

  CopyFormToConfiguration(*global_, kBase, kDerived, TOMFormAddr(child_->IDT, form), false);

  std::unique_ptr<TFormDecl> decl =
      LoadFormDecl(*global_, kDerived, TOMFormAddr(child_->IDT, form));
  ASSERT_TRUE(decl);
  EXPECT_EQ(decl->Caption, "parent's");
  EXPECT_EQ(BlockValue(Item(ekRes, *child_, form, kDerived).release()), 7);
  std::unique_ptr<TFormHistory> history =
      LoadFormHistory(*global_, kDerived, TOMFormAddr(child_->IDT, form));
  ASSERT_TRUE(history);
  EXPECT_EQ(history->Count(), 1);
  EXPECT_FALSE(Item(ekDecl, *parent_, form, kDerived)) << "nothing under the ancestor";

  // The defaults are merged purpose by purpose: {form, empty, other, form} from the source over
  // {empty, kept, empty, empty} in the target gives {form, kept, empty, form}. Only purposes
  // naming the copied form are taken over, and the target's own choice for modify survives.
  std::unique_ptr<TFormTypeDecl> defaults = LoadFormTypeDecl(*global_, kDerived, child_->IDT);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->CreateForm, form);
  EXPECT_EQ(defaults->ModifyForm, kept);
  EXPECT_TRUE(IsEmptyGUID(defaults->ListForm)) << "a slot naming another form is not copied";
  EXPECT_EQ(defaults->SelectForm, form);
}

// The last argument of the copy decides both things at once: true leaves the history out and
// unpacks the resource, false brings the history along and keeps the resource packed.
TEST_F(FormConfCommonTest, CopyingWithoutHistoryInflatesTheResource) {
  const TGUID form = Guid(1);
  PutDecl(*parent_, form, kBase);
  // The uncompressed cell is kept beside the stored compressed one, so that the copied resource
  // can be compared with it byte for byte.
  TCellPtr plain(Block(9));
  Put(ekRes, *parent_, form, kBase, CellCompress(plain.get(), CELL_COMPRESSED));
  PutHistory(*parent_, form, kBase, {5});

  CopyFormToConfiguration(*global_, kBase, kDerived, TOMFormAddr(parent_->IDT, form), true);

  TCellPtr res = Item(ekRes, *parent_, form, kDerived);
  ASSERT_TRUE(res);
  EXPECT_EQ(CellBytes(res.get()), CellBytes(plain.get()));
  EXPECT_FALSE(Item(ekHistory, *parent_, form, kDerived));
  EXPECT_TRUE(Item(ekDecl, *parent_, form, kDerived));
  // With the history the compressed resource is copied as it is stored.
  CopyFormToConfiguration(*global_, kBase, kDerived, TOMFormAddr(parent_->IDT, form), false);
  // This second copy lands on the items left by the first, so it also shows that an existing plain
  // resource is replaced by the compressed one.
  EXPECT_EQ(CellGetType(Item(ekRes, *parent_, form, kDerived).get()), CELL_COMPRESSED);
  EXPECT_TRUE(Item(ekHistory, *parent_, form, kDerived));
}

TEST_F(FormConfCommonTest, AnUnknownConfigurationRaisesExceptAsTheCopysTarget) {
  const std::string kUnknown = "{00000000-0000-0000-0000-0000000000FF}";
  const TGUID form = Guid(1);
  const TOMFormAddr addr(parent_->IDT, form);
  // The form is declared in the base configuration, so the copy that must not raise at the end has
  // a valid source and only its target is unknown.
  PutDecl(*parent_, form, kBase);
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { LoadFormDecl(*global_, kUnknown, addr); },
           [&] { LoadFormHistory(*global_, kUnknown, addr); },
           [&] { LoadFormTypeDecl(*global_, kUnknown, parent_->IDT); },
           [&] { DeleteFormFromConfiguration(*global_, kUnknown, addr); },
           [&] { CopyFormToConfiguration(*global_, kUnknown, kBase, addr, false); }}) {
    // Caught by hand rather than with a throw assertion because the text matters too: each helper
    // has to report the same message. The exception carries Cp1251 text, hence the conversion
    // before it is compared with the literal.
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(Cp1251ToUtf8(e.what()), "Неверный GUID конфигурации");
    }
  }
  EXPECT_NO_THROW(CopyFormToConfiguration(*global_, kBase, kUnknown, addr, false));
}

TEST_F(FormConfCommonTest, AFormIsNamedByItsTypeAndCaptionAndDeletedWithItsItems) {
  const TGUID form = Guid(1);
  const TOMFormAddr addr(parent_->IDT, form);
  PutDecl(*parent_, form, kDerived, "Карточка"_cp);
  Put(ekRes, *parent_, form, kDerived, Block(1));
  PutHistory(*parent_, form, kDerived, {1});
  // The name is the type's part, a dot and the caption. The form is declared only in the derived
  // configuration, so asking in the base one finds no caption and leaves just "P." instead of
  // raising.
  EXPECT_EQ(FormDisplayName(*global_, kDerived, addr), "P.Карточка"_cp);
  EXPECT_EQ(FormDisplayName(*global_, kBase, addr), "P.");

  DeleteFormFromConfiguration(*global_, kDerived, addr);
  // All three kinds were written above, so a deletion that left the resource or history behind
  // would fail here; the kind's number in the message tells which one remained.
  for (TFREntryKind kind : {ekDecl, ekRes, ekHistory})
    EXPECT_FALSE(Item(kind, *parent_, form, kDerived)) << static_cast<int>(kind);
}

}  // namespace
}  // namespace zn::test
