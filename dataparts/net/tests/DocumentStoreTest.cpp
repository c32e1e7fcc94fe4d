// The document store plug-in end to end: its commands through the channel
// "TBlobStorePlugin" as the server answers them, and the client operations with their
// local working copies.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dataparts/net/tests/DocumentFixture.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn::test {
namespace {

const char* const kChannel = "TBlobStorePlugin";

TEST_F(DocumentTest, InformationOfAMissingAndOfAHeldDocument) {
  TClient& admin = Connect("admin", "p");
  TClient& u1 = Connect("u1", "p1");
  const uint32_t id = NewDocument("plan.txt", {"one", "two!"});
  // The check-out is made straight on the server's store in u1's name, so that admin asks about a
  // document somebody else holds.
  blobs_->CheckOut(id, U1(), 0);
  (void)u1;

  // No document 99 was made. The command still answers instead of failing: the name slot carries a
  // message, and the other slots except the second hold empty or zero values.
  TObjMaker& missing = admin.Transport().Call(kChannel, kBlobCmdInfo, {99});
  EXPECT_EQ(missing.ReadStr(1), "Нет файла!"_cp);
  EXPECT_EQ(missing.GetCell(2), nullptr) << "no last version user for a missing document";
  EXPECT_EQ(missing.ReadStr(3), "");
  EXPECT_EQ(missing.ReadFloat(4), 0.0);
  EXPECT_EQ(missing.ReadInt(5), 0);
  EXPECT_EQ(missing.ReadInt(6), 0);
  EXPECT_EQ(missing.ReadStr(7), "");
  EXPECT_EQ(missing.ReadFloat(8), 0.0);
  EXPECT_FALSE(missing.ReadBool(9));
  EXPECT_EQ(missing.ReadInt(10), 0);
  // The cell's type is checked apart from its value, because a 0.0 read above does not by itself
  // tell which kind of cell was sent.
  EXPECT_EQ(CellGetType(missing.GetCell(4)), CELL_FLOAT);

  TObjMaker& held = admin.Transport().Call(kChannel, kBlobCmdInfo, {static_cast<int32_t>(id)});
  for (int32_t child = 1; child <= 10; ++child) EXPECT_NE(held.GetCell(child), nullptr) << child;
  EXPECT_EQ(held.ReadStr(1), "plan.txt");
  EXPECT_EQ(held.ReadInt(2), Admin());
  EXPECT_EQ(held.ReadStr(3), "admin");
  EXPECT_GT(held.ReadFloat(4), 0.0);
  EXPECT_EQ(held.ReadInt(5), 2);
  EXPECT_EQ(held.ReadInt(6), U1());
  EXPECT_EQ(held.ReadStr(7), "u1");
  EXPECT_GT(held.ReadFloat(8), 0.0);
  EXPECT_TRUE(held.ReadBool(9));
  // The tenth child is the size of the last version: "two!" has 4 bytes, where the first version
  // "one" would give 3.
  EXPECT_EQ(held.ReadInt(10), 4);

  TBlobInfo info;
  // The client operation asks for the same document and must fill its structure with the values of
  // the raw reply, here the holder's name and the size 4.
  ASSERT_TRUE(admin.Store().GetBlobInfo(static_cast<int32_t>(id), info, true));
  EXPECT_TRUE(info.Exists);
  EXPECT_EQ(info.CheckoutUserName, "u1");
  EXPECT_EQ(info.LastVersionSize, 4);
}

TEST_F(DocumentTest, OpeningForModifyFollowsVersionAndHolder) {
  TClient& admin = Connect("admin", "p");
  const uint32_t two = NewDocument("two.txt", {"a", "b"});
  const uint32_t heldByU1 = NewDocument("held.txt", {"x"});
  blobs_->CheckOut(heldByU1, U1(), 0);
  const uint32_t free = NewDocument("free.txt", {"f"});
  struct Case {
    const char* what;
    uint32_t id;
    int32_t version, mode;
    std::string error;
  };
  // Document two has two versions, so version 1 is an old one and version 5 does not exist.
  // Version 0 asks for the latest, which leaves the holder as the only reason to refuse heldByU1.
  // Document 77 was never made and gets the same error as a missing version.
  const std::vector<Case> cases = {
      {"old version for modify", two, 1, kBlobModeModify,
       "Недопустимо открытие старой версии объекта на запись"_cp},
      {"held by another", heldByU1, 0, kBlobModeModify, "Объект захвачен другим пользователем"_cp},
      {"missing version", two, 5, kBlobModeRead, "Версия блоба не получена"_cp},
      {"missing document", 77, 0, kBlobModeRead, "Версия блоба не получена"_cp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf([&] {
                admin.Transport().Call(kChannel, kBlobCmdOpen,
                                       {static_cast<int32_t>(c.id), c.version, c.mode});
              }),
              c.error);
  }
  EXPECT_EQ(blobs_->GetCheckOutUser(two), 0) << "a refused open checks nothing out";

  // Version 0 and the version equal to the count are both the latest.
  blobs_->CheckOut(two, Admin(), 0);
  // Admin holds the document at this point, and both spellings of the latest version report true
  // in children 4 and 5, although the open is only for reading.
  for (int32_t version : {0, 2}) {
    SCOPED_TRACE(version);
    TObjMaker& reply = admin.Transport().Call(kChannel, kBlobCmdOpen,
                                              {static_cast<int32_t>(two), version, kBlobModeRead});
    EXPECT_EQ(reply.ReadInt(1), Admin());
    EXPECT_EQ(reply.ReadStr(2), "two.txt");
    EXPECT_TRUE(reply.ReadBool(4));
    EXPECT_TRUE(reply.ReadBool(5));
  }
  // The check-out by admin still stands here, so the two flags turn false because of the version
  // alone: 1 is older than the latest, 2.
  TObjMaker& old =
      admin.Transport().Call(kChannel, kBlobCmdOpen, {static_cast<int32_t>(two), 1, kBlobModeRead});
  EXPECT_FALSE(old.ReadBool(4));
  EXPECT_FALSE(old.ReadBool(5));

  EXPECT_EQ(admin.Store().GetUserBlobs(Admin()), std::vector<int32_t>{static_cast<int32_t>(two)});
  // No CheckOut call is made for this document. Opening it for modify makes the server check it
  // out to the session's user, and it then joins two in admin's list.
  admin.Transport().Call(kChannel, kBlobCmdOpen, {static_cast<int32_t>(free), 0, kBlobModeModify});
  EXPECT_EQ(blobs_->GetCheckOutUser(free), Admin());
  EXPECT_EQ(admin.Store().GetUserBlobs(Admin()),
            (std::vector<int32_t>{static_cast<int32_t>(two), static_cast<int32_t>(free)}));
}

TEST_F(DocumentTest, CheckInAndRollBackAddNoVersionOfEqualContent) {
  TClient& admin = Connect("admin", "p");
  const uint32_t id = NewDocument("d.txt", {"old", "last"});
  // Sends the raw command, so that the contents and user ids below are exactly what the server
  // receives, with no local working copy involved.
  const auto send = [&](int32_t command, std::initializer_list<TMakerArg> args) {
    admin.Transport().Call(kChannel, command, args);
  };
  blobs_->CheckOut(id, Admin(), 0);
  TZnBlobValue last;
  last.SetAsString("last");
  // The content equals version 2, so the count stays at 2, but the check-in still succeeds and
  // releases the document.
  send(kBlobCmdCheckIn, {static_cast<int32_t>(id), last.ToCell()});
  EXPECT_EQ(blobs_->GetCheckOutUser(id), 0);
  EXPECT_EQ(blobs_->VersionCount(id), 2);

  send(kBlobCmdRollback, {static_cast<int32_t>(id), 2, Admin()});
  EXPECT_EQ(blobs_->VersionCount(id), 2) << "the last version rolled back to itself";
  // Going back to version 1 takes nothing away: its content "old" is added again as version 3, and
  // versions 1 and 2 stay.
  send(kBlobCmdRollback, {static_cast<int32_t>(id), 1, Admin()});
  EXPECT_EQ(blobs_->VersionCount(id), 3);
  EXPECT_EQ(VersionText(id, 3), "old");

  // With the document held by u1, admin's roll-back is refused and the message names the document
  // by its caption. Version 2 differs from the last version's "old", so the refusal does not hide
  // behind the rule for equal content.
  blobs_->CheckOut(id, U1(), 0);
  EXPECT_EQ(ErrorOf([&] {
              send(kBlobCmdRollback, {static_cast<int32_t>(id), 2, Admin()});
            }),
            Format("невозможно добавить состояние для занятого ресурса [%s]"_cp, {"d.txt"}));
  EXPECT_EQ(blobs_->VersionCount(id), 3);
}

TEST_F(DocumentTest, ARollBackIsTheSessionUsersWhateverUserThePeerSends) {
  TClient& u1 = Connect("u1", "p1");
  const uint32_t id = NewDocument("d.txt", {"first", "second"});
  // The third argument names admin, but the connection was logged in as u1. Version 3 must carry
  // u1, which shows that the server takes the author from the session and not from the message.
  u1.Transport().Call(kChannel, kBlobCmdRollback, {static_cast<int32_t>(id), 1, Admin()});
  ASSERT_EQ(blobs_->VersionCount(id), 3);
  EXPECT_EQ(blobs_->Version(id, 3)->User(), U1());
  // The client operation has no user argument at all. It copies version 2 into version 4, and the
  // author is again the session's user.
  u1.Store().Rollback(static_cast<int32_t>(id), 2);
  EXPECT_EQ(blobs_->Version(id, 4)->User(), U1());
}

TEST_F(DocumentTest, OnlyTheHolderChecksADocumentIn) {
  TClient& u1 = Connect("u1", "p1");
  const uint32_t id = NewDocument("d.txt", {"first"});
  blobs_->CheckOut(id, Admin(), 0);
  TZnBlobValue forged;
  forged.SetAsString("not the holder's");
  // Admin holds the document and u1 sends the check-in, so the server has to compare the holder
  // with the session's user before it stores anything. Both the version count and the check-out
  // are looked at afterwards, since a refusal must leave neither changed.
  EXPECT_EQ(
      ErrorOf([&] {
        u1.Transport().Call(kChannel, kBlobCmdCheckIn, {static_cast<int32_t>(id), forged.ToCell()});
      }),
      "Объект захвачен другим пользователем"_cp);
  EXPECT_EQ(blobs_->VersionCount(id), 1) << "no version in the holder's name";
  EXPECT_EQ(blobs_->GetCheckOutUser(id), Admin()) << "the check-out stays";
}

TEST_F(DocumentTest, AccessFlagsAndIdLists) {
  TClient& admin = Connect("admin", "p");
  const uint32_t a = NewDocument("a", {"1"});
  const uint32_t b = NewDocument("b", {"2"});
  const uint32_t c = NewDocument("c", {"3"});
  blobs_->CheckOut(b, U1(), 0);
  blobs_->CheckOut(c, Admin(), 0);
  // Returns the single data byte of the flags cell. EXPECT_EQ does not leave the lambda, so the
  // size is tested again before the byte is read, and -1 makes the caller's comparison fail when
  // the size is wrong.
  const auto flags = [&](uint32_t id) {
    PCell cell =
        admin.Transport().Call(kChannel, kBlobCmdAccess, {static_cast<int32_t>(id)}).GetCell(1);
    EXPECT_EQ(CellGetType(cell), CELL_FLAGS);
    EXPECT_EQ(CellGetDataSize(cell), 1);
    return CellGetDataSize(cell) == 1 ? CellGetData(cell)[0] : -1;
  };
  // Id 0 gives no flags. The free document a gives 19 and document b, held by u1, gives 31, that
  // is 19 with the bits 4 and 8 added.
  EXPECT_EQ(flags(0), 0);
  EXPECT_EQ(flags(a), 19);
  EXPECT_EQ(flags(b), 31);
  const auto ids = [](std::initializer_list<uint32_t> list) {
    std::vector<int32_t> out;
    for (uint32_t id : list) out.push_back(static_cast<int32_t>(id));
    return out;
  };
  // User 0 stands for every holder: b is held by u1 and c by admin, while a is free and stays out.
  // GetAllBlobs below lists a as well.
  EXPECT_EQ(admin.Store().GetUserBlobs(0), ids({b, c}));
  EXPECT_EQ(admin.Store().GetUserBlobs(U1()), ids({b}));
  EXPECT_EQ(admin.Store().GetAllBlobs(), ids({a, b, c}));
  TObjMaker& unknown = admin.Transport().Call(kChannel, 42, {static_cast<int32_t>(a)});
  EXPECT_EQ(unknown.GetCell(1), nullptr) << "an unknown command is left unanswered";
}

TEST_F(DocumentTest, ClientOperationsRefuseMissingParameters) {
  TClient& admin = Connect("admin", "p");
  TBlobStorePlugin& store = admin.Store();
  TBlobInfo info;
  // With false as the last argument a missing id only gives a false result. The first case below
  // asks for the same id with true and gets an exception.
  EXPECT_FALSE(store.GetBlobInfo(0, info, false));
  // Each operation must check its parameters before it calls the server. Document 1 need not exist
  // for that reason: the blank name or the zero version is refused first.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { store.GetBlobInfo(0, info, true); }, "not Blob_GetInfo"},
      {[&] { store.CreateFromFile(Path("nothing.txt")); }, "not FileExists(AFullFileName)"},
      {[&] { store.Rename(1, "  "); }, "Имя не задано."_cp},
      {[&] { store.Rollback(0, 1); }, "параметры не заданы"_cp},
      {[&] { store.Rollback(1, 0); }, "параметры не заданы"_cp},
  };
  // Taken before the loop and compared after it, so that a request sent by one of the five refused
  // operations would show as a higher call id.
  const uint32_t calls = admin.Transport().LastCallId;
  for (const auto& [body, message] : cases) EXPECT_EQ(ErrorOf(body), message);
  EXPECT_EQ(admin.Transport().LastCallId, calls) << "nothing was sent";
  TBlobVersionInfo version;
  // GetVersionInfo takes no flag for raising errors: a zero document id or a zero version number
  // gives false. These two calls follow the comparison of call ids, so only their results are
  // asserted.
  EXPECT_FALSE(store.GetVersionInfo(0, 1, version));
  EXPECT_FALSE(store.GetVersionInfo(1, 0, version));
}

