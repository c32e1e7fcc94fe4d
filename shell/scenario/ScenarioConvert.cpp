#include "shell/scenario/ScenarioConvert.h"

#include <exception>
#include <memory>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/FileUtils.h"
#include "foundation/Helpers.h"
#include "foundation/LongJobs.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/Values.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/RegExpr.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omFormConf.h"
#include "objectmodel/access/omFormDecl.h"
#include "objectmodel/access/omFormFiles.h"
#include "objectmodel/access/platform/StructuredStorage.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "shell/scenario/FormResMan_old.h"
#include "shell/scenario/ScenarioConvertMap.h"
#include "shell/scenario/ScenarioCorrect2.h"
#include "shell/scenario/ScenarioCorrect3.h"
#include "shell/scenario/ScenarioCorrectCommon.h"

namespace zn {

namespace {

constinit TUnitLog gLog("ScenarioConvert1");

// One form slot of the metadata in force.
struct TSlotRef {
  const TType* Type = nullptr;
  int32_t IDF = 0;
  const TResource* Slot = nullptr;
};

// Calls f for every form slot (holes passed by) of every existing type, in IDT and
// slot order.
template <typename F>
void ForEachSlot(const TDeclaration& declaration, F f) {
  for (TType* type = nullptr; declaration.NextType(type);)
    for (int32_t idf = 1; idf <= type->ResourceCount(); ++idf)
      if (const TResource* slot = FormSlot(*type, idf)) f(TSlotRef{type, idf, slot});
}

// The record of the slot's UID, made with a new GUID when the map has none.
TCVMapRec TakeRecord(TConvertMap& map, const TSlotRef& ref) {
  if (const TCVMapRec* rec = map.FindByUID(ref.Slot->UID)) return *rec;
  const TCVMapRec rec{ref.Type->IDT, ref.IDF, ref.Slot->UID, NewGUID()};
  map.Add(rec);
  return rec;
}

std::string FormContext(std::string_view confName, const TSlotRef& ref) {
  return Format("Conf=%s, IDT=%s(%d), IDF=%s(%d), UID=%d",
                {confName, ref.Type->Name, ref.Type->IDT, ref.Slot->Name, ref.IDF,
                 ref.Slot->UID});
}

PCell MakeFormDecl(const TSlotRef& ref, const TGUID& guid) {
  TFormDecl decl;
  decl.GUID = guid;
  decl.Caption = ref.Slot->Name;
  decl.FormType = static_cast<TFormType>(ref.Slot->ResFlag1);
  decl.FormKind = static_cast<TFormKind>(ref.Slot->ResFlag2);
  decl.Deleted = ref.Slot->isDeleted;
  return decl.SaveToCell();
}

// A history of one record: the run's user and start time, the checksum of the whole
// stored cell.
PCell MakeHistory(PCell resource) {
  const TCorrectGlobalConf& run = CorrectGlobalConf();
  TFormHistory history;
  history.Add(TFormHistoryRec(run.UserName, BufferChecksum(resource, CellGetSize(resource)),
                              run.StartTime));
  return history.SaveToCell();
}

void WriteNewEntry(TFRStoreCustom& store, TFREntryKind kind, const TFormKey& key,
                   std::string_view conf, PCell made) {
  TCellPtr cell(made);
  store.WriteEntry(kind, key, conf, cell.get());
}

// --- Form addresses ------------------------------------------------------------------

// A copy of the resource with every old form address converted: a slot with a record
// becomes the address of the record's GUID, IDT 0 with IDF 0 the empty address, any
// other is cleared and logged with its reason. The context names the form in the lines.
PCell ConvertOldFormAddrs(PCell resource, std::string_view context) {
  const TDeclaration& declaration = *CorrectGlobalConf().Declaration;
  const TConvertMap& map = GetConvertMap();
  return ProcessFormValues(resource, [&](TCustomValue& value, PCell& result) {
    const auto* old = dynamic_cast<const TOMFormAddrOld*>(&value);
    if (old == nullptr) return;
    const int32_t idt = old->IDT;
    const int32_t idf = old->Index;
    const TType* type = nullptr;
    const TResource* slot = nullptr;
    if (!old->IsText) {
      try {
        if (declaration.Types().HasIDT(idt)) type = declaration.GetType(idt);
        if (type != nullptr) slot = FormSlot(*type, idf);
      } catch (const std::exception&) {
        slot = nullptr;  // a failed lookup finds no form
      }
    }
    std::string reason;
    const TCVMapRec* rec = nullptr;
    if (slot == nullptr) {
      if (old->IsText)
        reason = "Адрес в текстовом виде после импорта"_cp;
      else if (idt != 0 || idf != 0)
        reason = type == nullptr ? "Неверный индекс типа"_cp : "Неверный индекс формы"_cp;
    } else {
      rec = map.FindByUID(slot->UID);
      if (rec == nullptr)
        reason = slot->isDeleted ? "Форма удалена"_cp : "Форма не найдена в карте конвертации"_cp;
    }

    if (rec != nullptr) {
      const TOMFormAddr addr(idt, rec->GUID);
      result = SaveToCell(&addr);
    } else if (idt == 0 && idf == 0) {
      gLog.WriteOrByName("Найден адрес пустышка в форме "_cp + std::string(context));
      const TOMFormAddr empty;
      result = SaveToCell(&empty);
    } else {
      result = nullptr;
      if (slot != nullptr)
        gLog.WriteOrByName(Format(
            "Не удалось сконвертировать адрес: IDT=%s(%d), IDF=%s(%d), UID=%d в форме %s. "
            "Причина: %s"_cp,
            {type->Name, idt, slot->Name, idf, slot->UID, context, reason}));
      else
        gLog.WriteOrByName(
            Format("Не удалось сконвертировать адрес: IDT=%d, IDF=%d в форме %s. Причина: %s"_cp,
                   {idt, idf, context, reason}));
    }
  });
}

// The resource, converted, and its history under the key.
void WriteConvertedResource(TFRStoreCustom& store, const TFormKey& key, std::string_view conf,
                            PCell resource, std::string_view context) {
  TCellPtr converted(ConvertOldFormAddrs(resource, context));
  if (!converted) RaiseError("Пустой ресурс формы"_cp);
  store.WriteEntry(ekRes, key, conf, converted.get());
  WriteNewEntry(store, ekHistory, key, conf, MakeHistory(converted.get()));
}

// The GUID of the form in the type's slot IDF; empty for no slot, no record or IDF 0.
TGUID DefaultFormGUID(const TConvertMap& map, const TType& type, int32_t idf) {
  const TCVMapRec* rec = idf != 0 ? FindSlotRecord(map, type, idf) : nullptr;
  return rec != nullptr ? rec->GUID : TGUID{};
}

// Renames, or raises naming both files.
void RenameOrRaise(const std::string& from, const std::string& to) {
  if (!RenameFile(from, to))
    RaiseError(Format("Не удалось переименовать файл %s в %s"_cp, {from, to}));
}

// The name under which an old file is kept: the given one, or the first free
// "<name>_<n><ext>" when it is taken, since renaming replaces an existing file here and
// an earlier conversion's old data would be lost.
std::string KeptName(const std::string& name) {
  return UniqueFileName(name, false);
}

// --- Configurations ------------------------------------------------------------------

// The forms of the old configuration (its GUID) into the new one, in two passes over the
// slots for which the old store holds a resource: the declarations and default forms
// first, then under a counted job the resources with their histories.
void ConvertConfigurationForms(TFROldStoreCustom& oldStore, std::string_view oldGUID,
                               TFRConfiguration& newConf) {
  const TDeclaration& declaration = *CorrectGlobalConf().Declaration;
  TConvertMap& map = GetConvertMap();
  TFRStoreCustom& store = *newConf.Store;

  // Pass 1: the declarations, with a GUID for every form, and the default forms.
  int32_t count = 0;
  for (TType* type = nullptr; declaration.NextType(type);) {
    for (int32_t idf = 1; idf <= type->ResourceCount(); ++idf) {
      const TResource* slot = FormSlot(*type, idf);
      if (slot == nullptr || !oldStore.ResExists(type->IDT, idf, oldGUID)) continue;
      const TSlotRef ref{type, idf, slot};
      const TGUID guid = TakeRecord(map, ref).GUID;
      WriteNewEntry(store, ekDecl, MakeFormKey(type->IDT, guid), newConf.GUID,
                    MakeFormDecl(ref, guid));
      ++count;
    }
    TFormTypeDecl typeDecl;
    typeDecl.CreateForm = DefaultFormGUID(map, *type, type->FormCreate);
    typeDecl.ModifyForm = DefaultFormGUID(map, *type, type->FormModify);
    typeDecl.ListForm = DefaultFormGUID(map, *type, type->FormList);
    typeDecl.SelectForm = DefaultFormGUID(map, *type, type->FormSelect);
    if (!typeDecl.IsEmpty()) {
      TCellPtr cell(typeDecl.SaveToCell());
      store.WriteClassDecl(type->IDT, cell.get(), newConf.GUID);
    }
  }

  // Pass 2: the resources with their addresses converted, and their histories.
  TLongJob job("B13B9AAAF5FC44BDBFA5E8AE22D93352", "Конвертация форм"_cp, ljkCounted, 0, count);
  int32_t written = 0;
  for (TType* type = nullptr; declaration.NextType(type);) {
    for (int32_t idf = 1; idf <= type->ResourceCount(); ++idf) {
      const TResource* slot = FormSlot(*type, idf);
      if (slot == nullptr) continue;
      TCellPtr resource(oldStore.ReadRes(type->IDT, idf, oldGUID));
      if (!resource) continue;
      const TSlotRef ref{type, idf, slot};
      // The record of pass 1: the slot's UID names the form wherever it was met first.
      const TCVMapRec* rec = map.FindByUID(slot->UID);
      if (rec == nullptr) RaiseError("Форма не найдена в карте конвертации"_cp);
      WriteConvertedResource(store, MakeFormKey(type->IDT, rec->GUID), newConf.GUID,
                             resource.get(), FormContext(newConf.Name, ref));
      job.SetProgress(++written, "");
    }
  }
}

// The old configuration of that GUID into the store at version 1, with its forms.
void ConvertOldConfiguration(TFROldStoreCustom& oldStore, TFRStoreCustom& newStore,
                             std::string_view guid) {
  std::unique_ptr<TFROldConfiguration> old = oldStore.LoadConfiguration(guid);
  TFRConfiguration conf;
  conf.Name = old->Name;
  conf.GUID = old->GUID;
  conf.ParentGUID = old->ParentGUID;
  conf.Type = old->Type != 0 ? 1 : 0;
  conf.Version = 1;
  conf.Store = &newStore;
  newStore.SaveConfiguration(conf);
  ConvertConfigurationForms(oldStore, old->GUID, conf);
}

// Whether the structured storage file is of the old layout: its first configuration
// has no version.
bool IsOldStore(const std::string& file) {
  TFRStoreGPSS store(file);
  std::vector<std::string> guids;
  store.ListConfigurations(guids);
  if (guids.empty()) return false;
  std::unique_ptr<TFRConfiguration> first = store.LoadConfiguration(guids.front());
  return first != nullptr && first->Version == 0;
}

// Converts one old file into "<name>.tmp", which then takes the file's name; the old
// file is kept as "<name>.old".
void ConvertOldStore(const std::string& file) {
  const std::string tmp = ChangeFileExt(file, ".tmp");
  try {
    // A leftover of an interrupted run is never merged into.
    if (FileExists(tmp) && !DeleteFile(tmp)) RaiseLastOSError(tmp);
    {
      TFROldStoreGPSS oldStore(file);
      TFRStoreGPSS newStore(tmp);
      std::vector<std::string> guids;
      oldStore.ListConfigurations(guids);
      for (const std::string& guid : guids) ConvertOldConfiguration(oldStore, newStore, guid);
    }
    const std::string kept = KeptName(ChangeFileExt(file, ".old"));
    RenameOrRaise(file, kept);
    if (!RenameFile(tmp, file)) {
      // The file's name must not stay without a store: the old file takes it back.
      const bool undone = RenameFile(kept, file);
      RaiseError(undone ? Format("Не удалось переименовать файл %s в %s"_cp, {tmp, file})
                        : Format("Не удалось переименовать файл %s в %s; старый файл: %s"_cp,
                                 {tmp, file, kept}));
    }
  } catch (...) {
    DeleteFile(tmp);
    throw;
  }
}

// The first slot of the metadata whose UID is the number; false when none.
bool FindSlotByUID(const TDeclaration& declaration, int32_t uid, TSlotRef& found) {
  bool has = false;
  ForEachSlot(declaration, [&](const TSlotRef& ref) {
    if (!has && ref.Slot->UID == uid) {
      found = ref;
      has = true;
    }
  });
  return has;
}

// The store "extforms.stg" of the forms folder and the configuration that receives the
// loose form files: its first one, or a new one.
struct TExternalForms {
  std::unique_ptr<TFRStoreGPSS> Store;
  std::unique_ptr<TFRConfiguration> Conf;

