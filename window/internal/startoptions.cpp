/*
 * Carries parsed options into the form; the reopen flag is set even when false.
 */
#include "startoptions.h"

#include "Unit1.h"
#include "commandline.h"

void ApplyStartOptions(TForm1& form, const WindowCommandLine& commandLine) {
    form.SetReopen(commandLine.options.reopen);
    // An empty port leaves the box's text alone.
    if (!commandLine.options.port.isEmpty()) {
        form.ComboBox1->setEditText(commandLine.options.port);
    }
}