TEST_F(DocumentTest, CreateRenameAndVersionInformation) {
  TClient& u1 = Connect("u1", "p1");
  WriteBytes(Path("a.txt"), {'h', 'i'});
  const int32_t id = u1.Store().CreateFromFile(Path("a.txt"));
  ASSERT_GT(id, 0);
  std::string name;
  blobs_->GetCaption(static_cast<uint32_t>(id), name);
  EXPECT_EQ(name, "a.txt") << "the name goes without its folder";
  EXPECT_EQ(VersionText(static_cast<uint32_t>(id), 1), "hi");
  TBlobVersionInfo version;
  ASSERT_TRUE(u1.Store().GetVersionInfo(id, 1, version));
  EXPECT_EQ(version.User, U1());
  EXPECT_EQ(version.UserName, "u1");
  EXPECT_GT(version.Time, 0.0);
  // Blanks at both ends are cut off before the name is stored, so "  b.txt " becomes "b.txt". A
  // name of blanks alone is refused, as the test above shows.
  u1.Store().Rename(id, "  b.txt ");
  blobs_->GetCaption(static_cast<uint32_t>(id), name);
  EXPECT_EQ(name, "b.txt");
}

TEST_F(DocumentTest, LocalCopiesOfReadAndModifyOpens) {
  TClient& admin = Connect("admin", "p");
  const uint32_t unnamed = NewDocument("", {"no name"});
  const std::string unnamedPath =
      admin.Store().OpenBlob(static_cast<int32_t>(unnamed), 0, kBlobModeRead);
  // Without a caption the working copy is named after the document's id, so that id 7 would give
  // "7.txt".
  EXPECT_EQ(ExtractFileName(unnamedPath), IntToStr(unnamed) + ".txt");
  EXPECT_TRUE(admin.Local->IsReadOnly(0, unnamed)) << "a read-only open lands in area 0";
  EXPECT_EQ(FileText(unnamedPath), "no name");

  const uint32_t id = NewDocument("report.txt", {"server"});
  const std::string path = admin.Store().OpenBlob(static_cast<int32_t>(id), 0, kBlobModeModify);
  EXPECT_EQ(ExtractFileName(path), "report.txt");
  // A copy opened for modify lies in the area numbered by the user's id and is writable, unlike
  // the read-only copies in area 0. The two areas keep a viewed version from replacing the user's
  // edits.
  EXPECT_TRUE(admin.Local->Exists(Admin(), id));
  EXPECT_FALSE(admin.Local->IsReadOnly(Admin(), id));
  // Stands for the user's editor: only the working copy changes, and the server still has "server"
  // as its last version until the check-in.
  WriteBytes(path, {'e', 'd', 'i', 't'});
  // Viewing a document one holds keeps the edits and the copy writable.
  EXPECT_EQ(admin.Store().OpenBlob(static_cast<int32_t>(id), 0, kBlobModeRead), path);
  EXPECT_EQ(FileText(path), "edit");
  EXPECT_FALSE(admin.Local->IsReadOnly(Admin(), id));

  // The check-in takes the bytes from the working copy, so "edit" becomes version 2, and the
  // document is free again.
  admin.Store().CheckIn(static_cast<int32_t>(id));
  EXPECT_EQ(blobs_->GetCheckOutUser(id), 0);
  EXPECT_EQ(VersionText(id, 2), "edit");
  // Viewing the old version again writes the server's content into area 0.
  const std::string view = admin.Store().OpenBlob(static_cast<int32_t>(id), 1, kBlobModeRead);
  EXPECT_EQ(FileText(view), "server");
  EXPECT_TRUE(admin.Local->IsReadOnly(0, id));
}

