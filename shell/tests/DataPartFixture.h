// Data parts under a client session of the headless backend.
//
// The kinds of the tests:
//   TTestTextPart   a text part whose value node holds an atom of a chosen class; it
//                   counts its refreshes, answers a chosen GetCanEdit and has two actions
//                   "Pick" and "Clear"
//   TTestOtherPart  a second kind with a caption of its own and a property panel
// and an action, TRenamingAction, whose published "Alias" renames it.
// Both are registered in the data-part registry for every test, which starts and ends the
// registry itself.
//
// The client source of the tests lives in a group of its own on an in-process transport
// whose server stands in for the real one: it records the commands of the source and
// answers every re-query with a selection whose current object is 7, in the modification
// mode that its begin and end of modification left.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/tests/DialogFixture.h"
#include "controls/images/ZnStandartSkin.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/client/tests/ClientSessionFixture.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DataSource.h"
#include "session/transport/CoreTransport.h"
#include "shell/SC_DataPart.h"

namespace zn::testing {

class TTestTextPart : public TDPCustomText {
  ZN_CLASS(TTestTextPart, TDPCustomText)

 public:
  explicit TTestTextPart(TComponent* owner = nullptr) : TDPCustomText(owner) {
    for (const char* name : {"Pick", "Clear"}) {
      auto* action = new TDPAction();
      action->SetName(name);
      Actions().Add(action);
    }
  }

  // The class of the atom that new nodes hold.
  const TAtomClass* AtomKind = &TAtomString::StaticClass();
  bool CanEdit = true;
  int32_t Updates = 0;

  std::unique_ptr<TCustomVal> CreateValue() override {
    return TAtomValImpl::Create(AtomKind->Create(), nullptr);
  }
  void UpdateValue() override { ++Updates; }
  bool GetCanEdit() override { return CanEdit; }
  TDPAction* ActionNamed(std::string_view name) const {
    return dynamic_cast<TDPAction*>(Actions().FindByName(name));
  }
};

class TTestOtherPart : public TTestTextPart {
  ZN_CLASS(TTestOtherPart, TTestTextPart)

 public:
  explicit TTestOtherPart(TComponent* owner = nullptr) : TTestTextPart(owner) {}

  static std::string ClassKindCaption(const TClassInfo&) { return "Другой"_cp; }
  static const TClassInfo* ClassPropPanelClass(const TClassInfo&) {
    return &TDataPartPropPanel::StaticClass();
  }
};

// An action whose published "Alias" renames it while it loads.
class TRenamingAction : public TDPAction {
  ZN_CLASS(TRenamingAction, TDPAction)

 public:
  explicit TRenamingAction(TComponent* owner = nullptr) : TDPAction(owner) {}
};

class DataPartTest : public DialogTestOn<ClientSessionTest> {
 protected:
  void SetUp() override {
    DialogTestOn<ClientSessionTest>::SetUp();
    // The pages of the parts use group boxes, which need the standard skin's tools.
    SkinManager().SetSkin(std::make_unique<TSkinStandart>());
    RegisterDataParts();
    RegisterDataPartClass<TTestTextPart>();
    RegisterDataPartClass<TTestOtherPart>();
    RegisterPublishedProps(TRenamingAction::StaticClass(),
                           {TextProp<TRenamingAction>(
                               "Alias", [](const TRenamingAction&) { return std::string(); },
                               [](TRenamingAction& o, std::string_view v) { o.SetName(v); })});
  }

  void TearDown() override {
    for (TClDataSource* source : sources_) delete source;
    if (!sources_.empty()) {
      sources_.clear();
      source_ = nullptr;
      for (const std::string& channel : commandChannels_) transport_.UnregisterHandler(channel);
      transport_.UnregisterHandler(kServerGroupChannel);
    }
    UnregisterPublishedProps(TRenamingAction::StaticClass());
    UnregisterDataParts();
    DialogTestOn<ClientSessionTest>::TearDown();
  }

  // The client source over the stand-in server, with its first selection.
  TClDataSource& Source() {
    if (source_ != nullptr) return *source_;
    transport_.LocalMode = true;
    transport_.RegisterHandler(
        kServerGroupChannel, [this](int32_t c, TObjMaker& p, TObjMaker* r) { GroupCommand(c, p, r); },
        nullptr);
    group_.SetTransport(&transport_);
    source_ = group_.AddSource();
    sources_.push_back(source_);
    source_->Requery(false);
    Commands.clear();
    return *source_;
  }

  // Another client source of the same group and stand-in server, with its first
  // selection; its commands are recorded as "<number>/<command>" in Commands.
  TClDataSource& AnotherSource() {
    Source();
    TClDataSource* source = group_.AddSource();
    sources_.push_back(source);
    source->Requery(false);
    Commands.clear();
    return *source;
  }

  // The group of the fixture's sources.
  TDSClGroup& Group() { return group_; }
  // The re-queries (group command 102) the stand-in server answered so far.
  int32_t Requeries = 0;
  // The number of sources the last of them named.
  int32_t LastRequeryCount = 0;

  // The commands the source sent so far (re-queries left out), then forgets them.
  std::vector<std::string> TakeCommands() {
    std::vector<std::string> taken;
    taken.swap(Commands);
    return taken;
  }

  std::vector<std::string> Commands;

 private:
  void GroupCommand(int32_t code, TObjMaker& params, TObjMaker* result) {
    if (code == kDSGroupRequery) {
      ++Requeries;
      LastRequeryCount = params.ChildCount(TDSGroupRequeryParam::Sources);
      TDSGroupReplyWriter reply(++stamp_);
      for (TClDataSource* source : sources_) {
        TDSSelection selection;
        selection.ModifyMode = modes_[source->Number()];
        selection.Access = kDSAccessCreate | kDSAccessEdit | kDSAccessDelete;
        selection.GetRow(0).Main().SetObjAddr(TOMDObjAddr::CreateByID(7));
        selection.CurrentIndex = 0;
        reply.Add(source->Number(), selection);
      }
      result->SetCell(kDSReplyResult, reply.TakeCell().release());
      return;
    }
    if (code != kDSGroupCreateSource) return;
    const int32_t number = params.ReadInt(TDSGroupSourceParam::Number);
    // The first source's commands are recorded bare, as the older tests read them.
    const std::string prefix = commandChannels_.empty() ? std::string() : std::to_string(number) + "/";
    commandChannels_.push_back("TSrvDataSource" + std::to_string(number));
    transport_.RegisterHandler(
        commandChannels_.back(),
        [this, number, prefix](int32_t c, TObjMaker& p, TObjMaker*) {
          std::string line = prefix + std::to_string(c);
          uint8_t& mode = modes_[number];
          if (c == kDSCmdBeginModify) {
            mode = static_cast<uint8_t>(p.ReadInt(1));
            line += ":" + std::to_string(mode);
          }
          if (c == kDSCmdEndModify) {
            mode = 0;
            line += p.ReadBool(1) ? ":apply" : ":cancel";
          }
          Commands.push_back(line);
        },
        nullptr);
  }

  TMainLoop loop_;
  TClientCoreTransport transport_{nullptr, &loop_};
  TDSClGroup group_;
  TClDataSource* source_ = nullptr;  // the first of sources_
  std::vector<TClDataSource*> sources_;  // the group's
  std::vector<std::string> commandChannels_;
  int32_t stamp_ = 0;
  std::map<int32_t, uint8_t> modes_;  // by source number
};

}  // namespace zn::testing
