/*
 * Encodes and decodes tagged byte streams held in cells: each item starts with one tag byte, and
 * the reading side branches on it. Script values pass through the recursive pair WriteValueAt and
 * ReadValueAt, which must agree on tags, field order and depth limit; the public functions start
 * them at level 0 and can wrap a cell around the stream. The string tree is flat in the stream:
 * nesting exists as begin and end marks that the caller of the writer pairs and the caller of the
 * reader follows.
 */
#include "session/datasource/StrTree.h"

#include <memory>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "script/values/ScriptTree.h"
#include "session/datasource/DSWireFormat.h"

namespace zn {

namespace {

[[noreturn]] void RaiseTooDeep() {
  RaiseErrorFmt("Превышена допустимая глубина вложенности значения: %d"_cp, {kScriptValueMaxDepth});
}

// level: the number of lists that enclose the value.
void WriteValueAt(TStream& stream, const TValue* value, int32_t level) {
  // A null pointer is a legal value and is written as a bare tag, so nil items inside a list keep
  // their positions.
  if (!value) {
    WriteByte(stream, kScriptValueNil);
    return;
  }
  if (const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value)) {
    const TAtomValue* atom = atomValue->GetAtom();
    // A value without an atom has no transfer block the reader would take.
    if (!atom) RaiseError("Неизвестный тип значения для сохранения в поток"_cp);
    TCellPtr block = PackAtomValue(*atom);
    WriteByte(stream, kScriptValueAtom);
    WriteCellAndFree(stream, std::move(block));
    return;
  }
  if (const auto* list = dynamic_cast<const TValueListCustom*>(value)) {
    // The outermost list arrives with level 0 and is tested as 1, so exactly kScriptValueMaxDepth
    // nested lists pass. ReadValueAt makes the same test and so accepts every depth written here.
    if (level + 1 > kScriptValueMaxDepth) RaiseTooDeep();
    const int32_t count = list->GetCount();
    WriteByte(stream, kScriptValueList);
    WriteInt32(stream, count);
    for (int32_t i = 0; i < count; ++i) {
      TValueRef item(list->GetItem(i));
      WriteValueAt(stream, item.Get(), level + 1);
    }
    return;
  }
  RaiseError("Неизвестный тип значения для сохранения в поток"_cp);
}

TValue* ReadValueAt(TCellReadStream& stream, int32_t level) {
  const uint8_t tag = ReadByte(stream);
  switch (tag) {
    case kScriptValueNil:
      return nullptr;
    case kScriptValueAtom: {
      TCellPtr block = stream.ReadCell();
      // The size is tested before unpacking, so UnpackAtomValue is not handed a block below the
      // minimum.
      if (!block || CellGetDataSize(block.get()) < kAtomBlockMinDataSize) {
        RaiseError("Неверный блок атомарного значения в потоке"_cp);
      }
      std::unique_ptr<TAtomValue> atom = UnpackAtomValue(block.get());
      return new TValueAtom(std::move(atom));
    }
    case kScriptValueList: {
      if (level + 1 > kScriptValueMaxDepth) RaiseTooDeep();
      const int32_t count = stream.ReadCount(kScriptValueMinSize);
      // The reference frees the list with what it holds when an item fails.
      TValueRef list(new TValueListSimple());
      auto* items = static_cast<TValueListSimple*>(list.Get());
      for (int32_t i = 0; i < count; ++i) items->Add(ReadValueAt(stream, level + 1));
      // Without Detach the local reference would free the finished list on return.
      return list.Detach();
    }
    default:
      RaiseError("Неизвестный тип загружаемого значения"_cp);
  }
}

}  // namespace

// --- String tree ------------------------------------------------------------------------

void TStrTreeWrite::Add(std::string_view name, std::string_view value) {
  WriteByte(stream_, kStrTreeNode);
  WriteStr(stream_, name);
  WriteStr(stream_, value);
}

void TStrTreeWrite::BeginChildren() {
  WriteByte(stream_, kStrTreeChildrenBegin);
}

void TStrTreeWrite::EndChildren() {
  WriteByte(stream_, kStrTreeChildrenEnd);
}

void TStrTreeRead::AttachCell(TCellPtr cell) {
  // The stream reads from the bytes cell_ owns, so it must be attached anew as soon as the old
  // cell is gone.
  cell_ = std::move(cell);
  stream_.AttachCell(cell_.get());
}

int32_t TStrTreeRead::Next() {
  // Data that ends between items is a normal end; this is tested before the tag is read.
  if (stream_.AtEnd()) return strEnd;
  switch (ReadByte(stream_)) {
    case kStrTreeNode: {
      // Name and Value change only when the whole node was read.
      std::string name = stream_.ReadStr();
      Value = stream_.ReadStr();
      Name = std::move(name);
      return strNode;
    }
    case kStrTreeChildrenBegin:
      return strChildrenBegin;
    case kStrTreeChildrenEnd:
      return strChildrenEnd;
    default:
      RaiseError("Ошибка в потоке"_cp);
  }
}

// --- Script values ----------------------------------------------------------------------

void WriteScriptValue(TStream& stream, const TValue* value) {
  WriteValueAt(stream, value, 0);
}

TValue* ReadScriptValue(TCellReadStream& stream) {
  return ReadValueAt(stream, 0);
}

TCellPtr ScriptValueToCell(const TValue* value) {
  // A nil value still gives a cell with its tag byte, which CellToScriptValue reads back as nil.
  TCellWriteStream stream;
  WriteScriptValue(stream, value);
  return stream.TakeCell();
}

TValue* CellToScriptValue(PCell cell) {
  TCellReadStream stream;
  stream.AttachCell(cell);
  return ReadScriptValue(stream);
}

}  // namespace zn
