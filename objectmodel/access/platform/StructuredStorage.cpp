/*
 * Keeps a tree of folders and files as rows of one SQLite table, keyed by normalised path, with
 * each row naming its parent. The constructor takes a file lock first and only then decides
 * whether the file is new, foreign or a storage; the lock stays until the destructor. Public
 * methods normalise their paths with Normal, so the lookups compare one spelling. Statements live
 * in a scoped wrapper that turns SQLite errors into exceptions, and WriteFile relies on those
 * exceptions to roll back.
 */
#include "objectmodel/access/platform/StructuredStorage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// HasStorageTable compares this text character by character with what SQLite recorded for the
// table, so even a changed space would make existing storages be refused.
constexpr char kTableSql[] =
    "CREATE TABLE storage(path TEXT PRIMARY KEY, parent TEXT NOT NULL, kind INTEGER NOT NULL, "
    "data BLOB)";
constexpr char kIndexSql[] = "CREATE INDEX storage_parent ON storage(parent, kind)";
constexpr int kFile = 0;
constexpr int kFolder = 1;

[[noreturn]] void RaiseDb(sqlite3* db, std::string_view what) {
  const std::string reason = db ? sqlite3_errmsg(db) : "out of memory";
  RaiseError(Format("%s: %s", {what, reason}));
}

