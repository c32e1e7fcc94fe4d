/*
 * Answers the client half's requests about committed transactions by turning a stored record into
 * readable lines. HandleCommand checks the session's rights, then either returns the last number
 * or lets BuildRows find the transaction, copy its record and pass it to a TTransactTextMaker. The
 * maker walks the actions in stored order, because a value change may name only a path and relies
 * on the object that an earlier action made current. Failures while making text are turned into
 * marker texts close to where they happen, while failures around the record reach the caller after
 * the engine scope is rolled back.
 */
#include "shell/plugins/DP_TransactBrowserSrv.h"

#include <exception>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omTrAction_Meta.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/omTypeAtoms.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/transactions/omTransaction.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "session/core/SC_Server.h"

namespace zn {

namespace {

constexpr int32_t kBytesPerMb = 1048576;

// "<ido>" then ".<ida>" or ".<ida>:<elem>" per step of the address.
std::string IdoPathText(const TAtomDataAddr& address) {
  // Steps count from 1, and element 0 means the step has none: ido 57 with the steps (12, 0) and
  // (7, 3) gives "57.12.7:3".
  std::string text = UIntToStr(address.GetIdo());
  for (int32_t n = 1; n <= address.GetCount(); ++n) {
    const TPathStep step = address.GetStep(n);
    text += "." + IntToStr(step.Attr);
    if (step.Elem != 0) text += ":" + IntToStr(step.Elem);
  }
  return text;
}

// The password attribute of the user class, whose values are never shown.
bool IsPasswordAttr(const TType* owner, const TAttr* attr) {
  // The owner is compared as a type object and the attribute by its IDA, so an attribute of
  // another class with the same IDA is not masked.
  const TUserModel users = UserModel();
  return users.User != nullptr && users.Password != nullptr && owner == users.User &&
         attr != nullptr && attr->IDA == users.Password->IDA;
}

// Runs a part of a line; a failure gives the text of failure.
template <typename F>
std::string Guarded(F&& make, std::string_view failure) {
  // Only exceptions derived from std::exception become the failure text; anything else passes on
  // to the caller.
  try {
    return make();
  } catch (const std::exception&) {
    return std::string(failure);
  }
}

}  // namespace

bool MayBrowseTransactions(int32_t userKind, std::string_view userName) {
  // The name rule works apart from the kind: a login of kind 0 named "Administrator" passes too.
  return userKind == 2 || userKind == 3 || AnsiLowerCase(userName) == "administrator";
}

// --- TTransactTextMaker --------------------------------------------------------------

TTransactTextMaker::TTransactTextMaker(bool detailed) : detailed_(detailed) {}
// Defined here because the header only forward-declares the types of the two unique_ptr members,
// and deleting them needs the complete types.
TTransactTextMaker::~TTransactTextMaker() = default;

// Walks the main list once and remembers the current object between actions. The result can be
// shorter than the list, since actions with an empty text give no line, so a line's position is
// not an action number.
std::vector<std::string> TTransactTextMaker::Lines(const TTransaction& record) {
  std::vector<std::string> lines;
  std::unique_ptr<TAtomDataAddr> current;
  TActionList& list = record.MainList();
  const int32_t count = list.Count();
  for (int32_t i = 1; i <= count; ++i) {
    std::unique_ptr<TCustomTransactionAction> action;
    try {
      action = list.LoadAction(i);
    } catch (const std::exception&) {
      // An action that cannot be loaded still takes a line, and the current object stays what it
      // was before it.
      lines.emplace_back("<err 1>");
      continue;
    }
    if (action == nullptr) {
      lines.emplace_back("<err 1>");
      continue;
    }
    // The current object is updated before the text is made. It is a copy, because the action that
    // holds the address is destroyed at the end of this pass. A new object becomes current as
    // well: after the creation of ido 57, a following value change without its own address is read
    // against 57.
    if (const auto* setCurrent = dynamic_cast<const TActionDObjSetCurrent*>(action.get())) {
      current = CloneAsDataAddr(setCurrent->ObjAddr());
    } else if (const auto* created = dynamic_cast<const TActionCreateNewObject*>(action.get())) {
      current = TAtomDataAddr::CreateIdo(created->Ido());
    }
    std::string text;
    try {
      // Detailed turns its own standard exceptions into an "Error:" line, so "<err 2>" here stands
      // for a failure of Brief.
      text = detailed_ ? Detailed(*action, current.get()) : Brief(*action, current.get());
    } catch (const std::exception&) {
      text = "<err 2>";
    }
    if (!text.empty()) lines.push_back(std::move(text));
  }
  return lines;
}

// Looks the type up in the declaration of the calling thread. A missing declaration and an unknown
// idt both raise, which costs the caller its whole line.
std::string TTransactTextMaker::TypeName(int32_t idt) const {
  TDeclaration* declaration = ThreadDeclaration();
  TType* type = declaration != nullptr ? declaration->GetType(idt) : nullptr;
  if (type == nullptr) RaiseError("Тип не найден"_cp);
  return type->Name;
}

// Keeps one struct value and moves it only when the address differs, so a run of actions on the
// same object does not position again. The reference returned stands at the address only until the
// next call.
TStructValImpl& TTransactTextMaker::Position(const TAtomDataAddr& address) {
  if (!cached_) {
    cached_ = TStructValImpl::CreateByAddr(address);
  } else if (cachedAddr_ == nullptr || !cachedAddr_->IsEqual(&address)) {
    cached_->MoveToAddress(address);
  }
  // Stores a private copy, since the caller's address may be a temporary or belong to an action
  // that is soon destroyed.
  cachedAddr_ = CloneAsDataAddr(&address);
  return *cached_;
}

TTransactTextMaker::TAttrParts TTransactTextMaker::AttrParts(const TAtomDataAddr& address,
                                                             const TAtomCustomPath& path,
                                                             const std::vector<uint8_t>* value) {
  TAttrParts parts;
  TStructValImpl& object = Position(address);
  TAttr* attr = nullptr;
  int32_t element = 0;
  // The owner is a separate struct value at the end of the path, and the cached one must keep
  // standing at the address recorded for it. The parts therefore mix two levels: type and IDO come
  // from the owner, the name from the object at the start of the path.
  std::unique_ptr<TStructValImpl> owner = object.CreatePathOwner(path, attr, element);
  if (owner == nullptr || attr == nullptr) RaiseError("Attr = nil");
  const TType* ownerType = owner->GetType();
  if (ownerType == nullptr) RaiseError("Type = nil");
  // The access layer's text where its model knows the attribute, else the same text made
  // from the declaration (a model loaded apart from the access object).
  parts.Attr = attr->Name + (element != 0 ? ":" + IntToStr(element) : "");
  if (TOMGlobal* global = OMGlobal()) {
    try {
      // A failure here keeps the text already made from the declaration.
      parts.Attr = AttrPathTextOf(*global, *ownerType, *attr, element);
    } catch (const std::exception&) {
    }
  }
  parts.Type = ownerType->Name;
  parts.Name = object.GetTitle();
  parts.Ido = IdoPathText(owner->Addr());
  if (value != nullptr) {
    // Guarded on its own, so an unreadable value gives "<error>" while attribute, type, name and
    // IDO still appear.
    parts.Value = Guarded(
        [&] {
          // Tested before the data is decoded, so the password's text is not even formed.
          if (IsPasswordAttr(ownerType, attr)) return std::string("***");
          // An element of an array is one value; the whole array or a list is none.
          if ((attr->isArray() && element == 0) || attr->isList()) RaiseError("<error>");
          std::unique_ptr<TAtomValue> atom = CreateAtomForAttr(*attr);
          if (atom == nullptr) RaiseError("<error>");
          // An empty value goes in as nil with size 0, because data() of an empty vector may be
          // any pointer.
          atom->SetData(value->empty() ? nullptr : value->data(),
                        static_cast<int32_t>(value->size()));
          std::string text = atom->GetAsString();
          // A reference with a non-zero ido also shows the title of its target, as "text (title)".
          // A target that cannot be opened or has no title leaves the plain text.
          if (const auto* target = dynamic_cast<const TAtomDataAddr*>(atom.get());
              target != nullptr && target->GetIdo() != 0) {
            std::unique_ptr<TStructValImpl> referred;
            if (TryCreateByAddr(*target, referred) && referred) {
              const std::string name = referred->GetTitle();
              if (!name.empty()) text = Format("%s (%s)", {text, name});
            }
          }
          return text;
        },
        "<error>");
  }
  return parts;
}

// Builds the line of one action by its class. A missing part raises inside the try block and ends
// as "Error: <class>", so the callers get a line rather than a standard exception.
std::string TTransactTextMaker::Detailed(const TCustomTransactionAction& action,
                                         const TAtomDataAddr* current) {
  // Taken before the try block because the handler needs it too.
  const std::string className(action.ClassName());
  try {
    if (const auto* created = dynamic_cast<const TActionCreateNewObject*>(&action)) {
      // The title has its own guard: if the object cannot be opened, the line still gives type and
      // IDO with "<err>" as the name. An unknown type, in contrast, turns the whole line into the
      // error form.
      const std::string name = Guarded(
          [&] { return Position(*TAtomDataAddr::CreateIdo(created->Ido())).GetTitle(); }, "<err>");
      return Format("New: Type=%s, Name=%s, IDO=%d",
                    {TypeName(created->TypeId()), name, static_cast<int64_t>(created->Ido())});
    }
    if (const auto* set = dynamic_cast<const TActionSetAtomValue*>(&action)) {
      if (current == nullptr || set->Path() == nullptr) RaiseError("Current = nil");
      const TAttrParts p = AttrParts(*current, *set->Path(), &set->Data());
      return Format("Set: Val=\"%s\", Attr=%s, Type=%s, Name=%s, IDO=%s",
                    {p.Value, p.Attr, p.Type, p.Name, p.Ido});
    }
    if (const auto* deleted = dynamic_cast<const TActionDObjDelete*>(&action)) {
      const TAtomDataAddr* address = deleted->ObjAddr();
      if (address == nullptr) RaiseError("ObjAddr = nil");
      std::string type, name;
      try {
        // Uses its own struct value, so an object that can no longer be opened does not disturb
        // the position cache.
        std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(*address);
        const TType* objectType = object->ReadStoredType();
        if (objectType == nullptr) RaiseError("Type = nil");
        type = Format("Type=%s ", {objectType->Name});
        name = Format("Name=%s ", {object->GetTitle()});
      } catch (const std::exception&) {
        // Both parts are dropped together, even when the type was read and only the title failed;
        // the line then carries the IDO alone.
        type.clear();
        name.clear();
      }
      return Format("Delete: %s%s IDO=%d", {type, name, static_cast<int64_t>(address->GetIdo())});
    }
    if (const auto* meta = dynamic_cast<const TActionNewMeta*>(&action)) {
      TCellPtr cell(meta->GetMeta());
      // A missing block counts as size 0. A block of 1572864 bytes gives 1572864 / 1048576, shown
      // as "1.50 Mb".
      const double size = cell ? static_cast<double>(CellGetSize(cell.get())) : 0.0;
      return Format("New meta: Size=%2.2f Mb", {size / kBytesPerMb});
    }
    if (const auto* recalc = dynamic_cast<const TActionRecalcPath*>(&action)) {
      if (recalc->ObjAddr() == nullptr || recalc->Path() == nullptr) RaiseError("Path = nil");
      const TAttrParts p = AttrParts(*recalc->ObjAddr(), *recalc->Path(), nullptr);
      // A type filter of 0 means none, and the SkipType part is left out.
      const std::string skip =
          recalc->TypeFilter() != 0 ? Format("SkipType=%s, ", {TypeName(recalc->TypeFilter())}) : "";
      return Format("RecalcPath: Attr=%s, Type=%s, Name=%s, %sIDO=%s",
                    {p.Attr, p.Type, p.Name, skip, p.Ido});
    }
    if (const auto* recalc = dynamic_cast<const TActionRecalc2*>(&action)) {
      if (recalc->ObjAddr() == nullptr || recalc->Path() == nullptr) RaiseError("Path = nil");
      const TAttrParts p = AttrParts(*recalc->ObjAddr(), *recalc->Path(), nullptr);
      return Format("Recalc2: Attr=%s, Type=%s, Name=%s, IDO=%s", {p.Attr, p.Type, p.Name, p.Ido});
    }
    if (const auto* clear = dynamic_cast<const TActionScenarioClear*>(&action)) {
      if (current == nullptr || clear->Path() == nullptr) RaiseError("Current = nil");
      const TAttrParts p = AttrParts(*current, *clear->Path(), nullptr);
      return Format("Clear: Attr=%s, Type=%s, Name=%s, IDO=%s", {p.Attr, p.Type, p.Name, p.Ido});
    }
    // These two give an empty text, which Lines drops; the first has already done its work there
    // by changing the current object.
    if (dynamic_cast<const TActionDObjSetCurrent*>(&action) != nullptr ||
        dynamic_cast<const TActionObjReLateFill*>(&action) != nullptr)
      return std::string();
    // An action of a class not handled above shows just its class name.
    return className;
  } catch (const std::exception&) {
    return Format("Error: %s", {className});
  }
}

// The short form catches nothing itself: a missing address, an unknown type or an unreadable value
// rises to Lines and replaces the whole line with "<err 2>".
std::string TTransactTextMaker::Brief(const TCustomTransactionAction& action,
                                      const TAtomDataAddr* current) {
  if (const auto* created = dynamic_cast<const TActionCreateNewObject*>(&action)) {
    return Format("new: %s(%d) ido=%d", {TypeName(created->TypeId()),
                                         static_cast<int64_t>(created->TypeId()),
                                         static_cast<int64_t>(created->Ido())});
  }
  if (const auto* set = dynamic_cast<const TActionSetAtomValue*>(&action)) {
    const auto* set2 = dynamic_cast<const TActionSetAtomValue2*>(&action);
    // The second kind of value change carries its own address, so it does not depend on an earlier
    // action having set the current object.
    const TAtomDataAddr* address = set2 != nullptr ? set2->Addr() : current;
    if (address == nullptr || set->Path() == nullptr) RaiseError("Current = nil");
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(*address);
    const TAtomCustomPath& path = *set->Path();
    TAttr* attr = nullptr;
    int32_t element = 0;
    // Moves the object itself to the owner of the path's last attribute; the password test below
    // relies on its type being the owner's.
    object->GoToPathOwner(path, attr, element);
    if (attr == nullptr) RaiseError("Attr = nil");
    std::string attrPart;
    // A path of one step gives "attr=Name ida=12 elem=3", with the element left out when it is 0.
    // A longer one gives its names joined by "-", as in "path=Lines-Item.2-Price".
    if (path.GetCount() <= 1) {
      attrPart = Format("attr=%s ida=%d", {attr->Name, static_cast<int64_t>(attr->IDA)});
      if (element != 0) attrPart += " elem=" + IntToStr(element);
    } else {
      attrPart = "path=";
      // Starts again from the address with a second struct value, since the first already stands
      // at the end of the path.
      std::unique_ptr<TStructValImpl> step = TStructValImpl::CreateByAddr(*address);
      for (int32_t n = 1; n <= path.GetCount(); ++n) {
        const TPathStep s = path.GetStep(n);
        TAttr* stepAttr = step->GetAttr(s.Attr);
        if (n > 1) attrPart += "-";
        attrPart += stepAttr->Name;
        if (s.Elem != 0) attrPart += "." + IntToStr(s.Elem);
        // Each name is looked up where the walk stands, so the step in must follow the name. The
        // last step is not entered, because it names the attribute whose value was set.
        if (n < path.GetCount()) step->StepInto(s.Attr, s.Elem, s.Flag);
      }
    }
    std::string value;
    if (IsPasswordAttr(object->GetType(), attr)) {
      value = "***";
    } else {
      std::unique_ptr<TAtomValue> atom = CreateAtomForAttr(*attr);
      atom->SetData(set->Data().empty() ? nullptr : set->Data().data(),
                    static_cast<int32_t>(set->Data().size()));
      value = atom->GetAsString();
    }
    if (set2 != nullptr) {
      const std::string obj = Format("obj=%s(%s)", {address->GetAsString(),
                                                   object->GetType() != nullptr ? object->GetType()->Name : ""});
      return Format("set: %s %s val=%s", {obj, attrPart, value});
    }
    return Format("set: %s val=%s", {attrPart, value});
  }
  return action.GetDescription();
}

// --- TTransactBrowserSrvPlugin -------------------------------------------------------

TTransactBrowserSrvPlugin::TTransactBrowserSrvPlugin() {
  // The server half's own channel comes first, its counterpart's second.
  SetChannelNames(kTransactServerChannel, kTransactClientChannel);
}

// On a server the application holds the session itself; otherwise the session of the in-process
// server is used, if there is one.
TServerSession* TTransactBrowserSrvPlugin::ServingSession() const {
  if (auto* server = dynamic_cast<TServerApplication*>(Application())) return server->GetSession();
  if (Application() != nullptr)
    return dynamic_cast<TServerSession*>(Application()->InProcessServerSession());
  return nullptr;
}

void TTransactBrowserSrvPlugin::CheckAllowed() const {
  const TServerSession* session = ServingSession();
  // Having no session at all counts as having no right.
  if (session == nullptr ||
      !MayBrowseTransactions(session->LoginInfo.UserKind, session->LoginInfo.UserName))
    RaiseError("Нет прав на просмотр транзакций"_cp);
}

void TTransactBrowserSrvPlugin::HandleCommand(int32_t command, TObjMaker& params,
                                              TObjMaker* result) {
  // The base class sees every command first. A request without a result object, or with another
  // number, ends after that without a rights check.
  TCoreNetworkServerPlugin::HandleCommand(command, params, result);
  if (result == nullptr || (command != kTbLastNumber && command != kTbRows)) return;
  // Must come before the engine is fetched: it raises when there is no session, and the next line
  // uses the session without testing it.
  CheckAllowed();
  TTransactionEngineImpl& engine = ServingSession()->Engine();
  TCustomObjService* service = engine.ObjService();
  if (service == nullptr) RaiseError("Нет сервиса объектов"_cp);
  if (command == kTbLastNumber) {
    result->WriteInt(1, service->GetTransactionVersion());
    return;
  }
  const int32_t number = params.ReadInt(1);
  // The flag's presence is tested before it is read, so a request without child 2 means the short
  // form.
  const bool detailed = params.GetCell(2) != nullptr && params.ReadBool(2);
  if (PCell rows = BuildRows(engine, number, detailed)) result->WriteObj(1, rows);
}

// Finds the transaction and builds its reply node inside one modify scope, which both exits end
// with false, so nothing is kept in the store. The caller receives the released node, or nil when
// the search left no record under the cursor.
PCell TTransactBrowserSrvPlugin::BuildRows(TTransactionEngineImpl& engine, int32_t number,
                                           bool detailed) {
  TServerSession* session = ServingSession();
  engine.BeginModify(session != nullptr ? session->GetUserAddr() : 0, false, 0);
  TCellPtr result;
  try {
    TCustomObjService& service = *engine.ObjService();
    service.FindTransaction(number);
    // Works on a copy, so the text making does not depend on where the service's cursor stands
    // afterwards.
    TCellPtr block(service.Cursor() != nullptr ? CellObjCopy(service.Cursor()) : nullptr);
    if (block) {
      // The record is laid over the copied block, which has to outlive it.
      std::unique_ptr<TTransaction> record = TTransaction::CreateOver(block.get(), false);
      const std::string user = TOMUser(record->GetUser()).Login;
      const double time = record->GetTime();
      std::vector<std::string> lines;
      {
        // Lives in its own block so that its cached struct value is gone before the reply is built
        // and the scope is closed.
        TTransactTextMaker maker(detailed);
        lines = maker.Lines(*record);
      }
      auto out = TObjMaker::CreateNew();
      for (size_t i = 0; i < lines.size(); ++i) {
        // Opens child i + 1 for the length of this pass, so lines count from 1. Time and user are
        // the transaction's and repeat in each line.
        TMakerLevel level(*out, static_cast<int32_t>(i + 1));
        out->WriteFloat(1, time);
        out->WriteStr(2, user);
        out->WriteStr(3, lines[i]);
      }
      result.reset(out->ExtractObj(true));
    }
  } catch (...) {
    // The scope must be closed on failure as well, before the exception goes on to the caller.
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(false);
  return result.release();
}

void RegisterTransactBrowserSrv() {
  TClassList& registry = GetPluginClasses();
  // Compares class objects by identity, so calling this again adds no second entry.
  for (int32_t i = 0; i < registry.GetCount(); ++i)
    if (&registry.GetItem(i) == &TTransactBrowserSrvPlugin::StaticClass()) return;
  registry.RegisterClass(TTransactBrowserSrvPlugin::StaticClass());
}

}  // namespace zn