  void Open(const std::string& formsFolder) {
    Store = std::make_unique<TFRStoreGPSS>(ConcatPath(formsFolder, "extforms.stg"));
    std::vector<std::string> guids;
    Store->ListConfigurations(guids);
    if (!guids.empty()) Conf = Store->LoadConfiguration(guids.front());
    if (!Conf) {
      Conf = std::make_unique<TFRConfiguration>();
      Conf->GUID = NewGUIDHex();
      Conf->Name = "Внешние формы"_cp;
      Conf->ParentGUID = kBaseConfGUID;
      Conf->Type = 1;
      Conf->Version = 1;
      Store->SaveConfiguration(*Conf);
    }
    Conf->Store = Store.get();
  }
};

// --- The sources ---------------------------------------------------------------------

// Only when the store file does not exist and the old scenario file does (the old file is
// only tested: the data are in the virtual registry).
void ConvertOldRegistryStore() {
  TCorrectGlobalConf& run = CorrectGlobalConf();
  if (FileExists(run.StoreFile) || !FileExists(run.OldScenarioFile)) return;
  TLongJob job("8D3EF4B42C2E42008896AC11409B1FA0",
               Format("Конвертация %s"_cp, {ExtractFileName(run.OldScenarioFile)}), ljkUnknown,
               0, 0);
  try {
    TFRStoreGPSS& store = RunStore();
    std::vector<std::string> probe;
    store.ListConfigurations(probe);  // opens the store, creating its file
    TFROldStoreReg oldStore(run.OldRegistryKey);
    // The base configuration: its forms are converted here, its record is written by
    // correction #2.
    TFRConfiguration base;
    base.GUID = kBaseConfGUID;
    base.Name = "Базовая конфигурация"_cp;
    base.Type = 0;
    base.Version = 1;
    base.Store = &store;
    ConvertConfigurationForms(oldStore, kBaseConfGUID, base);
    std::vector<std::string> guids;
    oldStore.ListConfigurations(guids);
    for (const std::string& guid : guids) ConvertOldConfiguration(oldStore, store, guid);
  } catch (...) {
    // Without the store file the next session opening converts again; the map's new
    // records name forms of the deleted store.
    run.ConvertMap.reset();
    CloseRunStore();
    if (!DeleteFile(run.StoreFile) && FileExists(run.StoreFile))
      gLog.WriteOrByName(Format("Не удалось удалить файл %s"_cp, {run.StoreFile}));
    throw;
  }
}

// The "*.stg" files of the forms folder whose first configuration has no version.
void ConvertOldStructuredStorages() {
  TCorrectGlobalConf& run = CorrectGlobalConf();
  const std::vector<std::string> files = FormsFolderStores();
  if (files.empty()) return;
  TLongJob job("5F883762205A4072BB66A58DE9D2B8D4",
               Format("Конвертация %s"_cp, {ExtractFileName(run.FormsFolder)}), ljkCounted, 0,
               static_cast<int32_t>(files.size()));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    if (!TStructuredStorage::IsStructuredStorage(file) || !IsOldStore(file)) continue;
    ConvertOldStore(file);
    job.SetProgress(static_cast<int32_t>(i + 1), "");
  }
}

// The files "<UID>.fr" whose UID is a slot's, into the first configuration of
// "extforms.stg"; each is then kept as "<name>.old".
void ImportLooseFormFiles() {
  TCorrectGlobalConf& run = CorrectGlobalConf();
  TExternalForms external;
  try {
    if (!DirectoryExists(run.FormsFolder)) return;
    TStringList files;
    FindFiles(ConcatPath(run.FormsFolder, "*.fr"), false, files);
    TRegExpr numbered("(\\d+).fr$");
    for (int i = 0; i < files.Count(); ++i) {
      const std::string& file = files[i];
      int32_t uid = 0;
      if (!numbered.Exec(ExtractFileName(file)) || !TryStrToInt(numbered.Match(1), uid)) continue;
      TSlotRef ref;
      if (!FindSlotByUID(*run.Declaration, uid, ref)) continue;
      if (!external.Store) external.Open(run.FormsFolder);
      TFRConfiguration& conf = *external.Conf;
      const TCVMapRec rec = TakeRecord(GetConvertMap(), ref);
      const TFormKey key = MakeFormKey(rec.IDT, rec.GUID);
      WriteNewEntry(*conf.Store, ekDecl, key, conf.GUID, MakeFormDecl(ref, rec.GUID));
      TCellPtr resource(CellLoadFromFile(file));
      WriteConvertedResource(*conf.Store, key, conf.GUID, resource.get(),
                             FormContext(conf.Name, ref));
      RenameOrRaise(file, KeptName(file + ".old"));
    }
  } catch (const std::exception& e) {
    // The import ends here; the files imported before stay imported and renamed.
    gLog.WriteOrByName(std::string(e.what()));
  }
}

}  // namespace

// --- The run -------------------------------------------------------------------------

void ConvertScenario(bool designer) {
  ConvertScenario(designer, GetCurrentDeclaration());
}

void ConvertScenario(bool designer, TDeclaration* declaration) {
  TScenarioRun run(designer, declaration);
  ConvertOldRegistryStore();
  try {
    ConvertOldStructuredStorages();
    ImportLooseFormFiles();
    CorrectScenario2();
    CorrectScenario3();
  } catch (...) {
    // The forms converted before the failure stay converted under their GUIDs, so their
    // records must outlive the run as well.
    try {
      SaveConvertMap();
    } catch (const std::exception& e) {
      gLog.WriteOrByName(std::string(e.what()));
    }
    throw;
  }
  SaveConvertMap();
}

void RegisterScenarioConvert() {
  gLog.Open();
}

void UnregisterScenarioConvert() {
  gLog.Close();
}

}  // namespace zn
