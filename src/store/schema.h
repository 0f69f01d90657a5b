// Opening the store: connection settings, the schema and its migrations.
#pragma once

#include <string>

#include "base/result.h"
#include "store/sqlite.h"

namespace corvid {

// Opens (creating when missing) the database at `path`, or a private
// in-memory database for ":memory:", applies the connection settings and
// brings the schema up to date. The error is SQLite's text of the failed step.
Result<Connection> open_store(const std::string &path);

// The connection-settings batch run on every connection.
extern const char *const kConnectionSettingsSql;
// The schema batch: every table and index, "IF NOT EXISTS".
extern const char *const kSchemaSql;
// The full-text table's tokenizer: its name and arguments, separated by
// blanks, as the table's definition gives them.
extern const char *const kFtsTokenizer;

}  // namespace corvid
