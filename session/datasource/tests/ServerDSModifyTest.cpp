// Modifications on the server: opening, applying and cancelling edits and new objects,
// values written through the commands, the refusals, the read-only seance, the
// transaction errors and the description.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "session/datasource/StrTree.h"
#include "session/datasource/tests/ServerDSFixture.h"

namespace zn::test {
namespace {

// Shared helpers for the modification tests. Begin, End and Description go through the command
// channel and so take the mode's own route, while the options are set directly on the server
// source, which the test can reach in both modes.
class ServerDSModifyFixture : public ServerDSTest {
 protected:
  // A required option on Req, which a column of the source shows.
  void RequireReq(TSrvDataSource& source) {
    // The column attaches itself to the source passed in, so the pointer is not kept here.
    new TAttrSelectionContext(&source, std::make_unique<TOMAttrAddr>(type_->IDT, 0, req_->IDA));
    auto option = std::make_unique<TDSAttrOption>();
    option->SetAttrAddr(std::make_unique<TOMAttrAddr>(type_->IDT, 0, req_->IDA));
    option->SetRequired(true);
    source.AttrOptions().Add(std::move(option));
  }
  // Sets an option without a column, on Text and not on Req, so it can be combined with a source
  // that has no required values.
  void DefaultText(TSrvDataSource& source, std::string_view text) {
    auto option = std::make_unique<TDSAttrOption>();
    option->SetAttrAddr(std::make_unique<TOMAttrAddr>(type_->IDT, 0, text_->IDA));
    option->SetDefaultValue(TAtomString::CreateValue(text));
    source.AttrOptions().Add(std::move(option));
  }
  // Mode kDSModifyEdit opens the current object (dmtEdit) and needs one; kDSModifyCreate makes a
  // new object (dmtNew).
  void Begin(TSrvDataSource& source, int32_t mode) { Call(source, kDSCmdBeginModify, {mode}); }
  // keep matters when a single source applies a new object that got no value: with it the object
  // stays, without it the object is dropped.
  void End(TSrvDataSource& source, bool apply, bool keep = false) {
    Call(source, kDSCmdEndModify, {apply, keep});
  }
  // The description as (path of names, value) pairs, the path joined by "/".
  std::map<std::string, std::string> Description(TSrvDataSource& source) {
    std::unique_ptr<TObjMaker> reply = Call(source, kDSCmdDescribe);
    TStrTreeRead reader;
    // The cell in the reply belongs to the reply node, so the reader gets a copy of its own.
    reader.AttachCell(TCellPtr(CellCopy(reply->GetCell(kDSReplyResult))));
    std::map<std::string, std::string> entries;
    std::vector<std::string> path;
    std::string last;
    // Turns the flat stream of marks into paths. For a node CurObject, a children mark and a node
    // Type, the first node is stored as "CurObject", the mark pushes that name, and the second is
    // stored as "CurObject/Type".
    for (int32_t kind = reader.Next(); kind != strEnd; kind = reader.Next()) {
      if (kind == strNode) {
        last = reader.Name;
        std::string key;
        for (const std::string& step : path) key += step + "/";
        // The path is joined in the stream's own encoding and converted once as a whole. A
        // repeated path would overwrite the earlier value.
        entries[Cp1251ToUtf8(key + reader.Name)] = Cp1251ToUtf8(reader.Value);
      } else if (kind == strChildrenBegin) {
        // The mark is taken to open the children of the node read just before it, hence the
        // remembered name.
        path.push_back(last);
      } else {
        // Any other kind counts as the end of a list of children, so begin and end marks must
        // balance or the path would be popped while empty.
        path.pop_back();
      }
    }
    return entries;
  }
};

using ServerDSModifyTest = TBothModes<ServerDSModifyFixture>;
INSTANTIATE_TEST_SUITE_P(Modes, ServerDSModifyTest, testing::Bool(), ModeName);

// The object is in the store from command 8 on, so ending the modification must either leave it or
// remove it. Cancelling removes it for both kinds of source. Applying keeps it for a list source
// even when empty, but for a single source only if it got a value, has a default option or keep is
// set.
TEST_P(ServerDSModifyTest, ANewObjectExistsAtOnceAndWhatEndsItsModificationDecidesItsFate) {
  struct TCase {
    const char* name;
    bool isList;
    std::function<void(TSrvDataSource&)> prepare;  // before command 8
    std::function<void(TSrvDataSource&)> fill;     // between 8 and 9
    bool apply;
    bool keep;
    bool kept;
  };
  auto setText = [this](TSrvDataSource& s) {
    Call(s, kDSCmdSetAttrValue, {AttrCell(*text_), TextCell("x")});
  };
  auto nothing = [](TSrvDataSource&) {};
  const TCase cases[] = {
      {"list, cancelled", true, nothing, setText, false, false, false},
      {"list, applied empty", true, nothing, nothing, true, false, true},
      {"single, applied with a value", false, nothing, setText, true, false, true},
      {"single, applied without a value", false, nothing, nothing, true, false, false},
      {"single, applied without a value, keep current", false, nothing, nothing, true, true, true},
      {"single, an option's default counts as a value", false,
       [this](TSrvDataSource& s) { DefaultText(s, "d"); }, nothing, true, false, true},
      {"single, cancelled with a value", false, nothing, setText, false, false, false},
  };
  int32_t number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh source per case keeps the default option of one case from counting in the next.
    TSrvDataSource& source = NewSource(++number, c.isList);
    c.prepare(source);
    Begin(source, kDSModifyCreate);
    // Remembered before the end of the modification, since a dropped object leaves the source
    // without a current one.
    const uint32_t made = CurrentIdo(source);
    ASSERT_NE(made, 0u);
    EXPECT_TRUE(Alive(made)) << "created in the store at once";
    EXPECT_TRUE(Call(source, kDSCmdIsNewObject)->ReadBool(kDSReplyResult));
    c.fill(source);
    End(source, c.apply, c.keep);
    EXPECT_EQ(source.ModifyMode(), TDSModifyType::dmtNone);
    EXPECT_EQ(Alive(made), c.kept);
    EXPECT_EQ(CurrentIdo(source), c.kept ? made : 0u);
  }
}

TEST_P(ServerDSModifyTest, AnEditChangesTheCurrentObjectAndACancelledEditKeepsIt) {
  TSrvDataSource& source = NewSource(1);
  const uint32_t object = NewW();
  MakeCurrent(source, object);
  // The same object goes through both endings. That the second edit opens at all also shows that
  // the first one was closed. Unlike a cancelled new object, a cancelled edit must leave the
  // object alive and current.
  for (bool apply : {true, false}) {
    SCOPED_TRACE(apply);
    Begin(source, kDSModifyEdit);
    EXPECT_EQ(source.ModifyMode(), TDSModifyType::dmtEdit);
    EXPECT_FALSE(Call(source, kDSCmdIsNewObject)->ReadBool(kDSReplyResult));
    End(source, apply);
    EXPECT_TRUE(Alive(object));
    EXPECT_EQ(CurrentIdo(source), object);
  }
}

// For an array, element 0 stands for the first one, so 0 is written to 1 and 2 stays 2. A plain
// attribute has no elements, so a sent 3 is written to 0.
TEST_P(ServerDSModifyTest, TheElementOfAValueIsFixedByTheAttributesArrayness) {
  struct TCase {
    const char* name;
    int32_t code;  // 4 through a column, 15 by address
    bool array;
    int32_t sentElement;
    int32_t writtenElement;
  };
  const TCase cases[] = {
      {"15, array, element 0", kDSCmdSetAttrValue, true, 0, 1},
      {"15, array, element 2", kDSCmdSetAttrValue, true, 2, 2},
      {"15, plain, element 3", kDSCmdSetAttrValue, false, 3, 0},
      {"4, array, element 0", kDSCmdSetColumnValue, true, 0, 1},
      {"4, plain, element 3", kDSCmdSetColumnValue, false, 3, 0},
  };
  int32_t number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSrvDataSource& source = NewSource(++number);
    const uint32_t object = NewW();
    MakeCurrent(source, object);
    TAttr& attr = c.array ? *nums_ : *n_;
    if (c.code == kDSCmdSetAttrValue) {
      Call(source, kDSCmdSetAttrValue, {AttrCell(attr, c.sentElement), NumberCell(7)});
    } else {
      // Command 4 sends no element of its own; it comes from the address of the column, which is
      // number 1 because the source is new.
      new TAttrSelectionContext(&source,
                                std::make_unique<TOMAttrAddr>(type_->IDT, c.sentElement, attr.IDA));
      // No modification is open, and with both flags false the same command would be refused.
      Call(source, kDSCmdSetColumnValue, {int32_t{1}, NumberCell(7), true, true});
    }
    // Seven is exact in both types, so narrowing from long double cannot disturb the comparison.
    EXPECT_EQ(static_cast<double>(NumberOf(object, attr, c.writtenElement)), 7.0);
  }
}

