// A structured storage: a tree of folders and files inside one file, kept in an SQLite
// database of one table.
//
//   storage(path TEXT PRIMARY KEY, parent TEXT, kind INTEGER, data BLOB)
//
// A path is "\" for the root or "\name\name…" (backslashes, case kept and compared
// exactly); kind 0 is a file with its bytes, kind 1 a folder. Every file and folder has
// its parent folder's row, made on the way when a file is written; the root has none.
//
// While a storage is open it holds an exclusive advisory lock (flock) on the file, so a
// second storage on the same file, in this process or another, fails: a file has one
// writer. Files that are not such a database (another program's, or damaged) are
// refused before anything is read from them.
//
// A storage is used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace zn {

class TStructuredStorage {
 public:
  // Opens the file read-write, creating it when it does not exist. A file held by
  // another storage raises "Хранилище занято: <file>", a foreign file "Файл не является
  // хранилищем: <file>".
  explicit TStructuredStorage(std::string_view fileName);
  ~TStructuredStorage();
  TStructuredStorage(const TStructuredStorage&) = delete;
  TStructuredStorage& operator=(const TStructuredStorage&) = delete;

  // Whether the file is an SQLite database holding the storage table.
  static bool IsStructuredStorage(std::string_view fileName);

  bool FileExists(std::string_view path) const;
  bool FolderExists(std::string_view path) const;
  // The bytes of the file; nothing when there is no such file.
  std::optional<std::vector<uint8_t>> ReadFile(std::string_view path) const;
  // Creates or overwrites the file, making its missing parent folders.
  void WriteFile(std::string_view path, const void* data, int64_t size);
  void CreateFolder(std::string_view path);
  // The names (last parts) of the files, or the folders, directly in the folder.
  std::vector<std::string> FileNames(std::string_view folder) const;
  std::vector<std::string> FolderNames(std::string_view folder) const;
  void DeleteFile(std::string_view path);
  // The folder and everything in it.
  void DeleteFolder(std::string_view path);
  // Gives the space of deleted items back to the file system.
  void Compact();

 private:
  void Exec(const char* sql) const;
  std::vector<std::string> ChildNames(std::string_view folder, int kind) const;
  bool Exists(std::string_view path, int kind) const;

  std::string fileName_;
  int lockFd_ = -1;
  sqlite3* db_ = nullptr;
};

}  // namespace zn
