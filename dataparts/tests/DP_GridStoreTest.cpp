// The grid over the real halves of a list source in local mode: text columns of
// attribute parts on "Имя" (their AutoApply off), edited in place through the keys the
// user presses, and the store read in a fresh transaction afterwards. A cancelled editor
// writes nothing; an applied edit lands in the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// The store fixture first: its headers name ::testing from inside zn, before the form
// fixtures declare zn::testing.
#include "dataparts/tests/AttrPartFixture.h"
// Then the window layer's.
#include "dataparts/tests/GridStoreSupport.h"
#include "controls/images/ZnStandartSkin.h"
#include "dataparts/grid/DP_Grid.h"
#include "dataparts/grid/DP_GridColumns.h"
#include "session/client/tests/ClientSessionFixture.h"
#include "shell/DataField.h"
#include "store/blobs/ZnImageServices.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

class GridStoreTest : public AttrPartTest {
 protected:
  void SetUp() override {
    windows_.Start();
    AttrPartTest::SetUp();
    SkinManager().SetSkin(std::make_unique<TSkinStandart>());
    RegisterDataFields();
    RegisterGrid();
    prompts_ = std::make_unique<zn::testing::TRecordedPrompts>();
    ShowLoopErrors(true);
    session_->UpdateRunMode();
    MakeGrid();
  }

  void TearDown() override {
    form_.reset();
    ShowLoopErrors(false);
    prompts_.reset();
    UnregisterGrid();
    UnregisterDataFields();
    AttrPartTest::TearDown();
    windows_.Stop();
  }

  void MakeGrid() {
    form_ = MakeDataForm(windows_.Desktop(), 600, 400);
    grid_ = AddGrid(*form_, session_, source_);
    name_column_ = AddAttrColumn(*grid_, Addr(*name_));
    grid_->Grid()->SetBounds(10, 10, 400, 200);
    grid_->Grid()->SetVisible(true);
    windows_.Pump();
    grid_->UpdateRunState();
    Sync();
    wire_.Deliver();
    windows_.Pump();
    Commands.clear();
  }

  // A key on the grid, and then what the loops hold.
  void GridKey(uint16_t key, uint8_t shift = 0) {
    if (!grid_->Grid()->Focused()) ::zn::SetFocus(grid_->Grid()->Handle());
    EditorKey(key, shift);
  }
  // A key to whatever has the focus (an open editor).
  void EditorKey(uint16_t key, uint8_t shift = 0) {
    windows_.Key(key, shift);
    Settle();
  }
  void Type(std::string_view text) {
    windows_.Backend().QueueText(text);
    Settle();
  }
  void Settle() {
    for (int32_t i = 0; i < 3; ++i) {
      wire_.Deliver();
      windows_.Pump();
    }
  }
  std::string Shown() const {
    ZnGridCtrl::TGridCell* cell = grid_->Grid()->GetCell(TPoint{0, 0});
    return cell != nullptr ? cell->GetText().Text() : std::string("<none>");
  }
  // A second column, on "N", which the source requires.
  TDGridEdit& RequiredNumberColumn() {
    auto required = std::make_unique<TDSAttrOption>();
    required->SetAttrAddr(Addr(*numberAttr_));
    required->SetRequired(true);
    source_->AttrOptions().Add(std::move(required));
    TDGridEdit& column = *AddAttrColumn(*grid_, Addr(*numberAttr_));
    grid_->UpdateRunState();
    Sync();
    Settle();
    return column;
  }
  // The objects of the root's list "Вещи" with their names, read in a fresh transaction.
  std::vector<std::pair<uint32_t, std::string>> StoredThings() {
    std::vector<std::pair<uint32_t, std::string>> things;
    reader_->PopContext();
    Read([&] {
      for (uint32_t ido : LiveListed(kRootObjectIdo, *things_)) things.emplace_back(ido, GetObjString(ido, name_->IDA, 0));
    });
    reader_->PushContext();
    return things;
  }
  std::string ShownIn(int32_t column) const {
    ZnGridCtrl::TGridCell* cell = grid_->Grid()->GetCell(TPoint{column, grid_->Grid()->FocusedCell().Y});
    return cell != nullptr ? cell->GetText().Text() : std::string("<none>");
  }
  bool Sent(const std::string& command) const {
    for (const std::string& line : Commands)
      if (line == command) return true;
    return false;
  }