TEST_P(ServerDSModifyTest, ValuesAreWrittenClearedAndReadBackThroughTheCommands) {
  TSrvDataSource& source = NewSource(1);
  const uint32_t object = NewW();
  const uint32_t other = NewW();
  MakeCurrent(source, object);
  // Returns marker texts for the two ways of having no value: "<nothing>" when the reply holds no
  // cell, "<no atom>" when there is a value without an atom in it. An empty string therefore means
  // a real, empty text.
  auto read = [&](std::initializer_list<TMakerArg> args) {
    std::unique_ptr<TObjMaker> reply = Call(source, kDSCmdGetValue, args);
    PCell cell = reply->GetCell(kDSReplyResult);
    if (cell == nullptr) return std::string("<nothing>");
    std::unique_ptr<TCustomValue> value = CreateValueFromCell(cell);
    // The reference cast throws if the cell holds some other kind of value, which fails the test;
    // the pointer cast yields null and is handled below.
    auto* node = dynamic_cast<TAtomVal*>(dynamic_cast<TOMValue&>(*value).Val());
    return node != nullptr && node->GetAtom() != nullptr ? node->GetAtom()->GetAsString()
                                                         : std::string("<no atom>");
  };
  Call(source, kDSCmdSetAttrValue, {AttrCell(*text_), TextCell("mine")});
  // Writes to an object named by address while the source keeps showing its own, so the two texts
  // must not mix.
  Call(source, kDSCmdSetObjectAttrValue, {ObjCell(other), AttrCell(*text_), TextCell("theirs")});
  EXPECT_EQ(TextOf(object, *text_), "mine");
  EXPECT_EQ(TextOf(other, *text_), "theirs");
  EXPECT_EQ(read({AttrCell(*text_)}), "mine") << "nil object: the current one";
  EXPECT_EQ(read({AttrCell(*text_), int32_t{0}, ObjCell(other)}), "theirs");
  // Without an object in the command the current one is cleared, and the other object's text has
  // to survive.
  Call(source, kDSCmdClearAttr, {AttrCell(*text_), true});
  EXPECT_EQ(TextOf(object, *text_), "");
  EXPECT_EQ(TextOf(other, *text_), "theirs");
  source.ClearCurrentObject();
  EXPECT_EQ(read({AttrCell(*text_)}), "<nothing>") << "no object, no value";
}

