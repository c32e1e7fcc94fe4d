// Blob references and the blob functionals over the real data engine and a file blob
// store: identifiers kept in external atoms, the caption and the last version's content
// read through the outgoing functionals, the caption written back, and the blob-making
// functional creating, versioning and renaming blobs as its sources change.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omInFunc_Blob.h"
#include "objectmodel/functionals/omOutFunc_Blob.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"
#include "store/blobs/ZnBlobStore.h"
#include "store/blobs/ZnFileBlobStore.h"

namespace zn {
namespace {

// Numbers 67 and 68 are outgoing functionals, passed when the attribute is read or written. 71 is
// an incoming one, which calculates the attribute. The two kinds are numbered separately, so equal
// numbers may mean different functionals.
constexpr int32_t kCaption = 67;
constexpr int32_t kLastVersion = 68;
constexpr int32_t kBlobMake = 71;

// Wraps raw bytes as a stored value. With size 0 nothing is loaded and the atom stays as
// constructed, which is how the tests get an empty block. The caller owns the node, and the node
// takes over the atom.
std::unique_ptr<TCustomVal> ExternalNode(const void* data, int32_t size) {
  auto atom = std::make_unique<TAtomExternal>();
  if (size > 0) atom->LoadData(data, size);
  return CreateAtomValOf(nullptr, std::move(atom), vcSimple);
}

// Checks the byte order itself and not only the way there and back, since a round trip would also
// succeed with the bytes reversed. 0x12345678 has to be stored as 78 56 34 12, and 256 as 00 01 00
// 00.
TEST(BlobReferenceTest, AnIdentifierTravelsAsItsFourLittleEndianBytes) {
  for (uint32_t id : {1u, 255u, 256u, 0x12345678u, 0xFFFFFFFFu}) {
    std::unique_ptr<TAtomExternal> atom = BlobIdToAtom(id);
    // Fatal, because the loop below reads four bytes from the block.
    ASSERT_EQ(atom->GetSize(), 4) << id;
    EXPECT_FALSE(atom->IsNull());
    const auto* bytes = static_cast<const uint8_t*>(atom->GetData());
    // Byte i holds bits 8*i and up, so the lowest byte comes first.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[i], (id >> (8 * i)) & 0xFF) << id << " byte " << i;
    // The atom moves into the node here; neither it nor the bytes pointer is used afterwards.
    std::unique_ptr<TCustomVal> node = CreateAtomValOf(nullptr, std::move(atom), vcSimple);
    EXPECT_EQ(BlobIdOfValue(node.get()), id);
  }
  // A longer block: the identifier is its beginning.
  const uint8_t longer[6] = {7, 0, 0, 0, 9, 9};
  // The first four bytes, 7 0 0 0, give 7; the two nines behind them are ignored.
  EXPECT_EQ(BlobIdOfValue(ExternalNode(longer, 6).get()), 7u);
}

// Draws the line between "no reference" and a wrong one: a missing value and an empty block both
// answer 0, while an atom of another class or a block of one to three bytes is an error.
TEST(BlobReferenceTest, NoReferenceIsZeroAndAForeignOrShortAtomIsRefused) {
  EXPECT_EQ(BlobIdOfValue(nullptr), 0u);
  EXPECT_EQ(BlobIdOfValue(ExternalNode(nullptr, 0).get()), 0u) << "an empty block";
  // The text "5" could be read as a number, but it is the class of the atom that decides, not what
  // it contains.
  std::unique_ptr<TCustomVal> text = CreateAtomValOf(nullptr, TAtomString::CreateValue("5"), vcSimple);
  EXPECT_THROW(BlobIdOfValue(text.get()), EInvalidCast);
  const uint8_t shorter[2] = {1, 2};
  try {
    BlobIdOfValue(ExternalNode(shorter, 2).get());
    // Reached only when nothing was thrown; without it the test would pass silently in that case.
    ADD_FAILURE() << "two bytes were read as an identifier";
  } catch (const EZnException& e) {
    // The engine's messages are in code page 1251 and the literals here in UTF-8, so the text is
    // converted before it is compared.
    EXPECT_EQ(Cp1251ToUtf8(e.what()), "Неверная ссылка на большой объект: данные короче идентификатора");
  }
}

// A class "W" with a blob attribute "B" and text and logic sources, over a file blob
// store in a temporary folder that the engine owns (unless the test runs without one).
class BlobEngineTest : public test::RegistryWaveTest {
 protected:
  // The base fixture comes first, as it provides the declaration and the type "W" that are
  // extended here. The tests then call GiveStore, if they want a store, before installing the
  // declaration.
  void SetUp() override {
    RegistryWaveTest::SetUp();
    RegisterZnBlobStore();
    RegisterZnFileBlobStore();
    // The temporary file serves only to obtain a free name: it has to be deleted before a folder
    // can be created under that name.
    folder_ = CreatePrivateTempFile("", "blobs", "");
    DeleteFile(folder_);
    ASSERT_TRUE(CreateDir(folder_));
    TDeclaration& decl = *declaration_;
    text_ = decl.GetType(10);
    text_->SetAtomClass(&TAtomString::StaticClass());
    logic_ = decl.GetType(4);
    // The blob type as its plug-in makes it: below the external-data type.
    TType* external = test::AddType(decl, "Внешние данные"_cp, tkUnbounded, {9});
    // The GUID marks this type as the external-data type; the document type is then attached below
    // it through its IDT.
    external->GUID = kExternalDataTypeGUID;
    TType* document = test::AddType(decl, "Документ"_cp, tkUnbounded, {external->IDT});
    document->SetAtomClass(&TAtomExternal::StaticClass());
    // Fills the cache slot by hand so that a lookup of the document type through the cache finds
    // this one.
    decl.Types().Cache[tcsDocumentType] = document;
    blob_ = test::AddAttr(*type_, "B", document);
  }
  // Undoes SetUp from the other end: the base fixture comes down first, since its engine owns the
  // store working in the folder, then the folder goes, then the two registrations in reverse
  // order.
  void TearDown() override {
    RegistryWaveTest::TearDown();
    std::error_code ignored;
    // The overload with an error code reports a failure instead of throwing, so a file that cannot
    // be removed does not keep the lines below from running.
    std::filesystem::remove_all(ToOsPath(folder_), ignored);
    UnregisterZnFileBlobStore();
    UnregisterZnBlobStore();
  }
  // The engine gets a started file store; answers it.
  TZnBlobStoreCustom& GiveStore() {
    auto store = std::make_unique<TZnFileBlobStore>();
    store->SetRootPath(folder_);
    store->Start();
    store_ = store.get();
    Engine().SetBlobStore(std::move(store));
    return *store_;
  }
  TAttr& Text(std::string_view name) { return *test::AddAttr(*type_, name, text_); }
  TAttr& Logic(std::string_view name) { return *test::AddAttr(*type_, name, logic_); }
  // With outFunc 0 the atom goes into the attribute itself; with another number the write passes
  // through that outgoing functional. That is how a caption is written through an attribute that
  // holds a reference.
  void SetAtom(TStructValImpl& object, TAttr& attr, const TAtomValue& atom, int32_t outFunc = 0) {
    bool changed = false;
    Data().SetValue(object, attr, &changed, outFunc, 0, nullptr, &atom, 0);
  }
  // The bytes are passed on as given. The temporary atom lives until the call is over, which is
  // long enough for SetAtom.
  void SetText(TStructValImpl& object, TAttr& attr, std::string_view text, int32_t outFunc = 0) {
    SetAtom(object, attr, *TAtomString::CreateValue(text), outFunc);
  }
  void SetLogic(TStructValImpl& object, TAttr& attr, bool value) { SetAtom(object, attr, *TAtomLogic::CreateValue(value)); }
  // Answers 0 when the attribute holds no reference, so tests can tell "no blob made" from any
  // real one.
  uint32_t BlobOf(TStructValImpl& object) {
    std::unique_ptr<TCustomVal> value = object.GetAttrVal(blob_->IDA, 0);
    return BlobIdOfValue(value.get());
  }
  // The blob attribute read through outgoing functional N; nullopt for no value.
  std::optional<std::string> Read(TStructValImpl& object, int32_t n) {
    std::unique_ptr<TCustomVal> value = TDataEngineImpl::GetOutFuncValue(object, blob_->IDA, nullptr, nullptr, n, 0);
    if (value == nullptr) return std::nullopt;
    return AsText(value.get());
  }
  std::string Caption(uint32_t id) {
    std::string caption;
    store_->GetCaption(id, caption);
    return Cp1251ToUtf8(caption);
  }
  // Left unconverted because content is plain bytes and not text in a code page.
  std::string LastText(uint32_t id) {
    std::string text;
    store_->LastVersionText(id, text);
    return text;
  }

