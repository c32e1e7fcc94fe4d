// The metadata container: a whole declaration as one cell object of numbered slots.
//
// `TomDeclarationKeeper` writes a declaration into an index keeper (store/local/
// IndexKeeper.h) and reads it back; files, transactions and the store hold what comes
// out. The container is positional: root values, then list 1 with one element per type
// (element n is IDT n) and list 3 with one element per role. A type element holds its
// values, its ancestors (list 1), its attribute slots (list 2, each with its sockets in
// the slot's list 3) and its resource slots (list 3). The layouts of every element, per
// format version, are described next to their constants in omDeclarationKeeperFormat.h.
//
// Format versions: root value 6. The writer writes 3; the reader takes 0 to 3 (higher
// numbers as 3). From version 1 on every element of a top-level list is kept compressed
// (the keeper's mode 1); versions 0 and 1 store attributes and sockets one field per
// value, version 2 packs them into raw records with a 3-byte attribute header, version 3
// adds the IDV to that header (5 bytes).
//
// The load rebuilds what the container stores as numbers: ancestors and value types by
// UID, attribute and socket steps by IDA and IDS (relinking the socket chains), inherited
// slots from the ancestors. Broken references are repaired or dropped with a message;
// messages meant for the user go through the installed notifier (SetMetaLoadNotifier)
// and every message goes to the log channel "omDeclarationKeeper". A load either gives a
// whole declaration or raises and keeps nothing.
//
// A keeper object is used by one thread at a time, except `Cancelled`, which another
// thread sets to stop a running save at the next attribute or socket slot.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "store/local/IndexKeeper.h"

namespace zn {

// The UIDs of a container above the number of places it has for entities (its types,
// attribute, socket and resource slots and its roles) that a load accepts. UIDs are
// never handed out twice, so an entity removed for good (a socket place optimised away,
// an attribute taken out of its slot) leaves its number unused; each UID read sizes the
// registry that it indexes, and a larger one is damage.
inline constexpr int64_t kRemovedUIDAllowance = int64_t{1} << 20;

// Start-up: the log channel "omDeclarationKeeper"; shutdown frees it.
void RegisterDeclarationKeeper();
void UnregisterDeclarationKeeper();

// Shows one message of the metadata load to the user. The shell installs a notifier that
// hands the text over to whoever shows it (the main thread of a console) and returns at
// once: it is called on the loading thread, which may be a server thread. Without a
// notifier the messages are only logged. Nil removes it.
using TMetaLoadNotifier = std::function<void(const std::string& message)>;
void SetMetaLoadNotifier(TMetaLoadNotifier notifier);

class TOmDeclarationKeeperParams : public TObject {
  ZN_CLASS(TOmDeclarationKeeperParams, TObject)

 public:
  TOmDeclarationKeeperParams() = default;

  // Sockets with unresolved steps are marked deleted on load (otherwise the steps are
  // only cleared).
  bool RemoveUnlinkedSockets = false;
};

class TomDeclarationKeeper : public TObject {
  ZN_CLASS(TomDeclarationKeeper, TObject)

 public:
  // Takes the parameters over; nil gives the defaults.
  explicit TomDeclarationKeeper(std::unique_ptr<TOmDeclarationKeeperParams> params = nullptr);
  TomDeclarationKeeper(const TomDeclarationKeeper&) = delete;
  TomDeclarationKeeper& operator=(const TomDeclarationKeeper&) = delete;

  const TOmDeclarationKeeperParams& Params() const { return *params_; }
  // Replaces the parameters, freeing the old ones; nil gives the defaults.
  void SetParams(std::unique_ptr<TOmDeclarationKeeperParams> params);

  // A new declaration read from the keeper, owned by the caller. Any failure frees what
  // was built and reaches the caller: "Переданы пустые метаданные" for a root without
  // values, "CASE OUT OF RANGE: CellGetType(ACell)" for a missing required value, a UID
  // above the container's places plus kRemovedUIDAllowance (refused before it is
  // registered), and the errors of damaged records and references.
  std::unique_ptr<TDeclaration> Load(TCustomIndexKeeper& keeper);
  // Writes the declaration into an empty keeper in format 3. When Cancelled is found set
  // before an attribute or socket slot, the open levels are left and it returns at once;
  // the incomplete tree is the caller's to throw away. A value that does not fit its
  // stored field (a 16-bit identifier, count or parameter) refuses the save with an error
  // naming the entity and the field.
  void Save(const TDeclaration& declaration, TCustomIndexKeeper& keeper);

  // Load with default parameters from a keeper over the cell object (not owned, not
  // changed).
  static std::unique_ptr<TDeclaration> LoadFromCellObj(PCell cellObject);
  // Save with default parameters into a new cell object, handed to the caller packed.
  static PCell SaveToCellObj(const TDeclaration& declaration);
  // Root value 1, the declaration's change stamp; empty when the root has none.
  static std::string ReadVersion(TCustomIndexKeeper& keeper);
  // FormatVersion := root value 6; the keeper's mode 0 for version 0, else 1.
  void ReadFormatVersion(TCustomIndexKeeper& keeper);

  // The format version of the container last opened.
  int32_t FormatVersion = 0;
  // Set by another thread to stop a running save; cleared by whoever starts one.
  std::atomic<bool> Cancelled{false};

 private:
  std::unique_ptr<TOmDeclarationKeeperParams> params_;
};

}  // namespace zn
