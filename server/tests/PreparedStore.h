// The store of the current start folder made ready for a server start: one designer data
// start and stop builds its standard metadata. Shared by the server's tests, the store
// tool and the soak program.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/transactions/DataStarter.h"

namespace zn::test {

// The store settings of a small store for the start of a "config.ini".
inline constexpr std::string_view kSmallStoreSettings =
    "[standart_store]\nclastersbybank=1024\n[CACHE]\nCH_SIZE=4194304\n"
    "[SESSION]\nSES_CATABLESIZE=20000\n";

// Prepares the store and returns the number (IDT) of the users' class in its metadata;
// raises when the data start fails or the metadata has no users' class.
inline int32_t PrepareStoreHere() {
  DataStarter()->Start(dsmLocal, kDesignerUserKind, 3);
  int32_t idt = 0;
  try {
    if (TDeclaration* declaration = GetCurrentDeclaration())
      if (TType* user = declaration->Types().FindByGUID(metastd::kUserTypeGUID)) idt = user->IDT;
  } catch (...) {
    DataStarter()->Stop(false);
    throw;
  }
  DataStarter()->Stop(false);
  if (idt == 0) RaiseError("В метаданных хранилища нет класса пользователей"_cp);
  return idt;
}

}  // namespace zn::test