  std::string folder_;
  TType* text_ = nullptr;
  TType* logic_ = nullptr;
  TAttr* blob_ = nullptr;
  // Null until GiveStore, and valid only as long as the engine keeps its store.
  TZnBlobStoreCustom* store_ = nullptr;  // the engine's
};

// Goes through one reference in three states: none, a real blob, and an identifier the store does
// not know.
TEST_F(BlobEngineTest, CaptionAndContentAreReadAndTheCaptionWrittenBack) {
  TZnBlobStoreCustom& store = GiveStore();
  TZnBlobValue content;
  // Contains bytes above 127, which any conversion between code pages on the way would change.
  const std::string bytes = "text \x80\x9A\xC0\xFF";
  content.SetAsString(bytes);
  const uint32_t id = store.AddBlob(content, 0, 0, 0);
  store.SetCaption(id, "Договор"_cp);
  Install();
  TStructValImpl& object = Begin();
  EXPECT_EQ(Read(object, kCaption), std::nullopt) << "no reference: no caption";
  EXPECT_EQ(Read(object, kLastVersion), std::nullopt) << "no reference: no content";
  try {
    // There is no blob to rename yet, so the write has to raise instead of being dropped.
    SetText(object, *blob_, "Имя"_cp, kCaption);
    ADD_FAILURE() << "a caption was written without a blob";
  } catch (const EZnException& e) {
    EXPECT_EQ(Cp1251ToUtf8(e.what()), "Не удалось получить большой объект для изменения имени");
  }

  SetAtom(object, *blob_, *BlobIdToAtom(id));
  EXPECT_EQ(Read(object, kCaption), "Договор"_cp);
  EXPECT_EQ(Read(object, kLastVersion), bytes) << "bytes above 127 come back unchanged";
  // Writes through the caption functional: the new name goes to the blob in the store, and the
  // attribute keeps its identifier. The checks below look at both, once through the engine and
  // once in the store itself.
  SetText(object, *blob_, "Акт"_cp, kCaption);
  EXPECT_EQ(BlobOf(object), id) << "the stored reference stays";
  EXPECT_EQ(Read(object, kCaption), "Акт"_cp);
  EXPECT_EQ(Caption(id), "Акт");

  // Only one blob was added, so id + 100 is unknown to the store. The two reads differ here: the
  // content has no value, while the caption is a text.
  SetAtom(object, *blob_, *BlobIdToAtom(id + 100));
  EXPECT_EQ(Read(object, kLastVersion), std::nullopt) << "a blob the store lacks has no content";
  EXPECT_EQ(Read(object, kCaption), "не задано"_cp) << "the store's answer for an unknown blob";
}

// The attribute does hold a reference, namely 1, so the missing values come from the missing store
// alone. An unknown blob in a present store would still give a caption text.
TEST_F(BlobEngineTest, TheReadsGiveNothingWithoutABlobStore) {
  Install();
  TStructValImpl& object = Begin();
  SetAtom(object, *blob_, *BlobIdToAtom(1));
  EXPECT_EQ(Read(object, kCaption), std::nullopt);
  EXPECT_EQ(Read(object, kLastVersion), std::nullopt);
}

// The sources of the blob-making functional: name, body, always new, lock.
class BlobMakeTest : public BlobEngineTest {
 protected:
  // Makes the blob attribute a calculated one and connects its four sources. This has to happen
  // before a test calls CalcAndInstall, which computes the cached properties from these
  // connections.
  void SetUp() override {
    BlobEngineTest::SetUp();
    name_ = &Text("Name");
    body_ = &Text("Body");
    always_ = &Logic("New");
    lock_ = &Logic("Lock");
    blob_->SetCalcFunc(FuncManager().CreateFunc(fkIncoming, kBlobMake));
    // The order of the list is the order of the parameters: 1 name, 2 body, 3 always new, 4 lock.
    int32_t n = 1;
    for (TAttr* source : {name_, body_, always_, lock_}) Feed(*source, *blob_, n++);
  }

