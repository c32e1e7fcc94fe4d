// The type plug-ins and their standard types, the reference accessors, the shortcuts of
// the types container and the constructor's forwarders to the session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddType;
using test::ErrorOf;
using test::MetaConstructorTest;

// EnsureType searches by this value, and one test assigns it to a type added by hand, so that the
// search has something to find.
const std::string kImageGUID = "{B6A4E1F0-1C3D-4E5F-8A9B-0C1D2E3F4A5B}";

// Filled by both plug-ins, each adding its entry on entry to EnsureType, so the vector gives the
// order as well as the number of runs.
std::vector<std::string> gRuns;
// Raised by the constructors and lowered by the destructors below; any value but 0 after a test
// means that a plug-in instance was kept.
int32_t gLivePlugins = 0;

// The plug-in of an image type: found (or made) under the external-data type and kept in
// the first plug-in slot.
class TImagePlugin : public TCustomTypePlugin {
  ZN_CLASS(TImagePlugin, TCustomTypePlugin)

 public:
  TImagePlugin() { ++gLivePlugins; }
  ~TImagePlugin() override { --gLivePlugins; }
  // The flag is logged as "find" or "ensure", which lets a test see how its caller set onlyFind. A
  // missing external-data type gives a null base, which is handed on; the slot is then overwritten
  // with the result, be it a type or null.
  void EnsureType(TMetaConstructor& c, bool onlyFind) override {
    gRuns.push_back(onlyFind ? "image find" : "image ensure");
    TType* base = c.GetTypes().FindByGUID(kExternalDataTypeGUID);
    c.GetTypes().Cache[tcsPluginSlot0] =
        FindOrCreateStdType(c, onlyFind, base, kImageGUID, "Изображение"_cp);
  }
};

// Registered after TImagePlugin although its name sorts first: the order is the
// registration's.
class TAPlugin : public TCustomTypePlugin {
  ZN_CLASS(TAPlugin, TCustomTypePlugin)

 public:
  TAPlugin() { ++gLivePlugins; }
  ~TAPlugin() override { --gLivePlugins; }
  // Does not touch the declaration: the class exists to show order and failure. The entry is
  // logged first, so a run that raises is still counted.
  void EnsureType(TMetaConstructor&, bool) override {
    gRuns.push_back("a");
    if (Fail) RaiseError("тип не создан"_cp);
  }
  // A switch on the class, since RunTypePlugins works from registered classes and the test has no
  // instance to set it on.
  static inline bool Fail = false;
};

class MetaConstructorPluginTest : public MetaConstructorTest {
 protected:
  // The two globals must be reset here, as they keep their values from one test to the next within
  // the process.
  void SetUp() override {
    MetaConstructorTest::SetUp();
    gRuns.clear();
    TAPlugin::Fail = false;
  }
  void TearDown() override {
    // Checked in every test of this fixture, so the one where a plug-in raises also proves that
    // its instance was destroyed.
    EXPECT_EQ(gLivePlugins, 0) << "every plug-in instance is freed";
    MetaConstructorTest::TearDown();
  }
};

TEST_F(MetaConstructorPluginTest, PluginsRunInRegistrationOrderAndOnlyWithADeclaration) {
  RegisterTypePlugin(TImagePlugin::StaticClass());
  RegisterTypePlugin(TAPlugin::StaticClass());
  EXPECT_EQ(TypePluginClasses(),
            (std::vector<const TClassInfo*>{&TImagePlugin::StaticClass(), &TAPlugin::StaticClass()}));
  // Holds no declaration, so RunTypePlugins returns without calling either registered class.
  TMetaConstructor empty;
  empty.RunTypePlugins(false);
  EXPECT_TRUE(gRuns.empty());

  ctor_->RunTypePlugins(true);
  EXPECT_EQ(gRuns, (std::vector<std::string>{"image find", "a"}));
  // Every commit runs them to find their types again.
  gRuns.clear();
  // An empty session is enough: the commit runs the plug-ins although nothing was edited, and with
  // onlyFind set.
  ctor_->BeginAlteration();
  ctor_->EndAlteration(true);
  EXPECT_EQ(gRuns, (std::vector<std::string>{"image find", "a"}));
}

