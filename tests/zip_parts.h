/*
 * Converts between a map of part names to bytes and a zip held in memory, using libzip sources in
 * place of files. Packing writes the archive into a growable buffer source and reads it back after
 * the close; unpacking opens the given bytes read-only and inflates entry by entry. Both are keyed
 * by the part's full path in the package.
 */
#pragma once
// Office packages held in memory: zips written from parts and read back into
// parts. No test macros here, so the benches can share them.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <zip.h>

using Parts = QMap<QString, QByteArray>;

inline QByteArray make_zip(const Parts &parts)
{
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t *src = zip_source_buffer_create(nullptr, 0, 0, &err);
    // zip_close() drops the archive's reference to the source; this extra one keeps the written
    // bytes readable afterwards.
    zip_source_keep(src);
    zip_t *za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    // libzip doesn't copy the buffers and reads them only in zip_close(), so the parts must live
    // until then.
    QList<QByteArray> keep;
    // The content types part first, as Office writes it.
    QStringList names = parts.keys();
    // Map keys come sorted, and an upper-case name such as "A.xml" would precede "[".
    names.removeAll("[Content_Types].xml");
    if (parts.contains("[Content_Types].xml")) names.prepend("[Content_Types].xml");
    for (const QString &n : names) {
        keep << parts.value(n);
        zip_source_t *s = zip_source_buffer(za, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        zip_file_add(za, n.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8);
    }
    zip_close(za);
    zip_stat_t st;
    zip_source_stat(src, &st);
    zip_source_open(src);
    QByteArray out(qsizetype(st.size), '\0');
    zip_source_read(src, out.data(), st.size);
    zip_source_close(src);
    // Gives back the reference taken by zip_source_keep().
    zip_source_free(src);
    zip_error_fini(&err);
    return out;
}

inline Parts unzip(const QByteArray &bytes)
{
    Parts out;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t *src = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &err);
    zip_t *za = zip_open_from_source(src, ZIP_RDONLY, &err);
    // Bytes that don't open as a zip give an empty map, just as a zip without entries does.
    if (!za) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        zip_file_t *f = zip_fopen_index(za, zip_uint64_t(i), 0);
        QByteArray data(qsizetype(st.size), '\0');
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        out.insert(QString::fromUtf8(st.name), data);
    }
    // Closes without writing anything back and releases the source too.
    zip_discard(za);
    return out;
}
