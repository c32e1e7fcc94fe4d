// The document data part on a client source whose server half runs in the same process,
// with the document store plug-in of a local client application over the same engine:
// the actions the document's state enables, and putting a document into the attribute.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dataparts/DP_Blob.h"
#include "dataparts/DP_BlobStore.h"
#include "dataparts/net/DP_BlobType.h"
#include "dataparts/tests/AttrPartFixture.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omOutFunc_Blob.h"
#include "store/blobs/ZnFileBlobStore.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

// The client application that carries the document store plug-in: local, its server
// session logged in as "admin" on the fixture's engine.
class TDocLocalApp : public TCustomApplication {
 public:
  // The transport is moved out of the client, so one TTestClient can feed one application; the
  // application runs on that client's loop and takes no loop of its own.
  explicit TDocLocalApp(TTestClient& client) : TCustomApplication(nullptr, &client.Loop) {
    SetTransport(std::move(client.Owned));
  }
  // The session is closed while this object is still whole, before the members go. Server is null
  // until the fixture assigns it, hence the check.
  ~TDocLocalApp() override {
    if (Server) Server->Close();
  }
  bool IsClientSide() const override { return true; }
  bool IsLocal() const override { return true; }
  // Lends a raw pointer; the application keeps ownership, and the result is null before the
  // fixture sets Server.
  TCustomSession* InProcessServerSession() const override { return Server.get(); }
  std::unique_ptr<TServerSession> Server;
};

// "Вещь" gains "Док" of the document type, a child of the external-data type.
class BlobPartTest : public AttrPartTest {
 protected:
  // The base model comes first, because the attribute is added to thingT_. The external type
  // precedes the document type, which takes its IDT as parent, and both have their GUIDs before
  // the loop asks for their atom classes.
  void ExtendModel(TDeclaration& decl) override {
    AttrPartTest::ExtendModel(decl);
    TType* external = AddType(decl, "Внешние данные"_cp, tkExternal, {2});
    external->GUID = std::string(kExternalDataTypeGUID);
    TType* document = AddType(decl, "Документ"_cp, tkExternal, {external->IDT});
    document->GUID = std::string(kDocumentTypeGUID);
    for (TType* type : {external, document})
      type->SetAtomClass(TMetaStructAlteration::AtomClassOfType(decl, type->IDT));
    doc_ = AddAttr(*thingT_, "Док"_cp, document);
  }
  void SetUp() override {
    AttrPartTest::SetUp();
    RegisterDPBlob();
    RegisterDPBlobStore();
    RegisterDPBlobStoreClient();
    // The temporary file only reserves a unique name: it is deleted at once and a directory of the
    // same name takes its place.
    dir_ = CreatePrivateTempFile("", "blobpart", "");
    DeleteFile(dir_);
    ASSERT_TRUE(ForceDirectories(dir_ + "/blobs"));
    auto store = std::make_unique<TZnFileBlobStore>();
    store->SetRootPath(dir_);
    store->Start();
    // The raw pointer is taken before the move, since the engine owns the store afterwards. The
    // tests use it to look at documents and check them out behind the part's back.
    blobs_ = store.get();
    Engine().SetBlobStore(std::move(store));
    // A second user, whose object id serves as a holder other than the caller.
    Modify([&] {
      CreateUserObject("u1", "p1");
      u1_ = static_cast<int32_t>(Context().GetCurrentObject()->GetIdo());
    });
    // The order matters here: the session needs its application and login before Open, and the
    // plug-ins are created over the opened session. Only then can the client store be asked for
    // the user id that the tests compare holders with.
    docs_ = std::make_unique<TDocLocalApp>(docWire_);
    docs_->Server = std::make_unique<TServerSession>(nullptr, &Engine());
    docs_->Server->SetApplication(docs_.get());
    docs_->Server->LoginInfo.UserName = "admin";
    docs_->Server->LoginInfo.Password = "p";
    docs_->Server->Open();
    docs_->CreatePlugins(TCoreNetworkPlugin::StaticClass());
    me_ = ClientBlobStore().GetUserId();
    prompts_.reset(new TPromptsScope());
  }
  void TearDown() override {
    prompts_.reset();
    parts_.clear();
    // The application with its plug-ins and session goes before the store classes are
    // unregistered.
    docs_.reset();
    UnregisterDPBlobStoreClient();
    UnregisterDPBlobStore();
    UnregisterDPBlob();
    AttrPartTest::TearDown();
    std::error_code ignored;
    // The error code overload does not throw, so a directory that cannot be removed does not fail
    // the test.
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
  }

  // Resets the prompts at both ends, so that neither scripted answers nor recorded questions pass
  // from one test to another.
  struct TPromptsScope {
    TPromptsScope() { ResetPrompts(); }
    ~TPromptsScope() { ResetPrompts(); }
  };