// Whether the calculation ran is seen from outside by its refusal: L's function throws while
// Refuse is set, so an exception means it was reached and silence means the command did nothing.
TEST_P(ServerDSModifyTest, RecalculationRunsOnTheCurrentObjectAndKindTwoOfASingleSourceIsKindOne) {
  struct TCase {
    int32_t kind;
    bool isList;
    bool current;
    bool runs;
  };
  const TCase cases[] = {
      {1, false, true, true},
      {2, false, true, true},
      {1, false, false, false},
      {0, false, false, false},
      {2, true, true, false},  // a list source without a list link has no master object
  };
  int32_t number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", list " << c.isList << ", current "
                                    << c.current);
    TSrvDataSource& source = NewSource(++number, c.isList);
    if (c.current) MakeCurrent(source, NewW());
    // Set after the object is made, so that creating it cannot trip over the refusal.
    TRefusingCalc::Refuse = true;
    bool ran = false;
    try {
      Call(source, kDSCmdRecalc, {c.kind, AttrCell(*limited_)});
    } catch (const EZnException&) {
      ran = true;
    }
    // The flag is static and shared by all tests in the process, so it goes back before any check.
    TRefusingCalc::Refuse = false;
    EXPECT_EQ(ran, c.runs);
    // Must hold after the refusal as well: the throw may not leave a session open.
    EXPECT_EQ(CurrentSessionContext(), nullptr);
  }
}

