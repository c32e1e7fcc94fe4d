// A declaration that uses every part of the metadata container, and small readers of a
// saved container for the tests of the keepers.
//
// The sample: the 31 standard types, then
//   32 "Товар" (class, ancestor 31): 1 "Наименование" (string; a parameter socket Y whose
//      set step is X), 2 "Цена" (number, UID 300, CID 7, physics 0x10, KeyUnique and
//      hidden; a constant socket, UID 501, passive 1, SET and REVERSE), 3 "Автор" (class
//      34; the get transport H), 4 "ИмяАвтора" (string; the incoming main socket S and the
//      get transport X with its context step at Y), 5 a hole; resource 1;
//   33 "Книга" (ancestor 32): 1, 3 and 4 inherited, 2 redefined (IDV 5 when modern), 5 a
//      hole; resource 1 inherited;
//   34 "Автор" (class, ancestor 31): 1 "Имя" (string; the outgoing main socket N and a
//      deleted socket), 2 "Обратный" (class 32; the set transport B), 3 "Старый"
//      (deleted, with an incoming socket);
//   35 "Удалённый" (deleted class): 1 "Поле" with an incoming main socket;
// three roles, two of them with access records. The chain S -> H -> N, with B the way back, is linked as
// the relinking of a load links it. With modern set, fields that only format 3 stores
// are used too (IDV, Priority, option isMount, the upper bytes of RefDescr).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Routes.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"
#include "store/local/IndexKeeper.h"