  // Stores the document value; the client's reader then reads in a fresh transaction.
  void StoreDoc(const TAtomValue& value) {
    Store(thing_, *thingT_, *doc_, value);
    // The reader leaves its old transaction and enters a new one, because the value was stored
    // after the old one had begun. The context is popped before leaving and pushed again after
    // entering.
    reader_->PopContext();
    reader_->Leave();
    reader_->Enter(false);
    reader_->PushContext();
  }
  // A document part on "Док" after the stored value was set (nil: none).
  TDPBlob& BlobPart(const TAtomValue* value) {
    // A null value stores nothing, so the attribute keeps whatever an earlier call in the same
    // test left there.
    if (value != nullptr) StoreDoc(*value);
    source_->Requery(false);
    auto part = std::make_unique<TDPBlob>();
    part->SetSession(session_);
    part->SetAttrAddr(Addr(*doc_));
    part->SetDataSource(source_);
    part->Activate();
    Sync();
    // Drops what activation sent, so that a test sees just the commands that follow.
    Commands.clear();
    TDPBlob& made = *part;
    // The vector holds pointers, so the returned reference stays valid when later calls add more
    // parts.
    blobParts_.push_back(std::move(part));
    made.UpdateActions();
    return made;
  }
  uint32_t NewDocument(int32_t holder) {
    TZnBlobValue value;
    value.SetAsString("doc");
    const uint32_t id = blobs_->CreateBlob(value, me_, Now(), 0);
    blobs_->SetCaption(id, "doc.txt");
    // Holder 0 means that nobody has the document checked out, which is also what GetCheckOutUser
    // returns for it.
    if (holder != 0) blobs_->CheckOut(id, holder, 0);
    return id;
  }
  // The names of the enabled actions in list order.
  static Strings Enabled(TDPBlob& part) {
    Strings names;
    for (const char* name : kBlobActionNames)
      if (part.Actions().FindByName(name)->Enabled()) names.push_back(name);
    return names;
  }

  TAttr* doc_ = nullptr;
  std::string dir_;
  TZnBlobStoreCustom* blobs_ = nullptr;  // the engine's
  int32_t me_ = 0, u1_ = 0;
  TTestClient docWire_{true};
  std::unique_ptr<TDocLocalApp> docs_;
  std::vector<std::unique_ptr<TDPBlob>> blobParts_;
  std::unique_ptr<TPromptsScope> prompts_;
};

