/*
 * Exercises reference-counted script values, lists, parameter sets, function nodes, variables in
 * chained contexts and the running of scripts, by building small trees by hand instead of parsing
 * text. Raw pointers from the helpers carry one reference, which is handed to a TValueRef, a list
 * or a parameter set; a test that keeps the raw pointer has to release it itself. Functions reach
 * the nodes through a context: Register stores a lambda under "funcs/", and a node built by Call
 * looks it up by name when evaluated. The root context, the compiled scripts and the parser and
 * reader hooks outlive a single test, so the tests that set them also clear them.
 */
#include "script/values/ScriptTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/FoundationEnvironment.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/values/ScriptRun.h"

namespace zn {
namespace {

// A value that counts its destruction.
class TCounted : public TValueAtom {
  ZN_CLASS(TCounted, TValueAtom)

 public:
  // The counter belongs to the test and must outlive the value, since the destructor writes
  // through this pointer. The atom holds 1, so the value also works where a number is expected.
  explicit TCounted(int* freed) : TValueAtom(TAtomFloat::CreateValue(1)), freed_(freed) {}

 protected:
  // Being protected, it can't be reached by a plain delete in a test; the count goes up when the
  // last reference is released.
  ~TCounted() override { ++*freed_; }

 private:
  int* freed_;
};

// The result starts with one reference, and the caller has to hand it on or release it.
TValue* Float(long double value) {
  return new TValueAtom(TAtomFloat::CreateValue(value));
}
TValue* Text(std::string_view value) {
  auto atom = std::make_unique<TAtomString>();
  atom->SetAsString(value);
  return new TValueAtom(std::move(atom));
}

// A function whose body the test gives.
class TTestFunction : public TScriptFunction {
  ZN_CLASS(TTestFunction, TScriptFunction)

 public:
  // The body follows the contract of Execute: it returns a reference that the caller takes over,
  // or nullptr for nil, and may throw to act as a failing function.
  explicit TTestFunction(std::function<TValue*(TContext&, TParams&)> body)
      : body_(std::move(body)) {}
  TValue* Execute(TContext& context, TParams& params) override { return body_(context, params); }

