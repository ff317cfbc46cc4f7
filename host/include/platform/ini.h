// Ini profile strings: "[section]" lines and "key=value" lines in a text
// file, read and written the way the platform's profile functions do.
//
// Reading: section and key names match without regard to case; blanks around
// names and values are removed; a value in matching double or single quotes
// loses them; a line without '=' is no key, and a line starting with ';' is
// a comment. The first section of the name and the first key in it count.
// LF, CRLF and CR line ends read alike. Only a closed "[name]" is a section
// header: a line that opens a bracket without closing it neither starts a
// section nor ends one. A missing file, section or key gives the default,
// whose trailing blanks are removed. Only a regular file is an ini file; a
// FIFO or a device at the path reads as no file and is not waited on.
//
// Encodings: a file without a byte-order mark is read byte for byte. A file
// with a UTF-8 mark, or a UTF-16 one in either byte order, is read as text:
// the mark does not hide the first section, and UTF-16 text is given to the
// caller as UTF-8 (a unit that is no character as '?'). A write keeps the
// file's encoding and its mark; into a marked file it takes only names and
// values that are valid UTF-8.
//
// Writing: a missing file is created (its folder must exist), a missing
// section is added at the end, a missing key at the end of its section, an
// existing key's value is replaced in place; "key=value" is written without
// blanks. Everything else in the file is kept byte for byte. The new content
// goes to a file beside the old one, which is renamed over it only once
// complete, so a failed write leaves the old file as it was; a file that is
// a symbolic link is written where the link leads, and keeps its mode. In a
// folder that takes no new file, a file that can be written is rewritten in
// place instead.
#pragma once

#include "platform/types.h"

// Reads |key| of |section| in |file| into |buffer| of |size| bytes: at most
// size - 1 characters, always terminated when size > 0 (size 0: nothing is
// written). Returns the number of characters copied. A null default reads as
// "". With a null key the buffer receives the section's key names, each
// terminated, with one more terminator at the end (cut to fit); with a null
// section, the section names alike.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              char* buffer, DWORD size, const char* file);

// Reads |key| as a decimal integer (leading blanks, a sign and digits; what
// follows is ignored); |defaultValue| when missing or not a number.
UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file);

// Writes |value| under |key| in |section| of |file|. A null value removes the
// key; a null key removes the whole section. Returns FALSE, with the file
// unchanged, when the file cannot be read or written, or when a name or the
// value holds a line end (or the key a '=', the section a ']'), which the
// file could not keep, or when the file has a byte-order mark and a name or
// the value is not valid UTF-8.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);
