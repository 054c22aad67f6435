#pragma once

// The system's own messages (strerror's) in English whatever the user's locale: the trace, standard
// error and the command line's report are English, and a message in another language inside them reads
// as noise to whoever greps a log. The window's own texts are its own and stay Chinese. Called once the
// application object has set the locale from the environment, before any thread starts.
namespace SystemMessages {

void InEnglish();

} // namespace SystemMessages
