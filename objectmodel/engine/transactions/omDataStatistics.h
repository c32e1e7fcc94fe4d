// The data-service statistics: the traced-values group "Сервис данных", which shows the
// figures of the object service data start-up runs: the open states of each kind, the
// process-wide counts of live and created object accesses, and a detail group for the
// kind of service ("Enterprise Service", "Personal Service"; none for another kind).
//
// The group does not hold the service: it asks its source for the current one at every
// refresh, so a service that was stopped and freed is never read (no service: the counts
// are 0 and there is no detail group). The detail group is rebuilt at each refresh.
//
// Refresh reads counters that other threads change without locks (they are atomics and
// serve display only). Two lists are read under their owners' locks: the personal
// service's states (its state lock) and the enterprise service's cell chains (the cell
// table's section); the state ring is copied under the state table's lock.
//
// The unit also holds what data start-up installs as its factories: the personal object
// service made from start-up's parameters, and the one statistics group of the started
// service under the root group of the traced values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "store/local/TracedValues.h"
#include "store/service/CustomObjService.h"

namespace zn {

class TEnterpriseObjectService;
class TPersonalObjectService;

// The object service the statistics show; nil when none runs.
using TObjServiceSource = std::function<TCustomObjService*()>;

class TServiceTracedValues : public TTracedValueGroup {
 public:
  explicit TServiceTracedValues(TObjServiceSource source);

  // The six counts from the source's service, then a new detail group.
  void Refresh() override;

  // The detail group of the last refresh; nil when there is none.
  TTracedValueGroup* DetailGroup() const { return detail_; }

  // The items, in the order of the group's lines.
  TIntegerTracedValue* const AllStates;
  TIntegerTracedValue* const ReadStates;
  TIntegerTracedValue* const WriteStates;
  TIntegerTracedValue* const TempStates;
  TIntegerTracedValue* const LiveAccesses;
  TIntegerTracedValue* const CreatedAccesses;

  // The detail groups of the two service kinds, filled from the service's figures.
  static std::unique_ptr<TTracedValueGroup> FillEnterprise(TEnterpriseObjectService& service);
  static std::unique_ptr<TTracedValueGroup> FillPersonal(TPersonalObjectService& service);

 private:
  // Frees the old detail group and adds the new one (nil: none).
  void SetDetailGroup(std::unique_ptr<TTracedValueGroup> group);

  TObjServiceSource source_;
  TTracedValueGroup* detail_ = nullptr;  // an item of this group
};

// Data start-up's object service of kind 0: a personal object service whose folder "sdb"
// lies in the base folder, with start-up's service parameters. The service is not
// started.
std::unique_ptr<TCustomObjService> CreatePersonalObjectService(
    std::unique_ptr<TObjServParams> params, const std::string& baseFolder);

// Adds the statistics group of the service the source answers to the root group of the
// traced values and answers it. There is one such group: one added before is removed
// first, so restarts do not pile groups up.
TServiceTracedValues& AddServiceStatistics(TObjServiceSource source);
// Removes the group; nothing when there is none.
void RemoveServiceStatistics();
// The group added last; nil when there is none.
TServiceTracedValues* ServiceStatistics();

// The unit's start-up and shutdown; the shutdown removes a group still added.
void RegisterDataStatistics();
void UnregisterDataStatistics();

}  // namespace zn
