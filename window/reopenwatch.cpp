/*
 * Polls names by timer and compares where each leads now with where it led when Arm was called.
 * StableNamesOf has to run while the device still exists, because it finds links by their common
 * target; Arm takes such a list. Look emits at most one Back per tick, trying the device's own
 * name first.
 */
#include "reopenwatch.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Where name leads now (the device file behind any links); empty when it leads to nothing.
QString Target(const QString& name) {
    return QFileInfo(name).canonicalFilePath();
}

} // namespace

ReopenWatch::ReopenWatch(QObject* parent) : QObject(parent) {
    m_timer.setInterval(PollMs);
    connect(&m_timer, &QTimer::timeout, this, &ReopenWatch::Look);
}

QStringList ReopenWatch::StableNamesOf(const QString& device, const QString& byIdFolder) {
    const QString target = Target(device);
    QStringList names;
    if (target.isEmpty()) {
        return names;
    }
    const QDir folder(byIdFolder);
    // QDir::System lets links to device nodes through, which QDir::Files alone leaves out.
    for (const QFileInfo& link : folder.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (link.isSymLink() && link.canonicalFilePath() == target &&
            QDir::cleanPath(link.absoluteFilePath()) != QDir::cleanPath(device)) {
            names << link.absoluteFilePath();
        }
    }
    return names;
}

void ReopenWatch::Arm(const QString& device, const QStringList& stableNames) {
    m_device = device;
    m_lostTarget = Target(device);
    m_deviceGone = m_lostTarget.isEmpty();
    m_stableNames = stableNames;
    m_stableTargets.clear();
    m_stableGone.clear();
    for (const QString& name : stableNames) {
        m_stableTargets << Target(name);
        // A name that leads nowhere already counts as gone, so it is back as soon as it leads to
        // anything.
        m_stableGone << m_stableTargets.constLast().isEmpty();
    }
    m_timer.start();
}

void ReopenWatch::Disarm() {
    m_timer.stop();
}

bool ReopenWatch::IsBack(const QString& name, const QString& lostTarget, bool& seenGone) const {
    const QString now = Target(name);
    if (now.isEmpty()) {
        seenGone = true;
        return false;
    }
    // A link that led to /dev/ttyUSB0 and now leads to /dev/ttyUSB1 is back at once; one that
    // leads to /dev/ttyUSB0 again is back only if an earlier look, or Arm, found it leading
    // nowhere.
    return seenGone || now != lostTarget;
}

void ReopenWatch::Look() {
    if (IsBack(m_device, m_lostTarget, m_deviceGone)) {
        emit Back(m_device);
        return;
    }
    for (qsizetype i = 0; i < m_stableNames.size(); ++i) {
        bool gone = m_stableGone.at(i);
        const bool back = IsBack(m_stableNames.at(i), m_stableTargets.at(i), gone);
        m_stableGone[i] = gone;
        if (back) {
            emit Back(m_stableNames.at(i));
            return;
        }
    }
}
