// Writers of the older container formats, for the tests of the reader: format 0 and 1
// (one value per field; 1 with compressed top-level elements) written from a
// declaration, and format 2 derived from a format-3 container by cutting the attribute
// headers to 3 bytes. They are written from the stored layouts, independently of the
// keeper's own writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Coding.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "store/local/IndexKeeper.h"

namespace zn::test {

// Walks a declaration top down and stores each level as numbered values inside nested children of
// one shared keeper: types hold attributes, which hold sockets, and roles hold access entries. The
// keeper's currently open child is the state the write methods share, so each helper writes
// wherever its caller has positioned it, and every OpenChild needs its CloseChild before the next
// sibling. Values and child lists are numbered separately, so number 1 can be both a value and a
// list at the same level. The static conversion uses none of this state and edits a finished
// container through a keeper of its own.
class TOldContainerWriter {
 public:
  TOldContainerWriter(const TDeclaration& d, TCustomIndexKeeper& k) : d_(d), k_(k) {}

  // The format number is written before SetMode, so it goes in under the mode the keeper arrived
  // with; everything after it uses mode 0 for format 0 and mode 1 for any other number.
  void WriteFieldFormat(int32_t format) {
    k_.WriteValue(6, format);
    k_.SetMode(format == 0 ? 0 : 1);
    k_.WriteValue(1, d_.Version);
    k_.WriteValue(3, CellToHex(d_.ExtData()));
    k_.WriteValue(4, d_.GUID);
    k_.WriteValue(5, d_.MetaConstructorVersion);
    k_.WriteValue(7, d_.VersionNum);
    k_.WriteValue(8, d_.LastModifyTime);
    if (d_.PropObject()) {
      TCellPtr packed(CellObjCopy(d_.PropObject()));
      k_.WriteData(9, packed.get(), CellGetSize(packed.get()));
    }
    // Child indexes are the 1-based ids themselves, so a type's place in the list carries its id.
    for (int32_t idt = 1; idt <= d_.Types().Count(); ++idt) {
      k_.OpenChild(1, idt);
      WriteType(*d_.GetType(idt));
      k_.CloseChild();
    }
    for (int32_t n = 1; n <= d_.Roles().Count(); ++n) {
      k_.OpenChild(3, n);
      WriteRole(*d_.Roles().GetRole(n));
      k_.CloseChild();
    }
  }

  // A format-2 copy of a format-3 container: attribute headers lose the IDV.
  static PCell ToFormat2(PCell format3) {
    TCellPtr copy(CellObjCopy(format3));
    TContainerIndexKeeper k(TObjMaker::CreateOn(copy.get(), true));
    // The keeper now works on this cell, so the smart pointer must let go of it, or it would free
    // the object that ExtractObject returns.
    copy.release();
    k.SetMode(1);
    k.WriteValue(6, 2);
    for (int32_t idt = 1; idt <= k.ItemCount(1); ++idt) {
      k.OpenChild(1, idt);
      for (int32_t ida = 1; ida <= k.ItemCount(2); ++ida) {
        k.OpenChild(2, ida);
        // Value 1 is read as five bytes and written back under the same number with the first
        // three, so the last two are dropped.
        uint8_t header[5] = {};
        k.ReadData(1, header, 5);
        k.WriteData(1, header, 3);
        k.CloseChild();
      }
      k.CloseChild();
    }
    return k.ExtractObject();
  }

 private:
  static int32_t IdsOf(const TSocket* s) { return s ? s->IDS : 0; }

  // The parameter type converts narrower fields to int32_t before WriteValue sees them.
  void Int(int32_t n, int32_t v) { k_.WriteValue(n, v); }
  void Bool(int32_t n, bool v) { k_.WriteValue(n, v); }
  void Str(int32_t n, const std::string& v) { k_.WriteValue(n, v); }