namespace zn::test {

struct TSample {
  std::unique_ptr<TDeclaration> decl = std::make_unique<TDeclaration>();
  TType* goods = nullptr;
  TType* book = nullptr;
  TType* author = nullptr;
  TType* gone = nullptr;
  TAttr* name = nullptr;
  TAttr* price = nullptr;
  TAttr* authorRef = nullptr;
  TAttr* authorName = nullptr;
  TAttr* aName = nullptr;
  TAttr* aBack = nullptr;
  TSocket* S = nullptr;
  TSocket* H = nullptr;
  TSocket* N = nullptr;
  TSocket* B = nullptr;
  TSocket* X = nullptr;
  TSocket* Y = nullptr;
  TSocket* constant = nullptr;
};

inline void SetParam(TFunctional* func, int32_t n, const std::string& text) {
  dynamic_cast<TFuncEx&>(*func).GetParam(n)->SetAsString(text);
}

// Needs the test registry installed.
inline TSample MakeSample(bool modern) {
  TSample s;
  TDeclaration& d = *s.decl;
  AddStandardTypes(d);
  d.Version = "{0A1B2C3D-0000-4000-8000-000000000001}";
  d.GUID = "{5E6F7A8B-1111-4222-8333-444455556666}";
  d.MetaConstructorVersion = 12;
  d.VersionNum = 77;
  d.LastModifyTime = "01.02.2024 10:11:12";
  d.SetExtData(IntToCell(4242));
  {
    PCell props = CellObjCreate(3);
    CellObjGetProps(props)[0] = 9;
    PRoute route = RouteMake({1});
    CellObjSetCell(props, route, StrToCell("свойство"_cp));
    RouteFree(route);
    d.SetPropObject(props);
  }
  TTypes& types = d.Types();
  TType* string = types.StringType();
  TType* number = types.NumberType();

  s.goods = AddType(d, Cp("Товар"), tkClass, {31});
  s.goods->GUID = "{11111111-2222-3333-4444-555555555555}";
  s.goods->CID = 3;
  s.goods->Exactness = 2;
  s.goods->PriorAnc = 31;
  s.goods->IOMask = Cp("маска");
  s.goods->Task = Cp("задача");
  s.goods->SetIcon(StrToCell("icon"));

  s.name = AddAttr(*s.goods, Cp("Наименование"), string);
  s.name->GUID = "{AAAAAAAA-0000-0000-0000-000000000001}";
  s.name->IOMask = "!@";
  s.name->AuxText = Cp("примечание");
  s.name->ElementNames.SetText(Cp("один\r\nдва"));
  s.name->ElementCount = 2;
  s.name->Exactness = 40;
  s.name->SetInitFunc(FuncManager().CreateFunc(fkIncoming, 20));
  SetParam(s.name->InitFunc(), 1, "=*");
  s.goods->NameAttr = s.name;

  s.price = new TAttr(&d);
  s.price->Name = Cp("Цена");
  s.price->AType = number;
  s.price->UID = 300;
  s.price->CID = 7;
  s.price->Physic = 0x10;
  s.price->SetOption(TAttr::KeyUnique, true);
  s.price->isHidden = true;
  s.price->KeyType = string;
  s.price->KeyComplex = 2;
  s.price->KeyEtn = 6;
  s.price->RefDescr = {1, 2, 0, 3, {0, 0, 0, 0}};
  if (modern) s.price->RefDescr.Extra = {0xA1, 0xB2, 0xC3, 0xD4};
  s.price->DelTrigger = dtRestrict;
  s.price->RstrDelTrgr = dtUndoing;
  s.price->RstrLackTrgr = dtUnhooking;
  s.price->Store = sf_dynamic;
  s.price->EVisibility = 1;
  if (modern) s.price->SetOption(TAttr::isMount, true);
  s.price->VTL_LEGAL.Add(number);
  s.price->VTL_TABOO.Add(string);
  s.price->VTL_TABOO.Add(types.DateType());
  s.goods->Attrs()->Add(amrsBase, s.price, 0);
  s.goods->PrimaryAttr = s.price;
  s.constant = new TSocket(&d);
  s.constant->UID = 501;
  s.constant->Kind = skConstant;
  s.constant->SetOption(TSocket::SET, true);
  s.constant->SetOption(TSocket::REVERSE, true);
  s.constant->SetSourceFunc(FuncManager().CreateFunc(fkSource, 1));
  SetParam(s.constant->SourceFunc(), 1, "42");
  s.price->Sockets()->Add(srsBase, s.constant);
  s.price->Sockets()->SetPassive(1, 1);

  s.authorRef = AddAttr(*s.goods, Cp("Автор"));  // its value type, 34, is made below
  s.authorName = AddAttr(*s.goods, Cp("ИмяАвтора"), string);
  s.authorName->SetCalcFunc(FuncManager().CreateFunc(fkIncoming, 21));
  {
    TAttr* hole = AddAttr(*s.goods, "hole", string);
    TAttrsRecord old;
    s.goods->Attrs()->MakeHole(5, old);
    delete hole;
  }
  auto* form = new TResource(&d);
  form->Name = Cp("Форма товара");
  form->ResFlag1 = 1;
  form->ResFlag2 = 2;
  form->ResValue = 3;
  s.goods->Resources()->Add(rrsBase, form);
  s.goods->FormCreate = 1;

  s.book = AddType(d, Cp("Книга"), tkClass, {32});
  s.book->GUID = "{22222222-2222-3333-4444-555555555555}";
  InheritAttr(*s.book, *s.goods, 1);
  {
    std::unique_ptr<TAttr> copy = s.price->CopyForRedefinition();
    copy->Name = Cp("Цена книги");
    s.book->Attrs()->AddRecord({amrsRedefined, copy.get(), 32, static_cast<uint16_t>(modern ? 5 : 0)});
    copy.release();
  }
  InheritAttr(*s.book, *s.goods, 3);
  InheritAttr(*s.book, *s.goods, 4);
  s.book->Attrs()->Add(amrsHole, nullptr, 0);
  s.book->Resources()->Add(rrsInherited, form);

  s.author = AddType(d, Cp("Автор"), tkClass, {31});
  s.authorRef->AType = s.author;
  s.aName = AddAttr(*s.author, Cp("Имя"), string);
  s.aBack = AddAttr(*s.author, Cp("Обратный"), s.goods);
  TAttr* old = AddAttr(*s.author, Cp("Старый"), string);
  old->SetDeleted(true);

  s.gone = AddType(d, Cp("Удалённый"), tkClass, {31});
  s.gone->SetDeleted(true);
  TAttr* field = AddAttr(*s.gone, Cp("Поле"), string);

  // The sockets, linked as a load links them.
  s.Y = AddSocket(*s.name);
  s.Y->Kind = skParam;
  s.Y->INParam = 1;
  s.H = AddSocket(*s.authorRef);
  s.H->Kind = skTrpGet;
  s.H->Element = 3;
  s.S = AddSocket(*s.authorName);
  s.S->Kind = skMain;
  s.S->Vector = svIn;
  s.S->InFuncKind = ifkCalculate;
  s.S->ModifierGetKind = mgkOld;
  s.S->CID = 9;
  s.S->SetOption(TSocket::UNSET, true);
  s.X = AddSocket(*s.authorName);
  s.X->Kind = skTrpGet;
  s.X->InFuncKind = ifkCloseCtx;
  s.X->INParam = 4;
  s.X->Mst = s.author;
  s.N = AddSocket(*s.aName);
  s.N->Kind = skMain;
  s.N->Vector = svOut;
  s.N->SetFunc(FuncManager().CreateFunc(fkOutgoing, 1));
  if (modern) s.N->Priority = 3;
  TSocket* deleted = AddSocket(*s.aName);
  deleted->SetDeleted(true);
  if (modern) deleted->SetOption(TSocket::RESET, true);
  s.B = AddSocket(*s.aBack);
  s.B->Kind = skTrpSet;
  TSocket* oldIn = AddSocket(*old);
  oldIn->Vector = svIn;
  TSocket* goneIn = AddSocket(*field);
  goneIn->Vector = svIn;

  s.S->GetA = s.authorRef;
  s.S->GetS = s.H;
  s.H->SetA = s.authorName;
  s.H->SetS = s.S;
  s.H->GetA = s.aName;
  s.H->GetS = s.N;
  s.N->SetA = s.aBack;
  s.N->SetS = s.B;
  s.B->SetA = s.authorName;
  s.B->SetS = s.S;
  s.B->GetA = s.aName;
  s.B->GetS = s.N;
  s.X->GetCtxA = s.name;
  s.X->GetCtxS = s.Y;
  s.Y->SetA = s.authorName;
  s.Y->SetS = s.X;

  auto* manager = new TRoleEntity(&d);
  manager->Name = Cp("Менеджер");
  manager->GUID = "{33333333-2222-3333-4444-555555555555}";
  manager->CID = 11;
  manager->isHidden = true;
  d.Roles().Add(manager);
  auto* reader = new TRoleEntity(&d);
  reader->Name = Cp("Читатель");
  reader->GUID = "{44444444-2222-3333-4444-555555555555}";
  d.Roles().Add(reader);
  auto* former = new TRoleEntity(&d);
  former->Name = Cp("Бывший");
  former->GUID = "{55555555-2222-3333-4444-555555555555}";
  former->SetDeleted(true);
  d.Roles().Add(former);
  auto* onGoods = new TAccessInfo(1, s.goods, 3);
  onGoods->AccessValue = 5;
  manager->AddAccess(onGoods);
  manager->AddAccess(new TAccessInfo(0, reader, 1));
  reader->AddAccess(new TAccessInfo(1, manager, 0));
  return s;
}

// --- Reading a saved container -------------------------------------------------------

// One element of a top-level list of a saved container, inflated, under a keeper of its
// own (plain mode).
struct TElementView {
  TCellPtr obj;
  std::unique_ptr<TContainerIndexKeeper> keeper;
};

// The stored cell of element n of root list `list`.
inline PCell StoredElement(PCell container, int32_t list, int32_t n) {
  PRoute route = RouteMake({list + 1, n});
  PCell cell = CellObjFind(container, route);
  RouteFree(route);
  return cell;
}

inline TElementView ViewElement(PCell container, int32_t list, int32_t n) {
  TElementView view;
  view.obj.reset(DecompressCellObject(StoredElement(container, list, n)));
  view.keeper = CreateKeeperOn(TObjMaker::CreateOn(view.obj.get(), false));
  return view;
}

// The bytes of raw value p of the keeper's current node.
inline std::vector<uint8_t> RawValue(const TCustomIndexKeeper& keeper, int32_t p) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(keeper.DataSize(p)));
  keeper.ReadData(p, bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

}  // namespace zn::test
