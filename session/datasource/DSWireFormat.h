// Byte layouts of the streams that the two halves of a data source exchange inside raw
// cells (cell type 0 whose data are the stream bytes). Writers and readers of every such
// stream include this header; the layouts below are a wire format and never change.
//
// Primitives, little-endian:
//   int32   4 bytes, signed
//   word    2 bytes, unsigned
//   byte    1 byte
//   bool    1 byte: 0 false, 1 true (a reader takes any other byte as true)
//   text    int32 length n, then n CP1251 characters without terminator;
//           0 <= n <= the bytes left
//   cell    int32 total size s (the 4-byte cell header included), then the whole cell,
//           header and data; s = 0 alone is no cell (nil). Otherwise
//           CELL_HEADER_SIZE <= s <= CELL_MAX_SIZE, s <= the bytes left, and the size
//           field of the cell's own header equals s
//   count   int32 n, 0 <= n, and n items of at least their smallest size fit in the
//           bytes left
//
// String tree: records up to the end of the data, no header and no count.
//   tag 1 (byte), name (text), value (text)   a node at the current level; an empty
//                                             value stands for a name alone
//   tag 2 (byte)                              the children of the last node begin
//   tag 3 (byte)                              the current child list ends
//
// Script value, one value:
//   tag 0 (byte)                              nil
//   tag 1 (byte), cell                        an atom; the cell is the atom's transfer
//                                             block (int32 class code, then raw data),
//                                             so it is never nil and holds >= 4 data
//                                             bytes
//   tag 2 (byte), count, that many values     a list, items in order
// Lists nest at most kScriptValueMaxDepth levels deep (an outermost list is level 1).
//
// Selection block: one selection, written by the server half, read by the client half.
//   int32   stamp, from the process-wide counter of the server
//   bool    filters narrow the list
//   int32   index of the current row within the rows below, from 0
//   int32   number of rows in the block
//   int32   position of the current object in the whole list, from 0
//   int32   length of the whole list
//   byte    allowed operations (kDSAccess*)
//   int32   modification mode (kDSModify*); only the low byte is kept
//   byte    edge flags (kDSEdge*)
//   cell    key attribute of the list: an attribute address value cell, or nil
//   int32   active master link, from 1; 0 none
//   bool    a scroll map follows
//           scroll map, only when present: int32 start, int32 shift, count n, n bools
//           (true: the row is built anew; false: the client keeps its previous row)
//   count   n rows, then the n rows
//   cell    column marks: a value block holding BOOL true where a column's value may
//           be chosen, or nil
// Row:
//   cell    the row object's value tuple: a value block, or nil
//   cell    the row object's address: a data-object address value cell, or nil
//   count   extra object entries (key cell, address cell each; the server sends none)
//   count   m column values, then m cells: cell i is the packed atom value of the
//           column numbered i (an atom's transfer block), or nil
//
// Group reply (the answer to a re-query of several sources):
//   int32   the state number of the store state that the server read
//   then up to the end of the data, pairs: int32 source number, selection block
//
// Report row: one selection block holding exactly one row, and nothing after it.
#pragma once

#include <cstdint>

