#pragma once
// A record as the printed paper form: HTML for Qt's rich-text engine, in fixed colours
// that do not follow the theme. Every text from the record or its category is escaped.
//
// A template map that is empty means "no category". The record may lack id and stamps
// (the form's record); `extra` may be in any form that `extra_from_variant` reads.
#include <QString>
#include <QVariantMap>

namespace records {

QString record_html(const QVariantMap &record, const QVariantMap &tpl = {});

}  // namespace records