// Two refusals: a class already in the list, and a class that is no type plug-in. The last check
// shows that neither attempt altered the list.
TEST_F(MetaConstructorPluginTest, TheListRefusesOtherClassesAndRepeats) {
  RegisterTypePlugin(TAPlugin::StaticClass());
  EXPECT_EQ(ErrorOf([] { RegisterTypePlugin(TAPlugin::StaticClass()); }),
            "Класс \"TAPlugin\" уже зарегистрирован"_cp);
  EXPECT_NE(ErrorOf([] { RegisterTypePlugin(TMetaConstructor::StaticClass()); }), "<no error>");
  EXPECT_EQ(TypePluginClasses(), std::vector<const TClassInfo*>{&TAPlugin::StaticClass()});
}

TEST_F(MetaConstructorPluginTest, AFailingPluginStopsThePassAndIsFreed) {
  RegisterTypePlugin(TAPlugin::StaticClass());
  // Registered second on purpose: had the pass gone on after the error, "image find" would follow
  // "a" in the log.
  RegisterTypePlugin(TImagePlugin::StaticClass());
  TAPlugin::Fail = true;
  EXPECT_EQ(ErrorOf([&] { ctor_->RunTypePlugins(true); }), "тип не создан"_cp);
  EXPECT_EQ(gRuns, std::vector<std::string>{"a"});
}

TEST_F(MetaConstructorPluginTest, OnlyFindRecordsNilAndCreatesNothing) {
  RegisterTypePlugin(TImagePlugin::StaticClass());
  TTypes& types = Decl().Types();
  // Any non-null type will do here; it makes the later null a visible write and not just the
  // initial state.
  types.Cache[tcsPluginSlot0] = types.GetType(1);
  const int32_t count = types.Count();
  const int32_t counter = Decl().VersionNum;
  ctor_->RunTypePlugins(true);
  EXPECT_EQ(types.Cache[tcsPluginSlot0], nullptr);
  EXPECT_EQ(types.Count(), count);
  EXPECT_EQ(Decl().VersionNum, counter) << "no session";

  // A type that is there is found, with or without onlyFind.
  TType* external = AddType(Decl(), "Внешние данные"_cp, tkExternal, {2});
  external->GUID = std::string(kExternalDataTypeGUID);
  TType* image = AddType(Decl(), "Изображение"_cp, tkExternal, {external->IDT});
  image->GUID = kImageGUID;
  for (bool onlyFind : {true, false}) {
    // Without this reset the second pass would be compared with the first pass's result.
    types.Cache[tcsPluginSlot0] = nullptr;
    ctor_->RunTypePlugins(onlyFind);
    EXPECT_EQ(types.Cache[tcsPluginSlot0], image);
  }
  EXPECT_EQ(Decl().VersionNum, counter);
}

TEST_F(MetaConstructorPluginTest, FindOrCreateStdTypeRefusesAnAncestorThatIsNoAtom) {
  // Lives on the stack and is destroyed at the end of the test body, so it does not upset the
  // count in TearDown.
  TImagePlugin plugin;
  const int32_t counter = Decl().VersionNum;
  struct TCase {
    int32_t ancestorIDT;  // 0: none
    std::string message;
  } cases[] = {
      {32, "передок не атомарный тип"_cp},  // a class
      {29, "передок не атомарный тип"_cp},
      {1, "передок не атомарный тип"_cp},  // the root is above the atoms
      {0, "не удалось получить предка"_cp},
  };
  // Three existing types that are no atoms share one message; IDT 0 becomes a null ancestor and
  // gets the other. The type name "x" plays no part, as the call raises before making anything.
  for (const TCase& c : cases) {
    TType* ancestor = Decl().TypeOrNil(c.ancestorIDT);
    EXPECT_EQ(ErrorOf([&] { plugin.FindOrCreateStdType(*ctor_, false, ancestor, kImageGUID, "x"); }),
              c.message)
        << c.ancestorIDT;
  }
  EXPECT_EQ(Decl().VersionNum, counter) << "refused before a session";
  EXPECT_EQ(ctor_->AlterationDeep(), 0);
}

// --- Reference accessors ----------------------------------------------------------

