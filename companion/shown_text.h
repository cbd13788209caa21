// What binslide-run's messages quote of what the user typed: an option, a
// value, a file name. A quoted byte must never act on the terminal that shows
// the message (an escape sequence clearing the screen, a line feed breaking
// the one-line message), so every control byte is written out as an escape.
#pragma once

#include <string>
#include <string_view>

// The text between single quotes. Printable ASCII and well-formed UTF-8
// stand as they are; a backslash and a single quote get a backslash before
// them; \n, \r, \t and \e stand for their bytes; every other control byte
// (C0, DEL and the C1 controls U+0080..U+009F, which some terminals obey)
// and every byte outside well-formed UTF-8 is written \xHH.
std::string QuotedText(std::string_view text);

// A file name as the head of a message ("NAME: cannot read: ..."), or any
// other text a message shows bare (another program's report line): as it
// stands when QuotedText would change nothing but add the quotes, else
// quoted (so an empty name shows as '').
std::string ShownFileName(std::string_view name);

// The REASON of a message for a failed call's errno: the system's words
// ("disk full" for a full file system, as binslide says it), and for a
// descriptor limit the limit too, which is what there is to change.
std::string SystemReason(int error);