  TAttr* name_ = nullptr;
  TAttr* body_ = nullptr;
  TAttr* always_ = nullptr;
  TAttr* lock_ = nullptr;
};

// Follows one object through the whole life of its blob; each step builds on the state left by the
// one before, so the steps cannot be reordered.
TEST_F(BlobMakeTest, ABlobIsCreatedVersionedRenamedAndReplaced) {
  TZnBlobStoreCustom& store = GiveStore();
  CalcAndInstall();
  TStructValImpl& object = Begin();
  SetText(object, *name_, "a/b:c");
  EXPECT_EQ(BlobOf(object), 0u) << "no body: nothing made";
  // The body is what triggers the creation. The name "a/b:c" was set earlier and is used now, with
  // the slash and the colon replaced by underscores.
  SetText(object, *body_, "one");
  const uint32_t first = BlobOf(object);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(Caption(first), "a_b_c") << "the name made a file name";
  EXPECT_EQ(LastText(first), "one");

  // Same identifier, new caption and still one version: the functional tells a changed name from a
  // changed body.
  SetText(object, *name_, "renamed");
  EXPECT_EQ(BlobOf(object), first);
  EXPECT_EQ(Caption(first), "renamed");
  EXPECT_EQ(store.VersionCount(first), 1) << "the same body only renames";

  // A new body under the same identifier adds version 2 instead of overwriting the first.
  SetText(object, *body_, "two");
  EXPECT_EQ(BlobOf(object), first);
  EXPECT_EQ(store.VersionCount(first), 2);
  EXPECT_EQ(LastText(first), "two");

  // From here on a new body makes a new blob, and the earlier one keeps its last text "two".
  SetLogic(object, *always_, true);
  SetText(object, *body_, "three");
  const uint32_t second = BlobOf(object);
  EXPECT_NE(second, first) << "always new: another blob";
  EXPECT_EQ(LastText(second), "three");
  EXPECT_EQ(LastText(first), "two");
  SetText(object, *body_, "four");
  EXPECT_NE(BlobOf(object), second);
  // The blobs holding "two", "three" and "four". Switching the flag on made none by itself, or
  // there would be more.
  EXPECT_EQ(store.AllBlobs().size(), 3u);

  // The lock wins over "always new": "five" makes no blob, and the current one gets no new version
  // either, so its last text remains "four".
  SetLogic(object, *lock_, true);
  SetText(object, *body_, "five");
  EXPECT_EQ(store.AllBlobs().size(), 3u) << "creation blocked";
  EXPECT_EQ(LastText(BlobOf(object)), "four");
}

// An attempt to change a checked-out blob fails the write of the source itself: the exception
// raised by the calculation reaches whoever set the body.
TEST_F(BlobMakeTest, ATakenBlobIsNotChanged) {
  TZnBlobStoreCustom& store = GiveStore();
  CalcAndInstall();
  TStructValImpl& object = Begin();
  SetText(object, *name_, "doc");
  SetText(object, *body_, "one");
  const uint32_t id = BlobOf(object);
  store.CheckOut(id, 5, 0);
  try {
    SetText(object, *body_, "two");
    ADD_FAILURE() << "a checked-out blob was changed";
  } catch (const EZnException& e) {
    EXPECT_EQ(Cp1251ToUtf8(e.what()), "Нет возможности выполнить модификацию блоба. Блоб занят.");
  }
  // The refusal comes before anything is stored, so there is still only the first version.
  EXPECT_EQ(store.VersionCount(id), 1);
}

// A missing store is no error for the caller: the writes to the sources succeed, the target stays
// without a reference, and only the log tells why.
TEST_F(BlobMakeTest, WithoutABlobStoreTheTargetStaysAndTheLackIsLogged) {
  CalcAndInstall();
  TStructValImpl& object = Begin();
  SetText(object, *name_, "doc");
  SetText(object, *body_, "one");
  EXPECT_EQ(BlobOf(object), 0u);
  std::vector<std::string> lines;
  for (const std::string& line : rec_.Lines("omInFunc_Blob")) lines.push_back(Cp1251ToUtf8(line));
  // Fatal, because back() on an empty vector is undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "TInFunc_Blob_Make: хранилище блобов не доступно.");
}

}  // namespace
}  // namespace zn
