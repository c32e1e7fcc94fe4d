// Data objects: the stored objects of the object model, named by their IDO and opened in
// the state of the calling thread's session context.
//
// The object service keeps an object as a data block (a cell object, foundation/Cells.h)
// whose property record is the object record, 32 bytes, little-endian, unaligned:
//
//   offset  width  field
//   0       u32    IDO of the object
//   4       u32    IDT of the object's type
//   8       u32    version stamp: the DB version of the commit that stored the content
//                  (written by the object service)
//   12      u32    IDO of the user whose action changed the object last
//   16      u32    change number of that action
//   20      f64    date and time of that change
//   28      u8     deleted flag
//   29      u8     auto-deleted flag: deleted by the triggers of another deletion
//   30      u8     in-recycle-bin flag
//   31      u8     destroyed flag
//
// All fields but IDO and IDT are 0 in a new object. `TObjRecord` is the one view through
// which the engine reads and writes these bytes.
//
// Two ways in:
//   - `HDSPServiceImpl`, a storage point over the block of one opened object: the value
//     tree reads and writes attribute values through it. Reading (GetData, GetRecord)
//     takes the block the access gives and never makes the object writable, so reads
//     work in read states too; every write (PrepareWrite, WriteRaw, WriteRawState,
//     SetStateByte) first asks the access for the object for modification. Code that
//     writes record fields asks for the writable block first (RecordForWrite).
//   - `TDObjHandle`, the plain handle (the declarations' `TDObjCustom`), which the engine
//     hands to the declarations' metadata object; `TObjDataPoint` is the declarations'
//     `HDSPService` over the data of such a handle's object.
//
// An access is valid only in the state in which it was opened. The process-wide counter
// of open object accesses (gOpenObjectAccessCount) is raised before an access is asked
// for and lowered when it is released, also when the asking fails. Points and handles
// belong to the thread of their session context; two points never share an access.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/Cells.h"
#include "objectmodel/declarations/DataObjects.h"
#include "objectmodel/declarations/StoragePoints.h"
#include "objectmodel/engine/storage/StoragePoints.h"
#include "store/service/CustomObjService.h"

namespace zn {

class TSessionContext;
class TType;

// --- The object record ---------------------------------------------------------------

inline constexpr int32_t kObjRecIdo = 0;
inline constexpr int32_t kObjRecIdt = 4;
inline constexpr int32_t kObjRecVersion = 8;
inline constexpr int32_t kObjRecUser = 12;
inline constexpr int32_t kObjRecChangeNumber = 16;
inline constexpr int32_t kObjRecChangeTime = 20;
inline constexpr int32_t kObjRecDeleted = 28;
inline constexpr int32_t kObjRecAutoDeleted = 29;
inline constexpr int32_t kObjRecInRecycleBin = 30;
inline constexpr int32_t kObjRecDestroyed = 31;

// A view over the object record of a block, borrowed from the block: valid until the
// block is written or let go. A record shorter than 32 bytes raises "Запись объекта
// короче 32 байт" when the view is made.
class TObjRecord {
 public:
  explicit TObjRecord(const TPointRecord& record);

  uint32_t Ido() const;
  void SetIdo(uint32_t ido);
  uint32_t Idt() const;
  void SetIdt(uint32_t idt);
  int32_t Version() const;
  uint32_t UserIdo() const;
  void SetUserIdo(uint32_t ido);
  uint32_t ChangeNumber() const;
  void SetChangeNumber(uint32_t number);
  double ChangeTime() const;
  void SetChangeTime(double time);
  // The flag bytes at kObjRecDeleted .. kObjRecDestroyed.
  uint8_t Flag(int32_t offset) const;
  void SetFlag(int32_t offset, uint8_t value);

  uint8_t* Data() const { return data_; }

 private:
  uint8_t* data_;
};

// --- A counted access ----------------------------------------------------------------

// One access to a stored object or list, counted in a process-wide counter while held.
class TCountedAccess {
 public:
  // A failure to release the access when it is destroyed goes to the log channel (a
  // constant of the program).
  TCountedAccess(std::atomic<int32_t>& counter, std::string_view channel)
      : counter_(counter), channel_(channel) {}
  TCountedAccess(const TCountedAccess&) = delete;
  TCountedAccess& operator=(const TCountedAccess&) = delete;
  ~TCountedAccess();

  // Raises the counter, asks the service for the access of the identifier in the state
  // and holds it, releasing the one held before. When the service refuses, the counter
  // is lowered again and the access held before stays.
  void Open(TCustomObjService& service, TState2& state, uint32_t id);
  // Lowers the counter and releases the access; nothing when none is held.
  void Close();
  TObjAccess2* Get() const { return access_.get(); }
  explicit operator bool() const { return access_ != nullptr; }

 private:
  std::atomic<int32_t>& counter_;
  std::string_view channel_;
  TObjAccess2Ptr access_;
};

// The thread's session context; "нет контекста сессии" without one.
TSessionContext& CurrentContextOrRaise();

// Puts a new object of the type into the write state of the thread's session context
// and answers its IDO. A given IDO is placed under (object ids are drawn until the
// state's counter reaches it); IDO 0 draws a new one. Outside a write state the cast of
// the state fails with EInvalidCast before anything is drawn.
uint32_t PutNewObject(int32_t idt, uint32_t ido);

// --- The object point ----------------------------------------------------------------

class HDSPServiceImpl final : public THDSPoint {
 public:
  // Closed.
  HDSPServiceImpl();
  ~HDSPServiceImpl() override;

