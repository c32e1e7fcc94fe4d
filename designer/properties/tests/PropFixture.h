// Test objects and adapters of the property model: a "box" with nine properties and a
// "label" with two, adapters that record every Init, ReadProp and WriteProp with the
// object, and two report adapters.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "designer/properties/ComProps.h"
#include "designer/properties/StdProps.h"
#include "foundation/platform/Cp1251.h"

namespace zn::test {

using namespace zn::ComProps;
using namespace zn::StdProps;

// Keys are compared as text. All have 32 characters and differ only in the last, so key order is
// the order of declaration, with the letters A and B after the digits.
inline constexpr const char* kWidthKey = "00000000000000000000000000000001";
inline constexpr const char* kHeightKey = "00000000000000000000000000000002";
inline constexpr const char* kTextKey = "00000000000000000000000000000003";
inline constexpr const char* kFlagKey = "00000000000000000000000000000004";
inline constexpr const char* kColourKey = "00000000000000000000000000000005";
inline constexpr const char* kBoxOnlyKey = "00000000000000000000000000000006";
inline constexpr const char* kReportKey = "0000000000000000000000000000000A";
inline constexpr const char* kReport2Key = "0000000000000000000000000000000B";

class TBox : public TObject {
  ZN_CLASS(TBox, TObject)

 public:
  std::string Name;
  // Tests rely on these defaults: a width still at 10 shows that nothing was written to the box.
  int32_t Width = 10;
  int32_t Height = 20;
  std::string Text;
  bool Flag = false;
  TColor Colour = 0;
  bool Report = false;  // accepted by the report adapters
};

// Shares no base with TBox except TObject, so code that serves both has to cast to each in turn.
class TLabelObj : public TObject {
  ZN_CLASS(TLabelObj, TObject)

 public:
  std::string Name;
  std::string Text;
  bool Flag = false;
};

// What the adapters did, in order: "Init box1", "Read box1 <key>", "Write box1 <key>".
inline std::vector<std::string>& Journal() {
  // A static local of an inline function is one object for the whole program, so adapters and
  // tests in different source files see the same journal. Each fixture has to clear it.
  static std::vector<std::string> journal;
  return journal;
}

// A null object also gives "?", since dynamic_cast of null yields null.
inline std::string NameOf(TObject* object) {
  if (auto* box = dynamic_cast<TBox*>(object)) return box->Name;
  if (auto* label = dynamic_cast<TLabelObj*>(object)) return label->Name;
  return "?";
}

// Adapters that journal every call; Init raises when the object's name is "bad".
class TJournalAdapter : public TComPropAdapter {
  ZN_CLASS(TJournalAdapter, TComPropAdapter)

 public:
  // Static, so the derived adapters hide it instead of overriding it; the base itself takes no
  // object.
  static bool Accepts(TObject*) { return false; }
  void Init() override {
    // The entry is made before the raise, so a failed Init still shows in the journal.
    Journal().push_back("Init " + NameOf(Entity()));
    if (NameOf(Entity()) == "bad") throw std::runtime_error("init failed");
  }
  // Derived adapters call this first and then move the value, so keys they do not handle are
  // journalled as well.
  void ReadProp(TComPropCustom& d) override { Journal().push_back("Read " + NameOf(Entity()) + " " + d.Key); }
  void WriteProp(TComPropCustom& d) override { Journal().push_back("Write " + NameOf(Entity()) + " " + d.Key); }
};

class TBoxAdapter : public TJournalAdapter {
  ZN_CLASS(TBoxAdapter, TJournalAdapter)

