// Forms of types over the form configurations: the sorted list with inherited forms,
// redefinition, resource history, the modifiers' refusals and the default forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/AppConfig.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omFormConf.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/tests/FormsFixture.h"

namespace zn::test {
namespace {

// Checks how the forms of a type are listed, inherited, redefined, stored and picked as defaults,
// over the parent type P and its child C. Each test makes forms through modifiers and reads them
// back through type and form objects. After a structural change the type is fetched again with
// Type() instead of reusing the earlier object. Tests that involve a second configuration call
// UseDerivedConfiguration, and its place in the test matters: what is written before it lands in
// the base, what is written after it lands in kDerived.
class FormsTest : public FormsFixture {};

TEST_F(FormsTest, FormsAreListedByOrderWithTheirPositionsAsIds) {
  // A is created first but has Order 2, and B has Order 1, so a list in creation order would fail
  // the checks below.
  const TGUID a = NewForm(*parent_, "A", ftClass, fkObject, 2);
  const TGUID b = NewForm(*parent_, "B", ftClass, fkList, 1);
  std::shared_ptr<TOMType> type = Type(*parent_);
  ASSERT_EQ(type->FormCount(), 2);
  EXPECT_EQ(type->GetFormByIndex(1)->GetDecl()->GUID, b);
  EXPECT_EQ(type->GetFormByIndex(2)->GetDecl()->GUID, a);
  EXPECT_EQ(type->GetFormByIndex(1)->Id, 1);
  EXPECT_EQ(type->GetFormByIndex(2)->Id, 2);
  // Form indexes start at 1, and an index past the count gives null instead of an error.
  EXPECT_EQ(type->GetFormByIndex(3), nullptr);
  // The number after the caption is the position in the list, and the one after the type name is
  // the IDT.
  EXPECT_EQ(type->GetFormByIndex(2)->GetText(), "Form=P(33).A(2) T=ftClass K=fkObject");
  EXPECT_EQ(global_->GetForm(TOMFormAddr(parent_->IDT, a)), type->GetFormByIndex(2));

  // The designer's way of adding a form: created now, so listed last.
  global_->BeginMetaChange();
  std::unique_ptr<TOMFormAddr> added = AddTypeForm(*global_, *type, "N", ftDesktop, fkNone);
  global_->EndMetaChange();
  type = Type(*parent_);
  ASSERT_EQ(type->FormCount(), 3);
  EXPECT_EQ(type->GetFormByIndex(3), global_->GetForm(*added));
  EXPECT_EQ(type->GetFormByIndex(3)->GetText(), "Form=P(33).N(3) T=ftDesktop K=fkNone");

  // A deleted form keeps its place and is found by GUID, but iteration skips it.
  global_->BeginMetaChange();
  TFormModifier(*global_, TOMFormAddr(parent_->IDT, b)).Delete();
  global_->EndMetaChange();
  type = Type(*parent_);
  EXPECT_EQ(type->FormCount(), 3);
  EXPECT_TRUE(type->FindFormByGUID(b)->IsDeleted());
  std::vector<std::string> live;
  // A null form starts the iteration, and each call replaces it with the next live one until
  // NextForm returns false.
  for (std::shared_ptr<TOMForm> form; type->NextForm(form);)
    live.push_back(form->GetDecl()->Caption);
  EXPECT_EQ(live, (std::vector<std::string>{"A", "N"}));
}

TEST_F(FormsTest, AParentsFormIsInheritedByTheChild) {
  const TGUID g = NewForm(*parent_, "F", ftClass, fkObject, 1);
  const TGUID own = NewForm(*child_, "Own", ftClass, fkObject, 2);
  std::shared_ptr<TOMType> child = Type(*child_);
  ASSERT_EQ(child->FormCount(), 2);
  std::shared_ptr<TOMForm> inherited = child->FindFormByGUID(g);
  std::shared_ptr<TOMForm> parentForm = Type(*parent_)->FindFormByGUID(g);
  ASSERT_TRUE(inherited && parentForm);
  EXPECT_TRUE(inherited->IsInherited());
  EXPECT_FALSE(inherited->IsRedefined());
  // The declarations compare as equal pointers: the inherited form shares the parent's declaration
  // and holds no copy of it.
  EXPECT_EQ(inherited->GetDecl(), parentForm->GetDecl());
  EXPECT_EQ(inherited->GetBaseForm(), parentForm);
  EXPECT_EQ(inherited->GetOwnerForm(), parentForm);
  EXPECT_EQ(inherited->ConfGUID(), std::string(kBaseConfGUID));
  EXPECT_FALSE(child->FindFormByGUID(own)->IsInherited());
  // Inheritance runs downwards only, so the child's own form does not show up on the parent, which
  // still has one form.
  EXPECT_EQ(Type(*parent_)->FormCount(), 1);
}

TEST_F(FormsTest, RedefineCopiesIntoTheCurrentConfigurationAndUnredefineUndoes) {
  const TGUID g = NewForm(*parent_, "F", ftClass, fkObject, 1);
  // Written while the base is current, so the redefinition below has to copy across both the type
  // and the configuration.
  Type(*parent_)->FindFormByGUID(g)->WriteResource(Block(7));
  UseDerivedConfiguration();
  // A redefined form keeps its GUID. Its entries differ from the parent's by the IDT in the key
  // and by the configuration they are stored under.
  const TFormKey childKey = MakeFormKey(child_->IDT, g);

  global_->BeginMetaChange();
  Type(*child_)->FindFormByGUID(g)->SetRedefined(true);
  global_->EndMetaChange();
  std::shared_ptr<TOMForm> form = Type(*child_)->FindFormByGUID(g);
  EXPECT_TRUE(form->IsRedefined());
  EXPECT_FALSE(form->IsInherited());
  EXPECT_EQ(form->ConfGUID(), kDerived);
  // The declaration, the resource and the history are separate entries, and redefining has to
  // produce all three.
  for (TFREntryKind kind : {ekDecl, ekRes, ekHistory})
    EXPECT_TRUE(HasEntry(kind, childKey, kDerived)) << int(kind);
  EXPECT_EQ(BlockValue(form->ReadResource()), 7);

  // Own resource writes stay on the child.
  form->WriteResource(Block(8));
  // The child now holds 8 under its own key, while the parent still reads the 7 written to the
  // base.
  EXPECT_EQ(BlockValue(Type(*parent_)->FindFormByGUID(g)->ReadResource()), 7);

  global_->BeginMetaChange();
  Type(*child_)->FindFormByGUID(g)->SetRedefined(false);
  global_->EndMetaChange();
  // Undoing removes all three entries, the resource with 8 included, so the read below falls
  // through to the parent's 7 again.
  for (TFREntryKind kind : {ekDecl, ekRes, ekHistory})
    EXPECT_FALSE(HasEntry(kind, childKey, kDerived)) << int(kind);
  form = Type(*child_)->FindFormByGUID(g);
  EXPECT_TRUE(form->IsInherited());
  EXPECT_FALSE(form->IsRedefined());
  EXPECT_EQ(BlockValue(form->ReadResource()), 7);
}

TEST_F(FormsTest, TheHistoryGrowsOnlyWhenTheResourceChanges) {
  const TGUID g = NewForm(*parent_, "F", ftClass, fkObject, 1);
  std::shared_ptr<TOMForm> form = Type(*parent_)->FindFormByGUID(g);
  const TFormKey key = MakeFormKey(parent_->IDT, g);
  // Taken before the first write, so that it is a lower bound for the time in the history record.
  const double before = Now();
  form->WriteResource(Block(1));
  form->WriteResource(Block(1));
  TFormHistory history = History(key);
  // Two writes of equal bytes leave one record, which also shows that creating the form adds none.
  ASSERT_EQ(history.Count(), 1);
  // The expected checksum covers the whole cell, and a freshly built Block(1) has the same bytes
  // as the one stored. History records are indexed from 0, unlike forms.
  TCellPtr block{Block(1)};
  EXPECT_EQ(history.GetRec(0).Checksum, BufferChecksum(block.get(), CellGetSize(block.get())));
  EXPECT_EQ(history.GetRec(0).User, GetCurrentUserName());
  EXPECT_GE(history.GetRec(0).Time, before);
  EXPECT_LE(history.GetRec(0).Time, Now());

  form->WriteResource(Block(2));
  history = History(key);
  ASSERT_EQ(history.Count(), 2);
  EXPECT_NE(history.GetRec(1).Checksum, history.GetRec(0).Checksum);
}

TEST_F(FormsTest, RefusedModificationsLeaveTheStoreUnchanged) {
  const TGUID g = NewForm(*parent_, "F", ftClass, fkObject, 1);
  Type(*parent_)->FindFormByGUID(g)->WriteResource(Block(1));
  // The same form seen from two types: inherited through the child, own through the parent. The
  // refusals below depend on which address is used.
  const TOMFormAddr onChild(child_->IDT, g), onParent(parent_->IDT, g);
  struct Case {
    const char* what;
    std::function<void()> run;
    std::string message;
  };
  // Each case is a closure, so that errors thrown while the modifier is being constructed, as for
  // the missing form, are caught by ErrorOf too.
  const std::vector<Case> cases = {
      {"modify inherited", [&] { TFormModifier(*global_, onChild).Apply(); },
       "Нельзя изменить свойства унаследованной формы"_cp},
      {"delete inherited", [&] { global_->GetForm(onChild)->Delete(); },
       "Нельзя изменить свойства унаследованной формы"_cp},
      {"redefine new", [&] { TFormModifier::CreateNew(*global_)->Redefine(); },
       "Для новой формы недопустимо переопределение"_cp},
      {"redefine own", [&] { TFormModifier(*global_, onParent).Redefine(); },
       "Для базовой или переопределенной формы недопустимо переопределение"_cp},
      {"unredefine", [&] { TFormModifier(*global_, onChild).Unredefine(); },
       "Форма не переопределена - отмена не возможна"_cp},
      {"missing form", [&] { (void)TFormModifier(*global_, TOMFormAddr(child_->IDT, Guid(9))); },
       "Форма не найдена"_cp},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, so a stray write is reported under the case that made it. The
    // comparison covers entry names and bytes.
    const auto before = Snapshot();
    EXPECT_EQ(ErrorOf(c.run), c.message) << c.what;
    EXPECT_EQ(Snapshot(), before) << c.what;
  }
}

TEST_F(FormsTest, AModifierWhoseConfigurationIsGoneWritesNothing) {
  UseDerivedConfiguration();
  // The derived configuration is already current, so the form exists there and nowhere in the
  // base.
  const TGUID g = NewForm(*parent_, "F", ftClass, fkObject, 1);
  std::shared_ptr<TOMForm> form = Type(*parent_)->FindFormByGUID(g);
  ASSERT_EQ(form->ConfGUID(), kDerived);
  // The modifier and the form object are both obtained before the configuration is deleted, so
  // each still refers to kDerived when it is used afterwards.
  TFormModifier modifier(*global_, TOMFormAddr(parent_->IDT, g));
  modifier.Decl().Caption = "G";
  global_->FormConfigurations()->DeleteConfiguration(kDerived);
  const auto before = Snapshot();
  EXPECT_EQ(ErrorOf([&] { modifier.Apply(); }), "Неверный GUID конфигурации"_cp);
  EXPECT_EQ(ErrorOf([&] { modifier.Delete(); }), "Неверный GUID конфигурации"_cp);
  EXPECT_EQ(ErrorOf([&] { form->ReadResource(); }), "Неверный GUID конфигурации"_cp);
  EXPECT_EQ(Snapshot(), before);
  // The form went away with its configuration, so the parent's list is empty.
  EXPECT_EQ(Type(*parent_)->FormCount(), 0);
}

TEST_F(FormsTest, DefaultFormsFallBackToAncestorsAndThenToTheFirstClassForm) {
  const TGUID po = NewForm(*parent_, "PO", ftClass, fkObject, 1);
  const TGUID pl = NewForm(*parent_, "PL", ftClass, fkList, 2);
  const TGUID co = NewForm(*child_, "CO", ftClass, fkObject, 3);
  NewForm(*child_, "CO2", ftClass, fkObject, 4);
  SetDefaults(*parent_, {po, po, pl, pl});
  // The child sets only its create form. An empty GUID means no choice of its own, so modify, list
  // and select are looked up on the parent.
  SetDefaults(*child_, {co, TGUID{}, TGUID{}, TGUID{}});
  const TOMTypeAddr child(child_->IDT);
  // Gives the caption of the form found, or "-" for none. For the child, dfCreate gives its own
  // CO, while dfModify finds an empty GUID there and goes on to the parent's PO.
  auto found = [&](int32_t purpose) {
    std::shared_ptr<TOMForm> form = FindDefaultForm(*global_, child, purpose);
    return form ? form->GetDecl()->Caption : std::string("-");
  };
  EXPECT_EQ(found(dfCreate), "CO");
  EXPECT_EQ(found(dfModify), "PO");
  EXPECT_EQ(found(dfSelect), "PL");
  // A number that is none of the purposes finds no form, not even the first class form.
  EXPECT_EQ(found(7), "-");

  DeleteForm(*child_, co);
  // The type's own accessor gives null for a deleted default. Going on to the ancestors is the
  // work of FindDefaultForm, as the next check shows.
  EXPECT_EQ(Type(*child_)->CreateObjectForm(), nullptr);
  EXPECT_EQ(found(dfCreate), "PO");
  DeleteForm(*parent_, po);
  // The first live class object form of the child's list: the inherited PO is deleted.
  EXPECT_EQ(found(dfCreate), "CO2");
  // The list default is untouched by the two deletions, so it still comes from the parent.
  EXPECT_EQ(found(dfList), "PL");
  EXPECT_EQ(FindTypeForm(*global_, child, ftDesktop, fkNone), nullptr);
}

TEST_F(FormsTest, ADefaultSetInADerivedConfigurationKeepsTheParentsOthers) {
  const TGUID po = NewForm(*parent_, "PO", ftClass, fkObject, 1);
  const TGUID pl = NewForm(*parent_, "PL", ftClass, fkList, 2);
  const TGUID other = NewForm(*parent_, "X", ftClass, fkList, 3);
  SetDefaults(*parent_, {po, po, pl, pl});
  UseDerivedConfiguration();
  {
    TTypeModifier modifier(*global_, TOMTypeAddr(parent_->IDT));
    // The modifier starts from what kDerived itself stores, which is nothing yet, and not from the
    // base's defaults. That is why setting one field writes one field.
    EXPECT_TRUE(modifier.Decl().IsEmpty());
    modifier.Decl().ListForm = other;
    modifier.Apply();
  }
  // The type merges the configurations field by field: the list form comes from kDerived, the
  // other three from the base.
  std::shared_ptr<TOMType> type = Type(*parent_);
  EXPECT_EQ(type->ObjectListForm()->GetDecl()->GUID, other);
  EXPECT_EQ(type->CreateObjectForm()->GetDecl()->GUID, po);
  EXPECT_EQ(type->ModifyObjectForm()->GetDecl()->GUID, po);
  EXPECT_EQ(type->SelectObjectForm()->GetDecl()->GUID, pl);
  TFRConfiguration& derived = *global_->FormConfigurations()->FindConfiguration(kDerived);
  TCellPtr stored{derived.Store->ReadClassDecl(parent_->IDT, kDerived)};
  ASSERT_TRUE(stored);
  std::unique_ptr<TObjMaker> reader = TObjMaker::CreateOn(stored.get(), false);
  // Only child 3, the list form, is present in the stored cell. Writing the unset fields as well
  // would blur the difference between unset here and set here.
  EXPECT_TRUE(reader->GetCell(3) && !reader->GetCell(1) && !reader->GetCell(2) &&
              !reader->GetCell(4));
  // Children absent from the cell are read back as empty GUIDs.
  TFormTypeDecl read;
  read.ReadFromCell(stored.get());
  EXPECT_EQ(read.ListForm, other);
  EXPECT_TRUE(IsEmptyGUID(read.CreateForm) && IsEmptyGUID(read.ModifyForm) &&
              IsEmptyGUID(read.SelectForm));
}

TEST_F(FormsTest, FormsNeedTheFormConfigurations) {
  NewForm(*parent_, "F", ftClass, fkObject, 1);
  global_->Close();
  // The form was made in designer mode. Reopened as a server the object offers no forms, and both
  // lookups give an empty result without an error.
  global_->Open(TOMGlobal::omServer, "");
  EXPECT_EQ(Type(*parent_)->FormCount(), 0);
  EXPECT_EQ(FindDefaultForm(*global_, TOMTypeAddr(parent_->IDT), dfCreate), nullptr);
}

}  // namespace
}  // namespace zn::test
