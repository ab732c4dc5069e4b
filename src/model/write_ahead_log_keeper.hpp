// WriteAheadLogKeeper: one connection held open beside the database actions while they come,
// and let go when they stop, so that the database file is whole whenever the server is idle.
//
// Why hold one: SQLite checkpoints the write-ahead log into the database and deletes the log
// and its shared-memory index whenever the last connection open on the file closes, and the
// next open creates both anew. With one action at a time every action's close would be the
// last and pay for that, and the close of another program's connection (a shell, a backup
// script) would checkpoint under an exclusive lock that makes the actions opening meanwhile
// fail with "ErrorBusy". While the keeper is open no other close is the last. It holds no
// transaction, so no read mark and no write lock: only the shared lock on the file that every
// connection in write-ahead-log mode keeps.
//
// Why let go: while it is open the latest changes live in "<database>-wal" only, and its index
// in "<database>-shm" describes the file as it was. So once no action has run for the idle
// time, release_if_idle() folds the log into the database (a TRUNCATE checkpoint) and closes:
// the close, then the last, removes the log and its index, and the database alone holds every
// change, as with no keeper. The next action opens the keeper again.
//
// Files replaced under it: before each action (and before each fold) it compares "<database>",
// "<database>-wal" and "<database>-shm" with the files it opened (device and inode). When one
// differs it lets go of what it holds: it folds its log into the database file it holds (the
// old one when "<database>" was replaced or removed; the same one when only the log files
// were), removes the log files it holds if their names still lead to them, closes without
// touching any other file, and opens anew on what the names now lead to. So no acknowledged
// change is lost with a removed log, and a new database is never read through an old log.
// A database overwritten in place while changes are still in the log cannot be told from
// outside; once the keeper has let go when idle it is read as it is.
//
// Every run_db on the keeper's path passes through it (ActionInProgress in database.hpp); at
// most one keeper may be held for a path. Its methods may be called from any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "model/database.hpp"

namespace model {

class WriteAheadLogKeeper {
 public:
  // Opens the database as an action does (so with the same DatabaseError texts) and reads the
  // schema version once, which makes the connection take part in the log. Throws
  // DatabaseError. `idle_time`: how long no action must have run before release_if_idle()
  // lets go.
  WriteAheadLogKeeper(std::string database_path, std::chrono::milliseconds idle_time);
  // Lets go as close() does, quietly.
  ~WriteAheadLogKeeper();
  WriteAheadLogKeeper(const WriteAheadLogKeeper&) = delete;
  WriteAheadLogKeeper& operator=(const WriteAheadLogKeeper&) = delete;

  // When the connection is open, no action is running and none has run for the idle time:
  // folds the log into the database and closes (see above). Throws DatabaseError when the
  // fold fails; the connection is closed all the same.
  void release_if_idle();

  // Folds the log into the database and closes now (the end of the program). Throws
  // DatabaseError like release_if_idle().
  void close();

  // Whether the connection is open now.
  bool holds_connection() const;

 private:
  friend class ActionInProgress;

  // Device and inode of a file, or nothing when there is none by that name.
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  struct HeldFiles {
    std::optional<FileIdentity> database, log, index;
    bool operator==(const HeldFiles&) const = default;
  };

  void begin_action();
  void end_action();
  void open();
  void let_go();
  static std::optional<FileIdentity> identity_of(const std::string& path);
  HeldFiles files_now() const;

  const std::string database_path_;
  const std::chrono::milliseconds idle_time_;
  mutable std::mutex mutex_;
  std::optional<Connection> connection_;
  HeldFiles held_;
  int running_ = 0;  // actions between begin_action() and end_action()
  std::chrono::steady_clock::time_point last_action_;
};

}  // namespace model