TEST_F(BlobPartTest, TheActionsFollowTheDocumentsState) {
  const Strings always = {"aNewBlob", "aSelectExistBlob"};
  const uint32_t theirs = NewDocument(u1_);
  const uint32_t free = NewDocument(0);
  const uint32_t mine = NewDocument(me_);
  struct Case {
    const char* what;
    std::unique_ptr<TAtomExternal> value;
    Strings enabled;
  };
  // Each state adds to the one before: an empty value allows two actions, a document held by
  // another adds viewing and the dialog, a free one adds editing, and one held by the caller adds
  // applying and cancelling.
  std::vector<Case> cases;
  cases.push_back({"empty value", std::make_unique<TAtomExternal>(), always});
  cases.push_back({"held by another", BlobIdToAtom(theirs), {"aNewBlob", "aOpenView", "aSelectExistBlob", "aDialog"}});
  cases.push_back({"free", BlobIdToAtom(free), {"aNewBlob", "aOpenView", "aOpenModify", "aSelectExistBlob", "aDialog"}});
  cases.push_back({"held by the caller", BlobIdToAtom(mine),
                   {"aNewBlob", "aOpenView", "aOpenModify", "aApplyModify", "aCancelModify", "aSelectExistBlob",
                    "aDialog"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDPBlob& part = BlobPart(c.value.get());
    EXPECT_EQ(Enabled(part), c.enabled);
  }
  // In design mode nothing is enabled, whatever the document.
  session_->SetDesignMode(true);
  // Nothing new is stored, so the part stands on the last case's document, held by the caller.
  // That state enabled all seven actions above, which makes the empty list the work of design mode
  // alone.
  TDPBlob& part = BlobPart(nullptr);
  part.UpdateActions();
  EXPECT_EQ(Enabled(part), Strings{});
  session_->SetDesignMode(false);
}

TEST_F(BlobPartTest, TheIdIsReadOncePerDataChange) {
  TDPBlob& part = BlobPart(nullptr);
  EXPECT_EQ(part.BlobId(), 0) << "no value reads as no document";
  const uint32_t id = NewDocument(0);
  StoreDoc(*BlobIdToAtom(id));
  source_->Requery(false);
  // The test reports the change itself; the part answered 0 before it and must give the new id
  // after it.
  part.DoChanged();
  EXPECT_EQ(part.BlobId(), static_cast<int32_t>(id));
  EXPECT_EQ(part.GetKindCaption(), "Внешний документ"_cp);
  EXPECT_TRUE(part.GetCanEdit());
  EXPECT_FALSE(part.IsInPlaceEdit());
}

TEST_F(BlobPartTest, PuttingADocumentJoinsTheOpenModificationOrOpensOne) {
  // The value each command 4 carried.
  std::vector<std::vector<uint8_t>> values;
  THandlerRec* rec = docWire_.Transport != nullptr ? wire_.Transport->FindHandler(
                                                         "TSrvDataSource" + std::to_string(source_->Number()))
                                                   : nullptr;
  ASSERT_NE(rec, nullptr);
  // A copy of the real handler is kept inside the wrapper, so replacing rec->Handler does not lose
  // it.
  TTransportHandler inner = rec->Handler;
  rec->Handler = [&values, inner](int32_t code, TObjMaker& params, TObjMaker* result) {
    if (code == kDSCmdSetColumnValue) {
      std::unique_ptr<TAtomValue> atom = UnpackAtomValue(params.GetCell(TDSSetColumnValueParam::Value));
      // The bytes are copied out, because the atom that owns them is destroyed at the end of this
      // block.
      const auto* data = static_cast<const uint8_t*>(atom->GetData());
      values.emplace_back(data, data + atom->GetDataSize());
    }
    // Every command still reaches the real handler, so the source behaves as it would without the
    // recording.
    inner(code, params, result);
  };
  struct Case {
    const char* what;
    bool openFirst;
    Strings commands;
  };
  const std::vector<Case> cases = {
      {"no open modification", false, {"8 mode 1", "102", "4", "104", "102", "102"}},
      {"an open modification", true, {"4", "104", "102", "102"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDPBlob& part = BlobPart(nullptr);
    if (c.openFirst) {
      // The test opens the modification itself and drops the commands of doing so. The expected
      // list therefore lacks the leading "8 mode 1" and "102" of the other case.
      source_->BeginModify(kDSModifyEdit, nullptr, false);
      Commands.clear();
    }
    values.clear();
    part.AssignBlob(9);
    // The part's own reads of the id after each data change (22) left out.
    Strings commands;
    for (const std::string& command : TakeCommands())
      if (command != std::to_string(kDSCmdGetValue)) commands.push_back(command);
    EXPECT_EQ(commands, c.commands);
    ASSERT_EQ(values.size(), 1u);
    // The id travels as four bytes, lowest first: 9 becomes 9, 0, 0, 0.
    EXPECT_EQ(values[0], (std::vector<uint8_t>{9, 0, 0, 0}));
    EXPECT_TRUE(source_->IsModifying()) << "the form applies or cancels";
    // Ends the modification that AssignBlob left open, so the next case starts from its own state.
    source_->EndModify(false, false);
  }
}

TEST_F(BlobPartTest, EditingAsksAndChecksOut) {
  const uint32_t id = NewDocument(0);
  TDPBlob& part = BlobPart(BlobIdToAtom(id).get());
  ScriptPromptAnswers({false});
  part.Actions().FindByName("aOpenModify")->Execute();
  EXPECT_EQ(blobs_->GetCheckOutUser(id), 0) << "No opens nothing";
  // Two refusals, one for applying and one for cancelling; the document must stay with the caller
  // after both.
  ScriptPromptAnswers({false, false});
  // The document is checked out directly in the store, so UpdateActions has to run before the
  // part's apply and cancel actions can follow the new holder.
  blobs_->CheckOut(id, me_, 0);
  part.UpdateActions();
  part.Actions().FindByName("aApplyModify")->Execute();
  part.Actions().FindByName("aCancelModify")->Execute();
  EXPECT_EQ(blobs_->GetCheckOutUser(id), me_);
  // The record still holds the question refused at the start, so three are expected although the
  // answers were scripted in two batches.
  Strings questions;
  for (const TShownPrompt& p : ShownPrompts())
    if (p.Kind == TShownPrompt::pkQuestion) questions.push_back(p.Caption + "|" + p.Text);
  EXPECT_EQ(questions, (Strings{"Редакция|Вы действительно желаете отредактировать документ ?"_cp,
                                "Редакция|Применить редакцию ?"_cp, "Редакция|Отменить редакцию ?"_cp}));
  // The same action with a yes gives the document back, and its holder returns to 0.
  ScriptPromptAnswers({true});
  part.Actions().FindByName("aCancelModify")->Execute();
  EXPECT_EQ(blobs_->GetCheckOutUser(id), 0);
}

}  // namespace
}  // namespace zn::test