TEST_F(DocumentTest, ACheckInOfADocumentTakenAwayIsReportedAndKeepsTheCopy) {
  TClient& admin = Connect("admin", "p");
  TClient& u1 = Connect("u1", "p1");
  const uint32_t id = NewDocument("shared.txt", {"v1"});
  const std::string path = admin.Store().OpenBlob(static_cast<int32_t>(id), 0, kBlobModeModify);
  WriteBytes(path, {'m', 'i', 'n', 'e'});
  // Afterwards the document is free and not u1's: admin's check-in is refused below with the
  // message for a free resource, not with the one for a document held by another user.
  u1.Store().TakeAway(static_cast<int32_t>(id));
  EXPECT_EQ(ErrorOf([&] { admin.Store().CheckIn(static_cast<int32_t>(id)); }),
            Format("невозможно выполнить check in для свободного ресурса [%s]"_cp, {"shared.txt"}));
  // The refused check-in must not cost the user the work: the edited text is still in the local
  // file, while the server keeps its one version.
  EXPECT_EQ(FileText(path), "mine");
  EXPECT_EQ(blobs_->VersionCount(id), 1);
  // Cancelling a free document is the store's refusal too.
  EXPECT_EQ(
      ErrorOf([&] { admin.Store().CancelCheckout(static_cast<int32_t>(id)); }),
      Format("невозможно выполнить Check Cancel для свободного ресурса [%s]"_cp, {"shared.txt"}));
}

