// Value templates: a template, a value text and a sequence of edit keys, all outside
// bytes (the two texts end at a byte 0; each key step is three bytes: the key, the
// selection's length and the caret). A template that reads gives its kind; the value is
// formatted and parsed (a refusal is the system's error), the formatted text is parsed
// back, every caret of the text is asked for, and each key edits the text: an edit never
// raises and leaves the caret within the text (from 1 to one behind its end).
#include <string>

#include "fuzz/ModelSupport.h"
#include "objectmodel/engine/values/ZnMask.h"

using namespace zn;

namespace {

// The key of a step: the first two bytes are the delete keys, the rest typed characters.
int32_t KeyOf(uint8_t b) {
  if (b == 0) return kMaskKeyBackspace;
  if (b == 1) return kMaskKeyDelete;
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartModel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TInputReader in(data, size);
  const std::string templ(in.Field());
  std::string text(in.Field());
  int32_t kind = 0;
  if (!fuzz::Try([&] { kind = MaskKind(templ); })) return 0;
  fuzz::Expect(kind >= 1 && kind <= 3, "a template is of one of the three kinds");

  std::string formatted;
  if (fuzz::Try([&] { FormatByMask(text, templ, formatted); })) {
    std::string value;
    fuzz::Try([&] { ParseByMask(formatted, templ, value); });
  }
  std::string parsed;
  fuzz::Try([&] { ParseByMask(text, templ, parsed); });
  for (int32_t caret = 0; caret <= static_cast<int32_t>(text.size()) + 2; ++caret)
    fuzz::Expect(fuzz::Try([&] { (void)MaskCaretAllowed(templ, text, caret); }),
                 "a caret is answered for any place");

  for (int step = 0; step < 64 && !in.AtEnd(); ++step) {
    const int32_t key = KeyOf(in.Byte());
    const int32_t selection = in.Byte() % 8;
    int32_t caret = 1 + in.Byte() % (static_cast<int32_t>(text.size()) + 1);
    const std::string before = text;
    fuzz::Expect(fuzz::Try([&] { (void)MaskEditKey(templ, text, key, selection, caret); }),
                 "an edit never raises");
    fuzz::Expect(caret >= 1 && caret <= static_cast<int32_t>(text.size()) + 1,
                 "an edit leaves the caret within the text");
    if (text.size() > 4096) text = before;
  }
  return 0;
}
