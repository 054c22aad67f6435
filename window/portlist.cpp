/*
 * Rebuilds the found ports behind the box's fixed items when the popup is about to open. A refresh
 * renews the fixed items' tooltips, asks the source for rows and replaces the found items only
 * when names, tooltips or order differ. The edit's text and its cursor or selection are noted
 * before the rebuild and put back after it.
 */
#include "portlist.h"

#include "completingcombobox.h"
#include "messages.h"
#include "portnames.h"

#include <QLineEdit>
#include <QSignalBlocker>

PortList::PortList(CompletingComboBox& box, int fixedItems, Source source)
    : m_box(box), m_fixedItems(fixedItems), m_source(std::move(source)) {
    QObject::connect(&m_box, &CompletingComboBox::PopupAboutToShow, &m_box, [this] { Refresh(); });
}

void PortList::Refresh() {
    for (int i = 0; i < m_fixedItems && i < m_box.count(); ++i) {
        const QString item = m_box.itemText(i);
        const QString device = PortDeviceName(item);
        const FixedPortState state = m_fixedState ? m_fixedState(device) : FixedPortState::Unknown;
        m_box.setItemData(i, Messages::FixedPortToolTip(item, device, state), Qt::ToolTipRole);
    }
    const QList<PortRow> rows = m_source ? m_source() : QList<PortRow>();
    QStringList names;
    QStringList tips;
    for (const PortRow& row : rows) {
        names << row.name;
        tips << Messages::PortToolTip(row);
    }
    // Comparing counts first keeps the indices below in range: with 13 fixed items and 2 rows the
    // box must hold 15.
    bool same = m_box.count() == m_fixedItems + names.size();
    for (int i = 0; same && i < names.size(); ++i) {
        same = m_box.itemText(m_fixedItems + i) == names.at(i) &&
               m_box.itemData(m_fixedItems + i, Qt::ToolTipRole).toString() == tips.at(i);
    }
    if (same) {
        return;
    }

    // Taking items away can move the current item and with it the text: keep both as they stand.
    QLineEdit* const edit = m_box.lineEdit();
    const QString text = m_box.currentText();
    const int index = m_box.currentIndex();
    const int cursor = edit != nullptr ? edit->cursorPosition() : 0;
    const int selectionStart = edit != nullptr ? edit->selectionStart() : -1;
    const int selectionLength = edit != nullptr ? int(edit->selectedText().size()) : 0;

    // Keeps passing index and text changes from reaching the box's listeners as if the user had
    // chosen something.
    const QSignalBlocker quiet(&m_box);
    while (m_box.count() > m_fixedItems) {
        m_box.removeItem(m_box.count() - 1);
    }
    for (int i = 0; i < names.size(); ++i) {
        m_box.addItem(names.at(i));
        m_box.setItemData(m_fixedItems + i, tips.at(i), Qt::ToolTipRole);
    }
    // A found port's old index may now belong to another row, so it is looked up by name: 14
    // becomes 15 when a new port comes before it. Typed text with index -1 stays at -1, even if an
    // item matches it.
    if (index >= m_fixedItems || m_box.currentIndex() != index) {
        const int found = index >= 0 ? m_box.findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
        m_box.setCurrentIndex(found);
    }
    // setCurrentIndex(-1) empties the edit, so the name of a vanished port has to be put back.
    if (edit != nullptr && edit->text() != text) {
        edit->setText(text);
    }
    if (edit != nullptr) {
        if (selectionStart >= 0 && selectionLength > 0) {
            edit->setSelection(selectionStart, selectionLength);
        } else {
            edit->setCursorPosition(cursor);
        }
    }
}