 private:
  std::function<TValue*(TContext&, TParams&)> body_;
};

// Stores with local set to true, so the function lands in this very context even if a parent has
// one of the same name, and a second registration under a name replaces the first.
void Register(TContext& context, std::string_view name,
              std::function<TValue*(TContext&, TParams&)> body) {
  context.SetValue("funcs/" + std::string(name),
                   std::make_unique<TSharedObj>(new TTestFunction(std::move(body))), true);
}

// EndPos is the text position that the node stamps on errors raised beneath it; 0 means that the
// node has none to give. The caller owns the returned reference.
TValueFunction* Call(std::string_view name, int32_t endPos) {
  auto* node = new TValueFunction();
  node->Name = name;
  node->EndPos = endPos;
  return node;
}

TEST(ScriptValueTest, ReferencesAndNil) {
  int freed = 0;
  TValue* value = new TCounted(&freed);
  // The count goes from 1 to 2 here, so the first Release below leaves the value alive and only
  // the second one frees it.
  EXPECT_EQ(TValue::AddRef(value)->RefCount(), 2);
  TValue::Release(value);
  EXPECT_EQ(freed, 0);
  TValue::Release(value);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(TValue::AddRef(nullptr), nullptr);
  TValue::Release(nullptr);
  EXPECT_EQ(ValueInfoText(nullptr), "<nil>");
}

TEST(ScriptValueTest, AtomTextsAndTypedReads) {
  TValueRef f(Float(2.5));
  TValueRef t(Text("abc"));
  TValueRef none(new TValueAtom(nullptr));
  EXPECT_EQ(ScriptValueText(t.Get()), "abc");
  EXPECT_EQ(ScriptValueFloat(f.Get()), 2.5L);
  // Nil reads as 0 or false, whereas an atom of another class is not converted but raises
  // EInvalidCast.
  EXPECT_EQ(ScriptValueFloat(nullptr), 0);
  EXPECT_FALSE(ScriptValueBool(nullptr));
  EXPECT_THROW(ScriptValueFloat(t.Get()), EInvalidCast);
  EXPECT_THROW(ScriptValueBool(f.Get()), EInvalidCast);
  // A value without an atom and a value whose atom is null have different texts: "OMVal=nil" here,
  // "NIL" below.
  EXPECT_EQ(none->GetInfo(), "OMVal=nil");
  TValueRef empty(new TValueAtom(std::make_unique<TAtomFloat>()));
  EXPECT_EQ(empty->GetInfo(), "NIL");
  TContext context(nullptr);
  // An atom evaluates to itself with one more reference, not to a copy. That reference has to be
  // released too, hence the TValueRef and the count of 2.
  TValueRef same(t->Evaluate(context));
  EXPECT_EQ(same.Get(), t.Get());
  EXPECT_EQ(t->RefCount(), 2);
}

// Number and logic values note their atom's class; a clone of a number is a number of
// its own, null or not, and values pass between threads and outlive the thread that
// made them.
TEST(ScriptValueTest, NumberValuesAndTheirClones) {
  TValueRef number(NewFloatValue(2.5));
  TValueRef truth(NewLogicValue(true));
  TValueRef text(Text("abc"));
  EXPECT_TRUE(number->HasFixedFloat());
  EXPECT_FALSE(number->HasFixedLogic());
  EXPECT_TRUE(truth->HasFixedLogic());
  EXPECT_TRUE(text->HasFixedAtom());
  EXPECT_FALSE(text->HasFixedFloat() || text->HasFixedLogic());
  EXPECT_EQ(ScriptValueFloat(number.Get()), 2.5L);
  EXPECT_TRUE(ScriptValueBool(truth.Get()));
  EXPECT_THROW(ScriptValueBool(number.Get()), EInvalidCast);
  EXPECT_THROW(ScriptValueFloat(truth.Get()), EInvalidCast);
  TContext context(nullptr);
  TValuePhys phys;
  number->GetPhys(context, phys);
  EXPECT_EQ(phys.TypeName, "TAtomFloat");

  struct TCloneCase {
    TValue* value;  // taken over
    const char* info;
  };
  // Each value is created with one reference, which the loop passes to a TValueRef, so a row can
  // be used only once. The texts show a decimal comma: -0.25 becomes "-0,25".
  const TCloneCase cases[] = {
      {Float(3), "3"},
      {NewFloatValue(-0.25), "-0,25"},
      {new TValueAtom(std::make_unique<TAtomFloat>()), "NIL"},
      {NewLogicValue(false), "false"},
  };
  for (const TCloneCase& c : cases) {
    TValueRef original(c.value);
    TValueRef copy(original->Clone());
    EXPECT_NE(copy.Get(), original.Get());
    EXPECT_EQ(copy->GetInfo(), c.info);
    EXPECT_EQ(copy->HasFixedFloat(), original->HasFixedFloat()) << c.info;
    EXPECT_EQ(copy->RefCount(), 1);
    // The copy has an atom of its own.
    auto* atom = static_cast<TValueAtomCustom*>(original.Get())->GetAtom();
    // Changing the original after cloning exposes a shared atom: with one, the copy of 3 would now
    // read "7". For an atom that is not a TAtomFloat the cast gives null and nothing is changed.
    if (auto* numberAtom = dynamic_cast<TAtomFloat*>(atom)) numberAtom->SetValue(7);
    EXPECT_EQ(copy->GetInfo(), c.info);
  }

  // Made on one thread, released on another; and released by a thread that then ends.
  std::vector<TValue*> made;
  // The first loop leaves its values to the test's thread; the second makes and releases each
  // value on this thread, which then ends.
  std::thread maker([&made] {
    for (int i = 0; i < 5000; ++i) made.push_back(NewFloatValue(i));
    for (int i = 0; i < 5000; ++i) TValue::Release(NewFloatValue(i));
  });
  // The vector has no lock, so it may be read only after the join.
  maker.join();
  long double sum = 0;
  for (TValue* value : made) {
    sum += ScriptValueFloat(value);
    TValue::Release(value);
  }
  // The values are 0 to 4999, so the sum is 4999 * 5000 / 2 = 12497500; a lost or overwritten
  // value would change it.
  EXPECT_EQ(sum, 4999.0L * 5000 / 2);
}

TEST(ScriptValueTest, ConstantListsRefuseChangesAndRunTimeListsWork) {
  TValueRef list(new TValueListSimple());
  auto& items = static_cast<TValueListSimple&>(*list.Get());
  // The list takes the reference over, so nothing here releases the items. Inserting at 0 then
  // puts "a" ahead of 1.
  items.Add(Float(1));
  items.Insert(0, Text("a"));
  ASSERT_EQ(items.GetCount(), 2);
  EXPECT_EQ(ValueInfoText(list.Get()), "<TValueListSimple: a; 1>");
  items.Delete(0);
  EXPECT_EQ(items.GetCount(), 1);
  // Set only after the list has been filled and trimmed, because from here on adding, inserting
  // and deleting are all refused.
  items.Constant = true;
  const std::string refusal = "Недопустимо изменение константного значения"_cp;
  for (const std::function<void()>& change :
       {std::function<void()>([&] { items.Add(Float(2)); }),
        std::function<void()>([&] { items.Insert(0, Float(2)); }),
        std::function<void()>([&] { items.Delete(0); })}) {
    try {
      change();
      ADD_FAILURE() << "no refusal";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), refusal);
    }
  }
  // One item was left before the three attempts, so a count of 1 shows that no refused change took
  // partial effect.
  EXPECT_EQ(items.GetCount(), 1);
}

