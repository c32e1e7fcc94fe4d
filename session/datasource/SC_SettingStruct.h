// The reference choice scenario: the steps of one run of choosing an object for a
// reference attribute, and the server's run-time copy of them.
//
// A scenario (TSettingOptions) is a list of steps (TSettingOption): the class shown at
// that step, the forms that may show it (TSettingForm) and the reference attribute
// followed from it. The server copies the steps into execution records (TSettingExecRec),
// each of which also holds what the run found at that step: the data source showing its
// candidates, the candidates' filters, the object and attribute whose value is chosen and
// the object chosen so far.
//
// Stored forms (value blocks; addresses as value cells):
//   TSettingForm     1 TypeAddr (only when valid)  2 FormAddr (only when valid)
//                    3 INT DSIndex (always)
//   TSettingOption   1 TypeAddr  2 NODE, child i the i-th form  3 AttrAddr
//                    4 BOOL Included  5 BOOL Flag2 (kept and copied, not read here)
//   TSettingOptions  child k the k-th option
// The addresses of an option are written when present; the form node only when the
// option has forms. Loading skips a child of the wrong kind as absent.
//
// Invariants: every copy is deep; every address field is owned and replaced whole by its
// setter; a record's Level is its index in its list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/platform/Rtti.h"
#include "objectmodel/access/omAddrs.h"

namespace zn {

class TAtomPath;
class TObjMaker;
class TOMGlobal;
class TRVSFilters;
class TSettingExecRecs;
class TSrvDataSource;

// Children of the stored forms.
inline constexpr int32_t kSettingFormType = 1;
inline constexpr int32_t kSettingFormForm = 2;
inline constexpr int32_t kSettingFormDSIndex = 3;
inline constexpr int32_t kSettingOptionType = 1;
inline constexpr int32_t kSettingOptionForms = 2;
inline constexpr int32_t kSettingOptionAttr = 3;
inline constexpr int32_t kSettingOptionIncluded = 4;
inline constexpr int32_t kSettingOptionFlag2 = 5;

// --- TSettingForm ----------------------------------------------------------------

// A form that may show a step, with the directory index of its source of the step's
// objects (0: any source of the class).
class TSettingForm : public TObject {
  ZN_CLASS(TSettingForm, TObject)

 public:
  TSettingForm() = default;
  void Assign(const TSettingForm& other);
  // A deep copy; nil for nil.
  static std::unique_ptr<TSettingForm> Copy(const TSettingForm* form);
  void LoadFrom(TObjMaker& maker);
  void SaveTo(TObjMaker& maker) const;

  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> addr) { TypeAddr = std::move(addr); }
  void SetFormAddr(std::unique_ptr<TOMFormAddr> addr) { FormAddr = std::move(addr); }

  std::unique_ptr<TOMTypeAddr> TypeAddr;
  std::unique_ptr<TOMFormAddr> FormAddr;
  int32_t DSIndex = 0;
};

// --- TSettingOption --------------------------------------------------------------

// One step of a scenario.
class TSettingOption : public TObject {
  ZN_CLASS(TSettingOption, TObject)

 public:
  TSettingOption() = default;
  void Assign(const TSettingOption& other);
  static std::unique_ptr<TSettingOption> Copy(const TSettingOption* option);
  void LoadFrom(TObjMaker& maker);
  void SaveTo(TObjMaker& maker) const;

  // Taken over; answers the form.
  TSettingForm& AddForm(std::unique_ptr<TSettingForm> form);
  int32_t FormCount() const { return static_cast<int32_t>(forms_.size()); }
  // From 0; outside the list raises.
  TSettingForm& GetForm(int32_t index) const;

  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> addr) { TypeAddr = std::move(addr); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) { AttrAddr = std::move(addr); }

  std::unique_ptr<TOMTypeAddr> TypeAddr;
  std::unique_ptr<TOMAttrAddr> AttrAddr;
  bool Included = false;
  bool Flag2 = false;

 private:
  std::vector<std::unique_ptr<TSettingForm>> forms_;
};

// --- TSettingOptions -------------------------------------------------------------

