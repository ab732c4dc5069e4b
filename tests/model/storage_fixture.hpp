// StorageTest: a migrated database file in a fresh temporary directory, for the query tests.
// CerrCapture: what is written to std::cerr while it lives.
// error_text(): the text of the DatabaseError a call throws.
//
// run() runs a database action on it; exec() and rows() run raw SQL in their own actions, for
// writing rows by other means and looking at what is stored. sent() runs an action and returns
// the statements it prepared, "BEGIN" included.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "model/database.hpp"
#include "model/migration.hpp"
#include "support/temp_dir.hpp"

namespace model {

// The text of the DatabaseError that `f` throws, or "no DatabaseError".
inline std::string error_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const DatabaseError& e) {
    return e.what();
  }
  return "no DatabaseError";
}

class CerrCapture {
 public:
  CerrCapture() : old_(std::cerr.rdbuf(captured_.rdbuf())) {}
  ~CerrCapture() { std::cerr.rdbuf(old_); }
  CerrCapture(const CerrCapture&) = delete;
  CerrCapture& operator=(const CerrCapture&) = delete;
  std::string str() const { return captured_.str(); }

 private:
  std::ostringstream captured_;
  std::streambuf* old_;
};

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CerrCapture quiet;  // the migration's echo is not what these tests look at
    run_migrations(path_);
  }

  template <class F>
  auto run(F action) {
    return run_db(path_, action);
  }

  void exec(const std::string& sql) {
    run([&](Connection& c) { c.execute(sql); });
  }

  std::vector<Row> rows(const std::string& sql) {
    return run([&](Connection& c) { return c.query(sql); });
  }

  template <class F>
  std::vector<std::string> sent(F action) {
    return run([&](Connection& c) {
      action(c);
      return c.prepared_statements();
    });
  }

  testing_support::TempDir dir_;
  std::string path_ = dir_.file("database");
};

}  // namespace model