// One prepared statement, finalised at the end of the scope.
class TStatement {
 public:
  TStatement(sqlite3* db, const char* sql) : db_(db) {
    // A throwing constructor skips the destructor, but a failed prepare leaves stmt_ null, so
    // nothing leaks.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) RaiseDb(db, "SQL");
  }
  ~TStatement() { sqlite3_finalize(stmt_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  void Bind(int i, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so callers may bind a temporary such as the
    // result of Normal.
    if (sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
      RaiseDb(db_, "SQL");
  }
  void Bind(int i, int value) {
    if (sqlite3_bind_int(stmt_, i, value) != SQLITE_OK) RaiseDb(db_, "SQL");
  }
  void BindBlob(int i, const void* data, int64_t size) {
    // A null pointer would bind SQL NULL, so an empty file passes "" to be stored as a blob of
    // length zero.
    if (sqlite3_bind_blob64(stmt_, i, size > 0 ? data : "", static_cast<sqlite3_uint64>(size),
                            SQLITE_TRANSIENT) != SQLITE_OK)
      RaiseDb(db_, "SQL");
  }
  // True for a row, false at the end.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    RaiseDb(db_, "SQL");
  }
  sqlite3_stmt* Get() const { return stmt_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// "\a\b" for "\a\b", "a\b" and "\a\b\"; "\" for the root.
std::string Normal(std::string_view path) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '\\') p.pop_back();
  // The loop above stops at one character, so "\\" shrinks to "\" and stays the root; an empty
  // path becomes the root here.
  if (p.empty() || p.front() != '\\') p.insert(p.begin(), '\\');
  return p;
}

// Expects a path from Normal, which always holds a backslash. "\a\b" gives "\a"; in "\a" the slash
// is at 0, so the parent is "\". The root would be its own parent, so callers handle it
// beforehand.
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  return slash == 0 ? std::string("\\") : path.substr(0, slash);
}

std::string LastPart(const std::string& path) {
  return path.substr(path.rfind('\\') + 1);
}

// The SQLite header and the storage table, checked on an open database.
bool HasStorageTable(sqlite3* db) {
  TStatement s(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'storage'");
  if (!s.Step()) return false;
  const unsigned char* sql = sqlite3_column_text(s.Get(), 0);
  return sql != nullptr && std::strcmp(reinterpret_cast<const char*>(sql), kTableSql) == 0;
}

bool HasSqliteHeader(const std::string& osPath) {
  int fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char header[16] = {};
  const ssize_t got = ::read(fd, header, sizeof header);
  ::close(fd);
  // The literal has 15 characters and its closing zero is the sixteenth byte compared. A shorter
  // file fails on the count.
  return got == 16 && std::memcmp(header, "SQLite format 3", 16) == 0;
}

}  // namespace

TStructuredStorage::TStructuredStorage(std::string_view fileName) : fileName_(fileName) {
  const std::string osPath = ToOsPath(fileName_);
  lockFd_ = ::open(osPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd_ < 0) RaiseLastOSError(fileName_);
  try {
    // flock belongs to the open descriptor, so a second storage in this same process conflicts
    // too. LOCK_NB reports that at once instead of waiting.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) RaiseError(Format("Хранилище занято: %s"_cp, {fileName_}));
      RaiseLastOSError(fileName_);
    }
    struct stat st {};
    if (::fstat(lockFd_, &st) != 0) RaiseLastOSError(fileName_);
    // The size is read under the lock, so no other storage can be filling the file meanwhile. An
    // existing file of zero bytes counts as new and gets the table.
    const bool fresh = st.st_size == 0;
    if (!fresh && !HasSqliteHeader(osPath))
      RaiseError(Format("Файл не является хранилищем: %s"_cp, {fileName_}));
    // No create flag is needed, since the open above has already made the file. SQLite can hand
    // back a handle even on failure, which the catch block closes.
    if (sqlite3_open_v2(osPath.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      RaiseDb(db_, fileName_);
    if (fresh) {
      Exec(kTableSql);
      Exec(kIndexSql);
    } else if (!HasStorageTable(db_)) {
      RaiseError(Format("Файл не является хранилищем: %s"_cp, {fileName_}));
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so both handles are
    // released here.
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    ::close(lockFd_);
    throw;
  }
}

TStructuredStorage::~TStructuredStorage() {
  // The database closes before the descriptor, so the lock covers SQLite's last work on the file.
  if (db_) sqlite3_close(db_);
  if (lockFd_ >= 0) ::close(lockFd_);  // drops the lock
}

bool TStructuredStorage::IsStructuredStorage(std::string_view fileName) {
  std::string osPath;
  if (!TryToOsPath(fileName, osPath) || !HasSqliteHeader(osPath)) return false;
  sqlite3* db = nullptr;
  bool result = false;
  if (sqlite3_open_v2(osPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    try {
      result = HasStorageTable(db);
    } catch (const EZnException&) {
      result = false;  // a damaged database is not a storage
    }
  }
  // Also reached after a failed open; closing a null handle does nothing.
  sqlite3_close(db);
  return result;
}

void TStructuredStorage::Exec(const char* sql) const {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // The text is copied before the message is freed, because RaiseError leaves the function.
    std::string text = message ? message : "SQL";
    sqlite3_free(message);
    RaiseError(Format("%s: %s", {fileName_, text}));
  }
}

bool TStructuredStorage::Exists(std::string_view path, int kind) const {
  const std::string p = Normal(path);
  // The root has no row, so it is answered here: it exists as a folder and never as a file.
  if (p == "\\") return kind == kFolder;
  TStatement s(db_, "SELECT 1 FROM storage WHERE path = ?1 AND kind = ?2");
  s.Bind(1, p);
  s.Bind(2, kind);
  return s.Step();
}

bool TStructuredStorage::FileExists(std::string_view path) const {
  return Exists(path, kFile);
}

bool TStructuredStorage::FolderExists(std::string_view path) const {
  return Exists(path, kFolder);
}

std::optional<std::vector<uint8_t>> TStructuredStorage::ReadFile(std::string_view path) const {
  TStatement s(db_, "SELECT data FROM storage WHERE path = ?1 AND kind = 0");
  s.Bind(1, Normal(path));
  if (!s.Step()) return std::nullopt;
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(s.Get(), 0));
  const int size = sqlite3_column_bytes(s.Get(), 0);
  // SQLite returns a null pointer for an empty blob; the result is then an empty vector, distinct
  // from the nullopt of a missing file. The bytes are copied because the pointer dies with the
  // statement.
  return std::vector<uint8_t>(data, data + (data ? size : 0));
}

void TStructuredStorage::CreateFolder(std::string_view path) {
  const std::string p = Normal(path);
  if (p == "\\" || FolderExists(p)) return;
  if (FileExists(p)) RaiseError(Format("Имя занято файлом: %s"_cp, {p}));
  // Recursion climbs to the nearest existing folder and rows are inserted on the way back. With
  // only "\a" present, "\a\b\c" inserts "\a\b", then itself. A file met on the way raises before
  // any insert.
  CreateFolder(ParentOf(p));
  TStatement s(db_, "INSERT INTO storage(path, parent, kind) VALUES(?1, ?2, 1)");
  s.Bind(1, p);
  s.Bind(2, ParentOf(p));
  s.Step();
}

void TStructuredStorage::WriteFile(std::string_view path, const void* data, int64_t size) {
  const std::string p = Normal(path);
  if (p == "\\" || FolderExists(p)) RaiseError(Format("Имя занято папкой: %s"_cp, {p}));
  // One transaction makes the new parent folders and the file appear together or not at all.
  Exec("BEGIN");
  try {
    CreateFolder(ParentOf(p));
    // REPLACE acts on the path key whatever the kind, so the folder check above is what keeps a
    // folder's row from being overwritten.
    TStatement s(db_, "INSERT OR REPLACE INTO storage(path, parent, kind, data) VALUES(?1, ?2, 0, ?3)");
    s.Bind(1, p);
    s.Bind(2, ParentOf(p));
    s.BindBlob(3, data, size);
    s.Step();
    Exec("COMMIT");
  } catch (...) {
    // Calls SQLite directly because Exec could raise and hide the original error.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::vector<std::string> TStructuredStorage::ChildNames(std::string_view folder, int kind) const {
  // Siblings share the same prefix, so ordering by path orders them by name.
  TStatement s(db_, "SELECT path FROM storage WHERE parent = ?1 AND kind = ?2 ORDER BY path");
  s.Bind(1, Normal(folder));
  s.Bind(2, kind);
  std::vector<std::string> names;
  while (s.Step())
    names.push_back(LastPart(reinterpret_cast<const char*>(sqlite3_column_text(s.Get(), 0))));
  return names;
}

std::vector<std::string> TStructuredStorage::FileNames(std::string_view folder) const {
  return ChildNames(folder, kFile);
}

std::vector<std::string> TStructuredStorage::FolderNames(std::string_view folder) const {
  return ChildNames(folder, kFolder);
}

void TStructuredStorage::DeleteFile(std::string_view path) {
  TStatement s(db_, "DELETE FROM storage WHERE path = ?1 AND kind = 0");
  s.Bind(1, Normal(path));
  s.Step();
}

void TStructuredStorage::DeleteFolder(std::string_view path) {
  const std::string p = Normal(path);
  // Everything under the folder: its own path, or a path that starts with it and "\".
  TStatement s(db_,
               "DELETE FROM storage WHERE path = ?1 OR substr(path, 1, length(?2)) = ?2");
  s.Bind(1, p);
  // The added backslash keeps "\ab" when "\a" is deleted. For the root the prefix is "\" alone,
  // which matches every row and empties the storage.
  s.Bind(2, p == "\\" ? p : p + "\\");
  s.Step();
}

void TStructuredStorage::Compact() {
  // VACUUM fails inside a transaction; WriteFile ends its own before returning.
  Exec("VACUUM");
}

}  // namespace zn
