// The metadata container's writer, and the module around it: the log channel, the
// notifier of load messages and TomDeclarationKeeper, which runs this writer and the
// reader of omDeclarationReader.cpp. Both follow omDeclarationKeeperFormat.h.
//
// The writer walks the declaration in slot order (types by IDT, in each its values,
// ancestors, resource slots and attribute slots with their sockets; then the roles) and
// writes references as numbers: types by UID, steps by IDA and IDS. A number that does
// not fit its 16-bit field refuses the save, naming the entity and the field. Cancelled
// is checked between attribute and socket slots; a cancelled save leaves every level
// closed and the caller throws the incomplete tree away.
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/omDeclarationKeeperFormat.h"

#include <array>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omFuncs.h"

namespace zn {

using namespace declkeeper;

namespace {

// --- Module state ------------------------------------------------------------------

constinit TUnitLog gLog("omDeclarationKeeper");
// Held only while gNotifier is copied or replaced, never while the notifier runs. A std::function
// may not be copied on one thread while another assigns it.
std::mutex gNotifierLock;
// Guarded by gNotifierLock:
TMetaLoadNotifier gNotifier;

// --- Keeper writes -----------------------------------------------------------------

void WriteText(TCustomIndexKeeper& k, int32_t n, const std::string& text) {
  k.WriteValue(n, TKeeperValue(text));
}
// Leaves the value out when the text is empty, so an absent slot stands for empty text. WriteText,
// by contrast, stores an empty text as a value of its own.
void WriteTextIfAny(TCustomIndexKeeper& k, int32_t n, const std::string& text) {
  if (!text.empty()) WriteText(k, n, text);
}
void WriteInt(TCustomIndexKeeper& k, int32_t n, int32_t value) {
  k.WriteValue(n, TKeeperValue(value));
}
void WriteBool(TCustomIndexKeeper& k, int32_t n, bool value) {
  k.WriteValue(n, TKeeperValue(value));
}

// The lines of a text separated by CR LF, an empty last line included.
std::vector<std::string> SplitCRLF(const std::string& text) {
  std::vector<std::string> lines;
  // Without this test an empty text would give one empty line; here it gives none.
  if (text.empty()) return lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(kCRLF, start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    // Steps over both characters of the break. For "a" CR LF the next start equals the length:
    // find then gives npos and substr an empty string, so the result is "a" and "". Two breaks in
    // a row give an empty line between them, which keeps later lines at their numbers.
    start = end + 2;
  }
}

// Lines joined with CR LF between them, no line break after the last.
std::string JoinLines(const TStringList& list) {
  std::string text;
  for (int i = 0; i < list.Count(); ++i) {
    // The break goes before each line but the first. A list of one empty line therefore joins to
    // the same empty text as an empty list, and WriteTextIfAny stores neither.
    if (i > 0) text += kCRLF;
    text += list[i];
  }
  return text;
}

// --- Writer ------------------------------------------------------------------------

// Raised inside the writer when Cancelled is found set; the writer's levels close on
// the way out.
struct TSaveCancelled {};

// Holds references only, so the declaration, the keeper and the flag must outlive it. The keeper's
// mode must be set before WriteTypes opens the first list element; Save does this through
// ReadFormatVersion.
class TContainerWriter {
 public:
  TContainerWriter(const TDeclaration& declaration, TCustomIndexKeeper& keeper,
                   const std::atomic<bool>& cancelled)
      : d_(declaration), k_(keeper), cancelled_(cancelled) {}

  void WriteRoot() {
    WriteText(k_, rvVersion, d_.Version);
    WriteText(k_, rvExtData, CellToHex(d_.ExtData()));
    WriteText(k_, rvGUID, d_.GUID);
    WriteInt(k_, rvMetaConstructorVersion, d_.MetaConstructorVersion);
    WriteInt(k_, rvVersionNum, d_.VersionNum);
    WriteText(k_, rvLastModifyTime, d_.LastModifyTime);
    // The property object is stored as one raw block. The size is taken from the copy, because the
    // copy's bytes are the ones written and the source may be of another size. Without an object
    // the slot stays absent.
    if (PCell props = d_.PropObject()) {
      TCellPtr packed(CellObjCopy(props));
      k_.WriteData(rvPropObject, packed.get(), CellGetSize(packed.get()));
    }
  }