TEST(MetaConstructorAccessors, ReadTheBytesOfTheReferenceDescription) {
  // Input bytes first, then one expected answer per predicate. The second row has a RefCount of 0
  // and is still a reference, so isRefAttr must look further than the first word of the
  // description.
  struct TCase {
    TRefDescr descr;
    uint8_t physic;
    bool ref, inverse, base, sorting, internal, baseList;
  } cases[] = {
      {{}, 0, false, false, false, false, false, false},
      {{0, 0, 0, 0, {0, 0, 1, 0}}, 0, true, false, false, false, false, false},  // second word
      {{1, rkSingle, 0, rrBase, {}}, 0, true, false, true, false, false, false},
      {{1, rkSingle, 0, rrBase, {}}, 0x20, true, false, true, false, false, true},  // external list
      {{1, rkSingle, 0, rrBase, {}}, 0x10, true, false, true, false, false, true},  // inner list
      {{2, rkInternal, 1, rrNone, {}}, 0x10, true, true, false, false, true, false},
      {{1, rkGroupByKey, 1, rrSorting, {}}, 0x20, true, true, false, true, false, false},
  };
  for (const TCase& c : cases) {
    TAttr attr;
    attr.RefDescr = c.descr;
    attr.Physic = c.physic;
    // Kind times 100 plus physics identifies the row in a failure: rkGroupByKey with 0x20 gives 13
    // * 100 + 32 = 1332.
    SCOPED_TRACE(int(c.descr.RefKind) * 100 + c.physic);
    EXPECT_EQ(TMetaConstructor::isRefAttr(&attr), c.ref);
    EXPECT_EQ(TMetaConstructor::GetRefUnits(&attr), c.descr.RefCount);
    EXPECT_EQ(TMetaConstructor::GetRefKind(&attr), c.descr.RefKind);
    EXPECT_EQ(TMetaConstructor::GetRefInverse(&attr), c.inverse);
    EXPECT_EQ(TMetaConstructor::GetRefRole(&attr), c.descr.RefRole);
    EXPECT_EQ(TMetaConstructor::isBaseRefAttr(&attr), c.base);
    EXPECT_EQ(TMetaConstructor::isSortingAttr(&attr), c.sorting);
    EXPECT_EQ(TMetaConstructor::isInternalRefAttr(&attr), c.internal);
    EXPECT_EQ(TMetaConstructor::isBaseListRefAttr(&attr), c.baseList);
  }
  EXPECT_FALSE(TMetaConstructor::isRefAttr(nullptr));
  // For null the kind falls back to rkBUNG, so callers need no check of their own before asking.
  EXPECT_EQ(TMetaConstructor::GetRefKind(nullptr), rkBUNG);
  EXPECT_FALSE(TMetaConstructor::isBaseListRefAttr(nullptr));
  // The numbering the stored descriptions use.
  EXPECT_EQ(int(rkInternal), 7);
  // Pins the enum values, which stored data relies on; reordering the enum would fail here.
  EXPECT_EQ(int(rkGroupByKey), 13);
  EXPECT_EQ(int(rrSorting), 2);
}

// --- Shortcuts and slot counts ------------------------------------------------------

TEST_F(MetaConstructorTest, FillSystemShortcutsFindsTheEntitiesByGUID) {
  TTypes& types = Decl().Types();
  TType* user = AddType(Decl(), "Пользователь"_cp, tkClass, {31});
  user->GUID = "{EEFF6B86-A740-4C82-B4CE-B7D04E644032}";
  TAttr* login = AddAttr(*user, "Login", types.GetType(10));
  login->GUID = "{F5823C79-F64A-4F21-9BF6-30F0F4CF06EB}";
  TAttr* current = AddAttr(*types.GetType(30), "текущий пользователь"_cp, user);
  current->GUID = "{445D15E0-EB5B-4602-BB8C-BE4CDEA23F10}";
  // Found by GUID, not by name or place: a login attribute of another type is no login.
  AddAttr(*types.GetType(32), "Password", types.GetType(10))->GUID =
      "{169C5EE2-E754-4627-BFAA-C38835546F40}";
  // Preset so that the test can tell clearing from leaving alone: no type with the matching GUID
  // exists, and the refill has to put null here.
  types.Cache[tcsLocalVarsType] = user;  // stale
  ctor_->FillSystemShortcuts();
  EXPECT_EQ(types.Cache[tcsUserType], user);
  EXPECT_EQ(types.Cache[tcsLoginAttr], login);
  EXPECT_EQ(types.Cache[tcsCurrentUserAttr], current);
  EXPECT_EQ(types.Cache[tcsPasswordAttr], nullptr);
  EXPECT_EQ(types.Cache[tcsLocalVarsType], nullptr);
  EXPECT_EQ(types.Cache[tcsExternalDataType], nullptr);
}

