#pragma once
// Which addresses each place of the program may hand to the desktop: one rule for
// every link a label, an answer, a page or a server gives.
#include <QString>

namespace links {

enum class Allow {
    // An address that begins with "https://": the program's own pages, the store's payment page.
    Https,
    // An http or https address with a host: links in shown text and search results.
    Web,
    // One that begins with "mailto:", "http://" or "https://", as written, and holds no
    // "(": the about box's contact lines.
    Contact,
};

bool allowed(const QString &address, Allow allow);

}  // namespace links