  void WriteTypes() {
    const TTypes& types = d_.Types();
    // Slots count from 1 and the element number is the IDT itself, so deleted types are written
    // too and an empty slot is an error rather than a gap.
    for (int32_t idt = 1; idt <= types.Count(); ++idt) {
      const TType* type = types.GetType(idt);
      if (type == nullptr) AlgorithmicError("TomDeclarationKeeper.Save: пустой слот типа"_cp);
      InElement(k_, rlTypes, idt, [&] { WriteType(*type); });
    }
  }

  // Roles are written without a test of Cancelled: a flag set after the last attribute and socket
  // slot no longer stops the save, and the tree comes out whole.
  void WriteRoles() {
    const TDeclRoles& roles = d_.Roles();
    for (int32_t n = 1; n <= roles.Count(); ++n) {
      const TRoleEntity* role = roles.GetRole(n);
      if (role == nullptr) AlgorithmicError("TomDeclarationKeeper.Save: пустой слот роли"_cp);
      InElement(k_, rlRoles, n, [&] { WriteRole(*role); });
    }
  }

 private:
  void CheckCancelled() const {
    // Thrown rather than returned, since the check may sit inside a type element and an attribute
    // element at once; unwinding leaves both on the way to the handler in Save.
    if (cancelled_.load()) throw TSaveCancelled{};
  }

  // A value of a 16-bit field; a value outside it refuses the save, naming the entity and
  // the field, so that a link never silently names another entity.
  static uint16_t Field16(int64_t value, const std::string& entity, std::string_view field) {
    // Takes int64_t so that the test sees the full value before the cast. 65535 passes; 65536 and
    // -1 are refused. A bare cast would turn 65537 into 1, a valid-looking number of something
    // else.
    if (value < 0 || value > 0xFFFF) {
      RaiseErrorFmt(
          "Метаданные не сохранены: %s, поле %s = %d не умещается в 16 бит формата метаданных"_cp,
          {entity, field, value});
    }
    return static_cast<uint16_t>(value);
  }

  void WriteType(const TType& type) {
    WriteInt(k_, tvUID, type.UID);
    WriteText(k_, tvName, type.Name);
    WriteInt(k_, tvKind, type.Kind);
    WriteInt(k_, tvCID, type.CID);
    WriteBool(k_, tvDeleted, type.isDeleted);
    WriteInt(k_, tvPriorAnc, type.PriorAnc);
    WriteInt(k_, tvExactness, type.Exactness);
    WriteText(k_, tvIcon, CellToHex(type.Icon()));
    // A pointer to an attribute goes out as its IDA, which has meaning only within this type,
    // unlike ancestors and value types, which go out by UID.
    WriteInt(k_, tvNameAttr, IDAOf(type.NameAttr));
    WriteInt(k_, tvFormCreate, type.FormCreate);
    WriteInt(k_, tvFormModify, type.FormModify);
    WriteInt(k_, tvFormList, type.FormList);
    WriteInt(k_, tvFormSelect, type.FormSelect);
    WriteText(k_, tvIOMask, type.IOMask);
    WriteText(k_, tvTask, type.Task);
    WriteText(k_, tvGUID, type.GUID);
    WriteInt(k_, tvPrimaryAttr, IDAOf(type.PrimaryAttr));
    // The order of ancestors is kept through the element number; each element holds one value, the
    // UID, in slot 1.
    const TTypeList& ancestors = type.Ancestors();
    for (int32_t i = 1; i <= ancestors.Count(); ++i)
      InElement(k_, tlAncestors, i, [&] { WriteInt(k_, 1, UIDOf(ancestors.GetItem(i))); });
    const TResources& resources = *type.Resources();
    for (int32_t idf = 1; idf <= resources.Count(); ++idf)
      InElement(k_, tlResources, idf, [&] { WriteResource(type, idf); });
    const TAttrs& attrs = *type.Attrs();
    for (int32_t ida = 1; ida <= attrs.Count(); ++ida) {
      // Tested before the element is opened, so the slot at which the save stops gets no element
      // at all.
      CheckCancelled();
      InElement(k_, tlAttrs, ida, [&] { WriteAttrSlot(type, ida); });
    }
  }