TEST_F(DocumentTest, TheUserIdIsAskedOncePerSessionAndNeverInLocalMode) {
  TClient& network = Connect("u1", "p1");
  uint32_t calls = network.Transport().LastCallId;
  // The first question sends one call and the second is answered from the kept id, so the call id
  // grows by 1 and not by 2.
  EXPECT_EQ(network.Store().GetUserId(), U1());
  EXPECT_EQ(network.Store().GetUserId(), U1());
  EXPECT_EQ(network.Transport().LastCallId, calls + 1);
  // The start of a session drops the kept id, because the next login may be another user's. The
  // third question therefore costs a second call, which makes the total calls + 2.
  network.Store().SessionStarted();
  EXPECT_EQ(network.Store().GetUserId(), U1());
  EXPECT_EQ(network.Transport().LastCallId, calls + 2);

  TClient& local = Connect("admin", "p", true);
  // Call ids are counted for each transport, so the starting value is read again from the local
  // client's own.
  calls = local.Transport().LastCallId;
  EXPECT_EQ(local.Store().GetUserId(), Admin());
  EXPECT_EQ(local.Transport().LastCallId, calls);
  // The commands themselves go through the in-process transport to the same store.
  const uint32_t id = NewDocument("local.txt", {"l"});
  TBlobInfo info;
  ASSERT_TRUE(local.Store().GetBlobInfo(static_cast<int32_t>(id), info, true));
  EXPECT_EQ(info.Name, "local.txt");
  EXPECT_EQ(info.LastVersionUserName, "admin");
}