TEST(ScriptValueTest, ListPhysicsAndIterators) {
  TContext context(nullptr);
  TValueRef list(new TValueListSimple());
  auto& items = static_cast<TValueListSimple&>(*list.Get());
  TValuePhys phys;
  // The type name follows the items: empty for no items, the common atom class when they agree,
  // "var" when they differ. The nil item has no say, so nil and 1 together still give
  // "TAtomFloat".
  items.GetPhys(context, phys);
  EXPECT_EQ(phys.Kind, vpkList);
  EXPECT_EQ(phys.TypeName, "");
  items.Add(nullptr);
  items.Add(Float(1));
  items.GetPhys(context, phys);
  EXPECT_EQ(phys.TypeName, "TAtomFloat");
  items.Add(Text("x"));
  items.GetPhys(context, phys);
  EXPECT_EQ(phys.TypeName, "var");

  auto iterator = items.CreateIterator();
  // A new iterator stands before the first item, so Current raises until Next has succeeded, and
  // raises again once Next has returned false. The nil item counts as a step, which makes three.
  EXPECT_THROW(iterator->Current(), Exception);
  int count = 0;
  while (iterator->Next()) ++count;
  EXPECT_EQ(count, 3);
  EXPECT_THROW(iterator->Current(), Exception);

  TValueRef copy(list->Clone());
  auto& copied = static_cast<TValueListSimple&>(*copy.Get());
  ASSERT_EQ(copied.GetCount(), 3);
  // GetItem hands out a reference that must be released, so both results go into a TValueRef. Item
  // 1 is the number; item 0 is nil and could not show whether the clone copied its items.
  TValueRef second(copied.GetItem(1));
  TValueRef original(items.GetItem(1));
  EXPECT_NE(second.Get(), original.Get());
  EXPECT_EQ(ScriptValueFloat(second.Get()), 1);
}

TEST(ScriptValueTest, ParamsTakeReferencesOverAndShareOnAssign) {
  int freed = 0;
  TParams params;
  params.SetParam("A", new TCounted(&freed));
  // Both values share one counter: storing the second under the same name releases the first,
  // which gives 1, while the second stays alive.
  params.SetParam("A", new TCounted(&freed));
  EXPECT_EQ(freed, 1);
  {
    TParams copy;
    // Assign copies references, not nodes, so the count is 2 while the copy lives and falls back
    // to 1 at the end of the block.
    copy.Assign(params);
    EXPECT_EQ(GetParamNode(copy, "A"), GetParamNode(params, "A"));
    EXPECT_EQ(GetParamNode(copy, "A")->RefCount(), 2);
  }
  EXPECT_EQ(GetParamNode(params, "A")->RefCount(), 1);
  TContext context(nullptr);
  EXPECT_EQ(EvaluateParam(params, "B", context), nullptr);
  // The value evaluates to itself, so the pointer is the stored one, but the call returns a
  // reference of its own that has to be released.
  TValueRef value(EvaluateParam(params, "A", context));
  EXPECT_EQ(value.Get(), GetParamNode(params, "A"));
}

