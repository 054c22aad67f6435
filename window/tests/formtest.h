#pragma once

#include "formfixture.h"

#include <QObject>

// The base of the window tests: every test function gets a freshly shown window, closed after it.
// A test class that needs more around the window declares its own init() or cleanup(), which Qt Test
// then calls instead, and calls ShowForm() or CloseForm() itself.
class FormTest : public QObject, protected FormFixture {
    Q_OBJECT
private slots:
    void init() { ShowForm(); }
    void cleanup() { CloseForm(); }
};
