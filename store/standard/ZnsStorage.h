// A store area: the four data blocks of one folder (lists DAT, map, objects DAT, object
// data). The work area, its archive and each safe point are store areas.
//
// Integrity: the area is integral when its four blocks are integral, the objects DAT,
// object data and map blocks carry the area's GUID (the lists DAT block's), the versions
// agree (without map banks the objects DAT and object data versions equal the lists DAT
// version; with map banks the map's version does), the map's bank counts equal the
// blocks' and the area holds object banks. An empty area and a broken one both report
// not integral with the empty-or-broken flag set; an area whose check failed with an
// error reports neither, and its status text names the error.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "store/standard/ZnsBlocks.h"
#include "store/standard/ZnsCommunicator.h"

namespace zn {

class TZnsStorage {
 public:
  // The four blocks on the folder; see Create.
  TZnsStorage(std::string folder, TZnsCommunicator& comm);
  virtual ~TZnsStorage();
  TZnsStorage(const TZnsStorage&) = delete;
  TZnsStorage& operator=(const TZnsStorage&) = delete;

  // An area of class T, opened (checked).
  template <class T, class... Args>
  static std::unique_ptr<T> Create(Args&&... args) {
    auto area = std::make_unique<T>(std::forward<Args>(args)...);
    area->Open();
    return area;
  }
  // What follows the construction; the base checks the integrity.
  virtual void Open();

  // --- Steps of the area classes ---
  virtual void AfterClear() {}
  virtual bool FixVersion() { return false; }
  // Sets the integral flag and the status text; answers the integral flag and hands out
  // the empty-or-broken flag. The area's rule is IntegrityRule; an error while it runs
  // leaves the area neither integral nor empty-or-broken.
  virtual bool CheckIntegrity(bool& emptyOrBroken);
  virtual void AfterCheck() {}
  // The lists DAT block's version and GUID.
  virtual int32_t GetVersion();
  virtual std::string GetAreaGUID();
  virtual std::string GetCaption() = 0;
  virtual bool HasObjDat();
  // Any of the four blocks has a bank.
  virtual bool HasData();

  // Clears the four blocks (read-only stores refuse), logging "Очистка данных: ".
  void Clear(std::string_view reason);
  // Each block gets a first bank when it has none.
  void EnsureBanks();

  bool IsIntegral() const { return integral_; }
  const std::string& StatusText() const { return status_; }
  const std::string& Folder() const { return folder_; }
  TZnsCommunicator& Communicator() const { return comm_; }
  TZnsListDatBlock& ListDat() const { return *listDat_; }
  TZnsMapBlock& Map() const { return *map_; }
  TZnsObjDatBlock& ObjDat() const { return *objDat_; }
  TZnsObjectsBlock& Objects() const { return *objects_; }

 protected:
  // The rule of CheckIntegrity: true when the area is consistent, with the empty-or-broken
  // flag set as the area says (it starts set). The base rule: the blocks agree, and the
  // area is empty when it has no object data bank.
  virtual bool IntegrityRule(bool& emptyOrBroken);
  // The four blocks are integral and agree in GUID, version and bank counts.
  bool BlocksAgree();
  // The status text of a check: "ок", or the error that ended it.
  void SetStatusOK();
  void SetStatusError(const std::exception& error);

  bool integral_ = false;
  std::unique_ptr<TZnsListDatBlock> listDat_;
  std::unique_ptr<TZnsMapBlock> map_;
  std::unique_ptr<TZnsObjDatBlock> objDat_;
  std::unique_ptr<TZnsObjectsBlock> objects_;

 private:
  TZnsCommunicator& comm_;
  std::string status_;
  const std::string folder_;
};

}  // namespace zn
