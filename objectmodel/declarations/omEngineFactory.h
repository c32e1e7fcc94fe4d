// The engine's factory: how the declarations make objects of the data engine.
//
// Value points, value nodes and data objects are the engine's (their interfaces are
// StoragePoints.h and DataObjects.h here and objectmodel/engine/values/ValueEngine.h);
// the declarations are below the engine and do not link it. Where declaration code
// needs such an object (a value point over a new block to save an action in, an inner
// list that copies a list), it asks the factory that the engine installs at its
// start-up. Everything a factory makes belongs to the caller.
#pragma once

#include <memory>

#include "foundation/Cells.h"
#include "objectmodel/declarations/DataObjects.h"
#include "objectmodel/declarations/StoragePoints.h"
#include "objectmodel/engine/values/ValueEngine.h"

namespace zn {

class TEngineFactory {
 public:
  virtual ~TEngineFactory() = default;
  // A value point over a new empty data block that the point owns.
  virtual std::unique_ptr<HDSPPtr> NewPoint() = 0;
  // A value point over the cell object, which stays the caller's.
  virtual std::unique_ptr<HDSPPtr> PointOver(PCell cellObject) = 0;
  // A value point over the data of the opened data object.
  virtual std::unique_ptr<HDSPService> ServicePoint(TDObjCustom& object) = 0;
  // A new empty inner list over a block of its own.
  virtual std::unique_ptr<TInnerListVal> NewInnerList() = 0;
};

// Installs the factory (not owned; nil removes it). The engine keeps it alive until it
// removes it at its shutdown.
void SetEngineFactory(TEngineFactory* factory);
// The installed factory; without one raises EZnException "Фабрика объектов движка
// данных не установлена".
TEngineFactory& EngineFactory();
bool HasEngineFactory();

}  // namespace zn
