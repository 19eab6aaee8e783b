#pragma once
// "ql_bm25", a full-text ranking function that gives exactly what FTS5's
// own bm25() gives (the same doubles, bit for bit), with less work per row.
//
// bm25() builds, for every matching row, one merged array of every phrase
// instance and then reads it back one instance at a time through the API;
// for a frequent word (tens of instances in every one of thousands of long
// transcripts) that is about half of a search's time. ql_bm25 walks each
// phrase's own position list instead, adding the column weights in the
// same order, and keeps everything else of bm25 as it is: the same
// statistics (row count, average row size, matching rows per phrase), the
// same row size and the same formula, so ranks and their order are equal.
//
// Called as bm25 is: ql_bm25(table, weight of column 0, weight of column 1, ...).

#include "core/error.hpp"
#include "db/sqlite.hpp"

namespace ql::db {

// Registers ql_bm25 on `conn`; fails when the library has no FTS5.
Result<void> register_fts_rank_function(Connection& conn);

}  // namespace ql::db