  void WriteResource(const TType& type, int32_t idf) {
    const TResourcesRecord record = type.Resources()->GetRecord(idf);
    WriteInt(k_, fvState, record.State);
    // A slot that is not the type's own keeps its state alone; the resource itself is written
    // where it is owned.
    if (!IsOwnResourceState(record.State)) return;
    const TResource* resource = record.Resource;
    if (resource == nullptr)
      AlgorithmicError(Format("TomDeclarationKeeper.Save: %s IDF=%d без ресурса"_cp, {type.Name, idf}));
    WriteInt(k_, fvUID, resource->UID);
    WriteBool(k_, fvDeleted, resource->isDeleted);
    WriteText(k_, fvName, resource->Name);
    WriteInt(k_, fvFlag2, resource->ResFlag2);
    WriteInt(k_, fvFlag1, resource->ResFlag1);
    WriteInt(k_, fvValue, resource->ResValue);
  }

  void WriteAttrSlot(const TType& type, int32_t ida) {
    const TAttrsRecord record = type.Attrs()->GetRecord(ida);
    const TAttr* attr = IsOwnAttrState(record.State) ? record.Attr : nullptr;
    // Name used in error texts only: type and attribute name, or for a slot without an own
    // attribute something like "Order.IDA 7".
    const std::string entity =
        type.Name + "." + (attr != nullptr ? attr->Name : "IDA " + IntToStr(ida));
    // Five bytes: the state at 0, Origin at 1 and 2, IDV at 3 and 4. Every slot gets this header,
    // inherited ones included, so that the IDA numbering has no holes.
    std::array<uint8_t, kAttrHeaderV3> header{};
    PutU8(&header[0], record.State);
    PutU16(&header[1], Field16(record.Origin, entity, "Origin"));
    PutU16(&header[3], record.IDV);
    k_.WriteData(avHeader, header.data(), kAttrHeaderV3);
    // An inherited slot ends here: its attribute is stored once, with the type that owns it, and
    // the load takes it from the ancestors.
    if (!IsOwnAttrState(record.State)) return;
    if (attr == nullptr)
      AlgorithmicError(Format("TomDeclarationKeeper.Save: %s IDA=%d без атрибута"_cp, {type.Name, ida}));

    WriteAttrRecord(*attr, entity);

    // Texts vary in length and so stay outside the fixed record, each in a value slot of its own.
    WriteTextIfAny(k_, avName, attr->Name);
    WriteTextIfAny(k_, avIOMask, attr->IOMask);
    WriteFunc(avInitFunc, attr->InitFunc());
    WriteFunc(avCalcFunc, attr->CalcFunc());
    WriteFunc(avLimitFunc, attr->LimitFunc());
    WriteTextIfAny(k_, avElementNames, JoinLines(attr->ElementNames));
    // A GUID shorter than the limit passes unchanged, and an empty one writes nothing, since
    // substr from 0 is valid for any length.
    WriteTextIfAny(k_, avGUID, attr->GUID.substr(0, kGUIDTextLength));
    WriteTextIfAny(k_, avAuxText, attr->AuxText);
    WriteTypeList(alLegal, attr->VTL_LEGAL);
    WriteTypeList(alTaboo, attr->VTL_TABOO);
    // Sockets are written for deleted attributes as well, which keeps their places and UIDs;
    // WriteSocketSlot then leaves their steps at zero.
    const TSockets& sockets = *attr->Sockets();
    for (int32_t ids = 1; ids <= sockets.Count(); ++ids) {
      CheckCancelled();
      InElement(k_, alSockets, ids, [&] { WriteSocketSlot(type, *attr, ids, entity); });
    }
  }

