#include "model/write_ahead_log_keeper.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace model {
namespace {

// The keepers held now, looked up by every action.
std::mutex registry_mutex;
std::vector<WriteAheadLogKeeper*> registry;

}  // namespace

WriteAheadLogKeeper::WriteAheadLogKeeper(std::string database_path,
                                         std::chrono::milliseconds idle_time)
    : database_path_(std::move(database_path)), idle_time_(idle_time) {
  open();
  const std::lock_guard lock(registry_mutex);
  registry.push_back(this);
}

WriteAheadLogKeeper::~WriteAheadLogKeeper() {
  {
    const std::lock_guard lock(registry_mutex);
    registry.erase(std::find(registry.begin(), registry.end(), this));
  }
  try {
    close();
  } catch (const DatabaseError&) {
    // The connection is closed; the failure has no one left to go to.
  }
}

void WriteAheadLogKeeper::release_if_idle() {
  const std::lock_guard lock(mutex_);
  if (!connection_ || running_ > 0) return;
  if (std::chrono::steady_clock::now() - last_action_ < idle_time_) return;
  let_go();
}

void WriteAheadLogKeeper::close() {
  const std::lock_guard lock(mutex_);
  if (connection_) let_go();
}

bool WriteAheadLogKeeper::holds_connection() const {
  const std::lock_guard lock(mutex_);
  return connection_.has_value();
}

void WriteAheadLogKeeper::begin_action() {
  const std::lock_guard lock(mutex_);
  if (connection_ && files_now() != held_) let_go();
  if (!connection_) open();
  ++running_;
}

void WriteAheadLogKeeper::end_action() {
  const std::lock_guard lock(mutex_);
  --running_;
  last_action_ = std::chrono::steady_clock::now();
}

void WriteAheadLogKeeper::open() {
  connection_.emplace(database_path_);
  try {
    connection_->first_row("PRAGMA schema_version");
  } catch (...) {
    connection_.reset();
    throw;
  }
  held_ = files_now();
  last_action_ = std::chrono::steady_clock::now();
}

// Folds the log into the database file the connection holds, then closes. When the names no
// longer lead to the files it opened, the close touches no file by name, and the log files it
// holds are removed only where their names still lead to them. The connection is gone
// afterwards, also when the fold or the close failed (the first failure is thrown).
void WriteAheadLogKeeper::let_go() {
  std::optional<DatabaseError> failure;
  try {
    connection_->first_row("PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (const DatabaseError& e) {
    failure = e;
  }
  const HeldFiles now = files_now();
  const bool replaced = now != held_;
  try {
    if (replaced) connection_->keep_log_at_close();
    connection_->close();
  } catch (const DatabaseError& e) {
    if (!failure) failure = e;
  }
  connection_.reset();
  if (replaced && now.database != held_.database) {
    // The log files belong to the file that was replaced: a new database must not read them.
    if (held_.log && now.log == held_.log) ::unlink((database_path_ + "-wal").c_str());
    if (held_.index && now.index == held_.index) ::unlink((database_path_ + "-shm").c_str());
  }
  if (failure) throw *failure;
}

std::optional<WriteAheadLogKeeper::FileIdentity> WriteAheadLogKeeper::identity_of(
    const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

WriteAheadLogKeeper::HeldFiles WriteAheadLogKeeper::files_now() const {
  return {identity_of(database_path_), identity_of(database_path_ + "-wal"),
          identity_of(database_path_ + "-shm")};
}

ActionInProgress::ActionInProgress(const std::string& database_path) : keeper_(nullptr) {
  {
    const std::lock_guard lock(registry_mutex);
    for (WriteAheadLogKeeper* keeper : registry) {
      if (keeper->database_path_ == database_path) keeper_ = keeper;
    }
  }
  if (keeper_) keeper_->begin_action();
}

ActionInProgress::~ActionInProgress() {
  if (keeper_) keeper_->end_action();
}

}  // namespace model
