// The fixture desktop of the login's program test, made in the store of the current
// folder (prepared by znhost_prepare): a desktop form "Склад" of the root type with a
// resource of one desktop entity, named by its GUID in the desktops ("Рабочие столы") of
// the built-in user "user". Writes the GUID as 32 hexadecimal digits on the output.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Foundation.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/RegistryStartup.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "zenbar/EngineLayers.h"

using zn::operator""_cp;

namespace zn {
namespace {

// The resource of the desktop: the entity node of a designed desktop, named "Склад".
PCell DesktopResource() {
  std::unique_ptr<TObjMaker> tree = TObjMaker::CreateNew();
  tree->WriteStr(1, "TDesignDesktop");
  tree->Enter(2);
  TComponentSaver::StoreValue(*tree, "Name", StrToCell("Склад"_cp));
  tree->Leave();
  TCellPtr plain(tree->ExtractObj(true));
  return CellCompress(plain.get(), CELL_COMPRESSED);
}

TGUID MakeDesktopForm() {
  TOMGlobal* global = OMGlobal();
  if (global == nullptr) RaiseError("Нет слоя доступа к модели"_cp);
  // The users' form configuration, which a user's session opens.
  global->Open(1, "");
  try {
    std::shared_ptr<TOMType> root = global->GetRootType();
    if (!root) RaiseError("Нет корневого класса"_cp);
    std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew(*global);
    modifier->TypeId = root->Id;
    modifier->Decl().Caption = "Склад"_cp;
    modifier->Decl().FormType = ftDesktop;
    modifier->Decl().FormKind = fkNone;
    modifier->Apply();
    const TGUID guid = modifier->GetAddr().GUID;
    root->ResetForms();
    std::shared_ptr<TOMForm> form = global->GetForm(TOMFormAddr(root->Id, guid));
    if (!form) RaiseError("Форма рабочего стола не создана"_cp);
    form->WriteResource(DesktopResource());
    global->SaveExtData();
    global->Close();
    return guid;
  } catch (...) {
    global->Close();
    throw;
  }
}

void NameDesktopForUser(const TGUID& guid) {
  TTransactionEngineImpl* engine = GlobalTransactionEngine();
  if (engine == nullptr) RaiseError("Нет движка транзакций"_cp);
  engine->BeginModify(0, false, 0.0);
  try {
    const TUserModel model = UserModel();
    const TAttr* desktops = model.User != nullptr ? model.User->FindAttrByGUID(metastd::kDesktopsGUID) : nullptr;
    if (desktops == nullptr) RaiseError("У пользователей нет атрибута рабочих столов"_cp);
    const uint32_t user = FindUserByName(*engine, "user");
    if (user == 0 || !SetCurrentObject(user) || !SetStringValue(desktops->IDA, 0, GUIDToHex(guid)))
      RaiseError("Рабочий стол пользователю не назначен"_cp);
  } catch (...) {
    engine->EndModify(false);
    throw;
  }
  engine->EndModify(true);
}

}  // namespace
}  // namespace zn

int main() {
  int code = 0;
  bool started = false;
  try {
    zn::InitializeFoundation();
    zn::RunRegistryStartup();
    zn::InitializeEngineLayers();
    zn::DataStarter()->Start(zn::dsmLocal, zn::kDesignerUserKind, 3);
    started = true;
    const zn::TGUID guid = zn::MakeDesktopForm();
    zn::NameDesktopForUser(guid);
    std::printf("%s\n", zn::GUIDToHex(guid).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", zn::Cp1251ToUtf8(e.what()).c_str());
    code = 1;
  }
  try {
    if (started) zn::DataStarter()->Stop(false);
    zn::FinalizeEngineLayers();
    zn::FinalizeFoundation();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", zn::Cp1251ToUtf8(e.what()).c_str());
    code = 1;
  }
  return code;
}