  TGridWindows windows_;
  std::unique_ptr<zn::testing::TSessionPanelEntity> form_;
  std::unique_ptr<zn::testing::TRecordedPrompts> prompts_;
  TDGrid* grid_ = nullptr;
  TDGridEdit* name_column_ = nullptr;
};

TEST_F(GridStoreTest, ACancelledEditorWritesNothingAndTheCellShowsTheStoredText) {
  ASSERT_EQ(Shown(), "Вещь"_cp);
  GridKey(VK_RETURN);
  ASSERT_NE(name_column_->Editor(), nullptr);
  EXPECT_TRUE(source_->IsModifying());
  Type("Стол"_cp);
  EditorKey(VK_ESCAPE);
  EXPECT_EQ(name_column_->Editor(), nullptr);
  EXPECT_FALSE(Sent("4"));
  EXPECT_EQ(Shown(), "Вещь"_cp);
  // Esc on the grid ends the modification without apply.
  GridKey(VK_ESCAPE);
  EXPECT_TRUE(Sent("9 cancel"));
  EXPECT_FALSE(source_->IsModifying());
  EXPECT_EQ(StoredText(thing_, *name_), "Вещь"_cp);
}

TEST_F(GridStoreTest, EnterInTheOnlyColumnWritesTheValueAndApplies) {
  GridKey(VK_RETURN);
  ASSERT_NE(name_column_->Editor(), nullptr);
  Type("Стол"_cp);
  EditorKey(VK_RETURN);
  EXPECT_TRUE(Sent("4"));
  EXPECT_TRUE(Sent("9 apply"));
  EXPECT_FALSE(source_->IsModifying());
  EXPECT_EQ(StoredText(thing_, *name_), "Стол"_cp);
  EXPECT_EQ(Shown(), "Стол"_cp);
}

}  // namespace
}  // namespace zn::test

namespace zn::test {
namespace {

TEST_F(GridStoreTest, ARequiredValueLeftEmptyKeepsTheNewObjectOpenUntilEscThenNothingIsStored) {
  RequiredNumberColumn();
  const auto before = StoredThings();
  GridKey(VK_INSERT);
  ASSERT_TRUE(source_->IsModifying());
  ASSERT_NE(name_column_->Editor(), nullptr) << "the create edits the first column";
  Type("Стол"_cp);
  EditorKey(VK_RETURN, kCtrlBit);
  EXPECT_EQ(zn::testing::TRecordedPrompts::ErrorNotices(),
            std::vector<std::string>{"Применение невозможно:\rПоле \"N\" не заполнено"_cp});
  // The modification and the typed value stay until the user gives up.
  EXPECT_TRUE(source_->IsModifying());
  EXPECT_EQ(ShownIn(0), "Стол"_cp);
  if (name_column_->Editor() != nullptr) EditorKey(VK_ESCAPE);
  GridKey(VK_ESCAPE);
  EXPECT_FALSE(source_->IsModifying());
  EXPECT_EQ(StoredThings(), before) << "no new object";
}

// A required value typed into the editor still open is written before the required check
// of the applying end that a move of the source starts: the check sees it.
TEST_F(GridStoreTest, ARequiredValueInTheOpenEditorIsWrittenBeforeTheCheckOfAMove) {
  TDGridEdit& number = RequiredNumberColumn();
  const auto before = StoredThings();
  GridKey(VK_INSERT);
  ASSERT_NE(name_column_->Editor(), nullptr);
  Type("Стол"_cp);
  EditorKey(VK_RETURN);
  ASSERT_NE(number.Editor(), nullptr) << "Enter goes on to the next column";
  Type("5");
  source_->Move(0, 1);
  Settle();
  EXPECT_EQ(zn::testing::TRecordedPrompts::ErrorNotices(), std::vector<std::string>{});
  EXPECT_FALSE(source_->IsModifying());
  const auto after = StoredThings();
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "every other object as before";
  EXPECT_EQ(after.back().second, "Стол"_cp);
  reader_->PopContext();
  const long double stored = NumberOf(after.back().first, *numberAttr_);
  reader_->PushContext();
  EXPECT_EQ(stored, 5);
}

}  // namespace
}  // namespace zn::test
