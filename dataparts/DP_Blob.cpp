/*
 * Ties an attribute whose value is a document id to the document store. Actions on an existing
 * document take its id from BlobId, pass it to the plug-in that Store returns, and refresh the
 * action states when the step may have changed who holds the document. A new or chosen document
 * goes the other way: AssignBlob packs its id into an atom, writes it to the data source and
 * forgets the cached id. The check-out state itself is not kept here; UpdateActions asks the store
 * for it each time it gets that far.
 */
#include "dataparts/DP_Blob.h"

#include <memory>

#include "controls/lists/ZnAction.h"
#include "dataparts/DP_BlobStore.h"
#include "dataparts/net/DP_BlobStore.h"
#include "dataparts/net/DP_BlobType.h"
#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omOutFunc_Blob.h"
#include "session/client/ClientSession.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ClientDS.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

namespace {

constinit TUnitLog gBlobLog("DP_Blob");

// The values index actions_, and the constructor matches them by position with kBlobActionNames
// and defs. A reordering here must be repeated in both, or a button gets another action's caption
// and handler.
enum : int32_t { aNewBlob, aOpenView, aOpenModify, aApplyModify, aCancelModify, aSelectExistBlob, aDialog };

const std::string& EditCaption() {
  static const std::string caption = "Редакция"_cp;
  return caption;
}

}  // namespace

TDPBlob::TDPBlob(TComponent* owner) : TDPAttr(owner) {
  struct TDef {
    std::string_view Caption;
    const char* Image;
  };
  // Captions and images in the order of kBlobActionNames.
  const TDef defs[] = {
      {"Поместить новый документ"_cp, "add"},
      {"Просмотр документа"_cp, "view"},
      {"Редакция документа"_cp, "edit"},
      {"Применить редакцию"_cp, "res>ok"},
      {"Отменить редакцию"_cp, "res>cancel"},
      {"Выбрать существующий документ из каталога"_cp, "scroll::::view"},
      {"Информация"_cp, "res>info"},
  };
  for (int32_t i = 0; i < 7; ++i) {
    auto* action = new TDPAction(this);
    action->SetName(kBlobActionNames[i]);
    action->SetCaption(defs[i].Caption);
    action->SetImageName(defs[i].Image);
    actions_[i] = action;
    Actions().Add(action);
  }
  actions_[aNewBlob]->OnExecute = [this](TObject*) { NewBlob(actions_[aNewBlob]); };
  actions_[aOpenView]->OnExecute = [this](TObject*) { OpenView(); };
  actions_[aOpenModify]->OnExecute = [this](TObject*) { OpenModify(); };
  actions_[aApplyModify]->OnExecute = [this](TObject*) { ApplyModify(); };
  actions_[aCancelModify]->OnExecute = [this](TObject*) { CancelModify(); };
  actions_[aSelectExistBlob]->OnExecute = [this](TObject*) { SelectExistBlob(actions_[aSelectExistBlob]); };
  actions_[aDialog]->OnExecute = [this](TObject*) { ShowDialog(actions_[aDialog]); };
  // Nothing can be clicked until UpdateActions has seen a running session and, for the document
  // actions, the store's answer.
  for (TDPAction* action : actions_) action->SetEnabled(false);
}

TDPBlob::~TDPBlob() = default;

std::string TDPBlob::ClassKindCaption(const TClassInfo&) { return "Внешний документ"_cp; }
std::string TDPBlob::ClassKindDescription(const TClassInfo&) { return "Внешний документ"_cp; }

TBlobStorePlugin& TDPBlob::Store() {
  // The plug-in of the session's own application is preferred. The fallback raises when no client
  // half is alive, so the pointer is never null on return. Once found it is kept, and later calls
  // don't look at the session again.
  if (store_ == nullptr) {
    if (Session() != nullptr) store_ = FindBlobStorePlugin(Session()->Application());
    if (store_ == nullptr) store_ = &ClientBlobStore();
  }
  return *store_;
}

int32_t TDPBlob::BlobId() {
  // Zero doubles as "not read yet", so an attribute without a document is read again on each call,
  // while a nonzero id is read once until the cache is dropped.
  if (cachedId_ != 0) return cachedId_;
  auto* client = dynamic_cast<TClDataSource*>(DataSource());
  const TOMAttrAddr* addr = AttrAddr();
  if (client == nullptr || addr == nullptr || !client->HasCurrentObject()) return 0;
  std::unique_ptr<TCustomVal> value = client->GetAttrValue(*addr, 0, nullptr);
  cachedId_ = static_cast<int32_t>(BlobIdOfValue(value.get()));
  return cachedId_;
}

void TDPBlob::DoChanged() {
  // The attribute part updates the actions with the id still cached, then the id is
  // read again on the next update.
  TDPAttr::DoChanged();
  cachedId_ = 0;
}

