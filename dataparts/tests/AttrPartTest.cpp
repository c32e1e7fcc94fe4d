// The attribute part on a client source whose server half runs in the same process:
// reading the current object's attribute (also through a reference), writing a typed
// value in each of the edit modes, and the edit address and editable reference the part
// derives from its address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataparts/tests/AttrPartFixture.h"
#include "foundation/tests/TestSupport.h"
#include "session/datasource/SC_DSBase.h"
#include "shell/DataField.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

TEST_F(AttrPartTest, ShowsTheCurrentObjectsAttributeAlsoThroughAReference) {
  TDPAttr& name = Part(Addr(*name_));
  EXPECT_EQ(Shown(name), "Вещь"_cp);
  TDPAttr& owner = Part(OwnerAddr(*ownerName_));
  EXPECT_EQ(Shown(owner), "Пётр"_cp);
  EXPECT_EQ(owner.GetCaption(), "Атрибут \"Владелец.Имя\""_cp);
  // Reading sends nothing to the server.
  EXPECT_EQ(TakeCommands(), Strings{});
}

TEST_F(AttrPartTest, ATypedValueIsWrittenAsTheModeAsks) {
  struct TCase {
    const char* Name;
    std::string Text;
    bool ApplyUnchanged;
    bool AutoApply;
    bool DirectEdit;
    Strings Commands;
    // Empty: the modification stays open and the store is not looked at.
    std::string Stored;
    bool ModifyOpen;
  };
  const std::vector<TCase> cases = {
      {"same text", "Вещь"_cp, false, true, false, {}, "Вещь"_cp, false},
      {"same text, applied anyway", "Вещь"_cp, true, true, false,
       {"8 mode 1", "102", "4", "17", "9 apply", "102"}, "Вещь"_cp, false},
      {"new text, applied", "Стол"_cp, false, true, false,
       {"8 mode 1", "102", "4", "17", "9 apply", "102"}, "Стол"_cp, false},
      {"new text, kept open", "Стол"_cp, false, false, false, {"8 mode 1", "102", "4", "102"}, "", true},
      {"direct", "Стул"_cp, false, true, true, {"4 direct", "102"}, "Стул"_cp, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Store(thing_, *thingT_, *name_, *TAtomString::CreateValue("Вещь"_cp));
    source_->Requery(false);
    TDPAttr& part = Part(Addr(*name_));
    part.ApplyUnchanged = c.ApplyUnchanged;
    part.AutoApply = c.AutoApply;
    part.SetDirectEdit(c.DirectEdit);
    ASSERT_EQ(Shown(part), "Вещь"_cp);
    EXPECT_EQ(ErrorOf([&] { part.SetText(c.Text); }), "<no error>");
    EXPECT_EQ(TakeCommands(), c.Commands);
    EXPECT_EQ(source_->IsModifying(), c.ModifyOpen);
    if (!c.Stored.empty()) {
      EXPECT_EQ(StoredText(thing_, *name_), c.Stored);
    }
    if (source_->IsModifying()) source_->EndModify(false, false);
  }
}

// In a data field of a form, a direct edit re-queries every source of the form's directory
// in one call; a part outside a form re-queries its own source only.
TEST_F(AttrPartTest, ADirectEditInAFieldRequeriesTheWholeForm) {
  auto form = std::make_unique<TCustomScenarioEntity>();
  form->SetDSDirectory(std::make_unique<TDSDirectory>());
  TDSDirectory& directory = *form->OwnDSDirectory();
  zn::TClDataSource* owners = group().AddSource();
  owners->SetClassAddr(std::make_unique<TOMTypeAddr>(owner_->IDT));
  for (zn::TClDataSource* each : {source_, owners}) {
    each->SetDirectoryIndex(directory.Count() + 1);
    directory.Register(*each);
  }
  auto* field = new TEditableDataFieldCustom(form.get());
  field->SetOwnerEntity(form.get());
  field->SetSession(session_);
  field->SetDataSource(source_);
  auto made = std::make_unique<TDPAttr>();
  TDPAttr& part = *made;
  part.SetDirectEdit(true);
  part.SetAttrAddr(Addr(*name_));
  field->SetDataPart(std::move(made));
  part.Activate();
  Sync();
  ASSERT_EQ(part.HostEntity(), field);
  ASSERT_EQ(Shown(part), "Вещь"_cp);
  Commands.clear();
  Requeried.clear();

  EXPECT_EQ(ErrorOf([&] { part.SetText("Стул"_cp); }), "<no error>");
  EXPECT_EQ(TakeCommands(), (Strings{"4 direct", "102"}));
  EXPECT_EQ(Requeried, (std::vector<std::vector<int32_t>>{{source_->Number(), owners->Number()}}));
  EXPECT_EQ(StoredText(thing_, *name_), "Стул"_cp);
  EXPECT_EQ(Shown(part), "Стул"_cp);

  TDPAttr& alone = Part(Addr(*name_));
  alone.SetDirectEdit(true);
  Requeried.clear();
  EXPECT_EQ(ErrorOf([&] { alone.SetText("Шкаф"_cp); }), "<no error>");
  EXPECT_EQ(Requeried, (std::vector<std::vector<int32_t>>{{source_->Number()}}));

  form.reset();
  delete owners;
}

TEST_F(AttrPartTest, OutsideRunModeNothingIsWritten) {
  TDPAttr& part = Part(Addr(*name_));
  session_->SetDesignMode(true);
  EXPECT_EQ(ErrorOf([&] { part.SetText("Стол"_cp); }), "Не допустима модификация"_cp);
  EXPECT_EQ(TakeCommands(), Strings{});
  EXPECT_EQ(StoredText(thing_, *name_), "Вещь"_cp);
}

}  // namespace
}  // namespace zn::test