TEST(ScriptValueTest, ParamsFindEveryNameAndListThemInNameOrder) {
  // More names than a call usually has, stored out of order: the search of a long set
  // and of a short one must both find each name and no other.
  const std::vector<std::string> names = {"K", "B", "LONGNAME", "A", "J", "C", "I", "D",
                                          "H", "E", "G", "F", "AB"};
  // Runs once with the first 3 names and once with all 13.
  for (std::size_t count : {std::size_t{3}, names.size()}) {
    SCOPED_TRACE(count);
    TParams params;
    for (std::size_t i = 0; i < count; ++i) params.SetParam(names[i], Float(static_cast<long double>(i)));
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_NE(params.Find(names[i]), nullptr) << names[i];
      EXPECT_EQ(ScriptValueFloat(params.Find(names[i])), static_cast<long double>(i)) << names[i];
    }
    // Near misses: "LONG" is a prefix of a stored name, "LONGNAMES" extends one, "a" differs in
    // case only, and "AA" sorts between "A" and "AB".
    for (const char* missing : {"", "Z", "LONG", "LONGNAMES", "a", "AA"})
      EXPECT_EQ(params.Find(missing), nullptr) << missing;
    if (count == 3) {
      // The numbers are the order of storing (K is 0, B is 1, LONGNAME is 2), so the text shows
      // that listing goes by name.
      EXPECT_EQ(params.GetInfo(), "B:1, K:0, LONGNAME:2");
    }
  }
  TParams many;
  for (const std::string& name : names) many.SetParam(name, Float(1));
  EXPECT_EQ(many.GetInfo(),
            "A:1, AB:1, B:1, C:1, D:1, E:1, F:1, G:1, H:1, I:1, J:1, K:1, LONGNAME:1");
}

TEST(ScriptValueTest, CallNodesMapErrorsToTheirPosition) {
  TContext context(nullptr);
  // Parameters reach a function unevaluated; the body evaluates X itself, in the context it is
  // given.
  Register(context, "OK", [](TContext& c, TParams& p) { return EvaluateParam(p, "X", c); });
  Register(context, "PLAIN", [](TContext&, TParams&) -> TValue* { throw Exception("boom"); });
  Register(context, "SCRIPT0", [](TContext&, TParams&) -> TValue* { throw EScript("bad", 0); });
  Register(context, "SCRIPT7", [](TContext&, TParams&) -> TValue* { throw EScript("bad", 7); });
  Register(context, "RET", [](TContext&, TParams&) -> TValue* { throw EScriptReturn(Float(3)); });

  TValueRef ok(Call("OK", 5));
  static_cast<TValueFunction*>(ok.Get())->Params().SetParam("X", Float(4));
  TValueRef result(ok->Evaluate(context));
  EXPECT_EQ(ScriptValueFloat(result.Get()), 4);

  // All nodes end at 12. A plain exception becomes an EScript with the general message at 12, an
  // EScript at 0 keeps its message and gets 12, and one that already has position 7 keeps it. A
  // function that is not found is reported like a plain exception.
  struct TCase {
    const char* name;
    std::string message;
    int32_t position;
  } cases[] = {{"PLAIN", "Внутренняя ошибка скрипта"_cp, 12},
               {"SCRIPT0", "bad", 12},
               {"SCRIPT7", "bad", 7},
               {"MISSING", "Внутренняя ошибка скрипта"_cp, 12}};
  for (const TCase& c : cases) {
    TValueRef node(Call(c.name, 12));
    try {
      TValueRef(node->Evaluate(context));
      ADD_FAILURE() << c.name;
    } catch (const EScript& e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
      EXPECT_EQ(e.Position, c.position) << c.name;
    }
  }
  TValueRef ret(Call("RET", 12));
  // The return signal passes through the node unchanged, since whoever runs the script needs the
  // value it carries.
  EXPECT_THROW(TValueRef(ret->Evaluate(context)), EScriptReturn);
  // A node without a position leaves the stamp to the enclosing node.
  Register(context, "OUTER", [](TContext& c, TParams& p) { return EvaluateParam(p, "X", c); });
  TValueRef outer(Call("OUTER", 20));
  // The inner node ends at 0, so its error goes up without a position and the outer node stamps 20
  // on it.
  static_cast<TValueFunction*>(outer.Get())->Params().SetParam("X", Call("PLAIN", 0));
  try {
    TValueRef(outer->Evaluate(context));
    ADD_FAILURE();
  } catch (const EScript& e) {
    EXPECT_EQ(e.Position, 20);
  }
  TValueRef missing(Call("MISSING", 0));
  try {
    // Asked directly, the lookup gives its own message with the function's name; through Evaluate,
    // as in the MISSING row above, the caller sees the general one.
    static_cast<TValueFunction*>(missing.Get())->FindDecl(context);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Использование не объявленной Функции \"MISSING\""_cp);
  }
}