class TSettingOptions : public TObject {
  ZN_CLASS(TSettingOptions, TObject)

 public:
  TSettingOptions() = default;
  void Assign(const TSettingOptions& other);
  static std::unique_ptr<TSettingOptions> Copy(const TSettingOptions* options);

  // Taken over; answers the option.
  TSettingOption& Add(std::unique_ptr<TSettingOption> option);
  int32_t Count() const { return static_cast<int32_t>(options_.size()); }
  // From 0; outside the list raises.
  TSettingOption& GetItem(int32_t index) const;

  // Replaces the list by the block's options (a nil block: empty).
  void LoadFromBlock(PCell block);
  // A new block (the caller's).
  PCell SaveToBlock() const;

  // The first option whose class is the type, or, when compatible, whose class the type
  // is or inherits from; nil when none. Nil global: the process-wide access object.
  TSettingOption* FindForType(const TOMTypeAddr& type, bool compatible,
                              TOMGlobal* global = nullptr) const;
  // Not empty, and every option has a valid type and attribute, neither deleted; any
  // failure while checking answers false.
  bool IsUsable(TOMGlobal* global = nullptr) const;
  // One included step: the attribute's target class and a copy of the attribute. An
  // attribute the model lacks, or one without target, raises.
  static std::unique_ptr<TSettingOptions> DefaultOptions(const TOMAttrAddr& refAttr,
                                                         TOMGlobal* global = nullptr);

 private:
  std::vector<std::unique_ptr<TSettingOption>> options_;
};

// --- TSettingExecRec(s) ----------------------------------------------------------

class TSettingExecRec : public TObject {
  ZN_CLASS(TSettingExecRec, TObject)

 public:
  TSettingExecRec();
  ~TSettingExecRec() override;

  // The neighbours in the owner's list; nil at the ends (and without owner).
  TSettingExecRec* Next() const;
  TSettingExecRec* Prev() const;
  // The next record's option attribute; nil at the end.
  const TOMAttrAddr* NextOptionAttr() const;
  // The number of the first related-number filter of Filters; 0 when none.
  int32_t RelNumber() const;
  // CurObj := a copy of Source's current object, when there is a Source.
  void TakeCurObjFromSource();

  // Each taken over.
  void SetCurObj(std::unique_ptr<TOMDObjAddr> addr) { CurObj = std::move(addr); }
  void SetFilters(std::unique_ptr<TRVSFilters> filters);
  void SetObjAddr(std::unique_ptr<TOMDObjAddr> addr) { ObjAddr = std::move(addr); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) { AttrAddr = std::move(addr); }

  bool Visible = false;
  std::unique_ptr<TOMDObjAddr> CurObj;
  std::unique_ptr<TSettingOption> Option;
  TSrvDataSource* Source = nullptr;   // not owned
  TSettingExecRecs* Owner = nullptr;  // not owned
  int32_t Level = 0;
  std::unique_ptr<TRVSFilters> Filters;
  int32_t LinkIndex = -1;
  std::unique_ptr<TOMDObjAddr> ObjAddr;
  std::unique_ptr<TOMAttrAddr> AttrAddr;
};

class TSettingExecRecs : public TObject {
  ZN_CLASS(TSettingExecRecs, TObject)

 public:
  TSettingExecRecs() = default;

  // Replaces the records: one per option, each with a copy of its option, Level = index.
  void FromOptions(const TSettingOptions& options);
  int32_t Count() const { return static_cast<int32_t>(records_.size()); }
  // Nil when empty.
  TSettingExecRec* First() const { return records_.empty() ? nullptr : records_.front().get(); }
  // From 0; nil outside the list.
  TSettingExecRec* GetItem(int32_t index) const;
  // The first record with that Source; nil when none.
  TSettingExecRec* FindBySource(const TSrvDataSource* source) const;
  // The attribute of every record's next option, in order, as path steps (IDA,
  // element); an attribute address with path steps raises "Недопустимый адрес с
  // путями".
  std::unique_ptr<TAtomPath> CallPath() const;

 private:
  std::vector<std::unique_ptr<TSettingExecRec>> records_;
};

}  // namespace zn
