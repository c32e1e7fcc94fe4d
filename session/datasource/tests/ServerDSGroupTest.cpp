// The server group: making and freeing the server sources, the pending list and the
// reply of a re-query.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/tests/TestSupport.h"
#include "session/datasource/tests/ServerDSFixture.h"

namespace zn::test {
namespace {

using ServerDSGroupTest = ServerDSTest;
using ServerDSGroupModesTest = TBothModes<ServerDSTest>;
// Bool() yields false and then true, so a TEST_P here runs as "Local" and as "Tcp". Tests that
// touch the fixture's own transport or seance stay TEST_F, because over TCP the group belongs to
// the server session instead.
INSTANTIATE_TEST_SUITE_P(Modes, ServerDSGroupModesTest, testing::Bool(), ModeName);

// Keeps the order and any repeats of the reply, so comparing the result also checks the order of
// building.
std::vector<int32_t> NumbersOf(const TDSGroupReply& reply) {
  std::vector<int32_t> numbers;
  for (const TDSGroupReplyEntry& entry : reply.Entries) numbers.push_back(entry.SourceNumber);
  return numbers;
}

// The sources are made once and shared by the cases, so a case must leave the pending list empty
// for the next one. In the last case 1 is pending beforehand and 4 is listed, and slave 2, named
// by neither, still comes after both: 1, 4, 2.
TEST_P(ServerDSGroupModesTest, ARequeryBuildsTheListedAndPendingSourcesMastersFirst) {
  struct TCase {
    const char* name;
    std::vector<int32_t> listed;
    std::vector<int32_t> pendingBefore;  // put there by command 104 on these sources only
    std::vector<int32_t> built;
  };
  // Source 1 is the master of 2; 3 has no class address; 4 stands alone.
  const TCase cases[] = {
      {"nothing pending", {}, {}, {}},
      {"slave listed before its master", {2, 1}, {}, {1, 2}},
      {"a source without class is left out", {3, 4}, {}, {4}},
      {"numbers of no source are skipped", {9, 0, -1, 4}, {}, {4}},
      // The master shows no object before or after: its slave is told all the same.
      {"pending from 104, not listed", {4}, {1}, {1, 4, 2}},
  };
  TSrvDataSource& master = NewSource(1);
  TSrvDataSource& slave = NewSource(2);
  ASSERT_NE(slave.AddLink(&master, nullptr, false), nullptr);
  NewSource(3, false, false);
  TSrvDataSource& alone = NewSource(4);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Put on the list by a direct call on the group, in both modes. The number must be that of an
    // existing source, as the result of GetSource is dereferenced.
    for (int32_t n : c.pendingBefore) group_->AddPending(*group_->GetSource(n));
    TDSGroupReply reply = Requery(c.listed);
    EXPECT_EQ(NumbersOf(reply), c.built);
    EXPECT_TRUE(group_->Pending().empty()) << "every pending source is built";
  }
  // The empty reply is the state number alone.
  std::unique_ptr<TObjMaker> empty = GroupCall(kDSGroupRequery, {});
  // Four bytes are one int32_t, so a reply without entries carries no count or terminator after
  // the state number.
  EXPECT_EQ(CellGetDataSize(empty->GetCell(kDSReplyResult)), 4);
  (void)alone;
}

TEST_P(ServerDSGroupModesTest, CommandOneHundredAndFourPutsTheChangedSourcesThatAreNotModifyingOnTheList) {
  TSrvDataSource& idle = NewSource(1);
  TSrvDataSource& editing = NewSource(2);
  const uint32_t shown = NewW();
  MakeCurrent(idle, shown);
  MakeCurrent(editing, shown);
  // Building both sources first sets the baseline: the command that follows has to find nothing
  // changed.
  Requery({1, 2});
  GroupCall(kDSGroupCollectPending, {});
  EXPECT_TRUE(group_->Pending().empty()) << "nothing changed";
  editing.BeginModify(TDSModifyType::dmtEdit, nullptr, false);
  // The object both show changes; only the source that is not modifying is asked for.
  TSrvDataSource& writer = NewSource(3);
  // A third source does the writing, so that the two under test differ in their modify mode and
  // not in who made the change.
  MakeCurrent(writer, shown);
  Call(writer, kDSCmdSetAttrValue, {AttrCell(*text_), TextCell("changed")});
  GroupCall(kDSGroupCollectPending, {});
  EXPECT_TRUE(group_->IsPending(idle));
  EXPECT_FALSE(group_->IsPending(editing));
  editing.EndModify(false, false);
}

// Number 7 checks that freeing an unknown source is accepted silently and leaves the others alone.
TEST_P(ServerDSGroupModesTest, FreeingASourceTakesItOffThePendingListAndFreesNothingElse) {
  TSrvDataSource& first = NewSource(1);
  NewSource(2);
  group_->AddPending(first);
  group_->AddPending(*group_->GetSource(2));
  GroupCall(kDSGroupFreeSource, {2});
  GroupCall(kDSGroupFreeSource, {7});  // no such source
  EXPECT_EQ(group_->GetSource(2), nullptr);
  // The list holds plain pointers, so a freed source left on it would dangle.
  EXPECT_EQ(group_->Pending(), std::vector<TCustomDataSource*>{&first});
  // Nothing is listed here, so the 1 in the reply can come from the pending list alone.
  EXPECT_EQ(NumbersOf(Requery({})), std::vector<int32_t>{1});
}

TEST_F(ServerDSGroupTest, FreeingTheGroupFreesItsSourcesAndTheirChannels) {
  NewSource(1);
  NewSource(5);
  for (const char* channel : {"TSrvDataSource1", "TSrvDataSource5", "SrvDSGroup"})
    EXPECT_NE(transport_.FindHandler(channel), nullptr) << channel;
  // The transport outlives the group, which is why its handlers can still be looked up afterwards.
  // References returned by NewSource are dead from here on.
  FreeGroup();
  for (const char* channel : {"TSrvDataSource1", "TSrvDataSource5", "TSrvDataSourceMaker1",
                              "TSrvDataSourceVars5", "SrvDSGroup"})
    EXPECT_EQ(transport_.FindHandler(channel), nullptr) << channel;
}

TEST_P(ServerDSGroupModesTest, AUsedNumberIsRefusedAndTheSourceInItKept) {
  TSrvDataSource& kept = NewSource(3);
  EXPECT_EQ(ErrorOf([&] { GroupCall(kDSGroupCreateSource, {3}); }),
            "Источник данных с заданным индексом уже зарегистрирован"_cp);
  EXPECT_EQ(group_->GetSource(3), &kept);
}

// Two rounds of three sources give six stamps. The step from the third to the fourth crosses from
// one reply to the next; the starting value is left open.
TEST_P(ServerDSGroupModesTest, StampsRiseByOneWithinAndAcrossReplies) {
  for (int32_t n = 1; n <= 3; ++n) NewSource(n);
  std::vector<int32_t> stamps;
  for (int round = 0; round < 2; ++round) {
    TDSGroupReply reply = Requery({1, 2, 3});
    for (const TDSGroupReplyEntry& entry : reply.Entries) stamps.push_back(entry.Selection->Stamp);
  }
  ASSERT_EQ(stamps.size(), 6u);
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_EQ(stamps[i], stamps[i - 1] + 1) << i;
}

TEST_P(ServerDSGroupModesTest, ASlaveMadePendingByItsMastersNewObjectIsBuiltInTheSameReplyAfterIt) {
  TSrvDataSource& master = NewSource(1);
  TSrvDataSource& slave = NewSource(2);
  ASSERT_NE(slave.AddLink(&master, nullptr, false), nullptr);
  const uint32_t object = NewW();
  Call(master, kDSCmdSetCurrent, {ObjCell(object)});
  // Setting the object makes the slave pending but not the master itself, so the re-query below
  // has to list 1.
  EXPECT_EQ(group_->Pending(), std::vector<TCustomDataSource*>{&slave});
  TDSGroupReply reply = Requery({1});
  EXPECT_EQ(NumbersOf(reply), (std::vector<int32_t>{1, 2}));
  ASSERT_EQ(reply.Entries[0].Selection->RowCount(), 1);
  EXPECT_EQ(reply.Entries[0].Selection->GetRow(0).Main().ObjAddr()->GetDataAddr().GetIdo(), object);
}

TEST_P(ServerDSGroupModesTest, TheReplyCarriesTheStateNumberThatTheSeanceReads) {
  NewW();
  int32_t expected = 0;
  // Nothing is committed between this read and the re-query, so both must see the same version.
  Read([&] { expected = CurrentSessionContext()->GetState()->GetDBVersion(); });
  EXPECT_EQ(Requery({}).StateNumber, expected);
  EXPECT_EQ(CurrentSessionContext(), nullptr) << "the read is closed";
}

// The missing seance has to be noticed before sources are taken off the pending list, or the next
// re-query, which lists nothing, would lose them.
TEST_F(ServerDSGroupTest, ARefusedRequeryLeavesThePendingSourcesForTheNextOne) {
  TSrvDataSource& first = NewSource(1);
  TSrvDataSource& second = NewSource(2);
  group_->AddPending(first);
  group_->AddPending(second);
  group_->Seance = nullptr;
  EXPECT_EQ(ErrorOf([&] { Requery({}); }), "Сеанс источника данных не задан"_cp);
  group_->Seance = seance_.get();
  EXPECT_EQ(group_->Pending().size(), 2u) << "refused before any source was taken";
  EXPECT_EQ(NumbersOf(Requery({})), (std::vector<int32_t>{1, 2}));
}

// An address that counts its destruction.
class TCountedAddr : public TOMDObjAddr {
 public:
  // The counter is held by reference and must outlive the address.
  explicit TCountedAddr(int& freed) : freed_(freed) {}
  ~TCountedAddr() override { ++freed_; }

 private:
  int& freed_;
};

TEST(SelectionListTest, DestroyingTheListFreesTheAddressesItHolds) {
  int freed = 0;
  {
    TSelectionList window;
    for (int i = 0; i < 3; ++i) {
      // The record is a local that ends with the loop pass, while its address lives on in the
      // list. The count of 1 after Delete shows that neither the record's end nor Add frees it;
      // the remaining two go with the list, giving exactly 3.
      TSelectionRecord record{new TCountedAddr(freed), i};
      window.Add(&record);
    }
    window.Delete(0);
    EXPECT_EQ(freed, 1);
  }
  EXPECT_EQ(freed, 3);
}

}  // namespace
}  // namespace zn::test