TEST_F(DocumentTest, NothingIsServedBeforeTheLogin) {
  // A bare wire is used because Connect would log in. It is not in the fixture's client list
  // either, so TearDown does not disconnect it and the test has to.
  TTestClient wire;
  wire.Transport->Connect(host_->Address());
  // Only the presence of an error is checked, not its text.
  EXPECT_FALSE(ErrorOf([&] { wire.Transport->Call(kChannel, kBlobCmdAllBlobs, {}); }).empty());
  wire.Transport->Disconnect();
}

// A client half whose file dialog answers a scripted file (empty: cancel).
class TScriptedClientHalf : public TBlobStoreClientHalf {
 public:
  explicit TScriptedClientHalf(std::string file) : file_(std::move(file)) {}
  // The name is handed over on a cancel too, as an empty text. The result is what tells the caller
  // whether a file was chosen.
  bool ChooseFile(std::string& fileName) override {
    fileName = file_;
    return !file_.empty();
  }
  void ShowCatalogue() override {}

 private:
  std::string file_;
};

TEST_F(DocumentTest, TheFileDialogsDocumentIsLogged) {
  WriteBytes(Path("a.txt"), {'x'});
  // The cancelled dialog has to come first, because it expects an empty log, and the second pass
  // writes a line to it.
  for (const std::string& file : {std::string(), Path("a.txt")}) {
    // The factory must be in place before Connect, which makes the plug-ins, and it is taken away
    // right after so that later clients do not get the scripted dialog. The lambda copies the file
    // name and so does not depend on the loop variable.
    SetBlobStoreClientFactory([file](TBlobStorePlugin&) -> std::unique_ptr<TBlobStoreClientHalf> {
      return std::make_unique<TScriptedClientHalf>(file);
    });
    TClient& admin = Connect("admin", "p");
    SetBlobStoreClientFactory(nullptr);
    // Starts at -1 so that the 0 expected after a cancel can only have been written by the call.
    int32_t id = -1;
    EXPECT_EQ(admin.Store().CreateFromFileDialog(id), !file.empty());
    if (file.empty()) {
      EXPECT_EQ(id, 0);
      EXPECT_TRUE(LogLines("DP_BlobStore").empty());
      continue;
    }
    ASSERT_GT(id, 0);
    EXPECT_TRUE(
        Logged("DP_BlobStore", "Создан Блоб... " + IntToStr(id) + " из файла" + Cp1251ToUtf8(file)))
        << "no blank between the text and the name";
  }
}

}  // namespace
}  // namespace zn::test