  void WriteType(const TType& t) {
    Int(1, t.UID);
    Str(2, t.Name);
    Int(3, t.Kind);
    Int(4, t.CID);
    Bool(5, t.isDeleted);
    Int(6, t.PriorAnc);
    Int(7, t.Exactness);
    Str(8, CellToHex(t.Icon()));
    Int(9, IDAOf(t.NameAttr));
    Int(10, t.FormCreate);
    Int(11, t.FormModify);
    Int(12, t.FormList);
    Int(13, t.FormSelect);
    Str(14, t.IOMask);
    Str(15, t.Task);
    Str(16, t.GUID);
    Int(17, IDAOf(t.PrimaryAttr));
    for (int32_t i = 1; i <= t.Ancestors().Count(); ++i) {
      k_.OpenChild(1, i);
      Int(1, UIDOf(t.Ancestors().GetItem(i)));
      k_.CloseChild();
    }
    for (int32_t idf = 1; idf <= t.Resources()->Count(); ++idf) {
      const TResourcesRecord r = t.Resources()->GetRecord(idf);
      k_.OpenChild(3, idf);
      Int(1, r.State);
      // Other states leave just the state in the child, and r.Resource is not touched for them.
      if (r.State == rrsBase || r.State == rrsRedefined) {
        Int(2, r.Resource->UID);
        Bool(3, r.Resource->isDeleted);
        Str(4, r.Resource->Name);
        Int(5, r.Resource->ResFlag2);
        Int(6, r.Resource->ResFlag1);
        Int(7, r.Resource->ResValue);
      }
      k_.CloseChild();
    }
    for (int32_t ida = 1; ida <= t.AttrCount(); ++ida) {
      k_.OpenChild(2, ida);
      WriteAttr(t, ida);
      k_.CloseChild();
    }
  }

  void WriteList(int32_t list, const TTypeList& types) {
    for (int32_t i = 1; i <= types.Count(); ++i) {
      k_.OpenChild(list, i);
      Int(1, UIDOf(types.GetItem(i)));
      k_.CloseChild();
    }
  }

  // Stores the class name as value p and the parameters in child list p + 1, so callers keep both
  // numbers free. A null functional writes nothing. Empty parameters are skipped without
  // renumbering: with p = 11 and parameters "" and "5", only child 2 of list 12 is written.
  void WriteFunc(int32_t p, const TFunctional* f) {
    if (!f) return;
    const auto* ex = dynamic_cast<const TFuncEx*>(f);
    Str(p, std::string(f->ClassName()));
    for (int32_t i = 1; ex && i <= ex->GetParamCount(); ++i) {
      const std::string text = ex->GetParam(i)->GetAsString();
      if (text.empty()) continue;
      k_.OpenChild(p + 1, i);
      Str(1, text);
      k_.CloseChild();
    }
  }

  void WriteAttr(const TType& t, int32_t ida) {
    const TAttrsRecord r = t.Attrs()->GetRecord(ida);
    Int(1, r.State);
    Int(2, r.Origin);
    // An attribute in any other state ends here with just its state and origin; r.Attr is used
    // only past this check.
    if (r.State != amrsBase && r.State != amrsRedefined) return;
    const TAttr& a = *r.Attr;
    Bool(26, a.isDeleted);
    Int(3, a.UID);
    Str(4, a.Name);
    Int(5, a.Physic);
    Int(6, UIDOf(a.AType));
    Int(19, UIDOf(a.KeyType));
    WriteList(1, a.VTL_LEGAL);
    WriteList(2, a.VTL_TABOO);
    Int(7, a.Exactness);
    Bool(8, a.HasOption(TAttr::isDynamic));
    Bool(9, a.HasOption(TAttr::isAutoFill));
    Bool(10, a.HasOption(TAttr::isLateFill));
    Int(17, a.ElementCount);
    std::string names;
    // Every name is terminated, including the last: A and B give "A\r\nB\r\n", and no names give
    // an empty string.
    for (int i = 0; i < a.ElementNames.Count(); ++i) names += a.ElementNames[i] + "\r\n";
    Str(18, names);
    Int(20, a.KeyComplex);
    Int(21, a.KeyEtn);
    Bool(22, a.HasOption(TAttr::KeyUnique));
    Str(23, a.AuxText);
    // Four one-byte fields share one 32-bit value, so their order here is part of the stored
    // layout.
    uint8_t descr[4] = {a.RefDescr.RefCount, a.RefDescr.RefKind, a.RefDescr.RefInverse,
                        a.RefDescr.RefRole};
    Int(24, GetI32(descr));
    WriteFunc(11, a.InitFunc());
    WriteFunc(13, a.CalcFunc());
    WriteFunc(15, a.LimitFunc());
    Int(25, a.CID);
    Int(27, a.DelTrigger);
    Int(28, a.RstrDelTrgr);
    Int(29, a.RstrLackTrgr);
    Str(30, a.IOMask);
    Int(31, a.Store);
    Int(32, a.EVisibility);
    Bool(33, a.HasOption(TAttr::isObjHEntry));
    Bool(34, a.isHidden);
    Str(35, a.GUID);
    for (int32_t ids = 1; ids <= a.SocketCount(); ++ids) {
      k_.OpenChild(3, ids);
      WriteSocket(t, a, ids);
      k_.CloseChild();
    }
  }