// A list source is used because it would keep an empty new object when applied, so the refusal can
// come from the required option alone. The modification must stay open for the client to fill the
// value and apply again on the same object.
TEST_P(ServerDSModifyTest, ApplyingWithARequiredValueEmptyIsRefusedAndTheModificationStaysOpen) {
  TSrvDataSource& source = NewSource(1, true);
  RequireReq(source);
  Begin(source, kDSModifyCreate);
  const uint32_t made = CurrentIdo(source);
  EXPECT_EQ(ErrorOf([&] { End(source, true); }),
            "Применение невозможно:\rПоле \"Req\" не заполнено"_cp);
  EXPECT_EQ(source.ModifyMode(), TDSModifyType::dmtNew);
  Call(source, kDSCmdSetAttrValue, {AttrCell(*req_), TextCell("filled")});
  End(source, true);
  EXPECT_EQ(TextOf(made, *req_), "filled");
  EXPECT_EQ(CurrentIdo(source), made);
}

// Each refusal is compared with a snapshot of mode, current object and journal taken just before
// the command, so a command that fails halfway would show up.
TEST_P(ServerDSModifyTest, RefusalsLeaveTheStateAsItWas) {
  struct TCase {
    const char* name;
    bool current;
    bool modifying;
    std::function<void(TSrvDataSource&)> command;
    const char* message;
  };
  auto beginEdit = [this](TSrvDataSource& s) { Begin(s, kDSModifyEdit); };
  const TCase cases[] = {
      {"8 twice", true, true, beginEdit, "Модификация уже идет"},
      {"19 while modifying", true, true,
       [this](TSrvDataSource& s) { Call(s, kDSCmdRecalc, {int32_t{1}, AttrCell(*n_)}); },
       "При модификации недопустимо исполнение"},
      {"19 kind 5", true, false,
       [this](TSrvDataSource& s) { Call(s, kDSCmdRecalc, {int32_t{5}, AttrCell(*n_)}); },
       "Неподдерживаемый тип пересчета"},
      {"11 without current object", false, false,
       [this](TSrvDataSource& s) { Call(s, kDSCmdDeleteCurrent); }, "Текущий объект не определен"},
      {"4 without modification or direct flag", true, false,
       [this](TSrvDataSource& s) {
         // Both flags are false and no modification is open; the column itself exists, so the mode
         // is the reason for the refusal.
         Call(s, kDSCmdSetColumnValue, {int32_t{1}, TextCell("x"), false, false});
       },
       "Не активен режим модификации"},
      {"8 mode 1 without current object", false, false, beginEdit, "Нет объекта для модификации"},
      {"7 while modifying", true, true,
       [this](TSrvDataSource& s) { Call(s, kDSCmdMove, {int32_t{0}, int32_t{1}}); },
       "Перемещение при модификации недопустимо"},
  };
  int32_t number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSrvDataSource& source = NewSource(++number);
    new TAttrSelectionContext(&source, std::make_unique<TOMAttrAddr>(type_->IDT, 0, text_->IDA));
    uint32_t object = 0;
    // The object stays 0 when the case has none, which is also what CurrentIdo answers for a
    // source without a current object.
    if (c.current) MakeCurrent(source, object = NewW());
    if (c.modifying) Begin(source, kDSModifyEdit);
    // Taken after the setup, so that the new object and the opened edit do not count as changes.
    const TDSModifyType mode = source.ModifyMode();
    const size_t journaled = Journaled();
    // The table holds UTF-8 literals, while the errors carry Cp1251 text.
    EXPECT_EQ(ErrorOf([&] { c.command(source); }), Utf8ToCp1251(c.message));
    EXPECT_EQ(source.ModifyMode(), mode);
    EXPECT_EQ(CurrentIdo(source), object);
    EXPECT_EQ(Journaled(), journaled);
    EXPECT_EQ(CurrentSessionContext(), nullptr);
    // Cancels the edit that the refused command had to leave open.
    if (c.modifying) End(source, false);
  }
}

TEST_P(ServerDSModifyTest, EndingWithoutAModificationOnlyLogs) {
  TSrvDataSource& source = NewSource(1);
  // An exception here would fail the test, so the call also proves that a superfluous end is not
  // an error for the client.
  End(source, true);
  EXPECT_TRUE(Logged("SC_ServerDS", "ModifyStop: Модификации не было"));
}