TEST_F(MetaConstructorTest, MaxAttrSlotCountsTheWholeSubtree) {
  TType* a = Decl().GetType(32);  // two attributes
  TType* b = AddType(Decl(), "B", tkClass, {32});
  TType* c = AddType(Decl(), "C", tkClass, {b->IDT});
  TType* other = AddType(Decl(), "D", tkClass, {31});
  for (int i = 0; i < 4; ++i) AddAttr(*b, "b" + std::to_string(i));
  for (int i = 0; i < 5; ++i) AddAttr(*c, "c" + std::to_string(i));
  // The own count is 2, but the descendants hold 4 and 5, so 5 is the highest slot in use below a.
  // A new attribute must go above that to stay free in every descendant.
  EXPECT_EQ(ctor_->MaxAttrSlot(a), 5);
  EXPECT_EQ(ctor_->MaxAttrSlot(b), 5);
  EXPECT_EQ(ctor_->MaxAttrSlot(c), 5);
  EXPECT_EQ(ctor_->MaxAttrSlot(other), 0);
  EXPECT_EQ(ctor_->MaxAttrSlot(nullptr), 0);
}

// --- Forwarders -----------------------------------------------------------------------

TEST_F(MetaConstructorTest, TypeAndRoleEditsGoThroughTheSession) {
  TTypeProps props;
  // Copies the present state first; changing one field of a blank TTypeProps would pass blanks for
  // the rest.
  props.ReadFrom(*Decl().GetType(32));
  props.Name = "Склад"_cp;
  const std::string closed = "Сесиия модификации метаданных должна быть открыта (not hvAlteration)"_cp;
  // Both forwarders refuse with the session's own message while none is open, which shows that
  // they go through it.
  EXPECT_EQ(ErrorOf([&] { ctor_->ChangeTypeProps(32, props); }), closed);
  TRoleProps role;
  role.Name = "Кладовщик"_cp;
  EXPECT_EQ(ErrorOf([&] { ctor_->AddRole(role); }), closed);

  ctor_->BeginAlteration();
  ctor_->ChangeTypeProps(32, props);
  EXPECT_EQ(Decl().GetType(32)->Name, "Склад"_cp);

  // An empty GUID asks AddRole to make one; the result is returned both in the entity and in
  // role.GUID.
  role.GUID = "";
  std::unique_ptr<TRoleAddr> first = ctor_->AddRole(role);
  ASSERT_NE(first, nullptr);
  TRoleEntity* made = Decl().Roles().GetRole(first->RoleID);
  EXPECT_EQ(made->Name, "Кладовщик"_cp);
  EXPECT_EQ(made->GUID.size(), 38u) << "a role gets a GUID";
  EXPECT_EQ(made->GUID, role.GUID);
  TRoleProps given;
  given.Name = "Кассир"_cp;
  given.GUID = "{0A1B2C3D-0000-4000-8000-00000000A0A0}";
  std::unique_ptr<TRoleAddr> second = ctor_->AddRole(given);
  EXPECT_EQ(Decl().Roles().GetRole(second->RoleID)->GUID, given.GUID) << "and keeps its own";

  given.Name = "Старший кассир"_cp;
  ctor_->ChangeRole(second->RoleID, given);
  EXPECT_EQ(Decl().Roles().GetRole(second->RoleID)->Name, "Старший кассир"_cp);
  ctor_->DeleteRole(first->RoleID);
  // Deletion only sets the mark, so the pointer taken earlier can still be read inside the
  // session.
  EXPECT_TRUE(made->isDeleted);
  ctor_->EndAlteration(true);
  EXPECT_EQ(keeper_.Load()->GetType(32)->Name, "Склад"_cp);
}


