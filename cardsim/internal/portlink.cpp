#include "portlink.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a symbolic link names, or nothing when path is no link.
QByteArray LinkTarget(const QByteArray& path) {
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(path.constData(), target.data(), static_cast<size_t>(target.size()));
    return length < 0 ? QByteArray() : target.left(static_cast<qsizetype>(length));
}

} // namespace

bool PortLink::Make(const QString& link, const QString& device) {
    const QByteArray path = QFile::encodeName(link);
    const QByteArray target = QFile::encodeName(device);
    struct stat seen {};
    if (::lstat(path.constData(), &seen) == 0) {
        if (!S_ISLNK(seen.st_mode)) {
            m_refusal = Refusal::NotALink;
            return false;
        }
        // A link whose device still exists may be another card's, alive: never take it over.
        struct stat named {};
        if (::stat(path.constData(), &named) == 0) {
            m_refusal = Refusal::InUse;
            m_existing = QFile::decodeName(LinkTarget(path));
            return false;
        }
        // Only this link is removed; should something else have taken its place meanwhile, symlink below
        // fails rather than replace it.
        if (::unlink(path.constData()) != 0 && errno != ENOENT) {
            m_refusal = Refusal::System;
            m_systemError = errno;
            return false;
        }
    }
    if (::symlink(target.constData(), path.constData()) != 0) {
        m_refusal = errno == EEXIST ? Refusal::NotALink : Refusal::System;
        m_systemError = errno;
        return false;
    }
    m_link = link;
    m_device = device;
    return true;
}

PortLink::~PortLink() {
    if (m_link.isEmpty()) {
        return;
    }
    // Removed only while it is still the link made here: a newer card may have replaced it.
    const QByteArray path = QFile::encodeName(m_link);
    if (LinkTarget(path) == QFile::encodeName(m_device)) {
        ::unlink(path.constData());
    }
}
