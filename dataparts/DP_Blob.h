// The document data part: the form field of an attribute of the standard type "Документ",
// whose value is an external atom holding a document id of the blob store.
//
// `TDPBlob` reads the attribute as the attribute part does and adds seven actions, in
// this order: "aNewBlob" (a new document from a file), "aOpenView", "aOpenModify",
// "aApplyModify", "aCancelModify", "aSelectExistBlob" (a document of the catalogue) and
// "aDialog" (the information dialog), all through the document store plug-in.
//
// Invariants:
// - The document id is read from the source's current object at most once per data
//   change (cached; 0 means not read yet or none).
// - Which actions are enabled follows the document's state as the store reports it;
//   nothing is enabled without a session or in design mode.
// - Putting a document into the attribute joins the source's open modification or opens
//   one; it never applies or cancels it: that stays the form's.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "dataparts/DP_AttrPart.h"

namespace zn {

class TBlobStorePlugin;

// The names of the part's actions in list order.
inline constexpr const char* kBlobActionNames[] = {"aNewBlob",      "aOpenView",       "aOpenModify",
                                                   "aApplyModify",  "aCancelModify",   "aSelectExistBlob",
                                                   "aDialog"};

class TDPBlob : public TDPAttr {
  ZN_CLASS(TDPBlob, TDPAttr)

 public:
  explicit TDPBlob(TComponent* owner = nullptr);
  ~TDPBlob() override;

  // The document of the current object: 0 without a current object, for no, a null or an
  // empty value.
  int32_t BlobId();
  // Puts the document into the attribute (see the invariants), refreshes every source
  // of the session and re-queries the part's source.
  void AssignBlob(int32_t id);
  // The document store plug-in of the client application; none raises.
  TBlobStorePlugin& Store();

  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindDescription(const TClassInfo& cls);

  bool GetCanEdit() override { return true; }
  bool IsInPlaceEdit() override { return false; }
  void DoChanged() override;
  void UpdateActions() override;

 private:
  TDPAction& BlobAction(int32_t index) const { return *actions_[index]; }
  void PutBlobId(int32_t id);
  void Requery();
  void NewBlob(TZnAction* action);
  void OpenView();
  void OpenModify();
  void ApplyModify();
  void CancelModify();
  void SelectExistBlob(TZnAction* action);
  void ShowDialog(TZnAction* action);

  TDPAction* actions_[7] = {};  // owned by the part's action list
  TBlobStorePlugin* store_ = nullptr;  // found on first use
  int32_t cachedId_ = 0;
};

// The unit's start-up: the log channel "DP_Blob", the part in the data-part registry and
// the document type plug-in.
void RegisterDPBlob();
void UnregisterDPBlob();

}  // namespace zn