// Slot numbers are shared along the inheritance line. The descendant is therefore filled further
// than its ancestor, and the test checks that edits on the ancestor number from the descendant's
// highest slot and socket.
TEST_F(MetaConstructorTest, AttributeAndSocketEditsTakeTheNextSlotOfTheWholeSubtree) {
  TType* goods = Decl().GetType(32);  // two attributes
  TType* book = AddType(Decl(), "Книга"_cp, tkClass, {32});
  test::InheritAttr(*book, *goods, 1);
  // Slot 2 redefined in the descendant, with two sockets of its own.
  std::unique_ptr<TAttr> copy = goods->Attrs()->GetAttr(2)->CopyForRedefinition();
  // The raw pointer is kept because the copy's ownership passes to the descendant's attribute list
  // in the next line.
  TAttr* price = copy.release();
  book->Attrs()->Add(amrsRedefined, price, 32);
  test::AddSocket(*price);
  test::AddSocket(*price);
  // Fills slots 3 to 5 of the descendant, while the ancestor still ends at 2.
  for (int i = 3; i <= 5; ++i) AddAttr(*book, "b" + std::to_string(i));
  for (int i = 2; i <= 5; ++i) book->Attrs()->SetIDV(i, static_cast<uint16_t>(i));

  ctor_->BeginAlteration();
  TAttrProps props;
  props.SetMain("Остаток"_cp, 0, Decl().GetType(15), 2);
  // Counting on type 32 alone would give slot 3, which the descendant already uses; its highest
  // slot is 5, so the new attribute gets 5 + 1 = 6.
  std::unique_ptr<TAttrAddr> attr = ctor_->AddAttrFromProps(32, props);
  ASSERT_NE(attr, nullptr);
  EXPECT_EQ(attr->IDT, 32);
  EXPECT_EQ(attr->IDA, 6) << "one above the descendant's slots";
  EXPECT_EQ(goods->Attrs()->GetAttr(6)->Name, "Остаток"_cp);

  TAttrProps changed;
  changed.ReadFrom(*goods->Attrs()->GetAttr(6));
  changed.Name = "Запас"_cp;
  ctor_->ChangeAttrProps(32, 6, changed);
  EXPECT_EQ(goods->Attrs()->GetAttr(6)->Name, "Запас"_cp);

  TSocketProps socket;
  socket.Kind = skMain;
  socket.vector = svOut;
  // The redefined copy in the descendant already has sockets 1 and 2, so the ancestor's new one is
  // numbered 3, for the same reason as with attribute slots.
  std::unique_ptr<TSocketAddr> added = ctor_->AddSocket(32, 2, socket);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->IDA, 2);
  EXPECT_EQ(added->IDS, 3) << "one above the descendant's sockets";
  TSocketProps edit;
  // Reads the socket as it now stands, so that ChangeSocket alters only the element.
  edit.ReadFrom(*goods->Attrs()->GetAttr(2)->Sockets()->GetSocket(3));
  edit.Element = 1;
  // The socket number comes last, after the properties; the two numbers in front are the type and
  // the attribute.
  ctor_->ChangeSocket(32, 2, edit, 3);
  EXPECT_EQ(goods->Attrs()->GetAttr(2)->Sockets()->GetSocket(3)->Element, 1);

  ctor_->DeleteAttr(32, 6);
  // The attribute stays in slot 6 with a mark, so the slot can still be looked up after the
  // deletion.
  EXPECT_TRUE(goods->Attrs()->GetAttr(6)->isDeleted);
  ctor_->EndAlteration(true);
}

// --- Fitting incoming functionals -----------------------------------------------------

class TFitDecl : public test::TTestInFuncDecl {
 public:
  // The three answers that InFuncFits asks of a declaration are fixed here per entry, so each rule
  // can be tested alone. FitsTarget ignores the point it is given.
  TFitDecl(const TClassInfo& funcClass, int32_t index, uint8_t shapes, bool hidden, bool fits)
      : TTestInFuncDecl(funcClass, index), shapes_(shapes), hidden_(hidden), fits_(fits) {}
  uint8_t TargetShapes() const override { return shapes_; }
  bool FitsTarget(const TFuncPnt&) const override { return fits_; }
  bool IsHidden() const override { return hidden_; }

 private:
  uint8_t shapes_;
  bool hidden_, fits_;
};

class TInFunc_Plain : public test::TTestCalcFunc {
  // The class info names TCalcIncomingFunc as the parent, while the C++ base is the test helper
  // that CreateFunc casts to.
  ZN_CLASS(TInFunc_Plain, TCalcIncomingFunc)
};

// Left out of the designer's lists by capability bit 2.
class TInFunc_Special : public test::TTestCalcFunc {
  ZN_CLASS(TInFunc_Special, TCalcIncomingFunc)

 public:
  // The exclusion mark sits on the functional itself, not on its declaration, so entry 5 differs
  // from entry 4 by class and not by a TFitDecl argument.
  TInFunc_Special() { typeEvents = ieListExcluded2; }
};

