/*
 * Passes the command line's reopen setting and port to the window; an empty port leaves the box's
 * text alone.
 */
#include "startoptions.h"

#include "Unit1.h"
#include "commandline.h"

void ApplyStartOptions(TForm1& form, const WindowCommandLine& commandLine) {
    form.SetReopen(commandLine.reopen);
    if (!commandLine.port.isEmpty()) {
        form.ComboBox1->setEditText(commandLine.port);
    }
}
