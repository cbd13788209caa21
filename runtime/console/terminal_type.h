// What the terminal database says about the terminal named by TERM, for the
// two things the screen depends on: placing the cursor with the ECMA-48
// sequences the terminal backend sends, and colours. Read once at start-up
// from the compiled terminfo entry, found the way the curses library finds it.
#pragma once

struct TerminalType {
  bool described = false;  // an entry for the name was found and read whole
  // The entry's cursor addressing is the ECMA-48 one (CSI row ; column H).
  // False for a terminal without cursor addressing (dumb, hard-copy, glass
  // teletypes) or with a different one (the VT52's Esc Y): it cannot show the
  // screen at all.
  bool placesCursor = true;
  bool colours = true;  // 8 colours or more; false for a monochrome terminal
};

// Looks up `term` (TERM's value; null or empty: nothing to look up) in
// $TERMINFO alone when that is set, else in ~/.terminfo, the folders of
// $TERMINFO_DIRS and the system's folders (/etc/terminfo, /lib/terminfo,
// /usr/share/terminfo). A name with no entry, or whose entry cannot be read,
// counts as a colour terminal that places the cursor, which is what nearly
// every terminal in use is, except the name dumb, which never places it.
TerminalType LookUpTerminalType(const char* term);
