#pragma once

#include "fixedports.h"
#include "portdiscovery.h"

#include <QList>

#include <functional>

class CompletingComboBox;

// The ports found on the system, in the port box after its fixed items: refreshed at start and each time
// the list drops down. What the user has typed or chosen stays as it was; a chosen found port that has
// gone stays as text.
class PortList {
public:
    using Source = std::function<QList<PortRow>()>;
    using FixedState = std::function<FixedPortState(const QString& device)>;

    // box must outlive this; its first fixedItems items are never touched.
    PortList(CompletingComboBox& box, int fixedItems, Source source = DiscoverPorts);
    PortList(const PortList&) = delete;
    PortList& operator=(const PortList&) = delete;

    // Where the rows come from from now on (the tests give fake rows).
    void SetSource(Source source) { m_source = std::move(source); }
    // What is behind the fixed items' devices from now on (the tests give their own).
    void SetFixedState(FixedState state) { m_fixedState = std::move(state); }
    // Asks the source again and puts its rows after the fixed items; the fixed items' tooltips say
    // which device each stands for and what is there.
    void Refresh();

private:
    CompletingComboBox& m_box;
    const int m_fixedItems;
    Source m_source;
    FixedState m_fixedState = [](const QString& device) { return FixedPortStateOf(device); };
};
