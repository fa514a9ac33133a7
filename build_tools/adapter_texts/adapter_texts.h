// The list of adapter types as each text that names them writes it: the
// commands' help, the man pages, the package description. Every one comes
// from the adapter table, so a new adapter type appears in all of them.
#ifndef BUILD_TOOLS_ADAPTER_TEXTS_ADAPTER_TEXTS_H
#define BUILD_TOOLS_ADAPTER_TEXTS_ADAPTER_TEXTS_H

#include <string>

namespace adapter_texts {

// "5 DS2480B serial adapter, 20 Linux kernel 1-Wire master, 99 simulated
// 1-Wire network", wrapped to `width` columns, lines after the first
// indented by `indent` spaces.
std::string shortList(int indent, int width);

// A type a paragraph: its number, name, what is built on it and its port
// numbers; for the scan also what it reads without a port number. Each line
// starts with `indent` spaces and ends by `width`.
std::string helpList(int indent, int width, bool forScan);

// The same as man page paragraphs (roff .TP entries).
std::string roffList(bool forScan);

// "a DS2480B serial adapter (DS9097U, ...), a Linux kernel 1-Wire master
// (...) or a simulated 1-Wire network", for the package description.
std::string descriptionPhrase();

// "It reaches the chip through " and that phrase, in lines of at most
// `width` columns, without a line end after the last.
std::string descriptionSentence(int width);

}  // namespace adapter_texts

#endif