// L is fed by N, so writing 5 to N triggers L's calculation, which refuses. The whole transaction
// must go with it: N reads 0 again and the journal does not grow, although the write to N itself
// was valid.
TEST_P(ServerDSModifyTest, ATransactionErrorIsLoggedRolledBackAndReachesTheCaller) {
  TSrvDataSource& source = NewSource(1);
  const uint32_t object = NewW();
  MakeCurrent(source, object);
  const size_t journaled = Journaled();
  TRefusingCalc::Refuse = true;
  std::string error;
  try {
    Call(source, kDSCmdSetAttrValue, {AttrCell(*n_), NumberCell(5)});
  } catch (const EZnException& e) {
    // Kept to compare with the log, so that the caller and the log are shown to get the same
    // message.
    error = e.Message();
  }
  TRefusingCalc::Refuse = false;
  EXPECT_FALSE(error.empty()) << "a transaction error";
  EXPECT_TRUE(Logged("SC_ServerDS: транзакционная ошибка: "_cp, Cp1251ToUtf8(error)))
      << "the trailing blank is part of the name";
  EXPECT_EQ(Journaled(), journaled);
  EXPECT_EQ(static_cast<double>(NumberOf(object, *n_)), 0.0) << "rolled back";
}

// The slave is a list source with an empty new object. Applying keeps such an object and
// cancelling removes it, so its being alive afterwards tells which of the two took place.
TEST_P(ServerDSModifyTest, ASlavesOpenModificationIsAppliedBeforeItsMastersMove) {
  TSrvDataSource& master = NewSource(1);
  TSrvDataSource& slave = NewSource(2, true);
  ASSERT_NE(slave.AddLink(&master, nullptr, false), nullptr);
  MakeCurrent(master, NewW());
  Begin(slave, kDSModifyCreate);
  const uint32_t made = CurrentIdo(slave);
  Call(master, kDSCmdSetCurrent, {ObjCell(NewW())});
  EXPECT_EQ(slave.ModifyMode(), TDSModifyType::dmtNone);
  EXPECT_TRUE(Alive(made)) << "applied, not discarded";
}

// Each source is both master and slave of the other, so a walk from a reaches b and then a again,
// and has to stop there.
TEST_P(ServerDSModifyTest, CyclicLinksEndTheWalksOverTheSlaves) {
  TSrvDataSource& a = NewSource(1, true);
  TSrvDataSource& b = NewSource(2, true);
  ASSERT_NE(b.AddLink(&a, nullptr, false), nullptr);
  ASSERT_NE(a.AddLink(&b, nullptr, false), nullptr);
  Begin(b, kDSModifyCreate);
  a.ApplyDetailModifications();
  EXPECT_EQ(b.ModifyMode(), TDSModifyType::dmtNone);
  a.LockTree();
  // Counts of 1 show that the walk locked a once, not a second time on coming back through b.
  EXPECT_EQ(a.LockCount(), 1);
  EXPECT_EQ(b.LockCount(), 1);
  a.UnlockTree();
  // The refused call proves that UnlockTree had brought the count to 0, and the check below that
  // the refusal did not push it to -1.
  EXPECT_EQ(ErrorOf([&] { a.Unlock(); }), "Лишний вызов"_cp);
  EXPECT_EQ(a.LockCount(), 0);
}

