/*
 * Builds one merged table of settings and answers lookups from it. LoadGlobalConfig creates the
 * sources and TAppConfig::Load runs them in turn; each turns its ini text into TACValue objects,
 * which TACValueList keeps under upper-cased names. AppConfigValue triggers that load when needed,
 * and the drive map reaches the same path through DriveFromSettings. The references handed out
 * point into gConfig and hold until UnregisterAppConfig frees it.
 */
#include "foundation/AppConfig.h"

#include <atomic>

#include "foundation/ConfigStore.h"
#include "foundation/Helpers.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// The configuration is swapped in whole under the lock; readers test the flag first, so
// a loaded configuration is read without the lock.
std::mutex gLoadLock;
std::atomic<bool> gLoaded{false};
std::unique_ptr<TAppConfig> gConfig;
constinit TUnitLog gLog(kAppConfigChannel);

void WriteLog(std::string_view text) {
  gLog.WriteOrByName(text);
}

std::string FullName(std::string_view section, std::string_view key) {
  return Format("%s\\%s", {section, key});
}

// The drive map's letters from the settings: section "drives", the letter as the key,
// the folder as the value (a relative one counts from the start folder). An empty value
// removes the letter, and so does a folder on a drive itself, which names no folder of
// this file system.
bool DriveFromSettings(char letter, std::string& folder) {
  const TACValue& value = AppConfigValue(kDriveSettingsSection, std::string_view(&letter, 1));
  if (value.IsMissing()) return false;
  const std::string text = Trim(value.Value);
  // A ':' as the second character marks a drive path: "E:\Data" gives an empty folder, while
  // "data" goes through ExpandStartPath.
  const bool onDrive = text.size() >= 2 && text[1] == ':';
  folder = text.empty() || onDrive ? std::string() : ExpandStartPath(text);
  return true;
}

}  // namespace

std::string TACValue::ReadString(std::string_view defaultValue) const {
  return IsMissing() ? std::string(defaultValue) : Value;
}

int32_t TACValue::ReadInteger(int32_t defaultValue) const {
  return IsMissing() ? defaultValue : StrToInt(Value);
}

bool TACValue::ReadBool(bool defaultValue) const {
  return IsMissing() ? defaultValue : StrToBoolConst(Value);
}

void TACValueList::Add(std::unique_ptr<TACValue> value) {
  std::string key = AnsiUpperCase(value->Name);
  std::lock_guard<std::mutex> guard(lock_);
  if (!values_) values_ = std::make_unique<TStrMap>(freeObject);
  if (void* old = values_->GetValue(key)) {
    // Equal levels replace, so within one source a later duplicate wins. On the early return the
    // rejected value is still owned by its unique_ptr, which frees it.
    if (ItemAs<TACValue>(old)->Level > value->Level) return;
  }
  // The map frees the value it replaces.
  values_->SetValue(key, AsItem(value.get()));
  // Until SetValue has returned, the unique_ptr still owns the value, so an exception there does
  // not leak it.
  value.release();
}

// The lock covers the lookup alone; the returned pointer stays valid until an Add replaces that
// entry or the list is destroyed.
const TACValue* TACValueList::Find(std::string_view fullName) const {
  std::string key = AnsiUpperCase(fullName);
  std::lock_guard<std::mutex> guard(lock_);
  if (!values_) return nullptr;
  void* value = values_->GetValue(key);
  return value ? ItemAs<TACValue>(value) : nullptr;
}

int32_t TACValueList::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return values_ ? values_->Count() : 0;
}

void TACSourceIniFileCustom::LoadFromIni(const TMemIniFile& ini) {
  TStringList sections, keys;
  ini.ReadSections(sections);
  for (int i = 0; i < sections.Count(); ++i) {
    ini.ReadSection(sections[i], keys);
    // FullName always puts in a backslash, so a key with empty text does not count as missing and
    // can hide a lower level's value.
    for (int k = 0; k < keys.Count(); ++k)
      AddValue(std::make_unique<TACValue>(FullName(sections[i], keys[k]),
                                          ini.ReadString(sections[i], keys[k], "")));
  }
}

void TACSourceIniFileCustom::AddValue(std::unique_ptr<TACValue> value) {
  // Add compares levels, so the level must be set first.
  value->Level = Level;
  Values->Add(std::move(value));
}

void TACSourceIniFile::Load() {
  if (!FileExists(FileName)) return;
  TMemIniFile ini(FileName);
  LoadFromIni(ini);
}

void TACSourceRegIniFile::Load() {
  if (!ZnRegIsOpen()) return;
  TZnIniFileOnReg ini;
  LoadFromIni(ini);
}

void TAppConfig::AddSource(std::unique_ptr<TACSourceCustom> source) {
  sources_.Add(AsItem(source.get()));
  source.release();
}

void TAppConfig::Load() {
  values_ = std::make_unique<TACValueList>();
  for (int32_t i = 0; i < sources_.Count(); ++i) {
    auto* source = ItemAs<TACSourceCustom>(sources_.Get(i));
    // AddValue writes through this pointer, so it is set before the source runs.
    source->Values = values_.get();
    source->Load();
  }
}

const TACValue& TAppConfig::Find(std::string_view fullName) const {
  if (const TACValue* v = values_->Find(fullName)) return *v;
  std::call_once(missingOnce_, [this] { missing_ = std::make_unique<TACValue>(); });
  return *missing_;
}

const TACValueList& TAppConfig::Values() const {
  return *values_;
}

void LoadGlobalConfig() {
  if (gLoaded.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(gLoadLock);
  // Another thread may have finished loading while this one waited for the lock.
  if (gLoaded.load(std::memory_order_relaxed)) return;
  auto config = std::make_unique<TAppConfig>();
  std::string paths[3];
  for (int i = 0; i < 3; ++i) {
    paths[i] = ExpandStartPath(kConfigFileNames[i]);
    WriteLog(Format("path%d: %s", {i + 1, paths[i]}));
  }
  config->AddSource(std::make_unique<TACSourceRegIniFile>(1));
  for (int i = 0; i < 3; ++i)
    config->AddSource(std::make_unique<TACSourceIniFile>(paths[i], i + 2));
  config->Load();
  gConfig = std::move(config);
  // Set after gConfig is in place: the release store pairs with the acquire load above, so a
  // reader that sees true also sees the complete configuration.
  gLoaded.store(true, std::memory_order_release);
}

const TACValue& AppConfigValue(std::string_view section, std::string_view key) {
  LoadGlobalConfig();
  return gConfig->Find(FullName(section, key));
}

void RegisterAppConfig() {
  gLog.Open();
  SetDriveSettingSource(&DriveFromSettings);
}

void UnregisterAppConfig() {
  // Detached before the configuration goes, so that a drive lookup does not load it again.
  SetDriveSettingSource(nullptr);
  {
    std::lock_guard<std::mutex> guard(gLoadLock);
    // Readers past the flag hold no lock, so lookups must have ended by now.
    gLoaded.store(false);
    gConfig.reset();
  }
  gLog.Close();
}

}  // namespace zn