// Every way a variable lets its value go is counted on the thread: a replaced value, a
// holder replaced in its context, a holder that goes with its context. A value read
// borrowed from a holder is used across script code only while the count stays.
TEST(ScriptValueTest, EveryHolderThatLetsItsValueGoIsCounted) {
  // Takes the difference around the step, so changes counted earlier on this thread don't matter.
  auto counted = [](const std::function<void()>& step) {
    const uint64_t before = TVarValueHolder::Changes();
    step();
    return TVarValueHolder::Changes() - before;
  };
  TContext parent(nullptr);
  SetScriptVar(parent, "A", Float(1), true);
  EXPECT_EQ(counted([&] { GetScriptVar(parent, "A"); }), 0u);
  EXPECT_EQ(counted([&] { SetScriptVar(parent, "A", Float(2), true); }), 1u) << "a holder replaced";
  // Fetched only now, because the store above replaced the holder and an earlier pointer would be
  // dangling.
  auto* holder = dynamic_cast<TVarValueHolder*>(parent.FindValue("vars/A"));
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(counted([&] { holder->Replace(Float(3)); }), 1u);
  EXPECT_EQ(counted([&] {
              // The child dies inside the measured step. Storing B lets no value go, so the single
              // change comes from the child's destruction.
              TContext child(&parent);
              SetScriptVar(child, "B", Float(4), true);
            }),
            1u)
      << "the child's holder went with it";
}

TEST(ScriptValueTest, VariablesShadowOrChangeTheParents) {
  TContext parent(nullptr);
  TContext child(&parent);
  SetScriptVar(parent, "A", Float(1), true);
  // Not local: the child has no A of its own, the lookup finds the parent's, and the parent's 1
  // becomes 2.
  SetScriptVar(child, "A", Float(2), false);
  EXPECT_EQ(ScriptValueFloat(GetScriptVar(parent, "A")), 2);
  // Local: the child gets its own A, which hides the parent's from now on, and the parent stays at
  // 2.
  SetScriptVar(child, "A", Float(3), true);
  EXPECT_EQ(ScriptValueFloat(GetScriptVar(parent, "A")), 2);
  EXPECT_EQ(ScriptValueFloat(GetScriptVar(child, "A")), 3);
  EXPECT_EQ(GetScriptVar(child, "B"), nullptr);
}

class ScriptRunTest : public test::SysLogTest {
 protected:
  void SetUp() override {
    // The override replaces the base's set-up, so it has to be called explicitly.
    SysLogTest::SetUp();
    InitSysLog(0, "/tmp/script-values-tests.log", "");
  }
};

TEST_F(ScriptRunTest, RunEndsNormallyOnSignalsAndLogsScriptErrors) {
  TContext context(nullptr);
  Register(context, "RET", [](TContext&, TParams&) -> TValue* { throw EScriptReturn(Text("r")); });
  Register(context, "BRK", [](TContext&, TParams&) -> TValue* { throw EScriptBreak(); });
  Register(context, "ERR", [](TContext&, TParams&) -> TValue* { throw EScript("bad", 0); });
  TValueRef ret(Call("RET", 3));
  // The return signal ends the run normally and its value becomes the result; the break signal
  // below also ends it normally, with nil.
  TValueRef result(RunScriptValue(context, *ret.Get(), ""));
  EXPECT_EQ(ScriptValueText(result.Get()), "r");
  EXPECT_NE(context.FindValue("ctxstart"), nullptr);
  TValueRef brk(Call("BRK", 3));
  EXPECT_EQ(RunScriptValue(context, *brk.Get(), ""), nullptr);

  const std::string text = "0123456789012345678901234567890123456789";
  TValueRef err(Call("ERR", 30));
  // Position 30 is 1-based, so 29 characters stand before it: the log gives column 29 and the
  // marker splits the text after 29 characters. The two earlier runs logged nothing, hence exactly
  // two lines.
  EXPECT_THROW(RunScriptValue(context, *err.Get(), text), EScript);
  const std::vector<std::string> lines = rec_.Lines("Script");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Ошибка <col:29,row:1> bad"_cp);
  EXPECT_EQ(lines[1], "..." + text.substr(0, 29) + "<!>" + text.substr(29) + "...");
  // Without a text nothing is logged.
  EXPECT_THROW(RunScriptValue(context, *err.Get(), ""), EScript);
  EXPECT_EQ(rec_.Lines("Script").size(), 2u);
}

