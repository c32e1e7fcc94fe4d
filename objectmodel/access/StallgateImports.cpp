// The Stallgate imports (see the head of StallgateImports.h).
#include "objectmodel/access/StallgateImports.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/TimeEngine.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/StallgateTaskDVAlt.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/db/DBServices.h"
#include "store/blobs/ZnImageImport.h"

namespace zn {

namespace {

// --- Ids of the Stallgate metadata ---
// Keyed lists of the super-object.
constexpr int32_t kPersonsByName = 31;
constexpr int32_t kLegalByName = 134;
constexpr int32_t kCategoriesByName = 102;
constexpr int32_t kSectorsByName = 136;
constexpr int32_t kPlacesByNumber = 128;
// Types.
constexpr int32_t kPersonIdt = 34;
constexpr int32_t kEntrepreneurIdt = 50;
constexpr int32_t kCitizenIdt = 58;
constexpr int32_t kLegalIdt = 51;
constexpr int32_t kCategoryIdt = 45;
constexpr int32_t kSectorIdt = 114;
constexpr int32_t kPlaceIdt = 44;
constexpr int32_t kContractIdt = 47;
constexpr int32_t kContractPlaceIdt = 48;
constexpr int32_t kSellerIdt = 116;
constexpr int32_t kCardIdt = 89;
constexpr int32_t kSellerPlaceIdt = 138;
constexpr int32_t kBlockContractIdt = 215;
// The person: its document (6,1) and its other attributes.
constexpr int32_t kDocument = 6;
// Sub-attributes of the document. They are written at element 1 of attribute 6, so the last name
// has the attribute path {6, 9} with the elements {1, 0}.
constexpr int32_t kDocLastName = 9, kDocFirstName = 10, kDocPatronymic = 11, kDoc13 = 13;
constexpr int32_t kDocNumber = 5, kDocKind = 44, kDocIssued = 6, kDocIssuer = 7;
// An IDO of stored data, not an id of the metadata. It is set as the document's kind wherever a
// document number is written.
constexpr uint32_t kDocKindObject = 1896;
constexpr int32_t kPerson65 = 65, kPersonSub8 = 8, kPersonPhoto = 39;
// The flag says whether the reference beside it is to be read. This unit reads both on the person
// and writes the link from the other side, in kEntrepreneurPerson and kCitizenPerson.
constexpr int32_t kPersonIsEntrepreneur = 35, kPersonEntrepreneur = 17;
constexpr int32_t kPersonIsCitizen = 50, kPersonCitizen = 18;
// The others.
constexpr int32_t kEntrepreneurPerson = 21, kEntrepreneurDoc = 19;
constexpr int32_t kCitizenPerson = 20;
constexpr int32_t kLegalName = 5, kLegal8 = 8, kLegalSub21 = 21, kLegalSub24 = 24;
// Attribute 5 serves as the name of sectors and categories and also as the text sub-attribute 5
// below kPersonSub8, kEntrepreneurDoc, kLegalSub21 and kLegalSub24. A change of this number moves
// all of these writes.
constexpr int32_t kName = 5;
constexpr int32_t kPlaceNumber = 5, kPlaceCategory = 6, kPlaceLink = 7, kPlaceSector = 29;
constexpr int32_t kCategoryPlaces = 6;
// Both start attributes get the same date wherever a contract is made. kContractEnded is written
// when the contract import meets the next name at the same place.
constexpr int32_t kContractNumber = 10, kContractTenant = 11, kContractFrom = 6,
                  kContractFrom2 = 13, kContractTo = 7, kContractEnded = 17;
constexpr int32_t kLinkContract = 7, kLinkPlace = 6;
constexpr int32_t kSellerPerson = 6, kSellerTenant = 7, kTenantSellers = 80;
constexpr int32_t kCardSeller = 54, kCardDate = 6;
constexpr int32_t kSellerPlaceContract = 6, kSellerPlaceLink = 9, kSellerPlaceSeller = 61,
                  kSellerPlaceCard = 62;
constexpr int32_t kBlockDate = 5, kBlockPlace = 9, kBlockName = 8, kBlockTenant = 6;

// Counts the lines for which process answered true, so a transaction can span more lines than
// this.
constexpr int32_t kBatchLines = 10;

// --- Texts ---

// The lines of the text, as the runtime's string list splits them.
std::vector<std::string> SplitLines(std::string_view text) {
  TStringList list;
  list.SetText(text);
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

// The fields of a line, numbered from 1; a missing one is empty.
class TFields {
 public:
  // Empty fields are kept, so the numbering stays true to the columns: "a;;b" gives "a", "" and
  // "b". An empty line gives one empty field, and a separator at the end adds an empty last one.
  TFields(std::string_view line, char separator, bool trimmed) {
    std::size_t start = 0;
    while (true) {
      const std::size_t end = line.find(separator, start);
      const std::string_view field =
          line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      fields_.push_back(trimmed ? Trim(field) : std::string(field));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  const std::string& operator[](int32_t number) const {
    // The operator returns a reference, so a missing field needs a string that outlives the call.
    // A reference to a field that exists is good only as long as the TFields object.
    static const std::string none;
    return number >= 1 && static_cast<std::size_t>(number) <= fields_.size()
               ? fields_[static_cast<std::size_t>(number - 1)]
               : none;
  }

 private:
  std::vector<std::string> fields_;
};

// The words of a text split at blanks, numbered from 1; a missing one is empty.
std::vector<std::string> Words(std::string_view text) {
  // Only the blank separates, so a tab stays inside its word. Runs of blanks make no empty words:
  // "  12  A " gives "12" and "A".
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t end = i;
    while (end < text.size() && text[end] != ' ') ++end;
    // After blanks at the end of the text nothing is left, and end equals i; the check keeps an
    // empty word out.
    if (end > i) words.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}
std::string Word(const std::vector<std::string>& words, std::size_t number) {
  return number >= 1 && number <= words.size() ? words[number - 1] : std::string();
}

// The part after the first occurrence of the mark; the whole text when it has none.
std::string_view After(std::string_view text, std::string_view mark) {
  const std::size_t at = text.find(mark);
  return at == std::string_view::npos ? text : text.substr(at + mark.size());
}

// The day number of a date text; false when the text is no date.
bool TryDay(std::string_view text, uint32_t& day) {
  try {
    // The day is assigned after both conversions have succeeded, so a text that is no date leaves
    // the caller's value alone. StallgateImportContracts relies on this to keep the last valid
    // date.
    day = static_cast<uint32_t>(DayNumberOfDate(StrToPackedDate(Trim(text))));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// --- Writes on the current object ---

void SetTextAt(int32_t ida, int32_t element, int32_t sub, std::string_view text) {
  // The element belongs to the outer attribute; the sub-attribute is written at element 0.
  // SetTextAt(6, 1, 9, text) writes at the attributes {6, 9} and the elements {1, 0}.
  SetStringValueAt(text, {ida, sub}, {element, 0});
}
void SetDayAt(const std::vector<int32_t>& idas, const std::vector<int32_t>& elements, uint32_t day) {
  SetAtomValueAt(*TAtomDate::CreateValue(day), idas, elements);
}
// The date of the text at the path; a text that is no date sets nothing.
void SetDateTextAt(const std::vector<int32_t>& idas, const std::vector<int32_t>& elements,
                   std::string_view text) {
  uint32_t day = 0;
  if (TryDay(text, day)) SetDayAt(idas, elements, day);
}

// A new object of the type (current); its IDO.
uint32_t NewObject(int32_t idt) {
  // The new object becomes the current one, so the writes that follow go to it. A caller in the
  // middle of filling another object has to make that one current again.
  return CreateObjectValue(StallgateType(idt))->GetIdo();
}

// The IDO under the text key in the super-object's keyed list; 0 when none.
uint32_t FindByKey(int32_t ida, std::string_view key) {
  return FindListIdoByKey(kRootObjectIdo, ida, 0, *TAtomString::CreateValue(key));
}

// The text at (ida, element) -> sub of the object.
std::string TextAt(uint32_t ido, int32_t ida, int32_t element, int32_t sub) {
  std::unique_ptr<TCustomVal> node = GetObjValueAtSteps(ido, {ida, sub}, {element, 0});
  return ValAsString(node.get(), "");
}

void Write(std::string_view line) { gStallgateLog.Write(line); }

// --- Frames ---

// The batch frame of the head of the header: process answers whether the line counts.
void RunInBatches(TTransactionEngineImpl& engine, std::string_view text,
                  const std::function<bool(const std::string&)>& process) {
  // Cuts the text into modify transactions of ten counted lines. With 25 lines that all count, the
  // transactions hold 10, 10 and 5 lines; two lines that do not count stretch their batch to 12.
  const std::vector<std::string> lines = SplitLines(text);
  const std::size_t total = lines.size();
  std::size_t next = 0;
  while (next < total) {
    engine.BeginModify(0, false, 0.0);
    std::size_t last = next;
    try {
      for (int32_t counted = 0; next < total && counted < kBatchLines; ++next) {
        // Kept apart from next, which already points behind the batch when the progress is
        // written. The number is an index from 0: the first ten lines are reported as 9.
        last = next;
        if (process(lines[next])) ++counted;
      }
    } catch (const std::exception& e) {
      Write(e.what());
      // Takes back the lines of this batch only. Batches committed before it stay in the store,
      // and the exception ends the import.
      engine.EndModify(false);
      throw;
    }
    // Stands outside the try block, so a failure of the commit itself is not followed by a second
    // EndModify.
    engine.EndModify(true);
    Write("Импорт: "_cp + std::to_string(last) + "   из "_cp + std::to_string(total));
  }
}

// A number field that names a file of the folder only.
bool IsPlainFileNumber(std::string_view number) {
  return number.find('\\') == std::string_view::npos && number.find('/') == std::string_view::npos &&
         number.find("..") == std::string_view::npos;
}

// The person of the list of all persons whose document names are these; 0 when none.
uint32_t FindPersonByNames(std::string_view last, std::string_view first, std::string_view patronymic) {
  // Reads the document names of one person after another until all three are equal, byte for byte
  // and case included. Among namesakes the first in the list wins. The photo import calls it
  // inside a read transaction.
  for (uint32_t person : ListObjectIdos(TypeObjectList(StallgateType(kPersonIdt)).get())) {
    // ListObjectIdos gives 0 for an element that refers to no object.
    if (person == 0) continue;
    if (TextAt(person, kDocument, 1, kDocLastName) == last &&
        TextAt(person, kDocument, 1, kDocFirstName) == first &&
        TextAt(person, kDocument, 1, kDocPatronymic) == patronymic)
      return person;
  }
  return 0;
}

// The sector and the category, found in their keyed lists or made.
uint32_t EnsureSector(std::string_view name) {
  const uint32_t found = FindByKey(kSectorsByName, name);
  if (found != 0) return found;
  // Makes the sector current. EnsurePlace therefore calls this first and returns to its place
  // afterwards.
  const uint32_t made = NewObject(kSectorIdt);
  SetStringValue(kName, 0, name);
  return made;
}
uint32_t EnsureCategory(std::string_view name) {
  uint32_t found = FindByKey(kCategoriesByName, name);
  // A name missing from the keyed list is looked for once more among the names of all category
  // objects, so that an existing category is not made a second time.
  if (found == 0) {
    std::unique_ptr<TCustomVal> all = TypeObjectList(StallgateType(kCategoryIdt));
    found = FindListIdoByString(dynamic_cast<TListVal*>(all.get()), kName, 0, name);
  }
  if (found != 0) return found;
  const uint32_t made = NewObject(kCategoryIdt);
  SetStringValue(kName, 0, name);
  return made;
}

// The tenant of a full name: the entrepreneur of the person of keyed list 31; 0 when
// either is missing.
uint32_t TenantOfName(std::string_view fullName) {
  // The name must equal the key as it stands, with no trimming or splitting of words as in
  // EnsurePerson. Only the entrepreneur reference is followed, so a person who is just a citizen
  // gives 0.
  const uint32_t person = FindByKey(kPersonsByName, fullName);
  return person != 0 ? GetObjRefIdoOrNil(person, kPersonEntrepreneur, 0) : 0;
}

// One parsed line of the contract import: fields 2 to 11, and what was found and made
// for it.
struct TDogVals {
  std::string DateText;
  uint32_t Tenant = 0;
  uint32_t Object = 0;
  std::string Texts[10];

  // Field n goes to Texts[n - 2]: the name in field 2 becomes Texts[0], and field 11 becomes
  // Texts[9]. Fields the line does not have become empty texts.
  static TDogVals Parse(std::string_view line) {
    TDogVals vals;
    const TFields fields(line, ';', false);
    for (int32_t i = 0; i < 10; ++i) vals.Texts[i] = fields[i + 2];
    return vals;
  }
  bool IsEmpty() const { return Texts[0].empty(); }
  // Only the name decides; a difference in the other fields does not start a new contract. A
  // freshly made TDogVals has an empty name and so equals a line without one.
  bool SameAs(const TDogVals& other) const { return Texts[0] == other.Texts[0]; }
};

const std::vector<std::string>& SectorLetters() {
  static const std::vector<std::string> letters = {"А"_cp, "Б"_cp, "В"_cp, "Г"_cp,
                                                   "Д"_cp, "Е"_cp, "Ж"_cp, "З"_cp,
                                                   "И"_cp, "К"_cp, "Л"_cp, "М"_cp};
  return letters;
}
bool IsSectorLetter(std::string_view name) {
  for (const std::string& letter : SectorLetters())
    if (name == letter) return true;
  return false;
}

// The category objects of the contract import, by name; names without an object left out.
std::map<std::string, uint32_t> ContractCategories() {
  // These names are the map keys that StallgateImportContracts looks up with the result of
  // TrayCategoryName, so a spelling changed here has to change there too.
  std::vector<std::string> names = {"Боксы"_cp, "Контейнера"_cp, "Контейнера ФОРТ"_cp,
                                    "Контейнера верхние"_cp};
  for (const std::string& letter : SectorLetters()) names.push_back("Лоток (палатка) "_cp + letter);
  for (const std::string* name : {&"Павильоны внутренние"_cp, &"Павильоны фасадные"_cp,
                                  &"Палатки россыпью"_cp, &"Палатки фасадные"_cp,
                                  &"Приставные места"_cp})
    names.push_back(*name);
  std::map<std::string, uint32_t> categories;
  // Owns the list that the pointer below looks into, so it has to live until the last search is
  // done.
  std::unique_ptr<TCustomVal> all = TypeObjectList(StallgateType(kCategoryIdt));
  auto* list = dynamic_cast<TListVal*>(all.get());
  for (const std::string& name : names) {
    const uint32_t found = FindListIdoByString(list, kName, 0, name);
    if (found != 0) categories.emplace(name, found);
  }
  return categories;
}

// Runs the body in a modify transaction that commits; an exception writes its message,
// rolls back and passes on.
template <typename F>
void CommittedOrLogged(TTransactionEngineImpl& engine, F&& body) {
  engine.BeginModify(0, false, 0.0);
  try {
    body();
  } catch (const std::exception& e) {
    Write(e.what());
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);
}

// The tenant of an import line: a legal entity, an entrepreneur or a citizen.
uint32_t PersonTenant(uint32_t person, bool entrepreneur, std::string_view text) {
  // Legal entities do not pass through here; StallgateImportContracts2 sends them to
  // EnsureLegalEntity. The text belongs to the entrepreneur and is not used for a citizen.
  return entrepreneur ? EnsureEntrepreneur(person, text) : EnsureCitizen(person);
}

}  // namespace

// Looks the type up in the declaration of the calling thread, so a thread without one gets an
// error. HasIDT is asked before GetType, which turns an unknown id into the message with its
// number.
TType& StallgateType(int32_t idt) {
  TDeclaration* declaration = ThreadDeclaration();
  if (declaration == nullptr) RaiseError("Нет метаданных"_cp);
  TType* type = declaration->Types().HasIDT(idt) ? declaration->GetType(idt) : nullptr;
  if (type == nullptr) RaiseErrorFmt("В метаданных нет типа IDT=%d"_cp, {idt});
  return *type;
}

// Copies the IDOs out, so a caller may pass a temporary node and walk the result after the node is
// freed. A null node, another kind of value and an empty list give an empty vector; an element
// without an object gives 0.
std::vector<uint32_t> ListObjectIdos(TCustomVal* node) {
  std::vector<uint32_t> idos;
  auto* list = dynamic_cast<TListVal*>(node);
  if (list == nullptr || list->Count() == 0) return idos;
  // The loop below reads an element before it moves on, which needs a list that is not empty; the
  // return above sees to that.
  list->First();
  do {
    idos.push_back(AtomIdoOrNil(list->GetValueAtom()));
  } while (ListValNext(*list, true));
  return idos;
}

// --- Rules ---------------------------------------------------------------------------------

std::string TenantKind(std::string_view name, std::string_view text21, std::string_view text24) {
  // A legal mark wins over the two texts: "ООО X" is "UL" even when both are given. Without a
  // mark, one text that is not empty makes "IP", and two empty ones make "GR". The marks are lower
  // case because the name is lowered first. The blank in "муп " keeps a longer word that begins
  // with these letters from matching.
  const std::string lower = AnsiLowerCase(name);
  for (const std::string* mark : {&"ооо"_cp, &"зао"_cp, &"оао"_cp, &"муп "_cp})
    if (lower.find(*mark) != std::string::npos) return "UL";
  return !text21.empty() || !text24.empty() ? "IP" : "GR";
}

// Gives the singular form used in the names of photo files: "А" becomes "Сектор А" and "Боксы"
// becomes "Бокс". A name that is neither a sector letter nor in the table gives an empty text.
std::string SectorCategoryName(std::string_view name) {
  if (IsSectorLetter(name)) return "Сектор "_cp + std::string(name);
  static const std::pair<const std::string*, const std::string*> names[] = {
      {&"Контейнера"_cp, &"Контейнер"_cp},
      {&"Контейнера верхние"_cp, &"Контейнер верхний"_cp},
      {&"Контейнера ФОРТ"_cp, &"Контейнер ФОРТ"_cp},
      {&"Боксы"_cp, &"Бокс"_cp},
      {&"Павильоны фасадные"_cp, &"Павильон фасадный"_cp},
      {&"Лотки (палатки)"_cp, &"Лоток (палатка)"_cp},
      {&"Приставные места"_cp, &"Приставное место"_cp},
  };
  for (const auto& [plural, singular] : names)
    if (name == *plural) return *singular;
  return {};
}

// Gives the category name as the contract import looks it up. Unlike SectorCategoryName it keeps
// the plural: "Боксы" stays "Боксы", while the letter "А" becomes "Лоток (палатка) А". An unknown
// name gives an empty text.
std::string TrayCategoryName(std::string_view name) {
  if (IsSectorLetter(name)) return "Лоток (палатка) "_cp + std::string(name);
  if (name == "Лотки (палатки)"_cp) return "Лоток (палатка)"_cp;
  for (const std::string* same : {&"Контейнера"_cp, &"Контейнера верхние"_cp, &"Контейнера ФОРТ"_cp,
                                  &"Боксы"_cp, &"Павильоны фасадные"_cp, &"Павильоны внутренние"_cp,
                                  &"Приставные места"_cp})
    if (name == *same) return *same;
  return {};
}

std::string PadLeftZeros(std::string_view text, int32_t width) {
  std::string padded(text);
  // The test for a positive width comes before the cast, which would turn a negative width into a
  // huge one. "7" at width 3 becomes "007"; "1234" stays as it is.
  if (width > 0 && padded.size() < static_cast<std::size_t>(width))
    padded.insert(0, static_cast<std::size_t>(width) - padded.size(), '0');
  return padded;
}

// --- Building blocks -----------------------------------------------------------------------

uint32_t EnsurePerson(std::string_view fullName, std::string_view documentText,
                      std::string_view text13, std::string_view text8, std::string_view text65) {
  // The key is rebuilt from the first three words with single blanks, so "A  B C D" is looked up
  // as "A B C". With two words the key keeps its last blank: "A B ".
  const std::vector<std::string> words = Words(Trim(fullName));
  const std::string last = Word(words, 1), first = Word(words, 2), patronymic = Word(words, 3);
  const std::string key = last + " " + first + " " + patronymic;
  uint32_t person = FindByKey(kPersonsByName, key);
  if (person != 0) {
    // Both branches leave the person current, as the writes below need. The names of a person
    // found are not written again.
    SetCurrentObject(person);
  } else {
    person = NewObject(kPersonIdt);
    SetTextAt(kDocument, 1, kDocLastName, last);
    SetTextAt(kDocument, 1, kDocFirstName, first);
    SetTextAt(kDocument, 1, kDocPatronymic, patronymic);
  }
  if (!documentText.empty()) {
    // "... серия S номер N выдан DD.MM.YYYY issuer": the number before "выдан", the
    // issue date in the first ten characters of the trimmed rest, the issuer after them.
    const std::string_view afterNumber = After(After(documentText, "серия"_cp), "номер"_cp);
    // "серия 12 номер 345 выдан 01.02.2003 X" leaves " 345 выдан 01.02.2003 X" here, hence the
    // number "345", the date "01.02.2003" and the issuer "X". Without "выдан" the whole remainder
    // is the number, and there is neither date nor issuer.
    const std::size_t issued = afterNumber.find("выдан"_cp);
    const std::string number = Trim(afterNumber.substr(0, issued));
    const std::string rest =
        issued == std::string_view::npos ? std::string() : Trim(afterNumber.substr(issued + "выдан"_cp.size()));
    if (!number.empty()) {
      SetTextAt(kDocument, 1, kDocNumber, number);
      SetObjRefValueAt(kDocKindObject, {kDocument, kDocKind}, {1, 0});
    }
    // Ten characters are needed for the date, and they also make the cut at position 10 valid.
    // With exactly ten the issuer is empty and not written. When the ten characters are no date,
    // the date is left out but the issuer is still taken from what follows.
    if (rest.size() > 9) {
      SetDateTextAt({kDocument, kDocIssued}, {1, 0}, rest.substr(0, 10));
      const std::string issuer = Trim(std::string_view(rest).substr(10));
      if (!issuer.empty()) SetTextAt(kDocument, 1, kDocIssuer, issuer);
    }
  }
  // Here and below an empty argument means "not given": the value already stored stays, so a line
  // with fewer fields does not erase what an earlier one wrote.
  if (!text13.empty()) SetTextAt(kDocument, 1, kDoc13, text13);
  if (!text8.empty()) SetTextAt(kPersonSub8, 1, kName, text8);
  if (!text65.empty()) SetStringValue(kPerson65, 0, text65);
  return person;
}

uint32_t EnsureEntrepreneur(uint32_t person, std::string_view text) {
  // The reference is read only when the person's flag is set. A flag not set, or a set flag with
  // an empty reference, leads to a new object linked to the person. In both cases the entrepreneur
  // is the current object on return.
  uint32_t entrepreneur = 0;
  if (GetObjLogic(person, kPersonIsEntrepreneur, 0))
    entrepreneur = GetObjRefIdoOrNil(person, kPersonEntrepreneur, 0);
  if (entrepreneur != 0) {
    SetCurrentObject(entrepreneur);
  } else {
    entrepreneur = NewObject(kEntrepreneurIdt);
    SetObjRefValue(kEntrepreneurPerson, 0, person);
  }
  if (!text.empty()) SetTextAt(kEntrepreneurDoc, 1, kName, text);
  return entrepreneur;
}

// Works as EnsureEntrepreneur does, with the citizen's flag and reference, but has no text to
// write.
uint32_t EnsureCitizen(uint32_t person) {
  uint32_t citizen = 0;
  if (GetObjLogic(person, kPersonIsCitizen, 0)) citizen = GetObjRefIdoOrNil(person, kPersonCitizen, 0);
  if (citizen != 0) {
    SetCurrentObject(citizen);
    return citizen;
  }
  citizen = NewObject(kCitizenIdt);
  SetObjRefValue(kCitizenPerson, 0, person);
  return citizen;
}

uint32_t EnsureLegalEntity(std::string_view name, std::string_view text21, std::string_view text24,
                           std::string_view text8) {
  // The trimmed name is both the key searched for and the name stored, so blanks around it in the
  // import do not make a second entity.
  const std::string trimmed = Trim(name);
  uint32_t legal = FindByKey(kLegalByName, trimmed);
  if (legal != 0) {
    SetCurrentObject(legal);
  } else {
    legal = NewObject(kLegalIdt);
    SetStringValue(kLegalName, 0, trimmed);
  }
  if (!text8.empty()) SetStringValue(kLegal8, 0, text8);
  if (!text21.empty()) SetTextAt(kLegalSub21, 1, kName, text21);
  if (!text24.empty()) SetTextAt(kLegalSub24, 1, kName, text24);
  return legal;
}

uint32_t FindPlace(std::string_view number) {
  return FindByKey(kPlacesByNumber, number);
}

uint32_t EnsurePlace(std::string_view number, std::string_view category, std::string_view sector) {
  // Without a number there is no key to find the place by, so nothing is made and the caller gets
  // 0.
  if (number.empty()) return 0;
  // A place found here is not made current. With neither sector nor category given it stays that
  // way, so a caller that goes on writing to the place must select it first.
  uint32_t place = FindPlace(number);
  if (place == 0) {
    place = NewObject(kPlaceIdt);
    SetStringValue(kPlaceNumber, 0, number);
  }
  if (!sector.empty()) {
    const uint32_t found = EnsureSector(sector);
    // EnsureSector may have made a new object and left it current; without this line the reference
    // would be written into the sector. The category below needs the same step.
    SetCurrentObject(place);
    SetObjRefValue(kPlaceSector, 0, found);
  }
  if (!category.empty()) {
    const uint32_t found = EnsureCategory(category);
    SetCurrentObject(place);
    SetObjRefValue(kPlaceCategory, 0, found);
  }
  return place;
}

uint32_t PlaceFromText(std::string_view text) {
  // "12 Бокс А" gives the number "12", the category "Бокс" and the sector "А". A category is one
  // word here, and words after the third are not read. An empty text ends in 0.
  const std::vector<std::string> words = Words(text);
  return EnsurePlace(Word(words, 1), Word(words, 2), Word(words, 3));
}

uint32_t NewContract(uint32_t tenant, std::string_view number, std::string_view dateFrom,
                     std::string_view dateTo) {
  // Makes a new contract without looking for one with the same number, so importing a line again
  // adds another. A date text that is no date leaves its attribute unset.
  const uint32_t contract = NewObject(kContractIdt);
  SetStringValue(kContractNumber, 0, number);
  SetObjRefValue(kContractTenant, 0, tenant);
  SetDateTextAt({kContractFrom}, {0}, dateFrom);
  SetDateTextAt({kContractTo}, {0}, dateTo);
  SetDateTextAt({kContractFrom2}, {0}, dateFrom);
  return contract;
}

uint32_t ContractFromText(uint32_t tenant, std::string_view text) {
  const std::vector<std::string> words = Words(text);
  // The number is what makes a contract: without a first word nothing is created. "15 01.02.2010
  // 31.12.2010" gives the number 15 and its two dates.
  if (Word(words, 1).empty()) return 0;
  return NewContract(tenant, Word(words, 1), Word(words, 2), Word(words, 3));
}

uint32_t LinkContractPlace(uint32_t contract, uint32_t place) {
  // The link becomes the current object, so a contract has to be filled before it is linked or be
  // made current again.
  const uint32_t link = NewObject(kContractPlaceIdt);
  SetObjRefValue(kLinkContract, 0, contract);
  SetObjRefValue(kLinkPlace, 0, place);
  return link;
}

uint32_t EnsureSellerOf(uint32_t person, uint32_t tenant) {
  // A seller is the pair of a person and a tenant. The search covers this tenant's sellers alone,
  // so one person can be a seller of several tenants. Without a tenant there is no list to search,
  // and a new seller is made.
  if (tenant != 0) {
    for (uint32_t seller : ListObjectIdos(GetObjAttrValue(tenant, kTenantSellers, 0).get())) {
      if (seller != 0 && GetObjRefIdoOrNil(seller, kSellerPerson, 0) == person) {
        SetCurrentObject(seller);
        return seller;
      }
    }
  }
  const uint32_t seller = NewObject(kSellerIdt);
  SetObjRefValue(kSellerPerson, 0, person);
  SetObjRefValue(kSellerTenant, 0, tenant);
  return seller;
}

uint32_t NewSellerCard(uint32_t seller, std::string_view dateText) {
  const uint32_t card = NewObject(kCardIdt);
  SetObjRefValue(kCardSeller, 0, seller);
  SetDateTextAt({kCardDate}, {0}, dateText);
  return card;
}

uint32_t LinkSellerPlace(uint32_t contract, uint32_t link, uint32_t seller, uint32_t card) {
  const uint32_t made = NewObject(kSellerPlaceIdt);
  SetObjRefValue(kSellerPlaceContract, 0, contract);
  SetObjRefValue(kSellerPlaceLink, 0, link);
  SetObjRefValue(kSellerPlaceSeller, 0, seller);
  // The card is optional; 0 leaves its reference unset.
  if (card != 0) SetObjRefValue(kSellerPlaceCard, 0, card);
  return made;
}

// --- Imports -------------------------------------------------------------------------------

void StallgateImportTenants(TTransactionEngineImpl& engine, std::string_view text) {
  RunInBatches(engine, text, [](const std::string& line) {
    const TFields f(line, ';', false);
    // Legal entities are passed over, yet they count, as do the other lines of this import. Its
    // batches are therefore ten lines each, except for a shorter last one.
    if (f[1] == "ЮЛ"_cp) return true;
    // Persons are not looked up first: each line that is not passed over makes a new one.
    const uint32_t person = NewObject(kPersonIdt);
    const std::pair<int32_t, int32_t> documentTexts[] = {
        {2, kDocLastName}, {3, kDocFirstName}, {4, kDocPatronymic}, {5, kDoc13}, {6, kDocNumber},
        {9, kDocIssuer}};
    for (const auto& [field, sub] : documentTexts)
      if (!f[field].empty()) SetTextAt(kDocument, 1, sub, f[field]);
    if (!f[6].empty()) SetObjRefValueAt(kDocKindObject, {kDocument, kDocKind}, {1, 0});
    if (!f[7].empty()) SetStringValue(kPerson65, 0, f[7]);
    SetDateTextAt({kDocument, kDocIssued}, {1, 0}, f[8]);
    if (!f[11].empty()) SetTextAt(kPersonSub8, 1, kName, f[11]);
    if (f[1] == "ИП"_cp) {
      // Makes the entrepreneur current, so the person's own fields have to be written before this
      // point. The writes below go to the entrepreneur.
      NewObject(kEntrepreneurIdt);
      SetObjRefValue(kEntrepreneurPerson, 0, person);
      if (!f[10].empty()) SetTextAt(kEntrepreneurDoc, 1, 5, f[10]);
      SetDateTextAt({kEntrepreneurDoc, 6}, {1, 0}, f[13]);
      if (!f[14].empty()) SetTextAt(kEntrepreneurDoc, 1, 7, f[14]);
      if (!f[12].empty()) SetTextAt(kEntrepreneurDoc, 1, 30, f[12]);
    }
    return true;
  });
}

void StallgateImportPhotos(TTransactionEngineImpl& engine, std::string_view text,
                           std::string_view folder) {
  // A folder on a drive ("D:\photos") reaches the disk through the drive map.
  const std::string base(folder);
  const std::vector<std::string> lines = SplitLines(text);
  std::map<std::string, int32_t> categories;
  // persons counts the lines whose person was found, matched those whose photo file exists. A file
  // without a person therefore raises matched alone, and the totals at the end rest on matched.
  int32_t persons = 0, matched = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i % 50 == 0)
      Write("N=" + std::to_string(i) + " " + std::to_string(persons) + " / " + std::to_string(matched));
    const TFields f(lines[i], ';', false);
    if (f[1] == "ЮЛ"_cp || f[15].empty() || f[16].empty()) continue;
    if (!IsPlainFileNumber(f[16])) continue;
    // With the folder "D:\photos", field 15 "А" and field 16 "7" the file is "D:\photos\Сектор А -
    // 007.jpg". The words and the padding have to agree with the names of the files.
    const std::string file =
        base + "\\" + SectorCategoryName(f[15]) + " - " + PadLeftZeros(f[16], 3) + ".jpg";
    if (!FileExists(file)) continue;
    ++categories[f[15]];
    ++matched;
    uint32_t person = 0;
    // The search has a read transaction of its own, closed on both ways out before the modify
    // transaction begins.
    engine.BeginRead(0, 0);
    try {
      person = FindPersonByNames(f[2], f[3], f[4]);
    } catch (...) {
      engine.EndRead();
      throw;
    }
    engine.EndRead();
    if (person == 0) continue;
    ++persons;
    // Each photo is committed alone. An image that fails to load rolls back its own transaction
    // and ends the import; the photos before it stay stored.
    CommittedOrLogged(engine, [&] {
      TCellPtr cell(TZnImageImport::LoadFromFile(file));
      auto photo = std::make_unique<TAtomExternal>();
      photo->LoadData(cell.get(), CellGetSize(cell.get()));
      SetCurrentObject(person);
      SetAtomValue(kPersonPhoto, 0, *photo);
    });
  }
  Write("------------------------------");
  for (const auto& [category, count] : categories) Write(category + ": " + std::to_string(count));
  Write("всего:"_cp + std::to_string(matched));
}

void StallgateImportContracts(TTransactionEngineImpl& engine, std::string_view text) {
  const std::vector<std::string> lines = SplitLines(text);
  const std::size_t total = lines.size();
  std::map<std::string, uint32_t> categories;
  // The categories are read once, ahead of the blocks, and kept by name for the whole import.
  engine.BeginRead(0, 0);
  try {
    categories = ContractCategories();
  } catch (...) {
    engine.EndRead();
    throw;
  }
  engine.EndRead();
  const auto kind = [&](std::size_t i) { return TFields(lines[i], ';', false)[1]; };
  // Lives outside the blocks: a DOG line without a valid date takes the last valid one, even from
  // an earlier block. Until the first valid date it is 0.
  uint32_t blockDay = 0;
  std::size_t i = 0;
  while (i < total) {
    while (i < total && kind(i) != "TSM") ++i;
    if (i >= total) break;
    const TFields head(lines[i++], ';', false);
    const std::string category = TrayCategoryName(head[2]);
    const std::string number = PadLeftZeros(head[3], 3);
    const auto found = categories.find(category);
    if (found == categories.end()) {
      Write("НЕ найдена категория: "_cp + category);
      continue;
    }
    const std::string prefix = category + "_" + number;
    // One block, a TSM line with its DOG groups, is one transaction, so a failure takes back this
    // block and leaves those before it stored.
    engine.BeginModify(0, false, 0.0);
    int32_t counted = 0;
    try {
      std::unique_ptr<TCustomVal> places = GetObjAttrValue(found->second, kCategoryPlaces, 0);
      // The search is limited to the places of this category, because a number is looked up
      // together with its category. It is padded first, so "7" in the file finds the place "007".
      const uint32_t place = FindListIdoByString(dynamic_cast<TListVal*>(places.get()), kPlaceNumber, 0, number);
      if (place == 0) {
        Write("НЕ найдено место: "_cp + category + "/" + number);
        // Nothing has been written yet; the transaction still has to be ended before the loop goes
        // on to the next block.
        engine.EndModify(false);
        continue;
      }
      // The contract and the seller in force at this place, carried from one DOG group to the next
      // and begun anew with each block.
      TDogVals contract, seller;
      // Takes the next line whatever its kind, because a group has a fixed shape: the DOG line and
      // three more. Past the end of the text it gives an empty line, which reads as one without a
      // name.
      const auto nextLine = [&] { return i < total ? lines[i++] : std::string(); };
      // Both kinds of contract draw on one count, so a block may hold "Боксы_007_001" for the
      // first kind and "Боксы_007_002" for the second. The count is raised before the name is
      // built.
      const auto counter = [&] { return prefix + "_" + PadLeftZeros(std::to_string(counted), 3); };
      while (i < total && kind(i) != "TSM") {
        const TFields dog(lines[i++], ';', false);
        // A line out of step with the groups stops the import, and the block is rolled back.
        if (dog[1] != "DOG") RaiseError("2");
        uint32_t day = 0;
        if (TryDay(dog[3], day)) blockDay = day;

        TDogVals line = TDogVals::Parse(nextLine());
        if (!line.SameAs(contract)) {
          // Forgets the old name even when no tenant is found for the new one. The same name in
          // the next group then differs again and is looked up once more.
          contract = TDogVals();
          line.Tenant = line.IsEmpty() ? 0 : TenantOfName(line.Texts[0]);
          if (line.Tenant != 0) {
            ++counted;
            line.Object = NewObject(kBlockContractIdt);
            SetDateValue(kBlockDate, 0, blockDay);
            SetObjRefValue(kBlockPlace, 0, place);
            SetStringValue(kBlockName, 0, counter());
            SetObjRefValue(kBlockTenant, 0, line.Tenant);
            contract = line;
          }
        }

        line = TDogVals::Parse(nextLine());
        if (!line.SameAs(seller)) {
          // A change of name, also to an empty one, ends the contract in force on the day before
          // the new date: 100 gives 99. Day 0 stays 0, since the unsigned number would wrap
          // around. The last contract of a block gets no end here.
          if (seller.Object != 0) {
            SetCurrentObject(seller.Object);
            SetDateValue(kContractEnded, 0, blockDay > 0 ? blockDay - 1 : 0);
          }
          seller = TDogVals();
          line.Tenant = line.IsEmpty() ? 0 : TenantOfName(line.Texts[0]);
          if (line.Tenant != 0) {
            ++counted;
            line.Object = NewObject(kContractIdt);
            SetDateValue(kContractFrom2, 0, blockDay);
            SetDateValue(kContractFrom, 0, blockDay);
            SetObjRefValue(kContractTenant, 0, line.Tenant);
            SetStringValue(kContractNumber, 0, counter());
            SetDateValue(kContractTo, 0, 0);
            // Comes after the contract's own fields because it makes the link the current object.
            LinkContractPlace(line.Object, place);
            seller = line;
          }
        }

        // It still has to be taken from the text, or it would stand where the next DOG or TSM line
        // is expected.
        TDogVals::Parse(nextLine());  // the third line is read and not used
      }
    } catch (const std::exception& e) {
      Write(e.what());
      engine.EndModify(false);
      throw;
    }
    engine.EndModify(true);
    Write(prefix + ": " + std::to_string(counted) + "    |" + std::to_string(i) + " / " +
          std::to_string(total));
  }
  Write("Импорт ЗАВЕРШЕН "_cp);
}

void StallgateImportPlaces(TTransactionEngineImpl& engine, std::string_view text) {
  // A line without field 2 goes on with the tenant, place and contract of the line before.
  uint32_t tenant = 0, place = 0, contract = 0;
  // The three variables are captured by reference and outlive the batches. A batch ends right
  // after its tenth counted line, so further lines of that tenant fall into the next transaction
  // and still find their tenant.
  RunInBatches(engine, text, [&](const std::string& line) {
    const TFields f(line, ';', true);
    Write("num=" + f[2]);
    bool counts = false;
    if (!f[2].empty()) {
      if (f[3].empty()) {
        Write("Арендатор не задан"_cp);
        return false;
      }
      // Field 6 makes the tenant an entrepreneur only when field 10 is empty; otherwise the tenant
      // is a citizen.
      const bool entrepreneur = f[10].empty() && !f[6].empty();
      tenant = PersonTenant(EnsurePerson(f[3], f[9], f[8], f[7], ""), entrepreneur, f[6]);
      counts = true;
      // A new tenant must not inherit the place and the contract of the one before.
      place = 0;
      contract = 0;
    }
    const std::string& placeText = f[4];
    // "12 Павильон А" gives the number "12" and the sector "А". Without the word, the whole text
    // is the number and the sector stays empty; the category is "Павильон" either way.
    const std::size_t split = placeText.find("Павильон"_cp);
    const std::string number = Trim(std::string_view(placeText).substr(0, split));
    const std::string sector =
        split == std::string::npos ? std::string() : Trim(std::string_view(placeText).substr(split + "Павильон"_cp.size()));
    if (!number.empty()) place = EnsurePlace(number, "Павильон"_cp, sector);
    if (place == 0) Write("Торговое место не задано"_cp);
    const uint32_t made = ContractFromText(tenant, f[5]);
    // A line without a contract number keeps the contract of the line before, so a further place
    // can be added to it.
    if (made != 0) contract = made;
    else Write("Номер договора не задан"_cp);
    uint32_t link = 0;
    // Asks for a place text on this very line. A line that only adds a seller would otherwise link
    // the inherited contract and place a second time.
    if (!placeText.empty() && contract != 0 && place != 0) link = LinkContractPlace(contract, place);
    if (!f[11].empty()) {
      const uint32_t seller = EnsureSellerOf(EnsurePerson(f[11], f[12], "", "", f[14]), tenant);
      const uint32_t card = f[13].empty() ? 0 : NewSellerCard(seller, f[13]);
      // Without a link made on this line the seller and the card are still stored, but not tied to
      // a place.
      if (link != 0) LinkSellerPlace(contract, link, seller, card);
    }
    return counts;
  });
}

void StallgateImportContracts2(TTransactionEngineImpl& engine, std::string_view text) {
  RunInBatches(engine, text, [](const std::string& line) {
    const TFields f(line, ';', true);
    Write("num=" + f[2]);
    if (f[3].empty()) {
      Write("Арендатор не задан"_cp);
      return false;
    }
    // Field 7 is handed over as text21 and field 6 as text24; EnsureLegalEntity below gets them in
    // the same order. Field 7 alone also makes an entrepreneur, whose text from field 6 is then
    // empty and not written.
    const std::string kind = TenantKind(f[3], f[7], f[6]);
    const uint32_t tenant =
        kind == "UL" ? EnsureLegalEntity(f[3], f[7], f[6], f[8])
                     : PersonTenant(EnsurePerson(f[3], f[9], f[8], f[7], ""), kind == "IP", f[6]);
    const uint32_t place = PlaceFromText(f[4]);
    if (place == 0) Write("Торговое место не задано"_cp);
    const uint32_t contract = ContractFromText(tenant, f[5]);
    if (contract == 0) Write("Номер договора не задан"_cp);
    // The contract is stored even when the line names no place; only the link is left out.
    if (place != 0 && contract != 0) LinkContractPlace(contract, place);
    return true;
  });
}

void StallgateImportSellers(TTransactionEngineImpl& engine, std::string_view text) {
  RunInBatches(engine, text, [](const std::string& line) {
    // The fields are split at '#' because field 4 uses ';' within itself.
    const TFields f(line, '#', true);
    Write("num=" + f[2]);
    if (f[3].empty()) {
      Write("ФИО продавца не задано"_cp);
      return true;
    }
    // The place number ends at the first ';' of field 4: "12;A" gives "12". Without one, the whole
    // field is the number.
    const std::string number = f[4].substr(0, f[4].find(';'));
    Write(".... торговое место "_cp + number);
    const uint32_t place = FindPlace(number);
    if (place == 0) {
      Write(".... ТОРГОВОЕ МЕСТО НЕ НАЙДЕНО "_cp);
      return true;
    }
    // The path runs from the place to its link, then the contract, then the tenant. It is walked
    // to the end before the first write, so a line that breaks off on the way changes nothing.
    const uint32_t link = GetObjRefIdoOrNil(place, kPlaceLink, 0);
    if (link == 0) {
      Write(".... ДОГОВОР У МЕСТА НЕ НАЙДЕН "_cp);
      return true;
    }
    const uint32_t contract = GetObjRefIdoOrNil(link, kLinkContract, 0);
    if (contract == 0) {
      Write(".... ДОГОВОР У МЕСТА НЕ НАЙДЕН 2 "_cp);
      return true;
    }
    const uint32_t tenant = GetObjRefIdoOrNil(contract, kContractTenant, 0);
    if (tenant == 0) {
      Write(".... АРЕНДАТОР НЕ ПОЛУЧЕН "_cp);
      return true;
    }
    const uint32_t seller = EnsureSellerOf(EnsurePerson(f[3], f[6], f[5], "", f[10]), tenant);
    const uint32_t card = f[7].empty() ? 0 : NewSellerCard(seller, f[7]);
    LinkSellerPlace(contract, link, seller, card);
    return true;
  });
}

// --- Services --------------------------------------------------------------------------------

namespace {

TTransactionEngineImpl& ImportEngine() {
  // Looked up at each call rather than kept, so the services can be registered before there is an
  // engine.
  TTransactionEngineImpl* engine = GlobalTransactionEngine();
  if (engine == nullptr) RaiseError("Нет доступа к базе данных"_cp);
  return *engine;
}

class TStallgateImportServices : public TDBImportServices {
 public:
  void StallgateImportTenants(std::string_view text) override {
    // The qualifier is needed: inside the class the bare name finds this method and hides the
    // import function.
    zn::StallgateImportTenants(ImportEngine(), text);
  }
  void StallgateImportPhotos(std::string_view text, std::string_view folder) override {
    zn::StallgateImportPhotos(ImportEngine(), text, folder);
  }
  void StallgateImportContracts(std::string_view text) override {
    zn::StallgateImportContracts(ImportEngine(), text);
  }
  void StallgateImportPlaces(std::string_view text) override {
    zn::StallgateImportPlaces(ImportEngine(), text);
  }
  void StallgateImportContracts2(std::string_view text) override {
    zn::StallgateImportContracts2(ImportEngine(), text);
  }
  void StallgateImportSellers(std::string_view text) override {
    zn::StallgateImportSellers(ImportEngine(), text);
  }
};

// Has static storage, so the pointer handed to SetDBImportServices stays valid while it is
// registered.
TStallgateImportServices gImportServices;

}  // namespace

void RegisterStallgateImports() {
  SetDBImportServices(&gImportServices);
}

void UnregisterStallgateImports() {
  // Clears the registration only while it is still this object, so services set by someone else in
  // the meantime stay in place.
  if (DBImportServices() == &gImportServices) SetDBImportServices(nullptr);
}

}  // namespace zn