  void WriteSocket(const TType& t, const TAttr& a, int32_t ids) {
    const TSocketsRecord r = a.Sockets()->GetRecord(ids);
    Int(1, r.State);
    Bool(2, r.Passive != 0);
    const bool base = r.State == srsBase;
    // Written for every socket, before the early return; testing base first keeps r.Socket from
    // being read in other states.
    Bool(28, base && r.Socket->isDeleted);
    if (!base) return;
    const TSocket& s = *r.Socket;
    Int(3, s.UID);
    // A deleted socket keeps only its state, passive flag, deleted flag and UID.
    if (s.isDeleted) return;
    Int(4, s.Kind);
    Int(5, s.Element);
    Bool(6, s.HasOption(TSocket::PackageAccess));
    Bool(7, s.HasOption(TSocket::RecaclBacking));
    Bool(14, s.HasOption(TSocket::UNSET));
    Bool(15, s.HasOption(TSocket::RESET));
    Bool(17, s.HasOption(TSocket::SET));
    Bool(20, s.HasOption(TSocket::REVERSE));
    Bool(29, s.HasOption(TSocket::Ignore2dModify));
    Int(16, s.Vector);
    Int(18, s.InFuncKind);
    Int(19, s.INParam);
    Int(25, s.ModifierGetKind);
    Int(26, UIDOf(s.Mst));
    Int(27, s.CID);
    WriteFunc(21, s.Func());
    WriteFunc(23, s.SourceFunc());
    // Attribute and socket references are left out when the owning type or attribute is deleted.
    if (t.isDeleted || a.isDeleted) return;
    const int32_t steps[8] = {IDAOf(s.GetA),    IdsOf(s.GetS),    IDAOf(s.SetA),
                              IdsOf(s.SetS),    IDAOf(s.GetCtxA), IdsOf(s.GetCtxS),
                              IDAOf(s.GetCtxA2), IdsOf(s.GetCtxS2)};
    // Matched by index with steps, so both arrays must change together; the last pair sits at 30
    // and 31, apart from 8 to 13. Zero means no reference and is omitted: GetA with id 5 and a
    // null GetS write value 8 = 5 and no value 9.
    const int32_t positions[8] = {8, 9, 10, 11, 12, 13, 30, 31};
    for (int i = 0; i < 8; ++i)
      if (steps[i] != 0) Int(positions[i], steps[i]);
  }

  void WriteRole(const TRoleEntity& role) {
    Int(1, 0);
    Int(2, role.UID);
    Bool(3, role.isDeleted);
    Bool(4, role.isHidden);
    Int(5, role.CID);
    Str(6, role.Name);
    Str(7, role.GUID);
    for (int32_t i = 1; i <= role.AccessCount(); ++i) {
      const TAccessInfo& info = *role.GetAccess(i);
      k_.OpenChild(1, i);
      Bool(1, info.AccessKind != 0);
      // Stored as one raw byte of data, not as a typed value like its neighbours.
      k_.WriteData(2, &info.AccessOption, 1);
      Str(3, info.SubjectGUID());
      Int(4, info.AccessValue);
      k_.CloseChild();
    }
  }

  // Both are held by reference, so the declaration and the keeper must outlive the writer.
  const TDeclaration& d_;
  TCustomIndexKeeper& k_;
};

}  // namespace zn::test
