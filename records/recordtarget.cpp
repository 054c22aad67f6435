/*
 * Turns the text given for the records into a file path or the parts of a PostgreSQL address, and
 * a target back into text for messages. A known scheme at the front decides which; without one the
 * whole text is the path. An address is split while still percent-encoded and its parts are
 * decoded afterwards, so an escaped separator never cuts it. Each refusal returns an error and no
 * target, so a target comes back only once every check has passed.
 */
#include "recordtarget.h"

#include <QUrl>

namespace {

const QString PostgresSchemes[] = {QStringLiteral("postgresql://"), QStringLiteral("postgres://")};

RecordTargetParse Fail(const QString& error) {
    RecordTargetParse parse;
    parse.error = error;
    return parse;
}

QString Decoded(const QString& part) {
    return QUrl::fromPercentEncoding(part.toUtf8());
}

} // namespace

QString RecordTarget::Display() const {
    if (kind == Kind::Sqlite) {
        return path;
    }
    // Parsed addresses end here; the text below is put together for a target whose fields were
    // filled in directly.
    if (!given.isEmpty()) {
        return given;
    }
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty()) {
        text += user + u'@';
    }
    // A socket folder's slashes have to be escaped, or the first of them would end the host when
    // the text is read back.
    if (host.startsWith(u'/')) {
        text += QString::fromUtf8(QUrl::toPercentEncoding(host));
    } else if (host.contains(u':')) {
        text += u'[' + host + u']';
    } else {
        text += host;
    }
    if (port != 0) {
        text += u':' + QString::number(port);
    }
    return text + u'/' + database;
}

RecordTargetParse ParseRecordTarget(const QString& text) {
    if (text.isEmpty()) {
        return Fail(QStringLiteral("--record wants a SQLite file or a postgresql:// address"));
    }
    QString rest;
    for (const QString& scheme : PostgresSchemes) {
        if (text.startsWith(scheme, Qt::CaseInsensitive)) {
            rest = text.mid(scheme.size());
            break;
        }
    }
    if (rest.isNull()) {
        RecordTarget target;
        target.path = text;
        return {target, {}};
    }
    if (rest.contains(u'?')) {
        // Parameters could carry a password; the address says where, nothing more.
        return Fail(QStringLiteral("the record address takes no parameters (after \"?\"); the password comes "
                                   "from PGPASSWORD or ~/.pgpass"));
    }
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0 || slash == rest.size() - 1) {
        return Fail(QStringLiteral("the record address names no database: postgresql://user@host/dbname"));
    }
    RecordTarget target;
    target.kind = RecordTarget::Kind::Postgres;
    target.database = Decoded(rest.mid(slash + 1));
    // Checked after decoding, so an escaped slash in the name is refused as well as a plain one.
    if (target.database.contains(u'/')) {
        return Fail(QStringLiteral("the record address has more than one database name after the host"));
    }
    QString authority = rest.left(slash);
    // The last @ divides user from host, so a user name may itself hold a plain @.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        if (userInfo.contains(u':')) {
            return Fail(QStringLiteral("a password in the record address is refused: it would show in the "
                                       "process list and the shell's history; give it in PGPASSWORD or "
                                       "~/.pgpass"));
        }
        target.user = Decoded(userInfo);
        authority = authority.mid(at + 1);
    }
    // host[:port]; a bracketed IPv6 address keeps its colons.
    qsizetype colon = -1;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0) {
            return Fail(QStringLiteral("the record address has an unclosed [ in its host"));
        }
        // For [::1]:5432 close is 4, so the host is the three characters ::1, and colon becomes 5,
        // just before the port.
        target.host = authority.mid(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority.at(close + 1) != u':') {
                return Fail(QStringLiteral("the record address has something after its host's ]"));
            }
            colon = close + 1;
        }
    } else {
        colon = authority.lastIndexOf(u':');
        target.host = Decoded(colon >= 0 ? authority.left(colon) : authority);
    }
    if (colon >= 0) {
        bool ok = false;
        const int port = authority.mid(colon + 1).toInt(&ok);
        // An empty port, as in "host:", fails the conversion; 0 is refused because in the target
        // it stands for the default.
        if (!ok || port < 1 || port > 65535) {
            return Fail(QStringLiteral("the record address's port must be a number from 1 to 65535"));
        }
        target.port = port;
    }
    target.given = text;
    return {target, {}};
}
