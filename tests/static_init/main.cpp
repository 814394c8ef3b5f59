/*
 * Compares two constants, built in another source file before main() starts, with the expected
 * words, and exits with 1 after printing what it saw if they differ. Order counts in the list
 * comparison.
 */
#include <QString>
#include <QStringList>
#include <cstdio>

extern const QStringList PROBE_KEYS;
extern const QString PROBE_LABEL;

int main()
{
    const QStringList want{"who", "what", "when", "where", "why", "how", "how_much"};
    if (PROBE_KEYS != want) {
        std::fprintf(stderr, "static initialisation saw %d keys: %s\n", int(PROBE_KEYS.size()),
                     qPrintable(PROBE_KEYS.join(',')));
        return 1;
    }
    if (PROBE_LABEL != QString::fromUtf8("얼마나 (HOW MUCH)")) {
        std::fprintf(stderr, "static initialisation saw the label '%s'\n", qPrintable(PROBE_LABEL));
        return 1;
    }
    return 0;
}
