# The Debian package, made by CPack from what `cmake --install` installs (scripts/package builds it).
# Depends come from the programs' libraries (dpkg-shlibdeps) plus what they load at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME speechcard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The staging folders' modes too (CMakeLists.txt sets those of `cmake --install`).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
# Stripped the way Debian's own packages are: also without the compiler's notes.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStrip.cmake)
set(CPACK_PACKAGE_CONTACT "speechcard developers <speechcard@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop test tool for serial text-to-speech cards")
# Debian's extended description, below the summary: lines under 80 characters; CPack indents them and
# marks the empty line between paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "speechcard is for people who build with serial text-to-speech cards: type a
Simplified-Chinese text, choose the serial port the card hangs on, open it
and press one button; the card speaks the text. The window logs each frame's
bytes in hexadecimal, queues further texts and sends them one at a time as
the card's replies allow, and says plainly why a port cannot be opened or a
frame cannot be sent.

The package also holds speechcard-cli, which sends texts to a card from
scripts and says per text whether it was spoken, with an exit status and
JSON records, and cardsim, an emulator of such a card on a pseudo-terminal or
a serial device, to try both programs, and rehearse a card's faults, without
the hardware. speechcard-board shows the records speechcard-cli keeps as a
live web page for the line's shared screen: yields per station, why texts
failed, the latest failed cards, every test of a card.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's Chinese texts need a CJK font; Qt finds its X11 platform plugin at run time, so no
# library dependency names it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-qpa-plugins, libqt6sql6-sqlite")
# speechcard-cli --record writes to a SQLite file by default, and to a line's PostgreSQL server with Qt's
# PostgreSQL driver where a station has one.
# Qt's Chinese translations give the message boxes' buttons Chinese texts like the rest of the window.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, libqt6sql6-psql")
# cardsim --speak reads the texts aloud with it; speechcard-cli --listen records through a sound server's
# PulseAudio service (its client library, libpulse0, comes through the library dependencies).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "espeak-ng, pulseaudio | pipewire-pulse")
include(CPack)
