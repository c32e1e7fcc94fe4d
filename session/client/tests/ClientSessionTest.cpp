// The client session's rules that need no opened session: the start modes of the user
// kinds and the names unnamed actions get as tools.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "session/client/ClientSession.h"

namespace zn::testing {
namespace {

TEST(ClientSessionRules, StartModeOfEachUserKind) {
  const struct {
    int32_t Kind;
    uint8_t Mode;
  } cases[] = {{0, 0}, {1, 3}, {2, 2}, {3, 1}};
  for (const auto& c : cases) EXPECT_EQ(UserKindToStartMode(c.Kind), c.Mode) << c.Kind;
  for (int32_t kind : {4, -1}) {
    try {
      UserKindToStartMode(kind);
      FAIL() << "kind " << kind << " was accepted";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "CASE OUT OF RANGE: AUSerKind");
    }
  }
}

TEST(ClientSessionRules, UnnamedActionGetsTheCaptionChecksumWithoutSign) {
  EXPECT_EQ(ActionNameFromCaption("Выйти из приложения"_cp), "A78683558");
  // Its checksum 0x92911DAF is negative as a signed number: the minus sign goes.
  EXPECT_EQ(ActionNameFromCaption("Завершение работы приложения"_cp), "A1835983441");
}

}  // namespace
}  // namespace zn::testing