void TDPBlob::UpdateActions() {
  TDPAttr::UpdateActions();
  if (actions_[0] == nullptr) return;
  // Everything is switched off first, so that each early return below leaves only the actions
  // enabled up to that point.
  for (TDPAction* action : actions_) action->SetEnabled(false);
  if (Session() == nullptr || !Session()->RunMode()) return;
  actions_[aNewBlob]->SetEnabled(true);
  actions_[aSelectExistBlob]->SetEnabled(true);
  TBlobInfo info;
  TBlobStorePlugin& store = Store();
  if (!store.GetBlobInfo(BlobId(), info, false) || !info.Exists) return;
  const int32_t me = store.GetUserId();
  // The test against 0 keeps a free document from counting as held by a user whose id is 0.
  const bool mine = info.CheckoutUser != 0 && info.CheckoutUser == me;
  actions_[aOpenView]->SetEnabled(true);
  actions_[aDialog]->SetEnabled(true);
  // With user 7 asking: a free document (0) allows editing but not applying or cancelling, one
  // held by 7 allows all three, and one held by 9 allows none of them. Viewing and the dialog stay
  // available in each case.
  actions_[aOpenModify]->SetEnabled(info.CheckoutUser == 0 || mine);
  actions_[aApplyModify]->SetEnabled(mine);
  actions_[aCancelModify]->SetEnabled(mine);
}

void TDPBlob::PutBlobId(int32_t id) {
  auto* client = dynamic_cast<TClDataSource*>(DataSource());
  if (client == nullptr) RaiseError("Не допустима модификация"_cp);
  // BeginModify is called only when no modification is open, so the new id joins edits already
  // made in the form.
  if (!client->IsModifying()) client->BeginModify(kDSModifyEdit, nullptr, false);
  const std::unique_ptr<TAtomExternal> atom = BlobIdToAtom(static_cast<uint32_t>(id));
  client->SetColumnValue(Context(), PackAtomValue(*atom), false, false);
  if (TDSClGroup* group = client->ClGroup()) group->RefreshAll();
}

void TDPBlob::Requery() {
  if (auto* client = dynamic_cast<TClDataSource*>(DataSource())) client->Requery(false);
}

// The id is written first, then the cache is cleared, so the re-query and the updates after it
// can't work with the previous document's id.
void TDPBlob::AssignBlob(int32_t id) {
  PutBlobId(id);
  cachedId_ = 0;
  Requery();
}

void TDPBlob::NewBlob(TZnAction*) {
  int32_t id = 0;
  if (Store().CreateFromFileDialog(id) && id != 0) AssignBlob(id);
}

void TDPBlob::OpenView() {
  if (const int32_t id = BlobId()) Store().OpenDocument(id, kBlobModeRead);
}

void TDPBlob::OpenModify() {
  if (!AskConfirmation(EditCaption(), "Вы действительно желаете отредактировать документ ?"_cp)) return;
  if (const int32_t id = BlobId()) Store().OpenDocument(id, kBlobModeModify);
  UpdateActions();
  Requery();
}

void TDPBlob::ApplyModify() {
  if (!AskConfirmation(EditCaption(), "Применить редакцию ?"_cp)) return;
  // Without a document there is nothing to check in, and both refreshes are skipped as well. The
  // cached id may stay, since checking in concerns the document and not the attribute's value.
  if (const int32_t id = BlobId()) {
    Store().CheckIn(id);
    UpdateActions();
    Requery();
  }
}

void TDPBlob::CancelModify() {
  if (!AskConfirmation(EditCaption(), "Отменить редакцию ?"_cp)) return;
  if (const int32_t id = BlobId()) {
    Store().CancelCheckout(id);
    UpdateActions();
    Requery();
  }
}

void TDPBlob::SelectExistBlob(TZnAction* action) {
  int32_t id = 0;
  if (ChooseBlob(true, action, id)) AssignBlob(id);
}

void TDPBlob::ShowDialog(TZnAction* action) {
  ShowBlobInfo(BlobId(), action);
  // The dialog can check the document out or in, cancel or take it away, so the states computed
  // before it opened may be stale.
  UpdateActions();
}

void RegisterDPBlob() {
  // The part's published properties are the attribute part's.
  RegisterAttrPart();
  gBlobLog.Open();
  TClassList* list = DataPartClassList();
  if (list == nullptr) throw EInvalidOperation("DataPartClassList");
  bool known = true;
  // ClassByName reports an unknown name by throwing, so the exception serves as the answer "not
  // registered". This keeps a repeated start-up call from registering the class twice.
  try {
    (void)list->ClassByName(TDPBlob::StaticClass().Name);
  } catch (const EZnException&) {
    known = false;
  }
  if (!known) RegisterDataPartClass<TDPBlob>();
  RegisterBlobTypePlugin();
}

void UnregisterDPBlob() {
  gBlobLog.Close();
  UnregisterAttrPart();
}

}  // namespace zn
