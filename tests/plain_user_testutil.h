#pragma once
// Permission cases as root. Root writes read-only files and reads locked folders,
// so a test that shows what an ordinary user meets takes such a user's identity
// for the case (the whole process, "nobody") and gives it back afterwards; the
// folders the case works in are handed to that user first, as his own. Run as an
// ordinary user already, nothing changes.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <grp.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

class PlainUser {
public:
    explicit PlainUser(const QStringList &own)
    {
        if (::geteuid() != 0) return;
        const uid_t uid = 65534;  // nobody
        const gid_t gid = 65534;
        for (const QString &top : own) {
            m_chowned << top;
            QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) m_chowned << it.next();
        }
        for (const QString &p : std::as_const(m_chowned)) {
            if (::lchown(QFile::encodeName(p).constData(), uid, gid) != 0) {
                m_why = QStringLiteral("cannot hand %1 to an ordinary user").arg(p);
                return;
            }
        }
        const int n = ::getgroups(0, nullptr);
        m_groups.resize(n > 0 ? size_t(n) : 0);
        if (n > 0) ::getgroups(n, m_groups.data());
        // The saved ids stay root's, so the process can come back.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, 0) != 0) {
            m_why = QStringLiteral("root here may not change its group (no CAP_SETGID)");
            restore();
            return;
        }
        m_gidChanged = true;
        if (::setresuid(uid, uid, 0) != 0) {
            m_why = QStringLiteral("root here may not change its user (no CAP_SETUID)");
            restore();
            return;
        }
        m_uidChanged = true;
    }
    ~PlainUser() { restore(); }
    PlainUser(const PlainUser &) = delete;
    PlainUser &operator=(const PlainUser &) = delete;

    // Why the case cannot be shown here; empty when it can.
    const QString &why_not() const { return m_why; }

private:
    void restore()
    {
        if (m_uidChanged && ::setresuid(0, 0, 0) == 0) m_uidChanged = false;
        if (m_gidChanged && ::setresgid(0, 0, 0) == 0) {
            m_gidChanged = false;
            ::setgroups(m_groups.size(), m_groups.data());
        }
        // A change of identity turns core dumps and tracing off; the sanitizers want them.
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        for (const QString &p : std::as_const(m_chowned)) ::lchown(QFile::encodeName(p).constData(), 0, 0);
        m_chowned.clear();
    }

    QStringList m_chowned;
    std::vector<gid_t> m_groups;
    bool m_gidChanged = false, m_uidChanged = false;
    QString m_why;
};