  // The attribute's packed 39-byte record.
  void WriteAttrRecord(const TAttr& attr, const std::string& entity) {
    std::array<uint8_t, kAttrRecordSize> r{};
    // The two stored bits are cleared first and then set from isDeleted and isHidden, so these
    // fields alone decide. A stale deleted bit in Options with isDeleted false is not saved.
    uint16_t options = attr.Options & ~(kAttrStoredDeleted | kAttrStoredHidden);
    if (attr.isDeleted) options |= kAttrStoredDeleted;
    if (attr.isHidden) options |= kAttrStoredHidden;
    PutU16(&r[arOptions], options);
    PutI32(&r[arUID], attr.UID);
    PutU8(&r[arPhysic], attr.Physic);
    PutI32(&r[arAType], UIDOf(attr.AType));
    PutU16(&r[arExactness], attr.Exactness);
    PutU16(&r[arElementCount], Field16(attr.ElementCount, entity, "ElementCount"));
    PutI32(&r[arKeyType], UIDOf(attr.KeyType));
    PutU8(&r[arKeyComplex], attr.KeyComplex);
    PutU16(&r[arKeyEtn], attr.KeyEtn);
    PutU8(&r[arRefDescr + 0], attr.RefDescr.RefCount);
    PutU8(&r[arRefDescr + 1], attr.RefDescr.RefKind);
    PutU8(&r[arRefDescr + 2], attr.RefDescr.RefInverse);
    PutU8(&r[arRefDescr + 3], attr.RefDescr.RefRole);
    // Extra follows the four single bytes, so its first byte lands at arRefDescr + 4. If Extra
    // grows, the record layout must grow with it, or the bytes run into the next field.
    for (std::size_t i = 0; i < attr.RefDescr.Extra.size(); ++i)
      PutU8(&r[arRefDescr + 4 + i], attr.RefDescr.Extra[i]);
    PutI32(&r[arCID], attr.CID);
    PutU8(&r[arDelTrigger], attr.DelTrigger);
    PutU8(&r[arRstrDelTrgr], attr.RstrDelTrgr);
    PutU8(&r[arRstrLackTrgr], attr.RstrLackTrgr);
    PutU8(&r[arStore], attr.Store);
    PutU8(&r[arEVisibility], attr.EVisibility);
    k_.WriteData(avRecord, r.data(), kAttrRecordSize);
  }

  void WriteTypeList(int32_t list, const TTypeList& types) {
    for (int32_t i = 1; i <= types.Count(); ++i)
      InElement(k_, list, i, [&] { WriteInt(k_, 1, UIDOf(types.GetItem(i))); });
  }

  void WriteSocketSlot(const TType& type, const TAttr& attr, int32_t ids,
                       const std::string& attrEntity) {
    const TSocketsRecord record = attr.Sockets()->GetRecord(ids);
    // The socket is taken only in a base state. In other states it stays null, and the header
    // carries just the state and Passive, with the option and UID bytes left at zero.
    const TSocket* socket = IsBaseSocketState(record.State) ? record.Socket : nullptr;
    if (IsBaseSocketState(record.State) && socket == nullptr)
      AlgorithmicError(Format("TomDeclarationKeeper.Save: %s IDS=%d без сокета"_cp, {attrEntity, ids}));
    std::array<uint8_t, kSocketHeaderSize> header{};
    PutU8(&header[0], record.State);
    PutU8(&header[1], record.Passive);
    if (socket != nullptr) {
      uint16_t options = socket->Options & ~kSocketStoredDeleted;
      if (socket->isDeleted) options |= kSocketStoredDeleted;
      PutU16(&header[2], options);
      PutI32(&header[4], socket->UID);
    }
    k_.WriteData(svHeader, header.data(), kSocketHeaderSize);
    // A deleted socket keeps its header, and with it its IDS place and its UID, but no record,
    // functions or priority.
    if (socket == nullptr || socket->isDeleted) return;

    const std::string entity = attrEntity + "." + IntToStr(ids);
    std::array<uint8_t, kSocketRecordSize> r{};
    PutU8(&r[srKind], socket->Kind);
    PutU16(&r[srElement], Field16(socket->Element, entity, "Element"));
    // Steps of deleted types and attributes are not kept: their targets may be gone.
    if (!type.isDeleted && !attr.isDeleted) {
      // Attribute and socket steps alternate, and the order fixes both the stored place and,
      // through kStepNames, the name in an error. GetCtxS has index 5 and goes to srSteps + 10. A
      // change here must be matched in kStepNames and in the reader.
      const std::array<int32_t, 8> steps = {
          IDAOf(socket->GetA),    IdsOf(socket->GetS),    IDAOf(socket->SetA),
          IdsOf(socket->SetS),    IDAOf(socket->GetCtxA), IdsOf(socket->GetCtxS),
          IDAOf(socket->GetCtxA2), IdsOf(socket->GetCtxS2)};
      for (std::size_t i = 0; i < steps.size(); ++i)
        PutU16(&r[srSteps + 2 * i], Field16(steps[i], entity, kStepNames[i]));
    }
    PutU8(&r[srVector], socket->Vector);
    PutU8(&r[srInFuncKind], socket->InFuncKind);
    PutU16(&r[srINParam], Field16(socket->INParam, entity, "INParam"));
    PutU8(&r[srModifierGetKind], socket->ModifierGetKind);
    PutI32(&r[srMst], UIDOf(socket->Mst));
    PutI32(&r[srCID], socket->CID);
    k_.WriteData(svRecord, r.data(), kSocketRecordSize);
    WriteFunc(svFunc, socket->Func());
    WriteFunc(svSourceFunc, socket->SourceFunc());
    // Kept outside the record and only when not zero, so an absent value stands for 0.
    if (socket->Priority != 0) WriteInt(k_, svPriority, socket->Priority);
  }