namespace zn {

// Smallest encoded sizes, for the count checks of readers.
inline constexpr int32_t kWireInt32Size = 4;
inline constexpr int32_t kWireWordSize = 2;
inline constexpr int32_t kWireByteSize = 1;
inline constexpr int32_t kWireBoolSize = 1;

// String-tree tags.
inline constexpr uint8_t kStrTreeNode = 1;
inline constexpr uint8_t kStrTreeChildrenBegin = 2;
inline constexpr uint8_t kStrTreeChildrenEnd = 3;

// Script-value tags.
inline constexpr uint8_t kScriptValueNil = 0;
inline constexpr uint8_t kScriptValueAtom = 1;
inline constexpr uint8_t kScriptValueList = 2;
// The smallest item of a script-value list: a nil tag.
inline constexpr int32_t kScriptValueMinSize = 1;
// The deepest nesting of lists that is written or read; deeper values are refused, so
// that a reader's recursion stays bounded whatever the peer sends.
inline constexpr int32_t kScriptValueMaxDepth = 1024;
// The data of an atom's transfer block starts with its int32 class code.
inline constexpr int32_t kAtomBlockMinDataSize = 4;

// Bits of a selection's allowed operations.
inline constexpr uint8_t kDSAccessCreate = 0x01;
inline constexpr uint8_t kDSAccessEdit = 0x02;
inline constexpr uint8_t kDSAccessDelete = 0x04;

// Modification modes of the server half.
inline constexpr uint8_t kDSModifyNone = 0;
inline constexpr uint8_t kDSModifyEdit = 1;
inline constexpr uint8_t kDSModifyCreate = 2;

// Bits of a selection's edge flags.
inline constexpr uint8_t kDSEdgeObjectsBefore = 0x01;
inline constexpr uint8_t kDSEdgeObjectsAfter = 0x02;
inline constexpr uint8_t kDSEdgeCanMoveUp = 0x04;
inline constexpr uint8_t kDSEdgeCanMoveDown = 0x08;

// Smallest encoded sizes of the items of a selection block, for the count checks.
inline constexpr int32_t kWireNilCellSize = kWireInt32Size;
// A key cell and an address cell.
inline constexpr int32_t kDSSelectionObjMinSize = 2 * kWireNilCellSize;
// The row object, the extra count and the value count.
inline constexpr int32_t kDSSelectionRowMinSize = kDSSelectionObjMinSize + 2 * kWireInt32Size;
inline constexpr int32_t kDSScrollFlagSize = kWireBoolSize;

// --- Commands ---------------------------------------------------------------------------
//
// A command is a message of the call layer: the target channel, the code, a parameter
// node whose children 1, 2, ... are the parameters below (INT, BOOL (-1 true, 0 false; a
// missing child reads false), STR, or a block: a value cell or a raw stream block, an
// empty child for nil) and, for a call, the call id. The results of a call are the
// children of the reply's node; a handler that writes nothing gives an empty node.

// Codes from the client data source to its server data source.
inline constexpr int32_t kDSCmdSetColumns = 2;           // one-way
inline constexpr int32_t kDSCmdSetColumnValue = 4;       // call, ends slave modifications
inline constexpr int32_t kDSCmdAddMasterLink = 5;        // one-way
inline constexpr int32_t kDSCmdDeleteMasterLink = 6;     // one-way
inline constexpr int32_t kDSCmdMove = 7;                 // call, ends slave modifications
inline constexpr int32_t kDSCmdBeginModify = 8;          // call, ends slave modifications
inline constexpr int32_t kDSCmdEndModify = 9;            // call, ends slave modifications
inline constexpr int32_t kDSCmdSetCurrent = 10;          // call, ends slave modifications
inline constexpr int32_t kDSCmdDeleteCurrent = 11;       // call, ends slave modifications
inline constexpr int32_t kDSCmdSearch = 13;              // call, ends slave modifications
inline constexpr int32_t kDSCmdSetAttrValue = 15;        // call, ends slave modifications
inline constexpr int32_t kDSCmdCheckRequired = 17;       // call
inline constexpr int32_t kDSCmdClearAttr = 18;           // call, ends slave modifications
inline constexpr int32_t kDSCmdRecalc = 19;              // call
inline constexpr int32_t kDSCmdReport = 20;              // one-way
inline constexpr int32_t kDSCmdGetValue = 22;            // call
inline constexpr int32_t kDSCmdDescribe = 23;            // call
inline constexpr int32_t kDSCmdSetLinkObject = 24;       // call
inline constexpr int32_t kDSCmdIsNewObject = 25;         // call
inline constexpr int32_t kDSCmdRunScript = 26;           // call
inline constexpr int32_t kDSCmdSetShownObject = 27;      // call
inline constexpr int32_t kDSCmdSetObjectAttrValue = 28;  // call
inline constexpr int32_t kDSCmdHasObjects = 29;          // call
inline constexpr int32_t kDSCmdDeferScript = 30;         // call
inline constexpr int32_t kDSCmdRunDeferredScript = -1;   // one-way

// Codes from the server data source to its client data source, all one-way.
inline constexpr int32_t kDSMsgError = 14;      // a one-way command failed
inline constexpr int32_t kDSMsgReportRow = 21;  // one report row, or nil: no more rows
// Posted by the client data source to its own channel; never reaches the server.
inline constexpr int32_t kDSMsgRequery = 16;

// Group codes from the client group to the server group, all calls.
inline constexpr int32_t kDSGroupCreateSource = 100;
inline constexpr int32_t kDSGroupFreeSource = 101;
inline constexpr int32_t kDSGroupRequery = 102;
inline constexpr int32_t kDSGroupCollectPending = 104;

enum class TDSCommandKind : uint8_t { OneWay, Call };

struct TDSCommandInfo {
  int32_t Code;
  TDSCommandKind Kind;
  // The server first ends, with apply, the open modifications of the sources that hang
  // below this one through unblocked links, depth first.
  bool EndsSlaveModifications;
};

inline constexpr TDSCommandInfo kDSCommands[] = {
    {kDSCmdSetColumns, TDSCommandKind::OneWay, false},
    {kDSCmdSetColumnValue, TDSCommandKind::Call, true},
    {kDSCmdAddMasterLink, TDSCommandKind::OneWay, false},
    {kDSCmdDeleteMasterLink, TDSCommandKind::OneWay, false},
    {kDSCmdMove, TDSCommandKind::Call, true},
    {kDSCmdBeginModify, TDSCommandKind::Call, true},
    {kDSCmdEndModify, TDSCommandKind::Call, true},
    {kDSCmdSetCurrent, TDSCommandKind::Call, true},
    {kDSCmdDeleteCurrent, TDSCommandKind::Call, true},
    {kDSCmdSearch, TDSCommandKind::Call, true},
    {kDSCmdSetAttrValue, TDSCommandKind::Call, true},
    {kDSCmdCheckRequired, TDSCommandKind::Call, false},
    {kDSCmdClearAttr, TDSCommandKind::Call, true},
    {kDSCmdRecalc, TDSCommandKind::Call, false},
    {kDSCmdReport, TDSCommandKind::OneWay, false},
    {kDSCmdGetValue, TDSCommandKind::Call, false},
    {kDSCmdDescribe, TDSCommandKind::Call, false},
    {kDSCmdSetLinkObject, TDSCommandKind::Call, false},
    {kDSCmdIsNewObject, TDSCommandKind::Call, false},
    {kDSCmdRunScript, TDSCommandKind::Call, false},
    {kDSCmdSetShownObject, TDSCommandKind::Call, false},
    {kDSCmdSetObjectAttrValue, TDSCommandKind::Call, false},
    {kDSCmdHasObjects, TDSCommandKind::Call, false},
    {kDSCmdDeferScript, TDSCommandKind::Call, false},
    {kDSCmdRunDeferredScript, TDSCommandKind::OneWay, false},
};

// The entry of a client-to-server code; nullptr for a code that is not one.
constexpr const TDSCommandInfo* FindDSCommand(int32_t code) {
  for (const TDSCommandInfo& info : kDSCommands) {
    if (info.Code == code) return &info;
  }
  return nullptr;
}

// The first child of a call's reply node holds its result.
inline constexpr int32_t kDSReplyResult = 1;

// Parameter children, by command.
struct TDSSetColumnsParam {
  enum : int32_t { Columns = 1 };  // the column list block
};
struct TDSSetColumnValueParam {
  // The column number from 1, the packed atom value, an edit allowed without an open
  // modification, the value set directly rather than through the column's functional.
  enum : int32_t { Column = 1, Value = 2, DirectEdit = 3, RawValue = 4 };
};
struct TDSDeleteMasterLinkParam {
  enum : int32_t { Index = 1 };  // from 0 in the master-link list
};
struct TDSMoveParam {
  enum : int32_t { Kind = 1, Amount = 2, KeepRows = 3 };
  // Kinds: rows, pages, to an end, the window scrolled.
  enum : int32_t { ByRows = 0, ByPages = 1, ToEnd = 2, ScrollWindow = 3 };
};
struct TDSBeginModifyParam {
  // The mode (kDSModifyEdit, kDSModifyCreate), the type address of a new object (nil:
  // the source's own class), the references of a new object not filled from the links.
  enum : int32_t { Mode = 1, TypeAddr = 2, SkipLinkFill = 3 };
};
struct TDSEndModifyParam {
  enum : int32_t { Apply = 1, KeepCurrent = 2 };
};
struct TDSSetCurrentParam {
  enum : int32_t { ObjAddr = 1 };
};
struct TDSSearchParam {
  enum : int32_t { AttrAddr = 1, Text = 2 };
};
struct TDSSetAttrValueParam {
  // KeepUnchanged is the client's own flag; the server does not use it.
  enum : int32_t { AttrAddr = 1, Value = 2, KeepUnchanged = 3, OutFunc = 4 };
};
struct TDSClearAttrParam {
  enum : int32_t { AttrAddr = 1, Flag = 2 };  // the flag is always true and not used
};
struct TDSRecalcParam {
  enum : int32_t { Kind = 1, AttrAddr = 2 };
  // Kinds: a value redisplayed, an attribute of the current object recalculated, a path
  // from the master object recalculated.
  enum : int32_t { Redisplay = 0, RecalcAttr = 1, RecalcFromMaster = 2 };
};
struct TDSGetValueParam {
  // OutFunc 0: the attribute's own value; ObjAddr nil: the current object.
  enum : int32_t { AttrAddr = 1, OutFunc = 2, ObjAddr = 3 };
};
struct TDSSetLinkObjectParam {
  // IsMaster false: one of the source's slave links.
  enum : int32_t { IsMaster = 1, Index = 2, ObjAddr = 3 };
};
struct TDSScriptParam {
  // Commands kDSCmdRunScript and kDSCmdDeferScript; the parameter is a script-value
  // stream, and so is the result.
  enum : int32_t { Script = 1, Value = 2 };
};
struct TDSSetShownObjectParam {
  enum : int32_t { ObjAddr = 1 };
};
struct TDSSetObjectAttrValueParam {
  enum : int32_t { ObjAddr = 1, AttrAddr = 2, Value = 3, OutFunc = 4 };
};
struct TDSErrorMsgParam {
  enum : int32_t { Text = 1 };
};
struct TDSReportRowParam {
  enum : int32_t { Row = 1 };  // a report row block, or nil
};
struct TDSGroupSourceParam {
  enum : int32_t { Number = 1 };  // kDSGroupCreateSource, kDSGroupFreeSource
};
struct TDSGroupRequeryParam {
  // A value block of INT source numbers (masters before slaves), a single-object source
  // takes its object anew from its links, only pending slaves are refreshed.
  enum : int32_t { Sources = 1, Rederive = 2, PendingOnly = 3 };
};

}  // namespace zn
