// The merged configuration: every setting of the program, looked up by section and key.
//
// It is assembled once, at the first lookup, from four layered sources, a later one
// winning: the ini text of the registry (configuration store "IniFile", value "Text";
// level 1), then the ini files "zenbar.ini", "config.ini" and "config2.ini" of the start
// folder (levels 2, 3, 4). A value is named section + '\' + key; names compare without
// regard to case by the CP1251 tables, Cyrillic letters included. A missing file adds
// nothing, and so does the registry source while no registry is open.
//
// The first lookup loads under a lock; a load that fails leaves nothing behind and the
// next lookup tries again. Once loaded, the configuration is never reloaded: later
// changes of the files or the registry text are not seen by the running program, and
// lookups from any thread only read it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/Lists.h"
#include "foundation/platform/IniFiles.h"
#include "foundation/platform/Rtti.h"

namespace zn {

// The file names of the three file sources, in the order of their levels.
inline constexpr std::string_view kConfigFileNames[3] = {"zenbar.ini", "config.ini", "config2.ini"};
// The log channel of the loader.
inline constexpr std::string_view kAppConfigChannel = "ZnGlobalConfig";
// The section of the drive map's letters: key "D", value the folder that "D:" stands for
// (foundation/platform/FileSystem.h).
inline constexpr std::string_view kDriveSettingsSection = "drives";

// One configuration value. The shared missing value has an empty name and value.
class TACValue : public TObject {
  ZN_CLASS(TACValue, TObject)
 public:
  TACValue() = default;
  TACValue(std::string_view name, std::string_view value) : Name(name), Value(value) {}

  // The value text, or the default when the value is missing. A present value is never
  // replaced by the default, also when it is empty.
  std::string ReadString(std::string_view defaultValue) const;
  // The text as a 32-bit integer; a text that is no number (the empty one included)
  // raises EConvertError "'%s' is not a valid integer value".
  int32_t ReadInteger(int32_t defaultValue) const;
  // "true", "yes", "y", "1" / "false", "no", "n", "0", trimmed and in any case; another
  // text raises EZnException "константа не распознана".
  bool ReadBool(bool defaultValue) const;
  bool IsMissing() const { return Name.empty() && Value.empty(); }

  std::string Name;   // section + '\' + key, spelt as the source spelt them
  std::string Value;  // as the source gave it
  int32_t Level = 0;  // of the source that supplied it; higher wins
};

// The merged values by upper-cased full name; owns them. Lookups may come from any
// thread, so the dictionary is used under a lock of its own.
class TACValueList : public TObject {
  ZN_CLASS(TACValueList, TObject)
 public:
  // Takes the value: it replaces a value of the same name unless that one came from a
  // higher level, in which case the new one is dropped.
  void Add(std::unique_ptr<TACValue> value);
  // nullptr when there is none.
  const TACValue* Find(std::string_view fullName) const;
  int32_t Count() const;

 private:
  mutable std::mutex lock_;
  std::unique_ptr<TStrMap> values_;  // made at the first addition; frees its values
};

// A source of configuration values.
class TACSourceCustom : public TObject {
  ZN_CLASS(TACSourceCustom, TObject)
 public:
  explicit TACSourceCustom(int32_t level) : Level(level) {}
  // Adds this source's values to Values.
  virtual void Load() = 0;

  const int32_t Level;
  TACValueList* Values = nullptr;  // the target, set by TAppConfig::Load; not owned
};

// A source read through an ini reader.
class TACSourceIniFileCustom : public TACSourceCustom {
  ZN_CLASS(TACSourceIniFileCustom, TACSourceCustom)
 public:
  using TACSourceCustom::TACSourceCustom;

 protected:
  // Every key of every section, in the reader's order.
  void LoadFromIni(const TMemIniFile& ini);
  void AddValue(std::unique_ptr<TACValue> value);
};

// An ini file on disk; a missing file adds nothing.
class TACSourceIniFile : public TACSourceIniFileCustom {
  ZN_CLASS(TACSourceIniFile, TACSourceIniFileCustom)
 public:
  TACSourceIniFile(std::string_view fileName, int32_t level)
      : TACSourceIniFileCustom(level), FileName(fileName) {}
  void Load() override;

  const std::string FileName;
};

// The registry's ini text; nothing while no registry is open.
class TACSourceRegIniFile : public TACSourceIniFileCustom {
  ZN_CLASS(TACSourceRegIniFile, TACSourceIniFileCustom)
 public:
  using TACSourceIniFileCustom::TACSourceIniFileCustom;
  void Load() override;
};

class TAppConfig : public TObject {
  ZN_CLASS(TAppConfig, TObject)
 public:
  void AddSource(std::unique_ptr<TACSourceCustom> source);
  // Rebuilds the values from every source in the order added.
  void Load();
  // The value of that full name, or the shared missing value; never nothing.
  const TACValue& Find(std::string_view fullName) const;
  // Empty before the first Load.
  const TACValueList& Values() const;

 private:
  TObjList sources_{freeObject};  // TACSourceCustom objects in the order added
  std::unique_ptr<TACValueList> values_ = std::make_unique<TACValueList>();
  mutable std::once_flag missingOnce_;
  mutable std::unique_ptr<TACValue> missing_;
};

// Loads the process's configuration unless it is loaded already; an error goes to the
// caller and the next call tries again.
void LoadGlobalConfig();
// The setting section\key of the process's configuration, loading it first when needed;
// the missing value when no source names it. The result stays the configuration's.
const TACValue& AppConfigValue(std::string_view section, std::string_view key);

// Module start-up opens the loader's log channel and lets the drive map read its letters
// from the settings; the end takes the drive map's source away and frees the
// configuration (so that the next lookup loads it again) and the channel.
void RegisterAppConfig();
void UnregisterAppConfig();

}  // namespace zn
