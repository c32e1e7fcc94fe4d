// Fixtures of the declarations' tests: the standard types as the meta constructor makes
// them, and small builders of user types, attributes and sockets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/declarations/omDeclaration.h"

namespace zn::test {

struct TStandardRow {
  const char* Name;  // UTF-8
  uint8_t Kind;
  int32_t Ancestor;
  uint16_t Exactness;
  const char* GUID;
};

// The 31 standard types in IDT order.
inline const std::vector<TStandardRow>& StandardRows() {
  static const std::vector<TStandardRow> rows = {
      {"Типы данных", 0, 0, 0, "{1688BD9F-8DC8-437C-B1BD-0200099791E4}"},
      {"Атомарные", 1, 1, 0, "{DFFA2DF3-C41F-4181-9268-7ED50AB95124}"},
      {"Перечисления", 2, 2, 0, "{02ED9BAB-F188-4852-94CF-C70B91D739E3}"},
      {"Логика", 2, 3, 0, "{5B58851E-5E38-455C-9A0F-58C48AB58809}"},
      {"Символ", 2, 3, 0, "{2505092F-A272-4C5D-9306-8324B0BF83F6}"},
      {"Операция", 2, 3, 0, "{6BF539B9-B464-498D-8A66-EDE3856316A5}"},
      {"День недели", 2, 3, 0, "{F0A70B35-EB09-4BDF-B864-2D209586F7C2}"},
      {"Месяц года", 2, 3, 0, "{2374CAB6-151B-4094-9A97-99E45E21F04D}"},
      {"Неограниченные", 3, 2, 0, "{D2B2F780-F488-4F4A-A803-68DAA6FF577C}"},
      {"строка", 3, 9, 0, "{7CAB8149-9D24-4DB3-BA39-4369FFEB68D2}"},
      {"Дата", 3, 9, 3, "{08F86675-766F-4C93-BCD8-8D767B2684EB}"},
      {"Время", 3, 9, 6, "{8285A046-BF13-4717-8E5E-00B6EC77A0AB}"},
      {"Событие", 3, 9, 6, "{838A5B22-158C-40CB-AE11-28324417FFA6}"},
      {"Числовые типы", 3, 9, 2, "{49C865B9-AC8D-4F45-9212-8958911D012B}"},
      {"Число", 3, 14, 2, "{D6B29136-DE8F-4BC0-9B01-8CA43A29AC43}"},
      {"Сущность модели", 3, 14, 2, "{8F57C065-D08E-4430-8A03-9565B4F58FC4}"},
      {"Тип данных", 3, 16, 2, "{5A55E423-2378-491A-9E99-CE37CECE1F85}"},
      {"Атрибут", 3, 16, 2, "{B0D1A1A6-E71B-421E-910C-17A060F4C1A3}"},
      {"Соединитель", 3, 16, 2, "{0D56E1AC-60FB-48F6-BBF5-78AFD6C9171C}"},
      {"Временные дискреты", 3, 15, 0, "{BA33F572-ACC3-46CF-8247-7F92C6A4BC5F}"},
      {"Века", 3, 20, 0, "{54BA60AA-7B46-4827-B12C-5745307D238D}"},
      {"Годы", 3, 20, 0, "{FAD2BCF0-D305-4C82-B655-044DFBF9F9C3}"},
      {"Месяца", 3, 20, 0, "{E66D8E7A-83EE-47D9-B2D1-263134C66A2F}"},
      {"Дни", 3, 20, 0, "{9DAFA4DC-D31A-464D-AA70-F4D1C25D5F78}"},
      {"Часы", 3, 20, 0, "{CD4DAD24-BE38-4B34-B818-A68613F37B65}"},
      {"Минуты", 3, 20, 0, "{14DFA963-FDCE-44D3-B8DA-88BD8E584B5F}"},
      {"Секунды", 3, 20, 0, "{A2F8B818-E1A2-46D0-89C8-56F6C46B6257}"},
      {"Структура", 4, 1, 0, "{F248A8E5-8F0D-483A-A862-4EFDEB36224E}"},
      {"Класс", 5, 28, 0, "{051E5FDA-ACC0-42E2-AFE8-213AEA4B389F}"},
      {"Суперкласс", 5, 29, 0, "{03F540AB-8081-4CD7-939C-A72165A8209F}"},
      {"Стандартный класс", 5, 29, 0, "{6EE7D22B-F703-44CA-9A4D-8433A0708F38}"},
  };
  return rows;
}

inline std::string Cp(const char* utf8) {
  return Utf8ToCp1251(utf8);
}

// A new type of the declaration with the given ancestors (by IDT), added to the table.
inline TType* AddType(TDeclaration& decl, std::string_view name, uint8_t kind,
                      std::vector<int32_t> ancestors = {}) {
  auto* type = new TType(&decl);
  type->Name = name;
  type->Kind = kind;
  for (int32_t idt : ancestors) type->Ancestors().AddByIDT(decl, idt);
  decl.Types().Add(type);
  return type;
}

// The first count standard types, in order.
inline void AddStandardTypes(TDeclaration& decl, int32_t count = kStandardTypeCount) {
  const auto& rows = StandardRows();
  for (int32_t i = 0; i < count; ++i) {
    const TStandardRow& row = rows[static_cast<size_t>(i)];
    TType* type = AddType(decl, Cp(row.Name), row.Kind);
    if (row.Ancestor != 0) type->Ancestors().AddByIDT(decl, row.Ancestor);
    type->Exactness = row.Exactness;
    type->GUID = row.GUID;
  }
}

// A new attribute of its own (base record) at the end of the type's map.
inline TAttr* AddAttr(TType& type, std::string_view name, TType* valueType = nullptr,
                      uint8_t physic = 0) {
  auto* attr = new TAttr(type.Declaration());
  attr->Name = name;
  attr->AType = valueType;
  attr->Physic = physic;
  type.Attrs()->Add(amrsBase, attr, 0);
  return attr;
}

// The record of an ancestor's attribute in a descendant: inherited, same IDA.
inline void InheritAttr(TType& type, const TType& from, int32_t ida) {
  type.Attrs()->Add(amrsInherited, from.Attrs()->GetAttr(ida), from.IDT);
}

inline TSocket* AddSocket(TAttr& attr, uint8_t state = srsBase) {
  auto* socket = new TSocket(attr.Declaration());
  attr.Sockets()->Add(state, socket);
  return socket;
}

// Set by the environment of a test program that starts the declarations together with
// the modules above them, once for all its cases. The fixtures below then leave the module
// running: finalising it in one case would free what those modules registered in it (the
// type plug-ins, the action classes) for every case after it.
inline bool gProgramStartsDeclarations = false;

// The declarations started with the recording log bound; Lines are those of the
// module's channel "omDeclaration".
class DeclarationLogTest : public SysLogTest {
 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    InitSysLog(0, "/tmp/declarations.log", "");
    if (!gProgramStartsDeclarations) InitializeDeclarations();
  }
  void TearDown() override {
    if (!gProgramStartsDeclarations) FinalizeDeclarations();
    SysLogTest::TearDown();
  }
  std::vector<std::string> Lines() { return rec_.Lines("omDeclaration"); }
};

}  // namespace zn::test
