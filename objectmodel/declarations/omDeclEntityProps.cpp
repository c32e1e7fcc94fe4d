/*
 * Moves the properties of declaration entities into detached records, compares the two sides and
 * writes the records back. In the type, attribute, socket and role records, ReadFrom, ApplyTo and
 * Differs walk the same set of fields, so a new field has to be added to all three, or its value
 * is lost or its change goes unnoticed. Functionals take a path of their own: TFuncProps copies
 * the parameters, and ApplyFunc lets CreateFunc edit the holder's functional in place or hands the
 * holder a new one. The one piece of state shared by records is gRedefineAttr, which must be
 * installed before a socket record is applied with makeOwn.
 */
#include "objectmodel/declarations/omDeclEntityProps.h"

#include <atomic>

#include "foundation/Errors.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omFuncs.h"

namespace zn {

namespace {

// Null until SetRedefineAttrFunc is called. It is atomic, so one thread may install the function
// while another loads it in TSocketProps::ApplyTo.
std::atomic<TRedefineAttrFunc> gRedefineAttr{nullptr};

// The longest GUID text of an attribute: "{8-4-4-4-12}".
constexpr std::size_t kGUIDLength = 38;

// A functional record, never nil.
std::unique_ptr<TFuncProps> OrEmpty(std::unique_ptr<TFuncProps> func) {
  // The setters of the functional records go through here because ReadFrom, Differs and ApplyTo
  // dereference those records without a null test.
  return func != nullptr ? std::move(func) : std::make_unique<TFuncProps>();
}

// Builds the functional of the record for a holder and hands it to the holder's setter,
// unless it is the one the holder has.
template <typename Setter>
void ApplyFunc(const TFuncProps& props, TFunctional* current, const TDeclEntity& owner,
               uint8_t inFuncKind, int32_t listKind, Setter set) {
  // Stays empty when the holder's functional is kept, and otherwise owns the new one until the
  // setter takes it.
  std::unique_ptr<TFunctional> made;
  TFunctional* func = props.CreateFunc(current, &owner, inFuncKind, listKind, made);
  // Equal pointers mean that CreateFunc has already written the parameters into the holder's
  // functional, or that both sides are nil, so there is nothing to hand over. A record with DeclNo
  // 0 against a holder that has a functional gives nil against non-nil, and the setter is called
  // with an empty pointer, which is how a functional is removed.
  if (func != current) set(std::move(made));
}

// Makes an address object for a nil type as well, so the result itself is not null.
std::unique_ptr<TTypeAddr> AddrOfType(const TType* type) {
  return std::make_unique<TTypeAddr>(IDTOf(type));
}

}  // namespace

// --- TDeclEntityProps --------------------------------------------------------------

void TDeclEntityProps::ReadCommon(const TDeclEntity& entity) {
  isDeleted = entity.isDeleted;
  UID = entity.UID;
  isHidden = entity.isHidden;
}

void TDeclEntityProps::ApplyCommon(TDeclEntity& entity) const {
  entity.SetDeleted(isDeleted);
  if (entity.UID == 0) entity.UID = UID;
  entity.isHidden = isHidden;
}

bool TDeclEntityProps::Changed(const TDeclEntity& entity) const {
  // The UID is left out on purpose of the comparison's result: a record that differs from the
  // entity only in its UID does not count as changed. The cheap flag tests come first and spare
  // the full comparison in Differs.
  if (isDeleted != entity.isDeleted || isHidden != entity.isHidden) return true;
  return Differs(entity);
}

// --- TFuncProps --------------------------------------------------------------------

void TFuncProps::SetParam(int32_t i, std::unique_ptr<TAtomValue> value) {
  // Must come before release(): while the unique_ptr still owns the value, an index error frees it
  // on the way out. After release() nothing here would.
  params_->CheckIndex(i, false, true);
  params_->SetItem(i, AsItem(value.release()));
}

int32_t TFuncProps::AddParam(std::unique_ptr<TAtomValue> value) {
  return AddOwned(*params_, std::move(value));
}

void TFuncProps::SetParamList(std::unique_ptr<TIndexList> list) {
  // A nil list becomes an empty owning one, since Clear, ParamCount and GetParam use params_
  // without a null test.
  params_ = list != nullptr ? std::move(list) : std::make_unique<TIndexList>(freeObject);
}

void TFuncProps::Assign(const TFuncProps& source) {
  // Without this test, assigning a record to itself would clear the very parameters that are about
  // to be cloned.
  if (&source == this) return;
  DeclNo = source.DeclNo;
  Clear();
  for (int32_t i = 1; i <= source.ParamCount(); ++i)
    AddParam(TAtomValue::Clone(source.GetParam(i)));
}

void TFuncProps::ReadFrom(const TFunctional* functional) {
  DeclNo = GetFuncDeclIndex(functional);
  Clear();
  // A functional that is not a TFuncEx has no parameters to copy, so the record keeps just its
  // declaration number. The cast of a nil functional also gives nil and ends here.
  const auto* func = dynamic_cast<const TFuncEx*>(functional);
  if (func == nullptr) return;
  for (int32_t i = 1; i <= func->GetParamCount(); ++i)
    AddParam(TAtomValue::Clone(func->GetParam(i)));
}

bool TFuncProps::Equals(const TFunctional* functional) const {
  // Parameters do not matter here: a record with DeclNo 0 that still holds two values equals nil
  // all the same, just as CreateFunc ignores them for DeclNo 0.
  if (functional == nullptr) return DeclNo == 0;
  if (GetFuncDeclIndex(functional) != DeclNo) return false;
  const auto* func = dynamic_cast<const TFuncEx*>(functional);
  // A functional without parameter support counts as having none. It then equals only a record
  // with an empty list, and the loop below does not run, so the null func is not dereferenced.
  const int32_t count = func != nullptr ? func->GetParamCount() : 0;
  if (count != ParamCount()) return false;
  for (int32_t i = 1; i <= count; ++i) {
    const TAtomValue* mine = GetParam(i);
    const TAtomValue* theirs = func->GetParam(i);
    // Two missing values at one position match, while a missing value against a present one is a
    // difference. IsEqual is reached only with both present.
    if (mine == nullptr || theirs == nullptr) {
      if (mine != theirs) return false;
      continue;
    }
    if (!mine->IsEqual(theirs)) return false;
  }
  return true;
}

TFunctional* TFuncProps::CreateFunc(TFunctional* current, const TDeclEntity*, uint8_t,
                                    int32_t listKind, std::unique_ptr<TFunctional>& made) const {
  made.reset();
  // Returns before current is touched, so its parameters stay as they were; ApplyFunc sees the nil
  // result and clears the holder.
  if (DeclNo == 0) return nullptr;
  TFunctional* result = current;
  // With DeclNo 7, a current functional numbered 7 is reused and its parameters are overwritten in
  // place, while one numbered 5 is left alone and a new functional 7 is made. Code that keeps a
  // pointer to the holder's functional therefore sees new values in the first case and has to
  // fetch it again in the second.
  if (current == nullptr || GetFuncDeclIndex(current) != DeclNo) {
    made = FuncManager().CreateFunc(listKind, DeclNo);
    result = made.get();
  }
  // The loop runs over the record's positions and skips those for which the functional gives no
  // parameter. With two values in the record and three parameters in the functional, the third
  // keeps the value it has.
  if (auto* func = dynamic_cast<TFuncEx*>(result)) {
    for (int32_t i = 1; i <= ParamCount(); ++i)
      if (TAtomValue* param = func->GetParam(i)) param->Assign(GetParam(i));
  }
  return result;
}

const TClassInfo* TFuncProps::GetFuncClass() const {
  if (DeclNo == 0) return nullptr;
  const TFuncDecl* decl = FuncManager().InDecls().GetItem(DeclNo);
  return decl != nullptr ? &decl->GetFuncClass() : nullptr;
}

// --- TTypeProps --------------------------------------------------------------------

TTypeProps::~TTypeProps() {
  CellFree(icon_);
}

void TTypeProps::SetMain(std::string_view name, uint8_t kind, const TType* ancestor,
                         int16_t exactness, int32_t priorAnc) {
  Name = name;
  Kind = kind;
  // The other fields are overwritten, but this one grows: calling SetMain twice on the same record
  // leaves two ancestor entries.
  Ancestors->AddType(ancestor);
  Exactness = exactness;
  PriorAnc = priorAnc;
}

// Takes ownership of the cell. Callers that only borrow an icon must pass a copy, as ReadFrom
// does.
void TTypeProps::SetIcon(PCell icon) {
  // Setting the cell already held would otherwise free it and then store the dangling pointer.
  if (icon == icon_) return;
  CellFree(icon_);
  icon_ = icon;
}

void TTypeProps::ReadFrom(const TType& type) {
  ReadCommon(type);
  Name = type.Name;
  // The record holds the value signed and the type unsigned. 40000 is kept as -25536, and the cast
  // back in ApplyTo gives 40000 again.
  Exactness = static_cast<int16_t>(type.Exactness);
  Ancestors->LoadFrom(&type.Ancestors());
  Kind = type.Kind;
  PriorAnc = type.PriorAnc;
  IOMask = type.IOMask;
  Task = type.Task;
  NameAttr = IDAOf(type.NameAttr);
  FormCreate = type.FormCreate;
  FormModify = type.FormModify;
  FormList = type.FormList;
  FormSelect = type.FormSelect;
  // A copy is needed because the record frees its icon; sharing the cell would free the type's
  // own.
  SetIcon(CellCopy(type.Icon()));
  GUID = type.GUID;
  PrimaryAttr = IDAOf(type.PrimaryAttr);
}

void TTypeProps::ApplyTo(const TDeclaration& declaration, TType& type) const {
  // The slots are looked up before anything changes, so that a record naming a slot
  // the type does not have leaves the type as it was.
  TAttr* nameAttr = type.Attrs()->AttrOrNil(NameAttr);
  TAttr* primaryAttr = type.Attrs()->AttrOrNil(PrimaryAttr);
  const TResources& resources = *type.Resources();
  // The form numbers go through the resource list instead of being copied, so that a bad number is
  // noticed here. The order of the four entries must match the forms[0] to forms[3] assignments
  // below.
  const int32_t forms[] = {
      IDOf(resources.ResourceOrNil(FormCreate)), IDOf(resources.ResourceOrNil(FormModify)),
      IDOf(resources.ResourceOrNil(FormList)), IDOf(resources.ResourceOrNil(FormSelect))};
  ApplyCommon(type);
  type.SetName(Name);
  type.SetGUID(GUID);
  type.Kind = Kind;
  type.Exactness = static_cast<uint16_t>(Exactness);
  Ancestors->ApplyTo(declaration, type.Ancestors());
  type.PriorAnc = PriorAnc;
  // The type gets a copy, so the record keeps its own cell and can be applied or compared again.
  type.SetIcon(CellCopy(icon_));
  type.NameAttr = nameAttr;
  type.PrimaryAttr = primaryAttr;
  type.FormCreate = forms[0];
  type.FormModify = forms[1];
  type.FormList = forms[2];
  type.FormSelect = forms[3];
  type.IOMask = IOMask;
  type.Task = Task;
}

bool TTypeProps::Differs(const TDeclEntity& entity) const {
  // Attributes are compared by number and the icon by content, because the record holds no
  // pointers into the type. Exactness is cast to unsigned first: -25536 and 40000 are the same 16
  // bits but would compare as different integers.
  const auto& type = CheckedCast<TType>(entity);
  return Name != type.Name || Kind != type.Kind || !Ancestors->SameAs(type.Ancestors()) ||
         static_cast<uint16_t>(Exactness) != type.Exactness || !CellEqual(icon_, type.Icon()) ||
         NameAttr != IDAOf(type.NameAttr) || PrimaryAttr != IDAOf(type.PrimaryAttr) ||
         FormCreate != type.FormCreate || FormModify != type.FormModify ||
         FormList != type.FormList || FormSelect != type.FormSelect || IOMask != type.IOMask ||
         Task != type.Task || GUID != type.GUID || PriorAnc != type.PriorAnc;
}

// --- TAttrProps --------------------------------------------------------------------

void TAttrProps::SetMain(std::string_view name, uint8_t physic, const TType* type,
                         int16_t exactness) {
  Name = name;
  Physic = physic;
  // AType is non-null after this even when type is nil; the address then holds IDT 0.
  AType = AddrOfType(type);
  Exactness = exactness;
}

void TAttrProps::SetInitFunc(std::unique_ptr<TFuncProps> func) {
  InitFunc = OrEmpty(std::move(func));
}

void TAttrProps::SetCalcFunc(std::unique_ptr<TFuncProps> func) {
  CalcFunc = OrEmpty(std::move(func));
}

void TAttrProps::SetLimitFunc(std::unique_ptr<TFuncProps> func) {
  LimitFunc = OrEmpty(std::move(func));
}

// Changes the number alone. Parameter values already in the chosen record stay, and CreateFunc
// will assign them to the functional of the new number, so clear or replace them when they belong
// to the old one.
void TAttrProps::SetFuncDecl(uint8_t kind, int32_t declNo) {
  switch (kind) {
    case ifkNone:
      return;
    case ifkInit:
      InitFunc->DeclNo = declNo;
      return;
    case ifkCalculate:
      CalcFunc->DeclNo = declNo;
      return;
    case ifkLimit:
      LimitFunc->DeclNo = declNo;
      return;
    // ifkCloseCtx ends up here and raises, although FuncDeclOfKind accepts it and answers nil. An
    // attribute record has no functional of that kind to write to.
    default:
      CaseOutOfRange("AKind");
  }
}

const TFuncProps* TAttrProps::FuncDeclOfKind(const TAttrProps& props, uint8_t kind) {
  switch (kind) {
    case ifkNone:
    case ifkCloseCtx:
      return nullptr;
    case ifkInit:
      return props.InitFunc.get();
    case ifkCalculate:
      return props.CalcFunc.get();
    case ifkLimit:
      return props.LimitFunc.get();
    default:
      // Raises, so no value is returned on this path.
      CaseOutOfRange("AKind");
  }
}

void TAttrProps::ReadFrom(const TAttr& attr) {
  ReadCommon(attr);
  isAutoFill = attr.HasOption(TAttr::isAutoFill);
  isLateFill = attr.HasOption(TAttr::isLateFill);
  isDynamic = attr.HasOption(TAttr::isDynamic);
  X1 = attr.RefDescr;
  ElementCount = attr.ElementCount;
  Name = attr.Name;
  Exactness = static_cast<int16_t>(attr.Exactness);
  // The three functional records are refilled in place, not replaced, so pointers obtained from
  // FuncDeclOfKind stay valid but show the new contents.
  CalcFunc->ReadFrom(attr.CalcFunc());
  LimitFunc->ReadFrom(attr.LimitFunc());
  InitFunc->ReadFrom(attr.InitFunc());
  AType = AddrOfType(attr.AType);
  // Unlike AType, an absent key type is kept as a null pointer. Differs and ApplyTo pass that null
  // on to the TTypeAddr helpers.
  KeyType = attr.KeyType != nullptr ? AddrOfType(attr.KeyType) : nullptr;
  KeyComplex = attr.KeyComplex;
  Physic = attr.Physic;
  ElementNames = attr.ElementNames.Text();
  KeyUnique = attr.HasOption(TAttr::KeyUnique);
  KeyEtn = static_cast<int16_t>(attr.KeyEtn);
  VTL_LEGAL->LoadFrom(&attr.VTL_LEGAL);
  VTL_TABOO->LoadFrom(&attr.VTL_TABOO);
  DelTrigger = attr.DelTrigger;
  RstrDelTrgr = attr.RstrDelTrgr;
  RstrLackTrgr = attr.RstrLackTrgr;
  IOMask = attr.IOMask;
  Store = attr.Store;
  EVisibility = attr.EVisibility;
  isObjHEntry = attr.HasOption(TAttr::isObjHEntry);
  GUID = attr.GUID;
  isMount = attr.HasOption(TAttr::isMount);
}

void TAttrProps::ApplyTo(const TDeclaration& declaration, TAttr& attr) const {
  ApplyCommon(attr);
  attr.Name = Name;
  attr.Physic = Physic;
  // The record knows types by address only, so they are looked up in the declaration passed in.
  attr.SetAType(TTypeAddr::GetTypeOf(AType.get(), declaration));
  attr.Exactness = static_cast<uint16_t>(Exactness);
  attr.SetOption(TAttr::isDynamic, isDynamic);
  attr.SetOption(TAttr::isAutoFill, isAutoFill);
  attr.SetOption(TAttr::isLateFill, isLateFill);
  attr.SetOption(TAttr::isMount, isMount);
  attr.ElementCount = ElementCount;
  attr.ElementNames.SetText(ElementNames);
  attr.KeyType = TTypeAddr::GetTypeOf(KeyType.get(), declaration);
  attr.KeyComplex = KeyComplex;
  attr.KeyEtn = static_cast<uint16_t>(KeyEtn);
  attr.SetOption(TAttr::KeyUnique, KeyUnique);
  attr.RefDescr = X1;
  // Each functional is offered the one the attribute has now. When the declaration numbers agree,
  // the parameters are updated in place and the lambda is not called.
  ApplyFunc(*InitFunc, attr.InitFunc(), attr, ifkInit, fkIncoming,
            [&](std::unique_ptr<TFunctional> f) { attr.SetInitFunc(std::move(f)); });
  ApplyFunc(*CalcFunc, attr.CalcFunc(), attr, ifkCalculate, fkIncoming,
            [&](std::unique_ptr<TFunctional> f) { attr.SetCalcFunc(std::move(f)); });
  ApplyFunc(*LimitFunc, attr.LimitFunc(), attr, ifkLimit, fkIncoming,
            [&](std::unique_ptr<TFunctional> f) { attr.SetLimitFunc(std::move(f)); });
  VTL_LEGAL->ApplyTo(declaration, attr.VTL_LEGAL);
  VTL_TABOO->ApplyTo(declaration, attr.VTL_TABOO);
  attr.DelTrigger = DelTrigger;
  attr.RstrDelTrgr = RstrDelTrgr;
  attr.RstrLackTrgr = RstrLackTrgr;
  attr.IOMask = IOMask;
  attr.Store = Store;
  attr.EVisibility = EVisibility;
  attr.SetOption(TAttr::isObjHEntry, isObjHEntry);
  // 32 digits, 4 hyphens and 2 braces make the 38 characters. A shorter or empty text is taken
  // whole, since substr from position 0 is valid for it.
  attr.GUID = GUID.substr(0, kGUIDLength);
}

bool TAttrProps::Differs(const TDeclEntity& entity) const {
  // Types are compared by IDT and functionals by TFuncProps::Equals, so a change in a single
  // parameter value is enough to make the attribute differ.
  const auto& attr = CheckedCast<TAttr>(entity);
  return Name != attr.Name || Physic != attr.Physic ||
         TTypeAddr::GetIDTOf(AType.get()) != IDTOf(attr.AType) ||
         static_cast<uint16_t>(Exactness) != attr.Exactness ||
         isDynamic != attr.HasOption(TAttr::isDynamic) ||
         isAutoFill != attr.HasOption(TAttr::isAutoFill) ||
         isLateFill != attr.HasOption(TAttr::isLateFill) ||
         isMount != attr.HasOption(TAttr::isMount) || !InitFunc->Equals(attr.InitFunc()) ||
         !CalcFunc->Equals(attr.CalcFunc()) || !LimitFunc->Equals(attr.LimitFunc()) ||
         ElementCount != attr.ElementCount || ElementNames != attr.ElementNames.Text() ||
         TTypeAddr::GetIDTOf(KeyType.get()) != IDTOf(attr.KeyType) ||
         KeyComplex != attr.KeyComplex || static_cast<uint16_t>(KeyEtn) != attr.KeyEtn ||
         KeyUnique != attr.HasOption(TAttr::KeyUnique) || !(X1 == attr.RefDescr) ||
         !VTL_LEGAL->SameAs(attr.VTL_LEGAL) || !VTL_TABOO->SameAs(attr.VTL_TABOO) ||
         DelTrigger != attr.DelTrigger || RstrDelTrgr != attr.RstrDelTrgr ||
         RstrLackTrgr != attr.RstrLackTrgr || IOMask != attr.IOMask || Store != attr.Store ||
         EVisibility != attr.EVisibility || isObjHEntry != attr.HasOption(TAttr::isObjHEntry) ||
         GUID != attr.GUID;
}

// --- TSocketProps ------------------------------------------------------------------

void SetRedefineAttrFunc(TRedefineAttrFunc func) {
  gRedefineAttr.store(func);
}

void TSocketProps::SetFunc(std::unique_ptr<TFuncProps> func) {
  Func = OrEmpty(std::move(func));
}

void TSocketProps::SetSourceFunc(std::unique_ptr<TFuncProps> func) {
  SourceFunc = OrEmpty(std::move(func));
}

void TSocketProps::SetMain(uint8_t kind, int32_t element, bool packageAccess, uint8_t socketVector,
                           uint8_t inFuncKind, int32_t inParam, const TFunctional* functional,
                           const TType* mst, bool set, bool unset, bool reset) {
  Kind = kind;
  Element = element;
  PackageAccess = packageAccess;
  vector = socketVector;
  InFuncKind = inFuncKind;
  INParam = inParam;
  // Takes over the functional's number without its parameters; values already in Func stay. The
  // step numbers, SourceFunc, RecaclBacking, REVERSE, ModifierGetKind and Ignore2dModify also keep
  // what they had.
  Func->DeclNo = GetFuncDeclIndex(functional);
  Mst = IDTOf(mst);
  SET = set;
  UNSET = unset;
  RESET = reset;
}

void TSocketProps::ReadFrom(const TSocket& socket) {
  ReadCommon(socket);
  UNSET = socket.HasOption(TSocket::UNSET);
  RecaclBacking = socket.HasOption(TSocket::RecaclBacking);
  SET = socket.HasOption(TSocket::SET);
  PackageAccess = socket.HasOption(TSocket::PackageAccess);
  RESET = socket.HasOption(TSocket::RESET);
  // A step is held as a pair: the attribute's number and the number of a socket within that
  // attribute. The socket number means nothing alone, so the two have to be changed together.
  SetStepIDA = IDAOf(socket.SetA);
  GetStepIDA = IDAOf(socket.GetA);
  GetCtxStepIDA = IDAOf(socket.GetCtxA);
  Element = socket.Element;
  SetStepIDS = IDOf(socket.SetS);
  Func->ReadFrom(socket.Func());
  GetStepIDS = IDOf(socket.GetS);
  INParam = socket.INParam;
  GetCtxStepIDS = IDOf(socket.GetCtxS);
  InFuncKind = socket.InFuncKind;
  ModifierGetKind = socket.ModifierGetKind;
  Kind = socket.Kind;
  vector = socket.Vector;
  Mst = IDTOf(socket.Mst);
  REVERSE = socket.HasOption(TSocket::REVERSE);
  // The source functional is read too: applying the record rebuilds it, and a constant
  // socket would otherwise lose its constant.
  SourceFunc->ReadFrom(socket.SourceFunc());
  Ignore2dModify = socket.HasOption(TSocket::Ignore2dModify);
  GetCtx2StepIDA = IDAOf(socket.GetCtxA2);
  GetCtx2StepIDS = IDOf(socket.GetCtxS2);
}

void TSocketProps::ApplyTo(TMetaStructAlteration* alteration, TType& type, bool makeOwn,
                           TSocket& socket, int32_t ida) const {
  // Loaded once, so the test below and the later calls use the same pointer even if another
  // function is installed meanwhile.
  TRedefineAttrFunc redefine = gRedefineAttr.load();
  // Tested before the first write to the socket, because attrIn calls redefine without checking
  // it.
  if (makeOwn && (alteration == nullptr || redefine == nullptr))
    AlgorithmicError("not assigned(Alteration)");
  // Attribute ida of a type, with its own copy there when asked.
  auto attrIn = [&](TType& in, int32_t attrIda) -> TAttr* {
    // Number 0 stands for no attribute, so nothing is looked up or redefined for it.
    if (attrIda == 0) return nullptr;
    if (makeOwn) return redefine(alteration, in, attrIda, amrsRedefined);
    return in.Attrs()->GetAttr(attrIda);
  };
  const TDeclaration* declaration = type.Declaration();
  // Nil when the type has no declaration or when the declaration does not know the number. It
  // steers the step searches below and is stored in the socket at the end.
  TType* mst = declaration != nullptr ? declaration->TypeOrNil(Mst) : nullptr;

  ApplyCommon(socket);
  // Has to precede the step searches, which need the value type of this attribute. With makeOwn
  // this call also gives the type its own copy, and the value type is read from that copy.
  TAttr* ownAttr = attrIn(type, ida);
  TType* valueType = ownAttr != nullptr ? ownAttr->AType : nullptr;
  socket.Kind = Kind;
  socket.Element = Element;
  socket.SetOption(TSocket::PackageAccess, PackageAccess);
  socket.SetOption(TSocket::RecaclBacking, RecaclBacking);

  // The search reports through foundIn the type the step lands in. It is reset before each search
  // so that a result left by the previous one cannot be taken for the new one.
  TType* foundIn = nullptr;
  TAttr* step = TSocket::GetStepAttrFor(&type, valueType, Kind, mst, GetStepIDA, foundIn);
  // The step that was found serves only as proof that it exists. The attribute stored is fetched
  // again from foundIn, because with makeOwn it must be the copy made there and not the one the
  // search came upon.
  socket.GetA = step != nullptr && foundIn != nullptr ? attrIn(*foundIn, GetStepIDA) : nullptr;
  // Looked up on the attribute just stored, so GetS belongs to the same copy as GetA; the order of
  // these two lines matters.
  socket.GetS = SocketOfAttr(socket.GetA, GetStepIDS);

  foundIn = nullptr;
  step = TSocket::SetStepAttrFor(&type, valueType, Kind, mst, SetStepIDA, foundIn);
  socket.SetA = step != nullptr && foundIn != nullptr ? attrIn(*foundIn, SetStepIDA) : nullptr;
  socket.SetS = SocketOfAttr(socket.SetA, SetStepIDS);

  foundIn = nullptr;
  step = TSocket::CtxStepAttrFor(&type, valueType, Kind, mst, GetCtxStepIDA, foundIn);
  // For both context steps the attribute is taken from the type itself, whatever foundIn says;
  // only the success of the search counts.
  socket.GetCtxA = step != nullptr ? attrIn(type, GetCtxStepIDA) : nullptr;
  socket.GetCtxS = SocketOfAttr(socket.GetCtxA, GetCtxStepIDS);
  foundIn = nullptr;
  step = TSocket::CtxStepAttrFor(&type, valueType, Kind, mst, GetCtx2StepIDA, foundIn);
  socket.GetCtxA2 = step != nullptr ? attrIn(type, GetCtx2StepIDA) : nullptr;
  socket.SetGetCtxS2(SocketOfAttr(socket.GetCtxA2, GetCtx2StepIDS));

  socket.SetOption(TSocket::UNSET, UNSET);
  socket.SetOption(TSocket::RESET, RESET);
  socket.Vector = vector;
  socket.SetOption(TSocket::SET, SET);
  socket.InFuncKind = InFuncKind;
  socket.INParam = INParam;
  socket.SetOption(TSocket::REVERSE, REVERSE);

  // Func and SourceFunc draw on different registry lists, so the same DeclNo, say 3, may mean one
  // declaration here and another in the next call. The two list kinds must not be swapped.
  ApplyFunc(*Func, socket.Func(), socket, InFuncKind, fkOutgoing,
            [&](std::unique_ptr<TFunctional> f) { socket.SetFunc(std::move(f)); });
  ApplyFunc(*SourceFunc, socket.SourceFunc(), socket, InFuncKind, fkSource,
            [&](std::unique_ptr<TFunctional> f) { socket.SetSourceFunc(std::move(f)); });

  socket.ModifierGetKind = ModifierGetKind;
  socket.Mst = mst;
  socket.SetOption(TSocket::Ignore2dModify, Ignore2dModify);
}

bool TSocketProps::Differs(const TDeclEntity& entity) const {
  // Steps are compared by number. A step on an inherited attribute and one on the type's own copy
  // with the same IDA are therefore equal, and redefining an attribute does not by itself make the
  // socket differ.
  const auto& socket = CheckedCast<TSocket>(entity);
  return Kind != socket.Kind || Element != socket.Element ||
         PackageAccess != socket.HasOption(TSocket::PackageAccess) ||
         RecaclBacking != socket.HasOption(TSocket::RecaclBacking) ||
         UNSET != socket.HasOption(TSocket::UNSET) || RESET != socket.HasOption(TSocket::RESET) ||
         SET != socket.HasOption(TSocket::SET) || REVERSE != socket.HasOption(TSocket::REVERSE) ||
         Ignore2dModify != socket.HasOption(TSocket::Ignore2dModify) ||
         GetStepIDA != IDAOf(socket.GetA) || SetStepIDA != IDAOf(socket.SetA) ||
         GetCtxStepIDA != IDAOf(socket.GetCtxA) || GetCtx2StepIDA != IDAOf(socket.GetCtxA2) ||
         GetStepIDS != IDOf(socket.GetS) || SetStepIDS != IDOf(socket.SetS) ||
         GetCtxStepIDS != IDOf(socket.GetCtxS) || GetCtx2StepIDS != IDOf(socket.GetCtxS2) ||
         vector != socket.Vector || InFuncKind != socket.InFuncKind || INParam != socket.INParam ||
         !Func->Equals(socket.Func()) || ModifierGetKind != socket.ModifierGetKind ||
         Mst != IDTOf(socket.Mst) || !SourceFunc->Equals(socket.SourceFunc());
}

// --- TResourceProps ----------------------------------------------------------------

bool TResourceProps::Differs(const TDeclEntity& entity) const {
  // The deleted and hidden flags are not looked at here; Changed adds them.
  const auto& resource = CheckedCast<TResource>(entity);
  return Name != resource.Name || ResFlag1 != resource.ResFlag1 || ResFlag2 != resource.ResFlag2 ||
         ResValue != resource.ResValue;
}

// --- TRoleProps --------------------------------------------------------------------

int32_t TRoleProps::AddAccess(std::unique_ptr<TRoleAccessRec> rec) {
  return AddOwned(*access_, std::move(rec));
}

void TRoleProps::SetAccessList(std::unique_ptr<TIndexList> list) {
  // Keeps access_ non-null, which Access, AccessCount and GetAccess rely on.
  access_ = list != nullptr ? std::move(list) : std::make_unique<TIndexList>(freeObject);
}

void TRoleProps::ReadFrom(const TRoleEntity& role) {
  ReadCommon(role);
  Name = role.Name;
  GUID = role.GUID;
  // Without clearing, reading a second role into the same record would append its entries to those
  // of the first.
  access_->Clear();
  for (int32_t i = 1; i <= role.AccessCount(); ++i) {
    const TAccessInfo& info = *role.GetAccess(i);
    AddAccess(std::make_unique<TRoleAccessRec>(info.AccessKind, info.AccessOption,
                                               info.SubjectGUID(), info.AccessValue));
  }
}

void TRoleProps::ApplyTo(const TDeclaration& declaration, TRoleEntity& role) const {
  ApplyCommon(role);
  role.Name = Name;
  role.GUID = GUID;
  // The old access records go first; otherwise every application would add the entries once more.
  role.ClearAccess();
  for (int32_t i = 1; i <= AccessCount(); ++i) {
    const TRoleAccessRec& rec = *GetAccess(i);
    // The subject is looked up by GUID at this moment, so one record can be applied to a role of
    // another declaration and find that declaration's own type or role. The constructor does not
    // take the value, which is set separately.
    auto info = std::make_unique<TAccessInfo>(
        rec.AccessKind, declaration.FindEntityByGUID(rec.SubjectGUID), rec.AccessOption);
    info->AccessValue = rec.AccessValue;
    // The role takes over the raw pointer; info must not be used after this.
    role.AddAccess(info.release());
  }
}

bool TRoleProps::Differs(const TDeclEntity& entity) const {
  const auto& role = CheckedCast<TRoleEntity>(entity);
  // The counts are tested before the loop, which can then use one index for both lists without
  // running past the shorter one.
  if (Name != role.Name || GUID != role.GUID || AccessCount() != role.AccessCount()) return true;
  // Position matters: entries A, B in the record against B, A in the role count as a difference,
  // although the same rights are listed.
  for (int32_t i = 1; i <= AccessCount(); ++i) {
    const TRoleAccessRec& rec = *GetAccess(i);
    const TAccessInfo& info = *role.GetAccess(i);
    if (rec.AccessKind != info.AccessKind || rec.AccessOption != info.AccessOption ||
        rec.SubjectGUID != info.SubjectGUID() || rec.AccessValue != info.AccessValue)
      return true;
  }
  return false;
}

}  // namespace zn
