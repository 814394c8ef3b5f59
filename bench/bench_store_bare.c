/*
 * Runs prepared statements for the benchmark's bare side and holds the rows they return.
 * bare_query and bare_exec both bind through bind_texts, step, then reset and clear the bindings.
 * Texts are bound without a copy, so the caller keeps them alive until the call returns.
 * bare_query fills its buffer from row 0, so bare_rows_free has to empty it before the next query.
 */
#include "bench_store_bare.h"
#include <stdlib.h>
#include <string.h>

static void bind_texts(sqlite3_stmt *st, const char *const *texts, const int *lens, int n)
{
    for (int k = 0; k < n; ++k) {
        if (texts[k]) sqlite3_bind_text(st, k + 1, texts[k], lens ? lens[k] : -1, SQLITE_STATIC);
        else sqlite3_bind_null(st, k + 1);
    }
}

int bare_query(sqlite3_stmt *st, const char *const *texts, int ntexts, bare_rows *out)
{
    int rc;
    bind_texts(st, texts, NULL, ntexts);
    out->ncols = sqlite3_column_count(st);
    out->nrows = 0;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (out->nrows == out->cap) {
            /* Counts rows, not values: 20,000 rows take 1024 and five doublings, to 32768. */
            out->cap = out->cap ? out->cap * 2 : 1024;
            out->vals = realloc(out->vals, out->cap * (size_t)out->ncols * sizeof(bare_value));
        }
        bare_value *row = out->vals + out->nrows * (size_t)out->ncols;
        for (int c = 0; c < out->ncols; ++c) {
            bare_value *v = row + c;
            v->type = sqlite3_column_type(st, c);
            /* Set for numbers and NULLs too, because bare_rows_free passes each value's text to
               free. */
            v->text = NULL;
            v->len = 0;
            switch (v->type) {
            case SQLITE_INTEGER: v->i = sqlite3_column_int64(st, c); break;
            case SQLITE_FLOAT: v->r = sqlite3_column_double(st, c); break;
            case SQLITE_NULL: break;
            default: {
                const unsigned char *t = sqlite3_column_text(st, c);
                v->len = sqlite3_column_bytes(st, c);
                v->text = malloc((size_t)v->len + 1);
                memcpy(v->text, t, (size_t)v->len);
                v->text[v->len] = 0;
            }
            }
        }
        ++out->nrows;
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void bare_rows_free(bare_rows *rows)
{
    for (size_t k = 0; k < rows->nrows * (size_t)rows->ncols; ++k) free(rows->vals[k].text);
    free(rows->vals);
    rows->vals = NULL;
    rows->nrows = rows->cap = 0;
}

int bare_exec(sqlite3_stmt *st, const char *const *texts, const int *lens, int ntexts)
{
    bind_texts(st, texts, lens, ntexts);
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}