  // Sockets are numbered from 1, which leaves 0 free to mean no step.
  static int32_t IdsOf(const TSocket* socket) { return socket != nullptr ? socket->IDS : 0; }

  // Writes the class name as value p and the parameters as elements of list p + 1, so whoever
  // assigns p must keep list p + 1 free for them. A null function writes neither.
  void WriteFunc(int32_t p, const TFunctional* func) {
    if (func == nullptr) return;
    const auto* ex = dynamic_cast<const TFuncEx*>(func);
    std::vector<std::string> params;
    // A placeholder is saved under the class name and parameter text it holds, not under its own
    // class, so loading and saving again does not lose the function it stands in for.
    if (ex != nullptr && !ex->PlaceholderClassName().empty()) {
      WriteText(k_, p, ex->PlaceholderClassName());
      params = SplitCRLF(ex->PlaceholderParams());
    } else {
      WriteText(k_, p, std::string(func->ClassName()));
      if (ex != nullptr) {
        for (int32_t i = 1; i <= ex->GetParamCount(); ++i) {
          const TAtomValue* atom = ex->GetParam(i);
          // A missing parameter becomes an empty text to hold its position; dropping it would
          // shift the ones after it.
          params.push_back(atom != nullptr ? atom->GetAsString() : std::string());
        }
      }
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
      // Empty parameters get no element, but the others keep their numbers: "a", "", "c" give
      // elements 1 and 3. Empty ones at the end leave no trace, as no count is stored.
      if (params[i].empty()) continue;
      InElement(k_, p + 1, static_cast<int32_t>(i + 1), [&] { WriteText(k_, 1, params[i]); });
    }
  }

  void WriteRole(const TRoleEntity& role) {
    WriteInt(k_, ovZero, 0);
    WriteInt(k_, ovUID, role.UID);
    WriteBool(k_, ovDeleted, role.isDeleted);
    WriteBool(k_, ovHidden, role.isHidden);
    WriteInt(k_, ovCID, role.CID);
    WriteText(k_, ovName, role.Name);
    WriteText(k_, ovGUID, role.GUID);
    for (int32_t i = 1; i <= role.AccessCount(); ++i) {
      const TAccessInfo& info = *role.GetAccess(i);
      InElement(k_, olAccess, i, [&] {
        // Any nonzero AccessKind is stored as true, so the exact number is not kept.
        WriteBool(k_, xvKind, info.AccessKind != 0);
        const uint8_t option = info.AccessOption;
        k_.WriteData(xvOption, &option, 1);
        WriteText(k_, xvSubject, info.SubjectGUID());
        WriteInt(k_, xvValue, info.AccessValue);
      });
    }
  }

