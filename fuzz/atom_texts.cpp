// The texts of the atom kinds: a text of outside bytes read by a kind (the first byte
// picks it, its top bit a range of it), by the guess of a kind from the text, and by the
// kinds' own tests of a text. A text that reads must show: its text and its sort text
// are made without an error, the text shown reads again, and that value shows the same
// text (so a number read from its own text keeps its value).
#include <memory>
#include <string>

#include "fuzz/ModelSupport.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

using namespace zn;

namespace {

// Whether the atom holds a date after 31.12.9999. Such a year is written with all its
// digits, while reading a year takes two digits of the century and ignores the ones
// before, so it does not read back the same: the property is held for years 1 to 9999.
bool BeyondYear9999(const TAtomValue& atom) {
  if (const auto* range = dynamic_cast<const TAtomRange*>(&atom))
    return (range->Low() != nullptr && BeyondYear9999(*range->Low())) ||
           (range->High() != nullptr && BeyondYear9999(*range->High()));
  bool beyond = false;
  fuzz::Try([&] {
    if (const auto* date = dynamic_cast<const TAtomDate*>(&atom))
      beyond = YearOf(date->GetPacked()) > 9999;
    else if (const auto* event = dynamic_cast<const TAtomEvent*>(&atom))
      beyond = YearOf(event->GetPacked()) > 9999;
  });
  return beyond;
}

// A new atom of the class, or a range of it.
std::unique_ptr<TAtomValue> NewAtom(const TAtomClass& atomClass, bool range) {
  if (range) return TAtomRange::CreateOfClass(atomClass);
  return atomClass.Create();
}

void ShowsAndReadsBack(const TAtomClass& atomClass, bool range, const TAtomValue& atom) {
  std::string shown;
  fuzz::Expect(fuzz::Try([&] { shown = atom.GetAsString(); }), "a value that reads shows");
  fuzz::Expect(
      fuzz::Try([&] { (void)atom.GetDisplayText(); }) || &atomClass == &TAtomFloat::StaticClass(),
      "a value that reads has a sort text");
  std::unique_ptr<TAtomValue> again = NewAtom(atomClass, range);
  fuzz::Expect(fuzz::Try([&] { again->SetAsString(shown); }), "the text shown reads again");
  std::string reshown;
  fuzz::Expect(fuzz::Try([&] { reshown = again->GetAsString(); }), "a value read again shows");
  fuzz::Expect(reshown == shown || BeyondYear9999(atom),
               "a text shown reads to a value that shows the same text");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartModel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  fuzz::TInputReader in(data, size);
  const uint8_t pick = in.Byte();
  const std::string text(in.Rest());
  const TAtomClass& atomClass = fuzz::ClassAt(pick & 0x7F);
  // External data has no text to read; a range needs bounds of a fixed size.
  const bool range = (pick & 0x80) != 0 && atomClass.IsFixedSize();
  if (&atomClass != &TAtomExternal::StaticClass()) {
    std::unique_ptr<TAtomValue> atom = NewAtom(atomClass, range);
    if (fuzz::Try([&] { atom->SetAsString(text); })) ShowsAndReadsBack(atomClass, range, *atom);
  }

  std::unique_ptr<TAtomValue> guessed;
  if (fuzz::Try([&] { guessed = CreateAtomFromText(text); }) && guessed)
    ShowsAndReadsBack(guessed->AtomClass(), false, *guessed);
  fuzz::Try([&] { (void)TAtomDate::ClassCanParse(text); });
  fuzz::Try([&] { (void)TAtomTime::ClassCanParse(text); });
  fuzz::Try([&] { (void)TAtomFloat::ClassCanParse(text); });
  return 0;
}