// The test registry with an incoming list of its own.
class TFitsRegistry : public test::TTestFuncManager {
 public:
  // In the shapes, 0x20 stands for single values, 0x10 for lists and 0x08 for simple values: 0x28
  // takes singles, 0x18 lists and 0x38 both. Entry 3 is 0x28 with 0x40 added, so only that bit can
  // make it fail on a single value. Entries 4 to 6 accept both physics and differ in one other
  // property each.
  TFitsRegistry() {
    Put<TInFunc_Plain>(1, 0x28, false, true);    // single simple values
    Put<TInFunc_Plain>(2, 0x10 | 0x08, false, true);  // lists only
    Put<TInFunc_Plain>(3, 0x68, false, true);    // the excluded bit
    Put<TInFunc_Plain>(4, 0x38, true, true);     // hidden
    Put<TInFunc_Special>(5, 0x38, false, true);  // special
    Put<TInFunc_Plain>(6, 0x38, false, false);   // rejects the point
  }
  // Only the incoming list is replaced; other kinds come from the base registry. CreateFunc splits
  // the kinds in the same way, and the two must agree, or a number would name different
  // functionals.
  const TFuncDelcList& GetDecls(int32_t kind) const override {
    return kind == fkIncoming ? list_ : TTestFuncManager::GetDecls(kind);
  }
  std::unique_ptr<TFuncEx> CreateFunc(int32_t kind, int32_t number) const override {
    if (kind != fkIncoming) return TTestFuncManager::CreateFunc(kind, number);
    // A number that yields no incoming declaration gives a null functional, which is the case of 7
    // and 0 in the test below.
    const auto* decl = dynamic_cast<const TInFuncDecl*>(list_.GetItem(number));
    if (decl == nullptr) return nullptr;
    std::unique_ptr<TObject> object = decl->GetFuncClass().CreateInstance();
    // Relies on each class given to Put deriving from TTestCalcFunc; ownership moves from the
    // TObject pointer to the one returned.
    auto* func = dynamic_cast<test::TTestCalcFunc*>(object.release());
    func->Bind(decl);
    return std::unique_ptr<TFuncEx>(func);
  }

 private:
  template <typename F>
  void Put(int32_t n, uint8_t shapes, bool hidden, bool fits) {
    // The same number is the place in the list and the declaration's own index, so a lookup by
    // either finds the same entry.
    list_.Put(n, std::make_unique<TFitDecl>(F::StaticClass(), n, shapes, hidden, fits));
  }
  test::TTestDeclList list_;
};

TEST_F(MetaConstructorTest, InFuncFitsTestsHiddenSpecialThePointAndThePhysics) {
  TFitsRegistry fits;
  SetFuncManager(&fits);
  // Puts the fixture's registry back on leaving the scope, also by an exception. It is declared
  // after fits and so destroyed before it, which keeps the global manager from pointing to a dead
  // object.
  struct TRestore {
    TFuncManager* back;
    ~TRestore() { SetFuncManager(back); }
  } restore{&registry_};
  TType* goods = Decl().GetType(32);
  TAttr* single = goods->Attrs()->GetAttr(1);
  TAttr list;
  // A bare attribute is enough for the list case, as only its physics has to differ from the
  // single attribute's.
  list.Physic = 0x10;
  const TFuncPnt onSingle(goods, single, ifkCalculate, 0);
  const TFuncPnt onList(goods, &list, ifkCalculate, 0);
  // Rows mostly come in pairs that change one thing. Entry 1 (0x28) fits the single point and not
  // the list; entry 2 (0x18) the reverse. Entry 4 fits once hidden ones are allowed, entry 5 once
  // special ones are not excluded. Entry 6 is refused by FitsTarget although its shapes match.
  struct TCase {
    const TFuncPnt* point;
    int32_t index;
    bool allowHidden, excludeSpecial, fits;
  } cases[] = {
      {&onSingle, 1, false, true, true},
      {&onList, 1, false, false, false},
      {&onSingle, 2, true, false, false},
      {&onList, 2, true, false, true},
      {&onSingle, 3, true, false, false},
      {&onSingle, 4, false, false, false},
      {&onSingle, 4, true, false, true},
      {&onSingle, 5, true, true, false},
      {&onSingle, 5, true, false, true},
      {&onSingle, 6, true, false, false},
      {&onSingle, 7, true, false, false},  // no such declaration
      {&onSingle, 0, true, false, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ctor_->InFuncFits(*c.point, c.index, c.allowHidden, c.excludeSpecial), c.fits)
        << c.index << (c.point == &onList ? " list" : " single");
}

}  // namespace
}  // namespace zn