 public:
  TBoxAdapter() {
    // The arguments after the key are the category path, the image and the caption. An empty image
    // keeps the kind's own, and a "%01" token in the caption serves only for sorting.
    AddProps(TComPropCustom::CreateProp<TCPropInteger>(kWidthKey, "Размер"_cp, "", "%01 Ширина"_cp),
             TComPropCustom::CreateProp<TCPropInteger>(kHeightKey, "Размер"_cp, "", "%02 Высота"_cp),
             TComPropCustom::CreateProp<TCPropString>(kTextKey, "Текст"_cp, "", "Текст"_cp),
             TComPropCustom::CreateProp<TCPropColor>(kColourKey, "Визуальные\\Фон"_cp, "", "%02 Цвет"_cp),
             TComPropCustom::CreateProp<TCPropInteger>(kBoxOnlyKey, "Размер"_cp, "", "Box"));
  }
  static bool Accepts(TObject* o) { return dynamic_cast<TBox*>(o) != nullptr; }
  void ReadProp(TComPropCustom& d) override {
    TJournalAdapter::ReadProp(d);
    // The static cast relies on Accepts, which lets only a TBox through.
    auto* box = static_cast<TBox*>(Entity());
    // SetValue shows the value in the editors without firing the change signal, so reading an
    // object cannot cause a write back to it.
    if (d.Key == kWidthKey) static_cast<TCPropInteger&>(d).SetValue(box->Width);
    if (d.Key == kHeightKey) static_cast<TCPropInteger&>(d).SetValue(box->Height);
    if (d.Key == kTextKey) static_cast<TCPropString&>(d).SetValue(box->Text);
    if (d.Key == kColourKey) static_cast<TCPropColor&>(d).SetValue(box->Colour);
  }
  void WriteProp(TComPropCustom& d) override {
    TJournalAdapter::WriteProp(d);
    auto* box = static_cast<TBox*>(Entity());
    // A side effect: the height follows the width.
    if (d.Key == kWidthKey) {
      // The inner assignment runs first: a value of 40 sets the width to 40 and the height to 80.
      box->Height = 2 * (box->Width = static_cast<TCPropInteger&>(d).Value);
      // The adapter's own height descriptor has to follow, or it would keep the old height.
      // SetValue does not fire, so the side effect causes no second write.
      for (int32_t i = 0; i < PropCount(); ++i)
        if (GetProp(i)->Key == kHeightKey) static_cast<TCPropInteger*>(GetProp(i))->SetValue(box->Height);
    }
    // Only width and text reach the box; a write of another key leaves just its journal entry.
    if (d.Key == kTextKey) box->Text = static_cast<TCPropString&>(d).Value;
  }
};

// Accepts boxes and labels; offers the flag and a text that replaces the box adapter's.
class TLabelAdapter : public TJournalAdapter {
  ZN_CLASS(TLabelAdapter, TJournalAdapter)

 public:
  // The text key is the same as the box adapter's, so for a box the two adapters compete for it;
  // the flag key is offered only here.
  TLabelAdapter() {
    AddProps(TComPropCustom::CreateProp<TCPropString>(kTextKey, "Текст"_cp, "", "Текст"_cp),
             TComPropCustom::CreateProp<TCPropBoolean>(kFlagKey, "Вид"_cp, "", "Флаг"_cp));
  }
  static bool Accepts(TObject* o) {
    return dynamic_cast<TLabelObj*>(o) != nullptr || dynamic_cast<TBox*>(o) != nullptr;
  }
  // Either kind of object may be behind the adapter, so each cast is tested. The flag is
  // journalled but no value is moved for it.
  void ReadProp(TComPropCustom& d) override {
    TJournalAdapter::ReadProp(d);
    if (auto* label = dynamic_cast<TLabelObj*>(Entity()))
      if (d.Key == kTextKey) static_cast<TCPropString&>(d).SetValue(label->Text);
    if (auto* box = dynamic_cast<TBox*>(Entity()))
      if (d.Key == kTextKey) static_cast<TCPropString&>(d).SetValue(box->Text);
  }
  void WriteProp(TComPropCustom& d) override {
    TJournalAdapter::WriteProp(d);
    if (auto* label = dynamic_cast<TLabelObj*>(Entity()))
      if (d.Key == kTextKey) label->Text = static_cast<TCPropString&>(d).Value;
    if (auto* box = dynamic_cast<TBox*>(Entity()))
      if (d.Key == kTextKey) box->Text = static_cast<TCPropString&>(d).Value;
  }
};

// The small "b" in the class name matters: locale order puts it before the "C" of the next
// adapter, while byte order puts capitals first.
class TbReportAdapter : public TJournalAdapter {
  ZN_CLASS(TbReportAdapter, TJournalAdapter)

 public:
  TbReportAdapter() { AddProps(TComPropCustom::CreateProp<TCPropString>(kReportKey, "", "", "b")); }
  static bool Accepts(TObject* o) {
    auto* box = dynamic_cast<TBox*>(o);
    return box != nullptr && box->Report;
  }
  // Marks an adapter that serves its object alone: a box with Report set gets no properties from
  // the box and label adapters, though they accept it.
  static bool IsReportAdapter() { return true; }
};

class TCReportAdapter : public TJournalAdapter {
  ZN_CLASS(TCReportAdapter, TJournalAdapter)

 public:
  TCReportAdapter() { AddProps(TComPropCustom::CreateProp<TCPropString>(kReport2Key, "", "", "C")); }
  // Both report adapters accept exactly the same boxes, so the key found in the list tells which
  // of them was chosen.
  static bool Accepts(TObject* o) { return TbReportAdapter::Accepts(o); }
  static bool IsReportAdapter() { return true; }
};

// Keys of a list in order.
inline std::vector<std::string> KeysOf(const TPropList& list) {
  std::vector<std::string> keys;
  for (int32_t i = 0; i < list.Count(); ++i) keys.push_back(list.PropAt(i)->Key);
  return keys;
}

}  // namespace zn::test
