#pragma once

struct WindowCommandLine;
class TForm1;

// What the command line changes in the window before it is shown: the port box's text (--port) and
// whether a lost device is opened again when it comes back (--reopen). Without them the window stays as
// it is built.
void ApplyStartOptions(TForm1& form, const WindowCommandLine& commandLine);