  // At the root of the object's block, opened in the context's current state.
  static std::unique_ptr<HDSPServiceImpl> CreateByIdo(uint32_t ido);
  // Opens an access of its own for the IDO of the given access (nil: a closed point).
  static std::unique_ptr<HDSPServiceImpl> CreateFromAccess(TObjAccess2* access);
  // Creates a new object of the type (PutNewObject) and opens it.
  static std::unique_ptr<HDSPServiceImpl> CreateObject(int32_t idt, uint32_t ido);
  static std::unique_ptr<HDSPServiceImpl> CreateObject(const TType& type, uint32_t ido);

  // Opens the object in the context's current state, closing what was open. An access
  // without a block raises "Объект по IDO=%d не получен. OA.Obj = nil", a block of
  // another IDO "Объектная модель по ID получила объект с другим ID."; the access stays
  // held then.
  void Open(uint32_t ido);
  void Close();
  bool IsOpen() const { return static_cast<bool>(access_); }
  // The IDO of the access; 0 when closed.
  uint32_t GetID() const;
  TObjAccess2* Access() const { return access_.Get(); }

  // The object record as the block reads now, and of the writable block.
  TObjRecord Record();
  TObjRecord RecordForWrite();

  // The object's block for reading; nil when closed.
  PCell GetData() const override;
  // Raises "нельзя менять указатель на объект".
  void SetData(PCell block) override;
  // The attachment of the access's cell.
  std::shared_ptr<TObjAttachment> GetStateNumber() const override;
  void SetStateNumber(std::unique_ptr<TObjAttachment> attachment) override;
  bool KeepsAttachment() const override { return IsOpen(); }
  bool SameBlockAs(const THDSPoint& other) const override {
    const auto* point = dynamic_cast<const HDSPServiceImpl*>(&other);
    return point != nullptr && IsOpen() && point->IsOpen() && point->GetID() == GetID();
  }
  // Asks the access for the object for modification; the point then reads and writes the
  // object's writable copy in the state.
  THDSPoint& PrepareWrite() override;
  // Whether the access holds the state's writable copy already.
  bool IsPreparedForWrite() const override;
  // The same class at a copy of the route, with an access of its own to the same IDO.
  std::unique_ptr<THDSPoint> Clone() const override;
  void WriteRaw(const void* data, int32_t size) override;
  void SetStateByte(uint8_t state) override;
  // Notes the object in the session's pending table for a walk of its whole block.
  void TreeChanged() const override;

 private:
  // The access asked for modification; a closed point raises "объект не открыт".
  void Modify();

  TCountedAccess access_{gOpenObjectAccessCount, "ValueEngine"};
};

// --- The plain handle ----------------------------------------------------------------

class TDObjHandle final : public TDObjCustom {
  ZN_CLASS(TDObjHandle, TDObjCustom)

 public:
  // Closed.
  TDObjHandle();
  // Over the existing object; IDO 0 raises "AIDO = ni".
  explicit TDObjHandle(uint32_t ido);
  // Creates a new object of the type (PutNewObject) and opens it.
  static std::unique_ptr<TDObjHandle> CreateNew(int32_t idt, uint32_t ido);
  static std::unique_ptr<TDObjHandle> CreateNew(const TType& type, uint32_t ido);
  // Closes the object when open.
  ~TDObjHandle() override;
  TDObjHandle(const TDObjHandle&) = delete;
  TDObjHandle& operator=(const TDObjHandle&) = delete;

  // The 32 record bytes for reading (the block as the access gives it) and for writing
  // (the writable block); a closed handle raises "TDObjCustom: объект не открыт".
  const void* GetHeader() override;
  void* GetHeaderW() override;
  TObjRecord Header();
  TObjRecord HeaderForWrite();
  // Opens the object in the context's current state when the handle is closed; no check
  // of the block.
  void OpenObject(int32_t ido) override;
  void CloseObject() override;
  // Closes this handle, then opens the other handle's object (when that one is open).
  void Reopen(const TDObjHandle& other);
  bool IsOpen() const { return static_cast<bool>(access_); }
  uint32_t GetID() const;
  TObjAccess2* Access() const { return access_.Get(); }

 private:
  TObjAccess2& OpenAccess() const;

  TCountedAccess access_{gOpenObjectAccessCount, "ValueEngine"};
};

// --- The declarations' view ----------------------------------------------------------

// The declarations' `HDSPService` over an object point: the object's data is the cell at
// the root of its block.
class TObjDataPoint final : public HDSPService {
 public:
  explicit TObjDataPoint(std::unique_ptr<HDSPServiceImpl> point);

  // The root becomes a cell of the given cell's type holding its first size data bytes;
  // a size outside 0 .. the cell's data size raises.
  void WriteData(PCell cell, int32_t size) override;
  // The cell at the root of the object's block; nil when there is none.
  PCell GetData() const override;

  HDSPServiceImpl& Point() const { return *point_; }

 private:
  std::unique_ptr<HDSPServiceImpl> point_;
};

}  // namespace zn