  const TDeclaration& d_;
  TCustomIndexKeeper& k_;
  const std::atomic<bool>& cancelled_;
};

}  // namespace

// --- Messages ----------------------------------------------------------------------

void declkeeper::KeeperLog(std::string_view text) {
  gLog.Write(text);
}

void declkeeper::ShowAndLog(const std::string& text) {
  // Logged first, so the message is in the log even if the notifier throws.
  KeeperLog(text);
  TMetaLoadNotifier notifier;
  {
    std::lock_guard<std::mutex> lock(gNotifierLock);
    // The copy is called after the lock is released. std::mutex is not recursive, so a notifier
    // that calls SetMetaLoadNotifier would otherwise deadlock, and a slow one would hold up other
    // threads.
    notifier = gNotifier;
  }
  if (notifier) notifier(text);
}

// --- Module ------------------------------------------------------------------------

void RegisterDeclarationKeeper() {
  gLog.Open();
}

void UnregisterDeclarationKeeper() {
  gLog.Close();
}

// A load that copied the old notifier just before may still call it after this returns, so what it
// captured by reference must live on until running loads end.
void SetMetaLoadNotifier(TMetaLoadNotifier notifier) {
  std::lock_guard<std::mutex> lock(gNotifierLock);
  gNotifier = std::move(notifier);
}

// --- TomDeclarationKeeper ----------------------------------------------------------

TomDeclarationKeeper::TomDeclarationKeeper(std::unique_ptr<TOmDeclarationKeeperParams> params)
    : params_(params ? std::move(params) : std::make_unique<TOmDeclarationKeeperParams>()) {}

// Like the constructor, replaces nil with defaults, so params_ is never null and Params() and Load
// may dereference it. The reference Params() gave earlier is no longer valid afterwards.
void TomDeclarationKeeper::SetParams(std::unique_ptr<TOmDeclarationKeeperParams> params) {
  params_ = params ? std::move(params) : std::make_unique<TOmDeclarationKeeperParams>();
}

std::unique_ptr<TDeclaration> TomDeclarationKeeper::Load(TCustomIndexKeeper& keeper) {
  auto declaration = std::make_unique<TDeclaration>();
  // Tested before the version is read, so an empty keeper gets its own message instead of the
  // error for a missing value.
  if (keeper.ValueCount() == 0) RaiseError("Переданы пустые метаданные"_cp);
  // Must come before ReadContainer, as it sets the keeper's mode by which the list elements are
  // read.
  ReadFormatVersion(keeper);
  return ReadContainer(keeper, *params_, FormatVersion, std::move(declaration));
}

void TomDeclarationKeeper::Save(const TDeclaration& declaration, TCustomIndexKeeper& keeper) {
  // The version goes in first and is read straight back, so a save sets FormatVersion and the
  // keeper's mode by the same path as a load: version 3 gives mode 1. Elements written before that
  // would be stored in the wrong mode.
  WriteInt(keeper, rvFormatVersion, kWrittenFormat);
  ReadFormatVersion(keeper);
  TContainerWriter writer(declaration, keeper, Cancelled);
  writer.WriteRoot();
  // A cancel during the types skips the roles too. Save then returns normally, so the caller must
  // look at Cancelled; any other exception passes through.
  try {
    writer.WriteTypes();
    writer.WriteRoles();
  } catch (const TSaveCancelled&) {
    // The levels are closed; the caller throws the incomplete tree away.
  }
}

std::unique_ptr<TDeclaration> TomDeclarationKeeper::LoadFromCellObj(PCell cellObject) {
  TContainerIndexKeeper keeper(TObjMaker::CreateOn(cellObject, false));
  TomDeclarationKeeper loader;
  return loader.Load(keeper);
}

PCell TomDeclarationKeeper::SaveToCellObj(const TDeclaration& declaration) {
  std::unique_ptr<TContainerIndexKeeper> keeper = CreateEmptyKeeper();
  // A local saver that no other thread can reach: its Cancelled stays false, so the object handed
  // out is never a partial tree.
  TomDeclarationKeeper saver;
  saver.Save(declaration, *keeper);
  return keeper->ExtractObject();
}

std::string TomDeclarationKeeper::ReadVersion(TCustomIndexKeeper& keeper) {
  // Needs no ReadFormatVersion beforehand and leaves the keeper's mode as it was, so the stamp can
  // be read without a load.
  return keeper.Exists(rvVersion) ? ReadStr(keeper, rvVersion) : std::string();
}

void TomDeclarationKeeper::ReadFormatVersion(TCustomIndexKeeper& keeper) {
  FormatVersion = ReadInt(keeper, rvFormatVersion);
  // Only version 0 selects mode 0; versions 1 to 3 and higher numbers select mode 1.
  keeper.SetMode(FormatVersion == 0 ? 0 : 1);
}

}  // namespace zn
