#include "systemmessages.h"

#include <clocale>

namespace SystemMessages {

void InEnglish() {
    // Only the messages: characters (LC_CTYPE) and the rest stay the user's.
#ifdef LC_MESSAGES
    (void)std::setlocale(LC_MESSAGES, "C");
#endif
}

} // namespace SystemMessages
