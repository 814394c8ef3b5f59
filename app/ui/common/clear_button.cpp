#include "ui/common/clear_button.h"
#include <QLineEdit>

namespace clear_button {

void on_text(QLineEdit *field)
{
    if (!field->text().isEmpty()) {
        field->setClearButtonEnabled(true);
        return;
    }
    // From an empty field, the first change is always to some text.
    QObject::connect(
        field, &QLineEdit::textChanged, field, [field] { field->setClearButtonEnabled(true); },
        Qt::SingleShotConnection);
}

}  // namespace clear_button
