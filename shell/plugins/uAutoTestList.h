// The registered automatic tests of the object model's groupings.
//
// Each test builds a throw-away model through the meta constructor it is given (classes
// "A", "B", "C" and, where it needs one, "D" under the standard class, their relations, a
// sorting "сортировка" of A's list of B objects by the group key, and a grouping that
// puts every C object into the B group of its owner A that has its key, creating groups
// as needed), fills it with random data in one modify transaction, checks that every
// group holds exactly the elements with its key and that the memberships add up, deletes
// its data there, and deletes its classes in a second alteration. Success returns true;
// a failed check raises EZnException with one of the two messages below.
//
// A failure after the model was made rolls the modify transaction back and deletes the
// classes it made before the first error passes on, so that no test leaves its classes
// in the user's model.
//
// The list holds the test classes in the order their units register them; nothing runs
// it: a runner picks tests, gives each the meta constructor and calls Run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/SysLog.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TAtomValue;
class TDeclaration;
class TMetaConstructor;
class TType;

extern constinit TUnitLog gAutoTestListLog;

// The two failures of a check.
const std::string& AutoTestKeyMismatch();
const std::string& AutoTestCountMismatch();

// What a test has made when its data is in place, before the check: the IDTs of its
// classes, the IDA of B's list of its C elements (the B end of relation C-B) and the C
// objects. Tests watch or spoil the data through the hook below.
struct TAutoTestState {
  int32_t A = 0, B = 0, C = 0, D = 0;
  int32_t GroupElementsIda = 0;
  // A's list of its B groups (the A end of relation B-A), and the A objects.
  int32_t OwnerGroupsIda = 0;
  std::vector<uint32_t> Owners;
  std::vector<uint32_t> Elements;
};
struct TAutoTestHooks {
  // Runs inside the modify transaction between the data step and the check.
  std::function<void(const TAutoTestState&)> BeforeCheck;
};
void SetAutoTestHooks(TAutoTestHooks hooks);

// The pseudo-random generator of the tests; seedable so that a run can be repeated.
void SetAutoTestSeed(uint32_t seed);
// A number from 0 to count - 1.
int32_t AutoTestRandom(int32_t count);

class TOMAutoTestCustom : public TObject {
  ZN_CLASS(TOMAutoTestCustom, TObject)

 public:
  // The runner's checks before and after a run; true in the base.
  virtual bool CheckBefore(TObject* argument);
  // The test body; true on success.
  virtual bool Run(TObject* argument) = 0;
  virtual bool CheckAfter(TObject* argument);
  virtual std::string GetCaption() = 0;
  virtual std::string GetDescription() = 0;

  void SetMetaConstructor(TMetaConstructor* constructor) { constructor_ = constructor; }
  TMetaConstructor* MetaConstructor() const { return constructor_; }
  // The constructor's declaration; nil without a constructor.
  TDeclaration* GetDeclaration() const;

 protected:
  // One class under the standard class "Стандартный класс" (IDT 31).
  TType* NewClass(const std::string& name);
  // A relation of first to second with the element count and kind; answers the IDA of
  // the direct attribute ("->second" in first).
  int32_t Relate(TType* first, TType* second, int32_t count, uint8_t kind);
  // The IDA of the inverse attribute ("/first/" in second) of that relation.
  static int32_t InverseIda(const TType* first, const TType* second);

  // A's list of its B groups (state.OwnerGroupsIda) sorted by element keyElement of B's
  // attribute keyIda, taking the list's links of element setElement (0: all); answers the
  // sorting attribute's IDA.
  int32_t SortOwnerGroups(const TAutoTestState& state, int32_t keyIda, int32_t keyElement,
                          int32_t setElement);
  // The grouping of C objects into B groups: the C's target reference, its way to the
  // owner A (the reference and the element it goes through), the owner's sorted list of
  // groups and the C's key (attribute and element). The array options mark the owner
  // step, the list of groups and the key as taken whole (so a C reaches a group per
  // element of an array it holds); MustDel deletes a group left behind by a creation.
  struct TGroupingSpec {
    int32_t TargetIda = 0;
    int32_t OwnerIda = 0, OwnerElement = 0;
    bool OwnerArray = false;
    int32_t SortingIda = 0;
    bool ListArray = false;
    int32_t KeyIda = 0, KeyElement = 0;
    bool KeyArray = false;
    bool MustDel = false;
  };
  void BuildGrouping(const TAutoTestState& state, const TGroupingSpec& spec);

  // The common frame: model (in one alteration), data, hook, check and data deletion (in
  // one modify transaction), then the deletion of the classes; see the head of the file.
  bool RunFrame(const std::function<void(TAutoTestState&)>& model,
                const std::function<void(TAutoTestState&)>& data,
                const std::function<void(const TAutoTestState&)>& check,
                const std::function<void(const TAutoTestState&)>& deleteData);

  // The memberships of every B group (the groups of every A object), the key of each
  // element (given the group and the key atom of its place in the group's list, nil in a
  // simple list) compared with the group's key by atom equality; raises on a mismatch or
  // a count other than expected. Answers the groups seen.
  using TElementKey = std::function<std::unique_ptr<TAtomValue>(uint32_t element, uint32_t group,
                                                                const TAtomValue* place)>;
  using TGroupKey = std::function<std::unique_ptr<TAtomValue>(uint32_t group)>;
  std::vector<uint32_t> CheckGroups(const TAutoTestState& state, int32_t expected,
                                    const TElementKey& elementKey, const TGroupKey& groupKey);

 private:
  void DeleteClasses(const TAutoTestState& state);
  TMetaConstructor* constructor_ = nullptr;
};

// Raises when a transaction action reports a failure.
void AutoTestRequire(bool done, const std::string& what);
// A new object of the class, made current; raises when it is not made.
uint32_t AutoTestNewObject(int32_t idt);
// Sets element of the reference ida of the object to the other object.
void AutoTestSetRef(uint32_t ido, int32_t ida, int32_t element, uint32_t other);
// The first atom of an attribute element, copied; nil without one.
std::unique_ptr<TAtomValue> AutoTestAtom(uint32_t ido, int32_t ida, int32_t element);
// Deletes the objects, raising at the first that is not deleted.
void AutoTestDelete(const std::vector<uint32_t>& idos);

using TAutoTestFactory = std::unique_ptr<TOMAutoTestCustom> (*)();
struct TAutoTestClass {
  std::string ClassName;
  TAutoTestFactory Create = nullptr;
};

// The list of test classes; empty before RegisterAutoTestList and after its shutdown.
std::vector<TAutoTestClass>& AutoTestList();

void RegisterAutoTestList();
void UnregisterAutoTestList();

}  // namespace zn
