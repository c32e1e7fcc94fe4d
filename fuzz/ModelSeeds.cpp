// Writes the seed corpora of the object model's reader targets into <folder>/<target>/:
// pictures made by the system's encoders and by hand, a metadata container saved from a
// small declaration, value blocks written by the engine's lists, and texts of atoms,
// templates, scripts and object XML.
// Run once by hand (zn_fuzz_model_seeds fuzz/corpus) when a reader gains something new;
// the files it writes are the committed seeds.
#include <array>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "fuzz/ModelSupport.h"
#include "objectmodel/access/omObjectXml.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "store/blobs/ImageCodecs.h"

using namespace zn;

namespace {

using TBytes = std::vector<uint8_t>;

// Corpus folder from the command line, set in main before any seed is written.
std::string gRoot;

void Write(const std::string& target, const std::string& name, const TBytes& bytes) {
  ForceDirectories(gRoot + "/" + target);
  WriteFileAtomic(gRoot + "/" + target + "/" + name, bytes.data(), bytes.size());
}

// Takes a view, so zero bytes inside a std::string are kept, while a plain character pointer ends
// at its first zero.
void WriteText(const std::string& target, const std::string& name, std::string_view text) {
  Write(target, name, TBytes(text.begin(), text.end()));
}

// Low byte first, whatever the machine's own order: 0x1234 becomes 34 12. Bits above the low 16
// are dropped.
void Put16(TBytes& b, uint32_t v) {
  for (int i = 0; i < 2; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put32(TBytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// --- Pictures ------------------------------------------------------------------------

TPixelSurface Gradient(int32_t w, int32_t h) {
  // Four bytes a pixel, each following its own rule, so swapped rows, columns or channels change
  // the picture. In the 5 x 3 surface used here the last pixel is 160, 120, 6, 0x84.
  TPixelSurface s = MakeSurface(w, h, 0, 0, 0, 0xFF);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = s.Row(y) + x * 4;
      p[0] = static_cast<uint8_t>(x * 40);
      p[1] = static_cast<uint8_t>(y * 60);
      p[2] = static_cast<uint8_t>(x + y);
      p[3] = static_cast<uint8_t>(0x80 + x);
    }
  return s;
}

// A DIB of w x h with the bits, its 40-byte header, the compression's masks, a palette of
// paletteSize entries and zero-filled rows (icon: twice the height and a mask).
TBytes Dib(int32_t w, int32_t h, uint16_t bits, uint32_t compression,
           const std::vector<uint32_t>& masks, uint32_t paletteSize, bool icon) {
  TBytes d;
  Put32(d, 40);
  Put32(d, static_cast<uint32_t>(w));
  // An icon's header counts the colour rows and the mask rows together: a height of 4 is stored as
  // 8.
  Put32(d, static_cast<uint32_t>(icon ? 2 * h : h));
  Put16(d, 1);
  Put16(d, bits);
  Put32(d, compression);
  // The image size and the two resolutions, which the bitmap header allows to be 0 for
  // uncompressed pictures.
  for (int i = 0; i < 3; ++i) Put32(d, 0);
  Put32(d, paletteSize);
  Put32(d, 0);
  // Masks, then palette, then pixels. The callers of BmpOf count on this order when they give the
  // offset of the pixels.
  for (uint32_t m : masks) Put32(d, m);
  // Entry 1 is 0x00102030, entry 2 is 0x00204060, and so on: distinct colours with a zero top byte
  // for the few entries used here.
  for (uint32_t i = 0; i < paletteSize; ++i) Put32(d, 0x00102030u * (i + 1));
  // Rows are padded to whole 4-byte words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, so 16 bytes with one of padding.
  const int32_t stride = ((w * bits + 31) / 32) * 4;
  // The bytes run 0, 7, 14 and wrap at 256, padding included. With a palette of 4 entries the
  // second 8-bit pixel, 7, already points past it.
  for (int32_t i = 0; i < stride * h; ++i) d.push_back(static_cast<uint8_t>(i * 7));
  // The mask has one bit a pixel, with rows padded to 4 bytes as well: a 4 x 4 icon gets 4 * 4 =
  // 16 bytes of 0x0F.
  if (icon) d.insert(d.end(), static_cast<std::size_t>(((w + 31) / 32) * 4 * h), 0x0F);
  return d;
}

// Puts the 14-byte file header before a DIB. headerPart is what precedes the pixels inside the
// DIB: 40 plus 4 for each mask or palette entry. It must agree with the arguments given to Dib,
// since nothing here checks it.
TBytes BmpOf(const TBytes& dib, uint32_t headerPart) {
  TBytes f = {'B', 'M'};
  Put32(f, static_cast<uint32_t>(14 + dib.size()));
  Put32(f, 0);
  // For the 8-bit seed with 4 palette entries this is 14 + 40 + 16 = 70.
  Put32(f, 14 + headerPart);
  f.insert(f.end(), dib.begin(), dib.end());
  return f;
}

TBytes IcoOf(const std::vector<TBytes>& entries) {
  TBytes f;
  Put16(f, 0);
  Put16(f, 1);
  Put16(f, static_cast<uint32_t>(entries.size()));
  // The pictures start after the 6-byte header and 16 bytes for each directory entry: at 38 when
  // there are two.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
  for (const TBytes& e : entries) {
    // The directory says 16 x 16 and 32 bits for every picture, whatever its own header says; the
    // seeds hold 4 x 4, 8 x 8 and 5 x 3 ones.
    for (uint8_t b : {16, 16, 0, 0}) f.push_back(b);
    Put16(f, 1);
    Put16(f, 32);
    Put32(f, static_cast<uint32_t>(e.size()));
    Put32(f, offset);
    // Valid only because the loop below appends the pictures in the same order and without gaps.
    // In "ico_two" the first takes 40 + 8 + 16 + 16 = 80 bytes, so the second starts at 38 + 80 =
    // 118.
    offset += static_cast<uint32_t>(e.size());
  }
  for (const TBytes& e : entries) f.insert(f.end(), e.begin(), e.end());
  return f;
}

// Puts the number of the reader before the file: in Images 0 goes with bitmaps, 1 with icons, 2
// with PNG and 3 with JPEG.
TBytes Picked(uint8_t reader, const TBytes& file) {
  TBytes b = {reader};
  b.insert(b.end(), file.begin(), file.end());
  return b;
}

void Images() {
  const TPixelSurface s = Gradient(5, 3);
  Write("images", "bmp32", Picked(0, EncodeBmp32(s)));
  Write("images", "bmp24", Picked(0, BmpOf(Dib(5, 3, 24, 0, {}, 0, false), 40)));
  Write("images", "bmp8", Picked(0, BmpOf(Dib(5, 3, 8, 0, {}, 4, false), 40 + 16)));
  Write("images", "bmp4", Picked(0, BmpOf(Dib(5, 3, 4, 0, {}, 3, false), 40 + 12)));
  // Nine pixels of one bit spill into a second byte, and the row is padded from there to 4.
  Write("images", "bmp1", Picked(0, BmpOf(Dib(9, 2, 1, 0, {}, 2, false), 40 + 8)));
  // Compression 3 means that masks follow the header, here 5, 6 and 5 bits; three of them add 12
  // bytes to the offset.
  Write("images", "bmp16_fields",
        Picked(0, BmpOf(Dib(4, 2, 16, 3, {0xF800, 0x07E0, 0x001F}, 0, false), 40 + 12)));
  // Compression 6 adds a fourth mask for alpha, hence 16 bytes.
  Write(
      "images", "bmp32_alpha_fields",
      Picked(0, BmpOf(Dib(3, 2, 32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0, false), 40 + 16)));
  const TBytes png = EncodePng(s);
  Write("images", "ico_dib", Picked(1, IcoOf({Dib(4, 4, 24, 0, {}, 0, true)})));
  Write("images", "ico_two",
        Picked(1, IcoOf({Dib(4, 4, 8, 0, {}, 2, true), Dib(8, 8, 32, 0, {}, 0, true)})));
  Write("images", "ico_png", Picked(1, IcoOf({png})));
  Write("images", "png", Picked(2, png));
  Write("images", "jpeg", Picked(3, EncodeJpeg(s, 75)));
}

// --- Metadata ------------------------------------------------------------------------

TType* AddType(TDeclaration& d, const std::string& name, uint8_t kind, TType* ancestor) {
  // The type is handed to the declaration's list and not deleted here. A null ancestor leaves the
  // ancestor list empty.
  auto* type = new TType(&d);
  type->Name = name;
  type->Kind = kind;
  if (ancestor != nullptr) type->Ancestors().Add(ancestor);
  d.Types().Add(type);
  return type;
}

TAttr* AddAttr(TType& type, const std::string& name, TType* valueType, uint8_t physic = 0) {
  auto* attr = new TAttr(type.Declaration());
  attr->Name = name;
  attr->AType = valueType;
  attr->Physic = physic;
  // amrsBase with 0 marks an attribute declared by this very type; Metadata adds the inherited
  // ones with amrsInherited and the number of the type they come from.
  type.Attrs()->Add(amrsBase, attr, 0);
  return attr;
}

void Metadata() {
  TDeclaration d;
  d.Version = "{0A1B2C3D-0000-4000-8000-000000000001}";
  d.GUID = "{5E6F7A8B-1111-4222-8333-444455556666}";
  TType* text = AddType(d, "Строка"_cp, tkAtomic, nullptr);
  TType* number = AddType(d, "Число"_cp, tkAtomic, nullptr);
  TType* base = AddType(d, "Класс"_cp, tkClass, nullptr);
  TType* goods = AddType(d, "Товар"_cp, tkClass, base);
  TAttr* name = AddAttr(*goods, "Наименование"_cp, text);
  // The name attribute is a reference to one of the type's own attributes, so it can be set only
  // after AddAttr.
  goods->NameAttr = name;
  TAttr* price = AddAttr(*goods, "Цена"_cp, number, 0x10);
  price->KeyType = text;
  // The price has a key type besides its value type, and a legal type listed apart from both.
  price->VTL_LEGAL.Add(number);
  TAttr* author = AddAttr(*goods, "Автор"_cp, base);
  auto* in = new TSocket(&d);
  in->Kind = skMain;
  in->Vector = svIn;
  name->Sockets()->Add(srsBase, in);
  auto* get = new TSocket(&d);
  get->Kind = skTrpGet;
  author->Sockets()->Add(srsBase, get);
  // The link is stored at both ends: the main socket names the other attribute and socket, and
  // that socket names these back. A change to one end needs the same change at the other.
  in->GetA = author;
  in->GetS = get;
  get->SetA = name;
  get->SetS = in;
  auto* form = new TResource(&d);
  form->Name = "Форма"_cp;
  goods->Resources()->Add(rrsBase, form);
  TType* book = AddType(d, "Книга"_cp, tkClass, goods);
  // The derived type lists the same attribute objects, not copies, under the number of the type
  // that declares them.
  book->Attrs()->Add(amrsInherited, name, goods->IDT);
  book->Attrs()->Add(amrsInherited, price, goods->IDT);
  // A hole is a slot with no attribute behind it, so a reader has to cope with a null among the
  // attributes.
  book->Attrs()->Add(amrsHole, nullptr, 0);
  book->Resources()->Add(rrsInherited, form);
  auto* role = new TRoleEntity(&d);
  role->Name = "Менеджер"_cp;
  role->GUID = "{33333333-2222-3333-4444-555555555555}";
  d.Roles().Add(role);
  // Comes after the types, since the access entry refers to one of them.
  role->AddAccess(new TAccessInfo(1, goods, 3));

  TCellPtr saved(TomDeclarationKeeper::SaveToCellObj(d));
  // The whole block with its header goes into the seed; the cell is freed by saved at the end.
  const auto* bytes = reinterpret_cast<const uint8_t*>(saved.get());
  Write("metadata", "small", TBytes(bytes, bytes + CellGetSize(saved.get())));
}

// --- Value blocks --------------------------------------------------------------------

// The block of a list of the kinds (by their numbers in ClassAt; key 0 none, else the
// key's number + 1) with the elements added, behind the three bytes that pick them.
void ListBlock(const std::string& name, uint8_t value, uint8_t key, uint8_t flags,
               const std::vector<std::pair<std::string, std::string>>& elements) {
  std::unique_ptr<TInnerListValImpl> list = TInnerListValImpl::CreateEmpty();
  // Types and the interval form are set before the first element, because the atoms below are made
  // to suit the list.
  list->SetType(fuzz::TypeOfClass(value));
  // Undoes the shift by one: key 2 is class 1, float, and key 1 is class 0, string.
  if (key != 0) list->SetKeyType(fuzz::TypeOfClass(key - 1u));
  // Only bit 1 matters here. Bit 0 has no effect on the list and merely goes into the third byte
  // of the seed.
  if ((flags & 2) != 0) list->SetComplex(vcInterval);
  for (const auto& [k, v] : elements) {
    std::unique_ptr<TAtomValue> keyAtom = NewKeyAtom(*list, false);
    // A list without keys yields no key atom; the key text is then ignored and Add gets a null
    // key.
    if (keyAtom) keyAtom->SetAsString(k);
    std::unique_ptr<TAtomValue> valueAtom = NewValueAtom(*list, false);
    valueAtom->SetAsString(v);
    list->Add(keyAtom.get(), valueAtom.get());
  }
  // A copy, so the bytes written come from a block of its own and not from inside the list.
  TCellPtr copy(CellObjCopy(list->Point()->GetData()));
  const auto* bytes = reinterpret_cast<const uint8_t*>(copy.get());
  TBytes out = {value, key, flags};
  out.insert(out.end(), bytes, bytes + CellGetSize(copy.get()));
  Write("value_blocks", name, out);
}

void ValueBlocks() {
  // ClassAt: 0 string, 1 float, 2 date, 3 time, 4 event, 5 logic, 6 char, 7 index, 8 month.
  ListBlock("strings_by_number", 0, 2, 0, {{"3", "b"}, {"1,5", "a"}, {"3", "c"}, {"-2", "z"}});
  // Value class 2 is date and key 1 is class 0, string; flags 1 reaches the seed only as its third
  // byte.
  ListBlock("unique_dates_by_text", 2, 1, 1, {{"a", "01.02.2021"}, {"b", "15.08.2023"}});
  ListBlock("simple_events", 4, 0, 0, {{"", "15.08.2023 10:25:40"}, {"", "01.01.2001 0:0:0"}});
  // Flags 2 asks for ranges, so the texts carry two bounds; the decimal sign is a comma.
  ListBlock("number_ranges", 1, 0, 2, {{"", "1..5"}, {"", "-2,5..3"}});
  // Key 7 is class 6, char. The keys are given out of order, "x" before "a".
  ListBlock("times_by_char", 3, 7, 0, {{"x", "10:25:40"}, {"a", "0:0:1"}});
  // A list with its types set (logic by index) but no element.
  ListBlock("empty", 5, 8, 0, {});
}

// --- Texts ---------------------------------------------------------------------------

void AtomTexts() {
  // The first byte picks the kind (ClassAt), its top bit a range of it.
  const std::pair<const char*, std::string> texts[] = {
      {"string", std::string(1, '\0') + "текст"_cp},
      {"float",
       "\x01"
       "1,5"},
      {"float_large",
       "\x01"
       "2,5E+020"},
      {"float_tiny",
       "\x01"
       "-1E-300"},
      {"date",
       "\x02"
       "12.03.2021"},
      {"date_unknown",
       "\x02"
       "#.03.20#"},
      {"time",
       "\x03"
       "10:25:40"},
      {"event",
       "\x04"
       "15.08.2023 10:25:40"},
      {"logic",
       "\x05"
       " Y "},
      {"char",
       "\x06"
       "a"},
      {"index",
       "\x07"
       "-5"},
      {"month", "\x08" + "Март"_cp},
      {"char_range",
       "\x86"
       "...z"},
      {"float_range",
       "\x81"
       "1.5..2"},
      {"date_range",
       "\x82"
       "01.01.2023..15.08.2023"},
  };
  // The literals are split after the hex escape because a digit following it would be read as part
  // of the escape. Kind 0 needs std::string(1, '\0'), as a literal would end there. For a range,
  // 0x81 is 0x80 plus kind 1, float.
  for (const auto& [name, text] : texts) WriteText("atom_texts", name, text);
}

// A template, a byte 0, a text, a byte 0, then the steps: key (0 backspace, 1 delete,
// else typed), selection, caret.
std::string TemplateCase(std::string_view templ, std::string_view text,
                         std::initializer_list<std::array<uint8_t, 3>> steps) {
  // The first two zero bytes end the template and the text, so neither may contain one. The steps
  // may, since backspace is 0, and therefore stand last, three bytes each: {'3', 0, 3} becomes 33
  // 00 03.
  std::string bytes(templ);
  bytes += '\0';
  bytes += text;
  bytes += '\0';
  for (const auto& step : steps)
    for (uint8_t b : step) bytes += static_cast<char>(b);
  return bytes;
}

void ValueTemplates() {
  // The steps mix typing, backspace and delete. {1, 3, 1} in "number_sign" is a delete with
  // selection 3 and caret 1.
  const std::pair<const char*, std::string> cases[] = {
      {"number", TemplateCase("|n|@999 990.00|", "12,00", {{'3', 0, 3}, {0, 0, 4}, {',', 0, 1}})},
      {"number_sign",
       TemplateCase("|n|@999 990.00|", "0,00", {{'-', 0, 1}, {'5', 0, 1}, {1, 3, 1}})},
      {"no_digit_places", TemplateCase("|n| |0", ".", {{'.', 2, 1}})},
      {"date", TemplateCase("|d|D.M.CY h:m|", "18.12.2026 10:10", {{'9', 0, 12}, {0, 0, 4}})},
      {"string", TemplateCase("|s|+7(000)000-00-00|", "+7(912", {{'3', 0, 7}, {1, 0, 2}})},
      {"prefixed", TemplateCase("с |d|D.M.CY|"_cp, "с 18.12.2026"_cp, {{'2', 0, 3}})},
  };
  for (const auto& [name, bytes] : cases) WriteText("value_templates", name, bytes);
}

void Scripts() {
  const std::pair<const char*, const char*> scripts[] = {
      {"arithmetic", "1 + 2 * 3 - 4 / 2"},
      {"variables", "$a := 5; $b := $a * 2; IF $b > 5 THEN $b ELSE $a"},
      {"strings", "$s := \"ab\" + \"cd\"; $s = \"abcd\""},
      {"lists", "[1, 2, [3, \"x\"], NIL]"},
      {"logic", "NOT (1 < 2) OR ISNIL(VALUE: NIL) AND ISEMPTY(VALUE: \"\")"},
      {"loop", "$i := 0; WHILE $i < 3 DO ($i := $i + 1; $RESULT := $i)"},
      {"foreach", "$s := 0; FOREACH [1,2,3] DO (IF $CUR = 2 THEN CONTINUE; $s := $s + $CUR); $s"},
      {"function", "FUNC f(x) (RETURN(x + 1); 5); f(2)"},
      {"error", "ERROR(MSG: \"stop\")"},
      {"path", "$p := 1/2.3; $p"},
  };
  // The scripts are not run here, only written, "error" included; each ends at the zero of its
  // literal.
  for (const auto& [name, text] : scripts) WriteText("script", name, text);
}

void ObjectXml() {
  auto maker = TObjMaker::CreateNew();
  maker->WriteInt(1, -5);
  maker->WriteStr(2, "текст \"в\" кавычках\t"_cp);
  // Quotes and a tab inside the string make the XML writer deal with characters that are special
  // in markup.
  maker->WriteBool(3, true);
  maker->WriteFloat(4, 2.5e20L);
  TCellPtr obj(maker->ExtractObj(true));
  WriteText("object_xml", "values", ObjectToXml(obj.get()));
  // No object at all: the seed is what the writer gives for a null pointer.
  WriteText("object_xml", "empty", ObjectToXml(nullptr));
  // Written by hand for shapes the flat block above lacks: a node within a node, an empty node, a
  // nested object and a value with no content.
  WriteText("object_xml", "nested",
            "<?xml version=\"1.0\"?><ZnObject Version=\"1,0\"><Node><Value Type=\"6\">1</Value>"
            "<Node/></Node><Object><Value Type=\"9\">x</Value></Object><Value Type=\"0\"/>"
            "</ZnObject>");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  gRoot = argv[1];
  // Has to precede the writers, since they create types, lists and atoms of the model.
  fuzz::StartModel();
  Images();
  Metadata();
  ValueBlocks();
  AtomTexts();
  ValueTemplates();
  Scripts();
  ObjectXml();
  return 0;
}