TEST(ScriptRunFormatTest, ExcerptsAreCutAroundThePositionAndJoinLines) {
  std::string line, excerpt;
  std::string text = "ab\r\ncd\r\nef";
  // Position 9 is the "e": each line break takes two characters, so it is the first character of
  // row 3 and its column is 0. In the excerpt each break becomes one space.
  FormatScriptError(text, 9, "m", line, excerpt);
  EXPECT_EQ(line, "Ошибка <col:0,row:3> m"_cp);
  EXPECT_EQ(excerpt, "...ab cd <!>ef...");
  std::string longText(300, 'x');
  // Index 199 is position 200. The excerpt keeps 50 characters before the marker and 50 from the
  // position on, the P and 49 more.
  longText[199] = 'P';
  FormatScriptError(longText, 200, "m", line, excerpt);
  EXPECT_EQ(excerpt, "..." + std::string(50, 'x') + "<!>P" + std::string(49, 'x') + "...");
}

TEST(ScriptRunFormatTest, RootContextIsSetOnce) {
  SetRootContext(std::make_unique<TContext>(nullptr));
  ASSERT_NE(GetRootContext(), nullptr);
  EXPECT_THROW(SetRootContext(std::make_unique<TContext>(nullptr)), EScript);
  // The root outlives the test unless it is freed, and a later attempt to set one would then be
  // refused.
  FreeRootContext();
  EXPECT_EQ(GetRootContext(), nullptr);
}

TEST(ScriptRunFormatTest, CompiledScriptsAreFoundWhileOthersAppend) {
  std::atomic<bool> stop{false};
  std::thread reader([&stop] {
    while (!stop.load()) {
      // Null is a proper answer until the first writer has added "s0"; from then on the entry must
      // stay readable while others are appended.
      const TCompiledScriptRec* entry = FindCompiledScript("s0");
      if (entry != nullptr) {
        EXPECT_EQ(entry->Text, "s0");
      }
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([t] {
      // Each thread has its own hundred names, thread 3 for example "s300" to "s399", so the 400
      // names don't collide.
      for (int i = 0; i < 100; ++i) AddCompiledScript("s" + std::to_string(t * 100 + i), Float(i));
    });
  for (std::thread& writer : writers) writer.join();
  // Raised only after the writers have ended, so the reader may go on looking up during all the
  // appending.
  stop.store(true);
  reader.join();
  for (int i = 0; i < 400; ++i)
    EXPECT_NE(FindCompiledScript("s" + std::to_string(i)), nullptr) << i;
  EXPECT_EQ(FindCompiledScript("S0"), nullptr);
  // Called after all threads have been joined, since the reader uses entries through plain
  // pointers.
  FreeCompiledScripts();
  EXPECT_EQ(FindCompiledScript("s0"), nullptr);
}

TEST(ScriptRunFormatTest, HooksRefuseOrAnswerNilUntilInstalled) {
  TContext context(nullptr);
  // Holds only if no parser has been installed earlier in the process, which is why both hooks are
  // set back to null below.
  EXPECT_FALSE(HasScriptParser());
  EXPECT_THROW(ParseScript(context, "x"), EZnException);
  SetScriptParser([](TContext&, std::string_view text) { return Text(text); });
  TValueRef tree(ParseScript(context, "x"));
  EXPECT_EQ(ScriptValueText(tree.Get()), "x");
  SetScriptParser(nullptr);
  EXPECT_EQ(CreateCachedReader(), nullptr);
  SetCachedReaderFactory([] { return std::make_unique<TObject>(); });
  EXPECT_NE(CreateCachedReader(), nullptr);
  SetCachedReaderFactory(nullptr);

  TFuncGetParams params;
  // Three different numbers, so that a clone that mixed up two fields would be noticed.
  params.User = 7;
  params.DefaultType = 3;
  params.ClientNumber = 5;
  std::unique_ptr<TFuncGetParams> copy = TFuncGetParams::Clone(&params);
  EXPECT_EQ(copy->User, 7u);
  EXPECT_EQ(copy->DefaultType, 3);
  EXPECT_EQ(copy->ClientNumber, 5);
  EXPECT_EQ(TFuncGetParams::Clone(nullptr), nullptr);
}

}  // namespace
}  // namespace zn
