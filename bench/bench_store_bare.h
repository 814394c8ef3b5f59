/* The bare side of bench_store: plain C over the SQLite C API, each statement
   prepared once, values bound, every row copied out into plain C values. */
#ifndef BENCH_STORE_BARE_H
#define BENCH_STORE_BARE_H
#include <sqlite3.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int type; /* SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL */
    sqlite3_int64 i;
    double r;
    char *text; /* a copy, NUL-terminated, for text and blobs */
    int len;
} bare_value;

typedef struct {
    int ncols;
    size_t nrows, cap;
    bare_value *vals; /* nrows × ncols */
} bare_rows;

/* Runs the statement with the texts bound in order (a null pointer binds NULL) and
   copies every row into `out`; the statement is reset for the next run. */
int bare_query(sqlite3_stmt *st, const char *const *texts, int ntexts, bare_rows *out);
void bare_rows_free(bare_rows *rows);

/* Binds the texts (a null pointer binds NULL) and steps once: one insert. */
int bare_exec(sqlite3_stmt *st, const char *const *texts, const int *lens, int ntexts);

#ifdef __cplusplus
}
#endif
#endif