// The commands are sent as a client would send them, so the refusal has to come from the server.
// They run one after another on the same source, and none may open a modification, change the
// current object or reach the journal.
TEST_P(ServerDSModifyTest, AReadOnlySeanceChangesNothingWhateverTheClientSends) {
  struct TCase {
    const char* name;
    std::function<void(TSrvDataSource&, uint32_t other)> command;
  };
  const TCase refused[] = {
      {"4 direct",
       [this](TSrvDataSource& s, uint32_t) {
         Call(s, kDSCmdSetColumnValue, {int32_t{1}, TextCell("x"), true, true});
       }},
      {"8 mode 2", [this](TSrvDataSource& s, uint32_t) { Begin(s, kDSModifyCreate); }},
      {"11", [this](TSrvDataSource& s, uint32_t) { Call(s, kDSCmdDeleteCurrent); }},
      {"15",
       [this](TSrvDataSource& s, uint32_t) {
         Call(s, kDSCmdSetAttrValue, {AttrCell(*text_), TextCell("x")});
       }},
      {"18", [this](TSrvDataSource& s, uint32_t) { Call(s, kDSCmdClearAttr, {AttrCell(*text_), true}); }},
      {"19 kind 0",
       [this](TSrvDataSource& s, uint32_t) { Call(s, kDSCmdRecalc, {int32_t{0}, AttrCell(*s_)}); }},
      {"19 kind 1",
       [this](TSrvDataSource& s, uint32_t) { Call(s, kDSCmdRecalc, {int32_t{1}, AttrCell(*s_)}); }},
      {"28",
       [this](TSrvDataSource& s, uint32_t other) {
         Call(s, kDSCmdSetObjectAttrValue, {ObjCell(other), AttrCell(*text_), TextCell("x")});
       }},
  };
  // Must come before the sources are made: over TCP it switches to another session, and with it to
  // another group.
  UseReadOnlySeance();
  TSrvDataSource& source = NewSource(1);
  new TAttrSelectionContext(&source, std::make_unique<TOMAttrAddr>(type_->IDT, 0, text_->IDA));
  // NewW writes through the fixture's own transaction and not through the seance, so the objects
  // can still be made.
  const uint32_t object = NewW();
  const uint32_t other = NewW();
  MakeCurrent(source, object);
  // Counted after the objects are stored, so any growth would come from the refused commands.
  const size_t journaled = Journaled();
  for (const TCase& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { c.command(source, other); }), "user cant modify");
    EXPECT_EQ(source.ModifyMode(), TDSModifyType::dmtNone);
    EXPECT_EQ(CurrentIdo(source), object);
  }
  EXPECT_EQ(Journaled(), journaled);
  EXPECT_TRUE(Alive(object));
  EXPECT_EQ(TextOf(object, *text_), "");
  EXPECT_EQ(TextOf(other, *text_), "");
  // An edit that writes nothing opens and ends.
  Begin(source, kDSModifyEdit);
  EXPECT_EQ(source.ModifyMode(), TDSModifyType::dmtEdit);
  End(source, true);
  EXPECT_EQ(source.ModifyMode(), TDSModifyType::dmtNone);
  EXPECT_EQ(Journaled(), journaled);
}

TEST_P(ServerDSModifyTest, TheDescriptionNamesTheModeTheTypeAndEveryAttribute) {
  TSrvDataSource& source = NewSource(1);
  std::map<std::string, std::string> empty = Description(source);
  EXPECT_EQ(empty["ModifyType"], "dmtNone");
  // Uses count because indexing the map would insert the missing name.
  EXPECT_EQ(empty.count("CurObject/Type"), 0u);
  const uint32_t object = NewW();
  MakeCurrent(source, object);
  Call(source, kDSCmdSetAttrValue, {AttrCell(*text_), TextCell("abc")});
  Begin(source, kDSModifyEdit);
  std::map<std::string, std::string> entries = Description(source);
  EXPECT_EQ(entries["ModifyType"], "dmtEdit");
  EXPECT_EQ(entries["CurObject/Type"], "W(" + std::to_string(type_->IDT) + ")");
  // A missing entry would read as an empty string, on which stoi throws, so the test fails in that
  // case too.
  EXPECT_GT(std::stoi(entries["CurObject/Size"]), 0);
  // The key is built from the attribute's number and name, for Text "CurObject/Attrs/4. Text".
  EXPECT_EQ(entries["CurObject/Attrs/" + std::to_string(text_->IDA) + ". Text"], "abc");
  EXPECT_EQ(entries["CurObject/Attrs/" + std::to_string(req_->IDA) + ". Req"], " ")
      << "an empty text shows as a blank";
  int32_t attrs = 0;
  for (const auto& [name, value] : entries)
    if (name.starts_with("CurObject/Attrs/")) ++attrs;
  // Three standard attributes plus Text, Nums, Req, Ref, N, S and L. The array Nums counts once;
  // an entry for each of its three elements instead would give 12.
  EXPECT_EQ(attrs, 10) << "one entry per attribute";
  End(source, false);
}

}  // namespace
}  // namespace zn::test
